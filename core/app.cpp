#include "core/app.h"

int app_entry(int, char**) { return 0; }
