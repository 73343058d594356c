// The log blocks of a State, its devices and their drivers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings.h"
#include "inventory/state.h"
#include "log_capture.h"
#include "standin_fixture.h"

namespace {

// A Windows 10 x64 laptop with one network card and its driver, and one device without a driver.
void fill(State &st) {
    st.version_info.dwOSVersionInfoSize = 284;
    st.version_info.dwMajorVersion = 10;
    st.version_info.dwMinorVersion = 0;
    st.version_info.dwBuildNumber = 19045;
    st.version_info.dwPlatformId = 2;
    std::memcpy(st.version_info.szCSDVersion, u"SP9", 8);
    st.version_info.wSuiteMask = 256;
    st.version_info.wProductType = 1;
    st.locale = 0x409;
    st.architecture = 1;
    st.laptop = 1;
    st.product = st.add_wide(u"X515EA");
    st.model = st.add_wide(u"1.0");
    st.manuf = st.add_wide(u"ASUSTeK COMPUTER INC.");
    st.cs_manuf = st.add_wide(u"ASUSTeK");
    st.cs_model = st.add_wide(u"VivoBook");
    st.chassis = 10;
    st.windir = st.add_wide(u"C:\\Windows\\inf\\");
    st.temp = st.add_wide(u"C:\\Temp");
    SYSTEM_POWER_STATUS ps = {1, 9, 80, 0, 3600, 0xFFFFFFFFu};
    st.battery = st.add_bytes(&ps, sizeof ps);
    uint16_t mon[3] = {1, 19, 34};
    st.monitors = st.add_bytes(mon, sizeof mon);

    Device d;
    d.driver_index = 0;
    d.Devicedesc = st.add_wide(u"Realtek PCIe GBE Family Controller");
    d.HardwareID = st.add_multi({u"PCI\\VEN_10EC&DEV_8168&REV_15", u"PCI\\VEN_10EC&DEV_8168"});
    d.CompatibleIDs = st.add_multi({u"PCI\\CC_0200"});
    d.Driver = st.add_wide(u"{4d36e972-e325-11ce-bfc1-08002be10318}\\0001");
    d.Mfg = st.add_wide(u"Realtek");
    d.ConfigFlags = 0;
    d.Capabilities = 100;
    d.status = 0x0180200A;
    SP_DEVINFO_DATA info = {
        32, {0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}}, 1, 0};
    std::memcpy(d.DeviceInfoData, &info, 28);
    st.Devices_list.push_back(d);

    Driver drv;
    drv.DriverDesc = st.add_wide(u"Realtek PCIe GBE Family Controller");
    drv.ProviderName = st.add_wide(u"Realtek");
    drv.MatchingDeviceId = st.add_wide(u"PCI\\VEN_10EC&DEV_8168&REV_15");
    drv.InfPath = st.add_wide(u"oem7.inf");
    drv.InfSection = st.add_wide(u"RTL8168E.ndi");
    drv.InfSectionExt = st.add_wide(u".NTamd64");
    drv.cat = st.add_narrow("2:10.0");
    drv.version.setDate(21, 6, 2013);
    drv.version.setVersion(7, 72, 621, 2013);
    drv.catalogfile = 128;
    drv.feature = 0xE0;
    drv.identifierscore = 0;
    st.Drivers_list.push_back(drv);

    Device none;
    none.status = 0x400;
    none.problem = 28;
    none.Devicedesc = st.add_wide(u"Unknown device");
    GUID zero = {};
    std::memcpy(none.DeviceInfoData + 4, &zero, sizeof zero);
    st.Devices_list.push_back(none);
}

} // namespace

