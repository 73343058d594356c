#pragma once
// The few facts of the stand-in Windows system that the core services ask for, behind small functions.
#include <string>
#include <vector>

enum : unsigned {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

// GetDriveTypeW of a root such as "C:\" or "\" (the current drive).
unsigned sys_drive_type(const std::u16string &root);
// The hidden attribute of a file or folder given in the program's path form.
bool sys_is_hidden(const std::u16string &path);
// A system action that would change the host (restart, the Windows tools): recorded, never done.
void sys_record_action(const std::u16string &action);
// Installed language groups (EnumSystemLanguageGroupsW with LGRPID_INSTALLED).
bool sys_language_group_installed(int id);
// A desktop session that can open documents and folders (xdg-open).
bool sys_desktop_available();

// Test seams until the stand-in system answers these itself.
void sys_set_drive_type(unsigned type); // type of every drive; DRIVE_UNKNOWN: the default
std::vector<std::u16string> sys_recorded_actions();
void sys_clear_recorded_actions();
