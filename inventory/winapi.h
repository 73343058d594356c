#pragma once
// The Windows types the inventory works with, from the stand-in system.
#if __has_include("platform/wintypes.h")
#include "platform/wintypes.h"
#else
#include <cstdint>
typedef void *HDEVINFO;
struct HKEY__;
typedef HKEY__ *HKEY;
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
struct SP_DEVINFO_DATA {
    uint32_t cbSize;
    GUID ClassGuid;
    uint32_t DevInst;
    uintptr_t Reserved;
};
struct OSVERSIONINFOEXW {
    uint32_t dwOSVersionInfoSize;
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    char16_t szCSDVersion[128];
    uint16_t wServicePackMajor;
    uint16_t wServicePackMinor;
    uint16_t wSuiteMask;
    uint8_t wProductType;
    uint8_t wReserved;
};
struct SYSTEM_POWER_STATUS {
    uint8_t ACLineStatus;
    uint8_t BatteryFlag;
    uint8_t BatteryLifePercent;
    uint8_t SystemStatusFlag;
    uint32_t BatteryLifeTime;
    uint32_t BatteryFullLifeTime;
};
#endif
