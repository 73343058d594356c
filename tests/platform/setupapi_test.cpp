// The device scan's calls: enumeration order, the size-query-then-read protocol, Windows' error codes,
// node status, per-thread last error and injected faults.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "laptop_system.h"
#include "platform/setupapi.h"
#include "platform/wtext.h"

using namespace standin_test;

namespace {

struct Dev {
    std::u16string id, desc, driver;
    std::vector<std::u16string> hw, compat;
    DWORD caps = 0;
    ULONG status = 0, problem = 0;
    CONFIGRET ret = 0;
};

std::vector<uint8_t> property(HDEVINFO set, SP_DEVINFO_DATA &d, DWORD prop, DWORD *type, DWORD *err) {
    DWORD size = 0;
    *err = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &d, prop, type, nullptr, 0, &size)) {
        *err = GetLastError();
        if (*err != ERROR_INSUFFICIENT_BUFFER)
            return {};
    }
    std::vector<uint8_t> buf(size);
    if (!SetupDiGetDeviceRegistryPropertyW(set, &d, prop, type, buf.data(), size, nullptr))
        *err = GetLastError();
    else
        *err = 0;
    return buf;
}

// What the program's scan reads from each device.
std::vector<Dev> scan(DWORD flags = DIGCF_ALLCLASSES | DIGCF_PRESENT) {
    std::vector<Dev> out;
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, flags);
    if (set == INVALID_HANDLE_VALUE)
        return out;
    for (DWORD i = 0;; i++) {
        SP_DEVINFO_DATA d{};
        d.cbSize = sizeof d;
        if (!SetupDiEnumDeviceInfo(set, i, &d)) {
            EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
            break;
        }
        Dev dev;
        DWORD need = 0;
        EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set, &d, nullptr, 0, &need));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::u16string id(need, u'\0');
        EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &d, id.data(), need, nullptr));
        dev.id = id.c_str();
        DWORD type, err;
        dev.desc = wtext::sz_from_bytes(property(set, d, SPDRP_DEVICEDESC, &type, &err));
        dev.hw = wtext::multi_sz_from_bytes(property(set, d, SPDRP_HARDWAREID, &type, &err));
        dev.compat = wtext::multi_sz_from_bytes(property(set, d, SPDRP_COMPATIBLEIDS, &type, &err));
        dev.driver = wtext::sz_from_bytes(property(set, d, SPDRP_DRIVER, &type, &err));
        auto caps = property(set, d, SPDRP_CAPABILITIES, &type, &err);
        if (caps.size() == 4)
            memcpy(&dev.caps, caps.data(), 4);
        dev.ret = CM_Get_DevNode_Status(&dev.status, &dev.problem, d.DevInst, 0);
        out.push_back(dev);
    }
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return out;
}

const char16_t *kNic = u"PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA&REV_15\\4&2c8b5b1&0&00E4";

} // namespace

using SetupApi = LaptopSystem;

TEST_F(SetupApi, ScanListsPresentDevicesInRegistryOrder) {
    auto devs = scan();
    std::vector<std::u16string> ids;
    for (auto &d : devs)
        ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::u16string>{
                       u"ACPI\\ACPI0003\\1", u"DISPLAY\\LEN40A0\\4&1a9ab2c6&0&UID265988", kNic,
                       u"PCI\\VEN_8086&DEV_5917&SUBSYS_224817AA&REV_07\\3&11583659&0&10",
                       u"PCI\\VEN_8086&DEV_9D3A&SUBSYS_224817AA&REV_21\\3&11583659&0&B0"}));
    EXPECT_EQ(scan(DIGCF_ALLCLASSES).size(), 6u); // with the unplugged receiver

    const Dev &gfx = devs[3];
    EXPECT_EQ(gfx.desc, u"Intel(R) UHD Graphics 620"); // the "@inf,%key%;" form shows its text
    EXPECT_EQ(gfx.hw.size(), 4u);
    EXPECT_EQ(gfx.compat.size(), 7u);
    EXPECT_EQ(gfx.driver, u"{4d36e968-e325-11ce-bfc1-08002be10318}\\0000");
    EXPECT_EQ(gfx.ret, CR_SUCCESS);
    EXPECT_EQ(gfx.status, 0x0180200Au);
    EXPECT_EQ(gfx.problem, 0u);
    EXPECT_EQ(devs[0].caps, 0x30u);
    EXPECT_TRUE(devs[0].compat.empty());
    const Dev &nic = devs[2];
    EXPECT_TRUE(nic.driver.empty());
    EXPECT_EQ(nic.status, 0x01806400u);
    EXPECT_EQ(nic.problem, 28u);
    EXPECT_EQ(devs[4].problem, 22u); // disabled
}

