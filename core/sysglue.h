#pragma once
// The few facts and actions of the stand-in Windows system that the core services use.
#include <string>

#include "platform/wintypes.h"

// GetDriveTypeW of a root such as "C:\" or "\" (the current drive).
unsigned sys_drive_type(const std::u16string &root);
// The hidden attribute of a file or folder given in the program's path form.
bool sys_is_hidden(const std::u16string &path);
// A system action that would change the host (restart, the Windows tools): recorded, never done.
void sys_record_action(const std::u16string &action, const std::u16string &detail);
// Installed language groups (EnumSystemLanguageGroupsW with LGRPID_INSTALLED).
bool sys_language_group_installed(int id);
// A desktop session that can open documents and folders (xdg-open).
bool sys_desktop_available();
