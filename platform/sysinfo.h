#pragma once
// System facts of the stand-in: power, displays and monitors, the Windows version record, locale,
// language groups, and the three WMI classes the program reads, as a plain query.
#include <string>
#include <vector>

#include "platform/standin.h"
#include "platform/wintypes.h"

BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS *status);
// device null: the display adapters; else the monitors of the adapter with that device name.
BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW *info, DWORD flags);
// Takes an OSVERSIONINFOW (276 bytes) or OSVERSIONINFOEXW (284 bytes), chosen by its size field.
// Like Windows for a program whose manifest ends with Windows 10, the major version is at most 10.
BOOL GetVersionExW(OSVERSIONINFOW *info);
LCID GetUserDefaultLCID();
BOOL EnumSystemLanguageGroupsW(LANGUAGEGROUP_ENUMPROCW proc, DWORD flags, LONG_PTR param);

// WMI: connecting fails when the service is not there; a query is "SELECT * FROM <class>".
HRESULT wmi_connect();
HRESULT wmi_exec_query(LPCWSTR wql, std::vector<WmiObject> &objects);
// A property of a WMI object; nullptr when the object lacks it.
const WmiValue *wmi_property(const WmiObject &object, std::u16string_view name);
