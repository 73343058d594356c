#pragma once
// Drives and file attributes from the stand-in's drive table (letter, type, label, mapped folder,
// sizes, read-only and not-ready drives); formatting a drive is recorded, never done.
#include <string>

#include "platform/wintypes.h"

DWORD GetLogicalDrives();
UINT GetDriveTypeW(LPCWSTR root);
BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD label_chars, LPDWORD serial,
                           LPDWORD max_component, LPDWORD fs_flags, LPWSTR fs_name, DWORD fs_name_chars);
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER free_to_caller, PULARGE_INTEGER total,
                         PULARGE_INTEGER total_free);
DWORD GetFileAttributesW(LPCWSTR path);
// The attributes Windows would show for a native path: folder, archive, read-only (no write
// permission), hidden (a name beginning with "."), and hidden/system/read-only from a Samba-style
// "user.DOSATTRIB" attribute. INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND in error when there is nothing. Folder listings use the same rule.
DWORD file_attributes_native(const std::string &native, DWORD *error);
// The shell's format dialog: recorded in the action log; answers SHFMT_CANCEL (nothing formatted),
// SHFMT_ERROR for a drive the table lacks.
DWORD SHFormatDrive(HWND owner, UINT drive, UINT format_id, UINT options);

// Whether the volume of a drive letter is read-only; ok is false when the letter is not in the table.
// core's volume_is_readonly asks here.
bool standin_volume_is_readonly(char letter, bool *ok);
