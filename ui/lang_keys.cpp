#include "ui/lang_keys.h"

#define CRVN_LANG_NAME(name) VaultVar(u"" #name),
VaultVar lang_vars[LANG_VAR_COUNT] = {VaultVar(u""), CRVN_LANG_KEYS(CRVN_LANG_NAME)};
#undef CRVN_LANG_NAME
