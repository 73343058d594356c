// The system facts: power, displays with the monitors' EDID, version record, locale, language groups
// and the WMI classes.
#include <gtest/gtest.h>

#include <cstring>

#include "laptop_system.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"

using namespace standin_test;

using SysInfo = LaptopSystem;

namespace {

// The EDID size lookup the program makes for a monitor id "MONITOR\model\driverkey".
bool edid_size(const std::u16string &device_id, int &height, int &width) {
    size_t a = device_id.find(u'\\'), b = device_id.find(u'\\', a + 1);
    std::u16string model = device_id.substr(a + 1, b - a - 1), driver = device_id.substr(b + 1);
    HKEY k;
    std::u16string path = u"SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\" + model;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    bool found = false;
    for (DWORD i = 0; !found; i++) {
        char16_t name[256];
        DWORD n = 256;
        if (RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY inst, params;
        if (RegOpenKeyExW(k, name, 0, KEY_READ, &inst) != ERROR_SUCCESS)
            continue;
        char16_t drv[256] = {};
        DWORD size = sizeof drv;
        if (RegQueryValueExW(inst, u"Driver", nullptr, nullptr, (BYTE *)drv, &size) == ERROR_SUCCESS &&
            driver == drv &&
            RegOpenKeyExW(inst, u"Device Parameters", 0, KEY_READ, &params) == ERROR_SUCCESS) {
            BYTE edid[256];
            size = sizeof edid;
            if (RegQueryValueExW(params, u"EDID", nullptr, nullptr, edid, &size) == ERROR_SUCCESS) {
                height = edid[22];
                width = edid[21];
                found = true;
            }
            RegCloseKey(params);
        }
        RegCloseKey(inst);
    }
    RegCloseKey(k);
    return found;
}

std::vector<LGRPID> g_groups;
BOOL collect(LGRPID id, LPWSTR idtext, LPWSTR name, DWORD flags, LONG_PTR param) {
    EXPECT_EQ(flags, DWORD(LGRPID_INSTALLED));
    EXPECT_EQ(std::to_string(id), std::string(idtext, idtext + std::char_traits<char16_t>::length(idtext)));
    EXPECT_NE(name[0], 0);
    g_groups.push_back(id);
    return g_groups.size() < size_t(param);
}

} // namespace

TEST_F(SysInfo, PowerStatusIsTheSystems) {
    SYSTEM_POWER_STATUS p;
    ASSERT_TRUE(GetSystemPowerStatus(&p));
    EXPECT_EQ(p.ACLineStatus, 0);
    EXPECT_EQ(p.BatteryFlag, 1);
    EXPECT_EQ(p.BatteryLifePercent, 80);
    EXPECT_EQ(p.BatteryLifeTime, 12600u);
    EXPECT_EQ(p.BatteryFullLifeTime, 0xFFFFFFFFu);
    EXPECT_FALSE(GetSystemPowerStatus(nullptr));
}

TEST_F(SysInfo, DisplaysLeadToTheMonitorsEdid) {
    DISPLAY_DEVICEW dd;
    dd.cb = sizeof dd;
    ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &dd, 0));
    EXPECT_EQ(std::u16string(dd.DeviceName), u"\\\\.\\DISPLAY1");
    EXPECT_EQ(std::u16string(dd.DeviceString), u"Intel(R) UHD Graphics 620");
    EXPECT_EQ(dd.StateFlags, 5u);
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 1, &dd, 0));
    DISPLAY_DEVICEW mon;
    mon.cb = sizeof mon;
    ASSERT_TRUE(EnumDisplayDevicesW(u"\\\\.\\DISPLAY1", 0, &mon, 0));
    EXPECT_EQ(mon.StateFlags, 3u);
    EXPECT_EQ(std::u16string(mon.DeviceID),
              u"MONITOR\\LEN40A0\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000");
    EXPECT_FALSE(EnumDisplayDevicesW(u"\\\\.\\DISPLAY1", 1, &mon, 0));
    EXPECT_FALSE(EnumDisplayDevicesW(u"\\\\.\\DISPLAY9", 0, &mon, 0));
    int h = 0, w = 0;
    ASSERT_TRUE(edid_size(mon.DeviceID, h, w));
    EXPECT_EQ(h, 17);
    EXPECT_EQ(w, 31);
    mon.cb = 100;
    EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 0, &mon, 0));
}

