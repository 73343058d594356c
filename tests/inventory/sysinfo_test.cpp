// System information read from stand-in systems: Windows version, folders, architecture, battery,
// monitors with their EDID, the WMI facts; and a scan of this machine's own hardware.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "inventory/state.h"
#include "inventory/sysinfo.h"
#include "log_capture.h"
#include "platform/env.h"
#include "standin_fixture.h"

namespace {

const std::string CURRENT_VERSION = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const std::string DISPLAY = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\DISPLAY\\";
const std::string MONITOR_CLASS = "{4d36e96e-e325-11ce-bfc1-08002be10318}";

// An EDID of a monitor with manufacturer and product bytes and its image size in cm.
std::vector<uint8_t> edid(uint8_t m8, uint8_t m9, uint16_t product, uint8_t width, uint8_t height,
                          size_t size = 128) {
    std::vector<uint8_t> e(size, 0);
    const uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    for (size_t i = 0; i < 8 && i < size; i++)
        e[i] = header[i];
    if (size > 11) {
        e[8] = m8;
        e[9] = m9;
        e[10] = uint8_t(product & 0xFF);
        e[11] = uint8_t(product >> 8);
    }
    if (size > 22) {
        e[21] = width;
        e[22] = height;
    }
    return e;
}

void add_monitor(StandinFixture &fx, const std::string &model, const std::string &instance,
                 const std::string &driver, const std::vector<uint8_t> &edid_bytes) {
    fx.key(DISPLAY + model + "\\" + instance);
    fx.sz("Driver", MONITOR_CLASS + "\\" + driver);
    fx.key(DISPLAY + model + "\\" + instance + "\\Device Parameters");
    fx.binary("EDID", edid_bytes);
}

class Sysinfo : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings.virtual_os_version = 0;
        g_settings.virtual_arch = 0;
    }
    void TearDown() override { env_clear_overrides(); }
};

} // namespace

