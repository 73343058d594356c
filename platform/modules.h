#pragma once
// The system libraries the program loads at run time ("SrClient.dll", "kernel32"), answered by the
// stand-in: SrClient is there unless the stand-in system says it is not.
#include "platform/wintypes.h"

HMODULE LoadLibraryW(LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, const char *name);
BOOL FreeLibrary(HMODULE module);

// kernel32's file-system redirection switches: nothing is redirected here.
BOOL Wow64DisableWow64FsRedirection(void **old_value);
BOOL Wow64RevertWow64FsRedirection(void *old_value);