TEST(Print, SystemAndDeviceBlocks) {
    StandinFixture fx("print");
    fx.key("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e972-e325-11ce-bfc1-"
           "08002be10318}");
    fx.reg("@=\"Network adapters\"\n");
    ASSERT_TRUE(fx.load());
    g_settings.virtual_os_version = 0;

    State st;
    fill(st);
    LogCapture log(LOG_VERBOSE_SYSINFO | LOG_VERBOSE_DEVICES);
    st.print();
    const std::string want_system = "Windows\n"
                                    "  Version:     Windows 10 (10.0.19045)\n"
                                    "  PlatformId:  2\n"
                                    "  Update:      SP9\n"
                                    "  ServicePack: 0.0\n"
                                    "  SuiteMask:   256\n"
                                    "  ProductType: 1\n"
                                    "\nEnvironment\n"
                                    "  windir:      C:\\Windows\\inf\\\n"
                                    "  temp:        C:\\Temp\n"
                                    "\nMotherboard\n"
                                    "  Product:     X515EA\n"
                                    "  Model:       1.0\n"
                                    "  Manuf:       ASUSTeK COMPUTER INC.\n"
                                    "  cs_Model:    VivoBook\n"
                                    "  cs_Manuf:    ASUSTeK\n"
                                    "  Chassis:     10\n"
                                    "\nBattery\n"
                                    "  AC_Status:   Online\n"
                                    "  Flags:       9[high][charging]\n"
                                    "  Charged:      80\n"
                                    "  LifeTime:     60 mins\n"
                                    "\nMonitors\n"
                                    "  19cmx34cm (15.3in)\t1.789 wide\n"
                                    "\nMisc\n"
                                    "  Type:        Laptop\n"
                                    "  Locale:      409\n"
                                    "  CPU_Arch:    64-bit\n"
                                    "\n";
    const std::string want_device = "DeviceInfo\n"
                                    "  Name:         Realtek PCIe GBE Family Controller\n"
                                    "  Status:       Driver is running\n"
                                    "  Manufacturer: Realtek\n"
                                    "  HWID_reg      {4d36e972-e325-11ce-bfc1-08002be10318}\\0001\n"
                                    "  Class:        Network adapters\n"
                                    "  Location:     \n"
                                    "  ConfigFlags:  0\n"
                                    "  Capabilities: 100\n"
                                    "DriverInfo\n"
                                    "  Name:     Realtek PCIe GBE Family Controller\n"
                                    "  Provider: Realtek\n"
                                    "  Date:     6/21/2013\n"
                                    "  Version:  7.72.621.2013\n"
                                    "  HWID:     PCI\\VEN_10EC&DEV_8168&REV_15\n"
                                    "  inf:      C:\\Windows\\inf\\oem7.inf,RTL8168E.ndi.NTamd64\n"
                                    "  Score:    00E00000 0000\n"
                                    "  Signat:   '2:10.0'(128)\n"
                                    "HardwareID\n"
                                    "  PCI\\VEN_10EC&DEV_8168&REV_15\n"
                                    "  PCI\\VEN_10EC&DEV_8168\n"
                                    "CompatibleID\n"
                                    "  PCI\\CC_0200\n"
                                    "\n\n"
                                    "DeviceInfo\n"
                                    "  Name:         Unknown device\n"
                                    "  Status:       The device has the following problem: 28\n"
                                    "  Manufacturer: \n"
                                    "  HWID_reg      \n"
                                    "  Class:        00000000-0000-0000-0000-000000000000\n"
                                    "  Location:     \n"
                                    "  ConfigFlags:  0\n"
                                    "  Capabilities: 0\n"
                                    "DriverInfo\n"
                                    "  NoDriver\n"
                                    "NoID\n"
                                    "\n\n";
    EXPECT_EQ(log.text(), want_system + want_device);
}

TEST(Print, SummaryAndFilterLine) {
    StandinFixture fx("print_summary");
    ASSERT_TRUE(fx.load());
    State st;
    fill(st);
    {
        LogCapture log(LOG_VERBOSE_SYSINFO | LOG_VERBOSE_BATCH);
        st.print();
        EXPECT_EQ(log.text(), "Windows 10 (10.0.19045), 64-bit\n"
                              "Laptop, Product='X515EA', Model='1.0', Manuf='ASUSTeK COMPUTER INC.'\n");
    }
    {
        LogCapture log(LOG_VERBOSE_BATCH);
        st.Drivers_list[0].print(st);
        EXPECT_TRUE(
            log.has("  Filter:   \"Realtek PCIe GBE Family Controller\"=a,PCI\\VEN_10EC&DEV_8168&REV_15\n"))
            << log.text();
    }
}
