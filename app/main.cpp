#include "core/app.h"

int main(int argc, char** argv) { return app_entry(argc, argv); }
