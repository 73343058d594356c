#pragma once
// SetupAPI and configuration-manager calls of the device scan, answered from the device nodes of the
// stand-in system (HKLM\SYSTEM\CurrentControlSet\Enum, in the registry's order). A device node may
// carry "StandinStatus", "StandinProblem" (DWORDs, the DN_ flags and problem number) and
// "StandinPresent" (0: not present); without them a node with a driver runs and one without has
// problem 28.
#include <string>
#include <vector>

#include "platform/wintypes.h"

HDEVINFO SetupDiGetClassDevsW(const GUID *class_guid, PCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data);
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, PSP_DEVINFO_DATA data, PWSTR id, DWORD id_chars,
                                 PDWORD required);
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD type,
                                       BYTE *buffer, DWORD size, PDWORD required);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
BOOL SetupDiGetClassDescriptionW(const GUID *class_guid, PWSTR description, DWORD chars, PDWORD required);
CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST devinst, ULONG flags);

// GUID text as the registry keeps it: "{4d36e968-e325-11ce-bfc1-08002be10318}".
bool guid_from_string(std::u16string_view text, GUID &out);
std::u16string guid_to_string(const GUID &g);

// Instance ids of the present device nodes, in enumeration order (used by the driver installer).
std::vector<std::u16string> standin_present_devices();