TEST_F(SysInfo, VersionRecordInBothSizes) {
    OSVERSIONINFOEXW ex;
    memset(&ex, 0, sizeof ex);
    ex.dwOSVersionInfoSize = 284;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 10u);
    EXPECT_EQ(ex.dwMinorVersion, 0u);
    EXPECT_EQ(ex.dwBuildNumber, 19045u);
    EXPECT_EQ(ex.dwPlatformId, 2u);
    EXPECT_EQ(ex.wProductType, 1);
    OSVERSIONINFOW v;
    v.dwOSVersionInfoSize = 276;
    EXPECT_TRUE(GetVersionExW(&v));
    v.dwOSVersionInfoSize = 200;
    EXPECT_FALSE(GetVersionExW(&v));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Windows 11 shows itself as 10.0 with its build; the build in the registry tells it apart
    add_ini("[Windows]\nVersion=11.0.22621\nProductType=3");
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 10u);
    EXPECT_EQ(ex.dwBuildNumber, 22621u);
    EXPECT_EQ(ex.wProductType, 3);
}

TEST_F(SysInfo, LocaleAndLanguageGroups) {
    EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
    g_groups.clear();
    ASSERT_TRUE(EnumSystemLanguageGroupsW(collect, LGRPID_INSTALLED, 100));
    EXPECT_EQ(g_groups.size(), 17u);
    add_ini("[Windows]\nLanguageGroups=1, 2, 5");
    g_groups.clear();
    ASSERT_TRUE(EnumSystemLanguageGroupsW(collect, LGRPID_INSTALLED, 2)); // the callback stops after two
    EXPECT_EQ(g_groups, (std::vector<LGRPID>{1, 2}));
    EXPECT_FALSE(EnumSystemLanguageGroupsW(collect, 7, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST_F(SysInfo, WmiClasses) {
    std::vector<WmiObject> objs;
    ASSERT_EQ(wmi_exec_query(u"SELECT * FROM Win32_BaseBoard", objs), S_OK);
    ASSERT_EQ(objs.size(), 1u);
    ASSERT_NE(wmi_property(objs[0], u"Manufacturer"), nullptr);
    EXPECT_EQ(wmi_property(objs[0], u"Manufacturer")->text, u"LENOVO");
    EXPECT_EQ(wmi_property(objs[0], u"Model"), nullptr);
    ASSERT_EQ(wmi_exec_query(u"select * from win32_systemenclosure", objs), S_OK);
    EXPECT_EQ(wmi_property(objs[0], u"ChassisTypes")->array, std::vector<int32_t>{10});
    EXPECT_EQ(wmi_exec_query(u"SELECT * FROM Win32_Nothing", objs), HRESULT(0x80041010u));
    EXPECT_EQ(wmi_exec_query(u"SELECT Name FROM Win32_BaseBoard", objs), HRESULT(0x80041017u));

    standin_set_fault("wmi_exec_query", u"Win32_ComputerSystem", 0x80041001u);
    EXPECT_EQ(wmi_exec_query(u"SELECT * FROM Win32_ComputerSystem", objs), HRESULT(0x80041001u));
    EXPECT_EQ(wmi_exec_query(u"SELECT * FROM Win32_BaseBoard", objs), S_OK);

    add_ini("[WMI]\nAvailable=0");
    EXPECT_EQ(wmi_connect(), HRESULT(0x80070422u));
    EXPECT_TRUE(FAILED(wmi_exec_query(u"SELECT * FROM Win32_BaseBoard", objs)));
}
