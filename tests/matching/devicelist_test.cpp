/*
 * Checks the text file that write_device_list_file makes from a list of DeviceListEntry, by
 * comparing the bytes on disk. The fixture gives a test its own temporary folder, the test passes
 * a UTF-16 path inside it to the writer, and read_bytes loads the result. The return value is
 * checked as well: 0 when the file was written, 1 when it cannot be opened or the data cannot be
 * stored.
 */
#include "matching/devicelist.h"

#include "core/log.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Opens in binary mode so that CR LF reaches the comparison unchanged. A missing file also reads
// as "", so the empty-list test has to check the writer's return value first.
std::string read_bytes(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class DeviceListFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("crvn_devlist_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an interrupted run with the same seed and test name may have left, so that
        // old output cannot satisfy a check.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::u16string path(const char *name) { return u16((dir / name).string()); }
    std::filesystem::path dir;
};

TEST_F(DeviceListFile, ThreeDevicesGoldenBytes) {
    std::vector<DeviceListEntry> e(3);
    e[0].name = u"";
    e[0].description = u"Standard SATA AHCI Controller";
    e[0].manufacturer = u"Standard SATA AHCI Controller";
    e[0].hardware_id = u"PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31";
    e[0].driver_key = u"{4d36e96a-e325-11ce-bfc1-08002be10318}\\0000";
    e[0].has_driver = true;
    e[0].driver = {u"Standard SATA AHCI Controller",
                   u"Microsoft",
                   u"6-21-2006",
                   u"10.0.19041.1",
                   u"PCI\\CC_010601",
                   u"mshdc.inf",
                   u"msahci_Inst"};
    e[1].name = u"Caf\u00e9 Webcam"; // é is held by the ANSI code page, the euro sign too
    e[1].description = u"USB Video Device \u20ac";
    e[1].manufacturer = u"Microsoft";
    e[1].hardware_id = u"USB\\VID_046D&PID_0825";
    e[1].driver_key = u"";
    e[2].description = u"Unknown \u4e00"; // not in the code page: "?"
    e[2].hardware_id = u"";
    const std::u16string p = path("devices.txt");
    ASSERT_EQ(write_device_list_file(p.c_str(), e), 0);
    // Labels are written even when their value is empty, lines end in CR LF and a blank line
    // closes a section. Only the first entry has has_driver set, so only it gets a [Driver]
    // section. In the ANSI code page é is the single byte 0xE9 and the euro sign 0x80.
    const std::string expected =
        "[Device]\r\nName: \r\nDescription: Standard SATA AHCI Controller\r\n"
        "Manufacturer: Standard SATA AHCI Controller\r\n"
        "Hardware ID: PCI\\VEN_8086&DEV_A102&SUBSYS_86941043&REV_31\r\n"
        "Driver: {4d36e96a-e325-11ce-bfc1-08002be10318}\\0000\r\n\r\n"
        "[Driver]\r\nDescription: Standard SATA AHCI Controller\r\nProvider: Microsoft\r\nDate: 6-21-2006\r\n"
        "Version: 10.0.19041.1\r\nMatching Device ID: PCI\\CC_010601\r\nInf Path: mshdc.inf\r\n"
        "Inf Section: msahci_Inst\r\n\r\n"
        "[Device]\r\nName: Caf\xe9 Webcam\r\nDescription: USB Video Device \x80\r\nManufacturer: "
        "Microsoft\r\n"
        "Hardware ID: USB\\VID_046D&PID_0825\r\nDriver: \r\n\r\n"
        "[Device]\r\nName: \r\nDescription: Unknown ?\r\nManufacturer: \r\nHardware ID: \r\nDriver: \r\n\r\n";
    EXPECT_EQ(read_bytes(dir / "devices.txt"), expected);
}

TEST_F(DeviceListFile, LongTextsAreWrittenWhole) {
    // These lengths would expose a fixed-size line buffer. The check on the INF path also includes
    // the line after it, so text lost behind a long value is noticed too.
    std::u16string longname(5000, u'x');
    std::vector<DeviceListEntry> e(1);
    e[0].name = longname.c_str();
    e[0].has_driver = true;
    std::u16string longinf(3000, u'i');
    e[0].driver.inf_path = longinf.c_str();
    const std::u16string p = path("long.txt");
    ASSERT_EQ(write_device_list_file(p.c_str(), e), 0);
    const std::string got = read_bytes(dir / "long.txt");
    EXPECT_NE(got.find("Name: " + std::string(5000, 'x') + "\r\n"), std::string::npos);
    EXPECT_NE(got.find("Inf Path: " + std::string(3000, 'i') + "\r\nInf Section: \r\n\r\n"),
              std::string::npos);
}

TEST_F(DeviceListFile, EmptyListGivesEmptyFile) {
    const std::u16string p = path("empty.txt");
    ASSERT_EQ(write_device_list_file(p.c_str(), {}), 0);
    EXPECT_EQ(read_bytes(dir / "empty.txt"), "");
}

TEST_F(DeviceListFile, UnwritablePathFailsWithOne) {
    // The parent folders do not exist. The writer has to report 1 and must not create them on the
    // way.
    const std::u16string p = path("no_such_folder/x/devices.txt");
    EXPECT_EQ(write_device_list_file(p.c_str(), std::vector<DeviceListEntry>(1)), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "no_such_folder"));
}

} // namespace

namespace {

TEST(DeviceListWrite, FailedWriteIsReportedAsFailure) {
    // On Linux this device can be opened, but writing to it fails with "no space left". The text
    // here is short enough to sit in a buffer, so the error may not appear before the flush or
    // close. Systems without the device skip the test.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::vector<DeviceListEntry> e(1);
    e[0].description = u"Device";
    EXPECT_EQ(write_device_list_file(u"/dev/full", e), 1);
}

} // namespace
