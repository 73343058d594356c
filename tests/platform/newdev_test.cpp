// Driver installation on the stand-in: Windows' failures, and an install that the next scan shows.
#include <gtest/gtest.h>

#include "laptop_system.h"
#include "platform/newdev.h"
#include "platform/registry.h"
#include "platform/setupapi.h"
#include "platform/wtext.h"

using namespace standin_test;

namespace {

const char16_t *kNicHwid = u"PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA";
const char16_t *kNic = u"PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA&REV_15\\4&2c8b5b1&0&00E4";
const char *kCatRoot = "/C/Windows/system32/CatRoot/{F750E6C3-38EE-11D1-85E5-00C04FC295EE}/";

std::u16string reg_sz(const std::u16string &key, const char16_t *name) {
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
        return u"<no key>";
    DWORD size = 0;
    std::u16string out = u"<none>";
    if (RegQueryValueExW(k, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<uint8_t> buf(size);
        RegQueryValueExW(k, name, nullptr, nullptr, buf.data(), &size);
        out = wtext::sz_from_bytes(buf);
    }
    RegCloseKey(k);
    return out;
}

// The driver key, status and problem the next scan reports for a device.
struct Seen {
    std::u16string driver;
    ULONG status = 0, problem = 0;
};
Seen scan_device(const std::u16string &id) {
    Seen s;
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof d;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &d); i++) {
        char16_t buf[512];
        SetupDiGetDeviceInstanceIdW(set, &d, buf, 512, nullptr);
        if (id != buf)
            continue;
        BYTE drv[512] = {};
        DWORD type;
        if (SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_DRIVER, &type, drv, sizeof drv, nullptr))
            s.driver = reinterpret_cast<char16_t *>(drv);
        CM_Get_DevNode_Status(&s.status, &s.problem, d.DevInst, 0);
    }
    SetupDiDestroyDeviceInfoList(set);
    return s;
}

class Install : public LaptopSystem {
protected:
    void SetUp() override {
        LaptopSystem::SetUp();
        pkg = tmp / "pkg";
        fs::copy(data_dir() + "/packages/realtek", pkg, fs::copy_options::recursive);
        inf = wtext::from_utf8(pkg + "/rt640x64.inf");
    }
    BOOL install(const char16_t *hwid, DWORD flags, BOOL *reboot = nullptr) {
        BOOL r = 7;
        BOOL ok = UpdateDriverForPlugAndPlayDevicesW(nullptr, hwid, inf.c_str(), flags, reboot ? reboot : &r);
        error = ok ? 0 : GetLastError();
        return ok;
    }
    std::string pkg;
    std::u16string inf;
    DWORD error = 0;
};

} // namespace

