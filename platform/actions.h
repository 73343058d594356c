#pragma once
// The stand-in's action log: system actions that would change the host (restarts, formatting,
// restore points, the Windows tools of the menus) are appended to "actions.log" in the state folder
// and never done to the Linux host.
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

struct ActionEntry {
    std::string time; // "YYYY-MM-DD HH:MM:SS" (UTC)
    std::u16string action;
    std::u16string detail;
};

void action_record(std::u16string_view action, std::u16string_view detail);
std::vector<ActionEntry> action_log_read();

// When program and parameters (also " /c X" through "cmd") start a Windows tool that would act on
// the system (Shutdown.exe, rstrui.exe, devmgmt.msc, compmgmt.msc, control.exe,
// SystemPropertiesProtection.exe, SystemPropertiesAdvanced), records it and returns true with the
// exit code the tool gives; false for anything else, which the caller runs itself.
bool shell_system_action(std::u16string_view program, std::u16string_view parameters, DWORD *exit_code);

BOOL ExitWindowsEx(UINT flags, DWORD reason);
