#pragma once
// The registry calls of the program, answered from the stand-in system. Keys compare
// case-insensitively; values keep their type and bytes exactly (REG_SZ with its terminator,
// REG_MULTI_SZ with the empty text at the end). Writes persist in the stand-in's change set.
#include <string>

#include "platform/wintypes.h"

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved,
                      LPWSTR class_name, LPDWORD class_chars, FILETIME *last_write);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD size);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
LSTATUS RegCloseKey(HKEY key);

// The full path ("HKEY_LOCAL_MACHINE\...") an open key stands for; false for an unknown handle.
bool reg_key_path(HKEY key, std::u16string &path);