TEST_F(Install, FailsAsWindowsDoes) {
    struct Case {
        const char *name;
        const char16_t *hwid;
        std::string inf_text; // empty: the package's INF; "-": a missing file
        DWORD flags, error;
    } cases[] = {
        {"missing INF", kNicHwid, "-", INSTALLFLAG_FORCE, ERROR_FILE_NOT_FOUND},
        {"no present device", u"PCI\\VEN_10EC&DEV_8125", "", INSTALLFLAG_FORCE, ERROR_NO_SUCH_DEVINST},
        {"unplugged device", u"USB\\VID_046D&PID_C52B", "", INSTALLFLAG_FORCE, ERROR_NO_SUCH_DEVINST},
        {"no line for the device", u"PCI\\VEN_8086&DEV_9D3A", "", INSTALLFLAG_FORCE, ERROR_NO_COMPAT_DRIVERS},
        {"not an INF", kNicHwid, "[Version]\r\nSignature=\"$Nothing$\"\r\n", INSTALLFLAG_FORCE,
         ERROR_WRONG_INF_STYLE},
        {"unknown flag", kNicHwid, "", 0x100, ERROR_INVALID_FLAGS},
        {"empty hardware id", u"", "", INSTALLFLAG_FORCE, ERROR_INVALID_PARAMETER},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        inf = wtext::from_utf8(pkg + "/rt640x64.inf");
        if (c.inf_text == "-")
            inf = wtext::from_utf8(pkg + "/missing.inf");
        else if (!c.inf_text.empty()) {
            write_file(pkg + "/other.inf", c.inf_text);
            inf = wtext::from_utf8(pkg + "/other.inf");
        }
        EXPECT_FALSE(install(c.hwid, c.flags));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(scan_device(kNic).problem, 28u); // nothing changed
    EXPECT_FALSE(fs::exists(folder + "/C/Windows/inf/oem0.inf"));
}

TEST_F(Install, TheNextScanShowsTheInstalledDriver) {
    BOOL reboot = 7;
    ASSERT_TRUE(install(kNicHwid, INSTALLFLAG_FORCE, &reboot)) << std::hex << error;
    EXPECT_EQ(reboot, FALSE);

    Seen s = scan_device(kNic);
    EXPECT_EQ(s.driver, u"{4d36e972-e325-11ce-bfc1-08002be10318}\\0000");
    EXPECT_EQ(s.problem, 0u);
    EXPECT_EQ(s.status & (DN_STARTED | DN_HAS_PROBLEM), DWORD(DN_STARTED));
    std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + s.driver;
    EXPECT_EQ(reg_sz(key, u"DriverDesc"), u"Realtek PCIe GbE Family Controller");
    EXPECT_EQ(reg_sz(key, u"ProviderName"), u"Realtek");
    EXPECT_EQ(reg_sz(key, u"DriverDate"), u"6-20-2023");
    EXPECT_EQ(reg_sz(key, u"DriverVersion"), u"10.68.620.2023");
    EXPECT_EQ(reg_sz(key, u"MatchingDeviceId"), u"pci\\ven_10ec&dev_8168&subsys_38aa17aa"); // the best line
    EXPECT_EQ(reg_sz(key, u"InfPath"), u"oem0.inf"); // oem1.inf is taken
    EXPECT_EQ(reg_sz(key, u"InfSection"), u"RTL8168.ndi");
    EXPECT_EQ(reg_sz(key, u"InfSectionExt"), u".NTamd64");
    std::u16string node = std::u16string(u"SYSTEM\\CurrentControlSet\\Enum\\") + kNic;
    EXPECT_EQ(reg_sz(node, u"DeviceDesc"), u"Realtek PCIe GbE Family Controller");
    EXPECT_EQ(reg_sz(node, u"Mfg"), u"Realtek");

    EXPECT_EQ(read_file_text(folder + "/C/Windows/inf/oem0.inf"), read_file_text(pkg + "/rt640x64.inf"));
    EXPECT_EQ(read_file_text(folder + kCatRoot + "oem0.cat"), read_file_text(pkg + "/rt640x64.cat"));
    std::string log = read_file_text(folder + "/C/Windows/inf/setupapi.dev.log");
    EXPECT_NE(log.find(">>>  [Device Install (UpdateDriverForPlugAndPlayDevices) - "
                       "PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA]"),
              std::string::npos);
    EXPECT_NE(log.find("<<<  [Exit status: SUCCESS]"), std::string::npos);

    // the install executable is another process: it sees the same system
    standin_unload();
    ASSERT_TRUE(standin_load_folder(folder));
    EXPECT_EQ(scan_device(kNic).driver, s.driver);

    // the same driver again is not better; with force it installs again under the same name
    EXPECT_FALSE(install(kNicHwid, 0));
    EXPECT_EQ(error, ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(install(kNicHwid, INSTALLFLAG_FORCE));
    EXPECT_FALSE(fs::exists(folder + "/C/Windows/inf/oem2.inf"));
    EXPECT_EQ(scan_device(kNic).driver, s.driver); // the device keeps its driver key
    log = read_file_text(folder + "/C/Windows/inf/setupapi.dev.log");
    EXPECT_NE(log.find("<<<  [Exit status: FAILURE(0x00000103)]"), std::string::npos);
}

TEST_F(Install, NewerDriverIsBetterAndGetsItsOwnInfName) {
    ASSERT_TRUE(install(kNicHwid, INSTALLFLAG_FORCE));
    std::string text = read_file_text(pkg + "/rt640x64.inf");
    size_t at = text.find("06/20/2023,10.68.620.2023");
    text.replace(at, 25, "01/10/2024,10.69.110.2024");
    write_file(pkg + "/rt640x64.inf", text);
    ASSERT_TRUE(install(kNicHwid, 0)) << std::hex << error;
    EXPECT_TRUE(fs::exists(folder + "/C/Windows/inf/oem2.inf"));
    std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + scan_device(kNic).driver;
    EXPECT_EQ(reg_sz(key, u"DriverVersion"), u"10.69.110.2024");
    EXPECT_EQ(reg_sz(key, u"InfPath"), u"oem2.inf");
}

TEST_F(Install, ModelsSectionFollowsTheWindowsVersionAndRebootComesFromTheSystem) {
    add_ini("[Windows]\nVersion=6.1.7601\n[Install]\nNeedReboot=1");
    BOOL reboot = FALSE;
    ASSERT_TRUE(install(kNicHwid, INSTALLFLAG_FORCE, &reboot)) << std::hex << error;
    EXPECT_EQ(reboot, TRUE);
    // Windows 7 reads the undecorated-version section, which only has the compatible id
    std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + scan_device(kNic).driver;
    EXPECT_EQ(reg_sz(key, u"MatchingDeviceId"), u"pci\\ven_10ec&dev_8168");
}

TEST_F(Install, InjectedFaultIsTheResult) {
    standin_set_fault("UpdateDriverForPlugAndPlayDevicesW", u"", ERROR_IN_WOW64);
    EXPECT_FALSE(install(kNicHwid, INSTALLFLAG_FORCE));
    EXPECT_EQ(error, 0xE0000235u);
}

TEST_F(Install, SetupLogNamesAreCaseBlind) {
    write_file(folder + "/C/Windows/inf/SetupAPI.dev.log", "[Boot Session: 2026/12/01 08:00:00.500]\r\n");
    ASSERT_TRUE(install(kNicHwid, INSTALLFLAG_FORCE));
    EXPECT_FALSE(fs::exists(folder + "/C/Windows/inf/setupapi.dev.log"));
    std::string log = read_file_text(folder + "/C/Windows/inf/SetupAPI.dev.log");
    EXPECT_EQ(log.find("[Boot Session"), 0u);
    EXPECT_NE(log.find("Exit status: SUCCESS"), std::string::npos);
}

TEST_F(Install, CatalogueNamedWithAPathIsNotFollowed) {
    write_file(tmp / "secret.cat", "not a catalogue");
    std::string text = read_file_text(pkg + "/rt640x64.inf");
    size_t at = text.find("rt640x64.cat");
    text.replace(at, 12, "../secret.cat");
    write_file(pkg + "/rt640x64.inf", text);
    ASSERT_TRUE(install(kNicHwid, INSTALLFLAG_FORCE)); // installed, without a catalogue
    EXPECT_FALSE(fs::exists(folder + kCatRoot + "oem0.cat"));
}