TEST_F(Sysinfo, WindowsVersionTable) {
    struct Case {
        const char *name;
        std::string ini;
        std::string build, installation; // registry values, empty for none
        int major, minor, build_out, product_type;
    } cases[] = {
        {"Windows 10", "Version=10.0.19045\n", "19045", "Client", 10, 0, 19045, 1},
        {"Windows 11 from the build", "Version=10.0.22621\n", "22621", "Client", 11, 0, 22621, 1},
        {"Windows Server 2025", "Version=10.0.26100\nProductType=3\n", "26100", "Server", 11, 0, 26100, 3},
        {"Server Core is a server", "Version=10.0.26100\nProductType=3\n", "26100", "Server Core", 11, 0,
         26100, 3},
        {"lower-case server is not", "Version=10.0.22000\nProductType=3\n", "22000", "server", 11, 0, 22000,
         1},
        {"old build in the registry", "Version=10.0.10240\n", "10240", "Client", 10, 0, 10240, 1},
        {"registry build replaces", "Version=10.0.19041\n", "19045", "Client", 10, 0, 19045, 1},
        {"Windows 7 ignores the registry", "Version=6.1.7601\n", "22631", "Client", 6, 1, 7601, 1},
        {"no registry key", "Version=10.0.22631\n", "", "", 10, 0, 22631, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandinFixture fx("winver");
        fx.ini("[Windows]\n" + c.ini);
        if (!c.build.empty()) {
            fx.key(CURRENT_VERSION);
            fx.sz("CurrentBuild", c.build);
            fx.sz("InstallationType", c.installation);
        }
        ASSERT_TRUE(fx.load());
        LogCapture log;
        State st;
        st.getsysinfo_fast();
        int major, minor, build;
        st.getWinVer(&major, &minor, &build);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(build, c.build_out);
        EXPECT_EQ(st.getProductType(), c.product_type);
        EXPECT_EQ(st.version_info.dwOSVersionInfoSize, 284u);
        EXPECT_TRUE(log.has("Windows v" + std::to_string(c.major) + "." + std::to_string(c.minor) + "." +
                            std::to_string(c.build_out) + "\n"));
    }
}

TEST_F(Sysinfo, EmulationAppliesToTheQuickStep) {
    StandinFixture fx("emulated");
    fx.ini("[Windows]\nVersion=10.0.19045\n");
    ASSERT_TRUE(fx.load());
    g_settings.virtual_os_version = 1000 + 18; // Windows 11
    g_settings.virtual_arch = 32;
    State st;
    st.getsysinfo_fast();
    EXPECT_EQ(int(st.version_info.dwMajorVersion), 11);
    EXPECT_EQ(int(st.version_info.dwBuildNumber), 22000);
    EXPECT_EQ(st.architecture, 0);
    EXPECT_EQ(int(st.real_version().dwBuildNumber), 19045);
    EXPECT_EQ(st.real_arch(), 1);
    g_settings.virtual_os_version = 0;
    g_settings.virtual_arch = 0;
}

TEST_F(Sysinfo, ArchitectureFoldersAndLocale) {
    struct Case {
        const char *name;
        std::string ini;
        int arch;
    } cases[] = {
        {"x64", "[Windows]\nArchitecture=AMD64\n", 1},
        {"x64 in lower case", "[Windows]\nArchitecture=amd64\n", 1},
        {"x86", "[Windows]\nArchitecture=x86\n", 0},
        {"32-bit program on 64-bit Windows",
         "[Windows]\nArchitecture=x86\n[Environment]\nPROCESSOR_ARCHITEW6432=AMD64\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandinFixture fx("arch");
        fx.ini(c.ini + "[Windows]\nLocale=0x0419\nWindowsFolder=D:\\WIN\n");
        ASSERT_TRUE(fx.load());
        State st;
        st.getsysinfo_fast();
        EXPECT_EQ(st.getArchitecture(), c.arch);
        EXPECT_EQ(st.getLocale(), 0x419);
        EXPECT_EQ(std::u16string(st.getWindir()), u"D:\\WIN\\inf\\");
    }

    StandinFixture fx("temp");
    ASSERT_TRUE(fx.load());
    env_set(u"TEMP", u"C:\\Users\\me\\Temp");
    State st;
    st.getsysinfo_fast();
    EXPECT_EQ(std::u16string(st.getTemp()), u"C:\\Users\\me\\Temp");
    env_set(u"TEMP", u"");
    State st2;
    st2.getsysinfo_fast();
    EXPECT_EQ(std::u16string(st2.getTemp()), u"C:\\temp");
}

TEST_F(Sysinfo, BatteryAndMonitors) {
    StandinFixture fx("monitors");
    fx.ini("[Power]\nACLineStatus=0\nBatteryFlag=9\nBatteryLifePercent=57\nBatteryLifeTime=5400\n"
           "[Display1]\nMonitor=MONITOR\\DEL4093\\" +
           MONITOR_CLASS +
           "\\0001\n"
           // An inactive monitor before the active one of the same adapter.
           "[Display2]\nMonitor=MONITOR\\SAM0C0F\\" +
           MONITOR_CLASS + "\\0005|Old|0\nMonitor=MONITOR\\SAM0C0F\\" + MONITOR_CLASS +
           "\\0002\n"
           "[Display3]\nMonitor=MONITOR\\ABC0001\\" +
           MONITOR_CLASS +
           "\\0003\n"
           "[Display4]\nMonitor=MONITOR\\XYZ0002\\" +
           MONITOR_CLASS + "\\0004\n");
    add_monitor(fx, "DEL4093", "5&1&0&UID1", "0001", edid(0x10, 0xAC, 0x4093, 53, 30));
    // The same model with another driver key first: not this monitor.
    add_monitor(fx, "SAM0C0F", "5&1&0&UID0", "0009", edid(0x4C, 0x2D, 0x0C0F, 60, 34));
    add_monitor(fx, "SAM0C0F", "5&1&0&UID2", "0002", edid(0x4C, 0x2D, 0x0C0F, 34, 19));
    // An EDID too short to hold the size.
    add_monitor(fx, "ABC0001", "5&1&0&UID3", "0003", edid(0x04, 0x43, 0x0001, 40, 30, 20));
    // An EDID of another model.
    add_monitor(fx, "XYZ0002", "5&1&0&UID4", "0004", edid(0x10, 0xAC, 0x4093, 40, 30));
    ASSERT_TRUE(fx.load());

    State st;
    st.getsysinfo_fast();
    SYSTEM_POWER_STATUS ps = st.power_status();
    EXPECT_EQ(ps.ACLineStatus, 0);
    EXPECT_EQ(ps.BatteryFlag, 9);
    EXPECT_EQ(ps.BatteryLifePercent, 57);
    EXPECT_EQ(ps.BatteryLifeTime, 5400u);
    std::vector<MonitorSize> mons = st.monitor_list();
    ASSERT_EQ(mons.size(), 2u);
    EXPECT_EQ(mons[0].height, 30);
    EXPECT_EQ(mons[0].width, 53);
    EXPECT_EQ(mons[1].height, 19);
    EXPECT_EQ(mons[1].width, 34);

    st.detect_laptop(); // battery and a wide 15-inch monitor
    EXPECT_TRUE(st.isLaptop());
}

TEST_F(Sysinfo, WmiFacts) {
    StandinFixture fx("wmi");
    fx.ini(
        "[WMI]\nWin32_BaseBoard.Manufacturer=ASUSTeK COMPUTER INC.\nWin32_BaseBoard.Product=PRIME B450M-A\n"
        "Win32_BaseBoard.Model=Base Board\nWin32_ComputerSystem.Manufacturer=System manufacturer\n"
        "Win32_ComputerSystem.Model=System Product Name\nWin32_SystemEnclosure.ChassisTypes=3,10\n");
    ASSERT_TRUE(fx.load());
    State st;
    st.getsysinfo_slow();
    EXPECT_EQ(std::u16string(st.getManuf()), u"ASUSTeK COMPUTER INC.");
    EXPECT_EQ(std::u16string(st.getProduct()), u"PRIME B450M-A");
    EXPECT_EQ(std::u16string(st.getModel()), u"Base Board");
    EXPECT_EQ(std::u16string(st.text(st.cs_manuf)), u"System manufacturer");
    EXPECT_EQ(std::u16string(st.text(st.cs_model)), u"System Product Name");
    EXPECT_EQ(st.chassis, 10);
}

TEST_F(Sysinfo, FailingWmiQueryKeepsWhatWasRead) {
    StandinFixture fx("wmi_query");
    fx.ini("[WMI]\nWin32_BaseBoard.Manufacturer=Board maker\nWin32_ComputerSystem.Model=Tower\n"
           "Win32_SystemEnclosure.ChassisTypes=10\n");
    ASSERT_TRUE(fx.load());
    standin_set_fault("wmi_exec_query", u"Win32_ComputerSystem", 0x80041010);
    LogCapture log;
    BoardFacts facts;
    EXPECT_EQ(getbaseboard(facts), 0);
    EXPECT_TRUE(log.has("FAILED to query for Win32_ComputerSystem. Error code = 0x80041010\n")) << log.text();
    EXPECT_EQ(facts.manuf, u"Board maker");
    EXPECT_EQ(facts.cs_model, u"");
    EXPECT_EQ(facts.chassis, 0);
}

TEST_F(Sysinfo, StoppedWmiKeepsEmptyFacts) {
    StandinFixture fx("nowmi");
    fx.ini("[WMI]\nAvailable=0\nWin32_BaseBoard.Manufacturer=Hidden\n[Power]\nBatteryFlag=8\n");
    ASSERT_TRUE(fx.load());
    LogCapture log;
    State st;
    st.getsysinfo_fast();
    st.getsysinfo_slow();
    EXPECT_TRUE(log.has("FAILED to connect to root\\cimv2. Error code = 0x"));
    EXPECT_EQ(std::u16string(st.getManuf()), u"");
    EXPECT_EQ(st.chassis, 0);
    st.detect_laptop(); // no monitor, a battery
    EXPECT_TRUE(st.isLaptop());
}

TEST_F(Sysinfo, ScanAndSlowQueryOfOneLoadRunTogether) {
    StandinFixture fx("together");
    fx.ini("[WMI]\nWin32_BaseBoard.Manufacturer=Board maker\nWin32_SystemEnclosure.ChassisTypes=3\n");
    for (int i = 0; i < 40; i++) {
        char inst[64];
        std::snprintf(inst, sizeof inst, "ROOT\\DEV%02d\\0000", i);
        fx.key(std::string("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\") + inst);
        fx.sz("DeviceDesc", std::string(200, 'x'));
        fx.multi_sz("HardwareID", {std::string("ROOT\\DEV") + std::to_string(i), "*PNP0000"});
        fx.dword("StandinStatus", 0x0180200A);
    }
    ASSERT_TRUE(fx.load());
    for (int round = 0; round < 5; round++) {
        State st;
        st.getsysinfo_fast();
        std::thread slow([&st] { st.getsysinfo_slow(); });
        st.scanDevices();
        slow.join();
        ASSERT_EQ(st.Devices_list.size(), 40u);
        EXPECT_EQ(std::u16string(st.getManuf()), u"Board maker");
        for (int i = 0; i < 40; i++)
            EXPECT_EQ(std::u16string(st.Devices_list[i].id_at(1, st)), u"*PNP0000");
    }
}

TEST(RealHardware, ScanOfThisMachineRunsWithoutErrors) {
    std::filesystem::path state_dir = std::filesystem::temp_directory_path() / "crvn_inventory_live";
    std::filesystem::remove_all(state_dir);
    std::filesystem::create_directories(state_dir);
    standin_load_live("/sys", state_dir.string());
    {
        LogCapture log;
        State st;
        st.getsysinfo_fast();
        st.getsysinfo_slow();
        st.scanDevices();
        st.detect_laptop();
        st.print();
        EXPECT_FALSE(log.has("ERROR with")) << log.text();
        if (std::filesystem::exists("/sys/bus/pci/devices") &&
            !std::filesystem::is_empty("/sys/bus/pci/devices")) {
            EXPECT_FALSE(st.Devices_list.empty());
        }
        for (const Device &d : st.Devices_list)
            EXPECT_EQ(d.ret, 0u);
    }
    standin_unload();
    std::filesystem::remove_all(state_dir);
}