TEST_F(SetupApi, PropertyProtocolAndErrors) {
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, u"PCI", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA d{};
    d.cbSize = 28; // the 32-bit size is refused by a 64-bit program
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    d.cbSize = sizeof d;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 1, &d)); // the graphics card: PCI devices only
    GUID display;
    ASSERT_TRUE(guid_from_string(u"{4d36e968-e325-11ce-bfc1-08002be10318}", display));
    EXPECT_TRUE(d.ClassGuid == display);
    EXPECT_NE(d.DevInst, 0u);

    DWORD type = 0, size = 0;
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_HARDWAREID, &type, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(type, REG_MULTI_SZ);
    std::vector<uint8_t> buf(size);
    EXPECT_FALSE(
        SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_HARDWAREID, &type, buf.data(), size - 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(
        SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_HARDWAREID, &type, buf.data(), size, nullptr));
    EXPECT_EQ(buf[size - 1], 0);
    EXPECT_EQ(buf[size - 3], 0); // the list ends with an empty text

    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_FRIENDLYNAME, &type, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &d, 0x40, &type, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_REG_PROPERTY);
    DWORD caps = 0xFFFF;
    ASSERT_TRUE(
        SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_CAPABILITIES, &type, (BYTE *)&caps, 4, &size));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(caps, 0u);

    SP_DEVINFO_DATA forged = d;
    forged.Reserved = 99;
    EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(set, &forged, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 3, &d));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &d));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // a class filter
    set = SetupDiGetClassDevsW(&display, nullptr, nullptr, DIGCF_PRESENT);
    d.cbSize = sizeof d;
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &d));
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApi, ClassDescriptions) {
    GUID g;
    ASSERT_TRUE(guid_from_string(u"{4D36E968-E325-11CE-BFC1-08002BE10318}", g));
    EXPECT_EQ(guid_to_string(g), u"{4d36e968-e325-11ce-bfc1-08002be10318}");
    char16_t buf[4096];
    DWORD need = 0;
    ASSERT_TRUE(SetupDiGetClassDescriptionW(&g, buf, 4096, &need));
    EXPECT_EQ(std::u16string(buf), u"Display adapters");
    EXPECT_FALSE(SetupDiGetClassDescriptionW(&g, buf, 5, &need));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(need, 17u);
    GUID none{};
    EXPECT_FALSE(SetupDiGetClassDescriptionW(&none, buf, 4096, &need));
    EXPECT_EQ(GetLastError(), 0xE0000206u);
}

TEST_F(SetupApi, NodeStatusCodes) {
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof d;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
    ULONG st, pr;
    EXPECT_EQ(CM_Get_DevNode_Status(&st, &pr, d.DevInst, 1), CR_INVALID_FLAG);
    EXPECT_EQ(CM_Get_DevNode_Status(nullptr, &pr, d.DevInst, 0), CR_INVALID_POINTER);
    EXPECT_EQ(CM_Get_DevNode_Status(&st, &pr, 0, 0), CR_INVALID_DEVNODE);
    EXPECT_EQ(CM_Get_DevNode_Status(&st, &pr, 0x7FFFFFFF, 0), CR_INVALID_DEVNODE);
    // the device goes away between enumeration and the status query
    standin_change([](StandinChanges &c) {
        c.set_dword(u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\ACPI\\ACPI0003\\1",
                    u"StandinPresent", 0);
        return true;
    });
    EXPECT_EQ(CM_Get_DevNode_Status(&st, &pr, d.DevInst, 0), CR_NO_SUCH_DEVNODE);
    SetupDiDestroyDeviceInfoList(set);
    // device numbers stay with their device across scans
    set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA again{};
    again.cbSize = sizeof again;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &again));
    EXPECT_EQ(again.DevInst, d.DevInst);
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApi, LastErrorIsPerThread) {
    SetLastError(0);
    std::thread t([] {
        SP_DEVINFO_DATA d{};
        d.cbSize = sizeof d;
        SetupDiEnumDeviceInfo((HDEVINFO)0x1234, 0, &d);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    });
    t.join();
    EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(SetupApi, FaultsReachTheScanErrorPaths) {
    standin_set_fault("SetupDiGetClassDevsW", u"", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    standin_clear_faults();

    standin_set_fault("CM_Get_DevNode_Status", kNic, CR_NO_SUCH_DEVNODE);
    standin_set_fault("SetupDiGetDeviceRegistryPropertyW", u"ACPI\\ACPI0003\\1", ERROR_GEN_FAILURE);
    auto devs = scan();
    ASSERT_EQ(devs.size(), 5u);
    EXPECT_EQ(devs[2].ret, CR_NO_SUCH_DEVNODE);
    EXPECT_EQ(devs[3].ret, CR_SUCCESS);
    EXPECT_TRUE(devs[0].hw.empty());
    standin_clear_faults();

    add_ini("[Faults]\nSetupDiEnumDeviceInfo@DISPLAY\\LEN40A0\\4&1a9ab2c6&0&UID265988=13");
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof d;
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &d));
    EXPECT_EQ(GetLastError(), 13u);
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 2, &d));
    SetupDiDestroyDeviceInfoList(set);
}
