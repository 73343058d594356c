// The Windows version table, OS names and the emulation of another version or architecture.
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "inventory/state.h"
#include "inventory/winver.h"

namespace {

// Both overrides live in the global g_settings, which outlasts a single test. SetUp saves and
// zeroes them so a test starts without emulation, and TearDown puts the saved values back so a
// version or architecture chosen here does not reach the next test.
class Emulation : public ::testing::Test {
protected:
    void SetUp() override {
        saved_version = g_settings.virtual_os_version;
        saved_arch = g_settings.virtual_arch;
        g_settings.virtual_os_version = 0;
        g_settings.virtual_arch = 0;
    }
    void TearDown() override {
        g_settings.virtual_os_version = saved_version;
        g_settings.virtual_arch = saved_arch;
    }
    // Fills the version fields first and calls reset_real_system last, because the tests expect
    // apply_emulation to start from these values and to return to them once the overrides are 0
    // again.
    static void real_system(State &st, int major, int minor, int build, int product_type, int arch) {
        // The size in bytes of Windows' OSVERSIONINFOEXW: five 32-bit fields (20), 128 UTF-16
        // units (256) and 8 bytes of service pack, suite, product type and reserved fields.
        st.version_info.dwOSVersionInfoSize = 284;
        st.version_info.dwMajorVersion = uint32_t(major);
        st.version_info.dwMinorVersion = uint32_t(minor);
        st.version_info.dwBuildNumber = uint32_t(build);
        st.version_info.wProductType = uint8_t(product_type);
        st.architecture = arch;
        st.reset_real_system();
    }
    // The number "-v:" stores for a version.
    static int option_v(int version) { return winver_find(version, 0) + 1000; }

    int saved_version = 0;
    int saved_arch = 0;
};

// Passes a recognisable first argument, so a row outside the table shows up as "fallback" instead
// of as a real name.
std::u16string name_of(int row) {
    return winver_get_name(u"fallback", row);
}

} // namespace

TEST(Winver, TableRows) {
    EXPECT_EQ(winver_count, 20);
    struct Row {
        int row, version;
        const char16_t *name;
    } rows[] = {
        {0, 50, u"Windows 2000"},           {1, 51, u"Windows XP"},
        {2, 52, u"Windows XP 64"},          {4, 52, u"Windows Server 2003 R2"},
        {7, 61, u"Windows Server 2008 R2"}, {8, 61, u"Windows 7"},
        {12, 63, u"Windows 8.1"},           {13, 64, u"Windows 10 Tech Preview"},
        {16, 100, u"Windows Server 2022"},  {17, 100, u"Windows 10"},
        {18, 110, u"Windows 11"},           {19, 110, u"Windows Server 2025"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(winver_get_version(r.row), r.version) << r.row;
        EXPECT_EQ(name_of(r.row), r.name) << r.row;
    }
    // With 20 rows the valid indexes are 0 to 19, so -1 and 20 are the nearest misses on either
    // side.
    EXPECT_EQ(winver_get_version(-1), -1);
    EXPECT_EQ(winver_get_version(20), -1);
    EXPECT_EQ(name_of(-1), u"fallback");
    EXPECT_EQ(name_of(20), u"fallback");
}

TEST(Winver, FindTakesTheFirstRowWithVersionAndServerFlag) {
    EXPECT_EQ(winver_find(61, 0), 8);
    EXPECT_EQ(winver_find(61, 1), 7);
    EXPECT_EQ(winver_find(100, 0), 17);
    // Row 16, Windows Server 2022, also has version 100, but the lower row 14 is returned.
    // Inserting or reordering rows changes these answers and the numbers that "-v:" stores.
    EXPECT_EQ(winver_find(100, 1), 14);
    EXPECT_EQ(winver_find(52, 1), 3);
    EXPECT_EQ(winver_find(110, 0), 18);
    EXPECT_EQ(winver_find(99, 0), -1);
    // Row 0 does have version 50, but without the server flag. Both parts must match, so the
    // answer is -1.
    EXPECT_EQ(winver_find(50, 1), -1);
}

TEST_F(Emulation, OsNameWithoutEmulation) {
    struct Case {
        int major, minor, product_type;
        const char16_t *name;
    } cases[] = {
        {6, 3, 3, u"Windows Server 2012 R2"},
        {6, 3, 1, u"Windows 8.1"},
        {6, 3, 2, u"Windows Server 2012 R2"},
        {6, 5, 1, u"Unknown OS"},
        {10, 0, 1, u"Windows 10"},
        {10, 0, 3, u"Windows Server 2016"},
        {11, 0, 1, u"Windows 11"},
        {5, 1, 1, u"Windows XP"},
    };
    for (const Case &c : cases) {
        State st;
        real_system(st, c.major, c.minor, 1000, c.product_type, 1);
        EXPECT_EQ(std::u16string(st.getOSName()), c.name) << c.major << "." << c.minor;
    }
}

TEST_F(Emulation, VersionTable) {
    struct Case {
        int option; // "-v:" number, 0 for none
        int major, minor, build, product_type;
        const char16_t *name;
    } cases[] = {
        {0, 10, 0, 19045, 1, u"Windows 10"},
        {61, 6, 1, 19045, 1, u"Windows 7"},    // row 8, not the server row 7
        {110, 11, 0, 22000, 1, u"Windows 11"}, // Windows 11 rows set build 22000
        {100, 10, 0, 19045, 1, u"Windows 10"},
        {99, 0, -1, 19045, 1, u"Unknown OS"}, // no such version: 999
        {51, 5, 1, 19045, 1, u"Windows XP"},
    };
    for (const Case &c : cases) {
        // 0 leaves emulation off. Otherwise the setting is a row number plus 1000: 61 finds row 8
        // and stores 1008. For 99 the search gives -1 and the setting becomes 999, which is not 0,
        // so emulation still runs but without a row. The expected 0 and -1 are what C++ division
        // makes of version -1: -1 / 10 is 0 and -1 % 10 is -1.
        g_settings.virtual_os_version = c.option ? option_v(c.option) : 0;
        State st;
        real_system(st, 10, 0, 19045, 1, 1);
        st.apply_emulation();
        int major, minor, build;
        st.getWinVer(&major, &minor, &build);
        EXPECT_EQ(major, c.major) << c.option;
        EXPECT_EQ(minor, c.minor) << c.option;
        EXPECT_EQ(build, c.build) << c.option;
        EXPECT_EQ(st.getProductType(), c.product_type) << c.option;
        EXPECT_EQ(std::u16string(st.getOSName()), c.name) << c.option;
    }
    EXPECT_EQ(option_v(99), 999);
}

TEST_F(Emulation, ServerRowsAndValuesAboveTheTable) {
    // Written as a row number because option_v searches with server flag 0 and so cannot reach a
    // server row.
    g_settings.virtual_os_version = 1000 + 19; // Windows Server 2025
    State st;
    real_system(st, 6, 1, 7601, 1, 1);
    st.apply_emulation();
    EXPECT_EQ(st.getProductType(), 3);
    EXPECT_EQ(int(st.version_info.dwBuildNumber), 22000);
    EXPECT_EQ(std::u16string(st.getOSName()), u"Windows Server 2025");

    // Row 20 is one past the end of the table, so the version is -1 again. The build expected
    // below is the real 7601 and not the 22000 of the previous call, since emulation starts over
    // from the real system.
    g_settings.virtual_os_version = 1020;
    st.apply_emulation();
    EXPECT_EQ(std::u16string(st.getOSName()), u"Unknown OS");
    EXPECT_EQ(int(st.version_info.dwMajorVersion), 0);
    // The field is an unsigned 32-bit number, so the cast to int is what turns 0xFFFFFFFF back
    // into -1.
    EXPECT_EQ(int(st.version_info.dwMinorVersion), -1);
    EXPECT_EQ(int(st.version_info.dwBuildNumber), 7601); // the build is not changed
}

TEST_F(Emulation, ArchitectureAndRepeatedApplication) {
    State st;
    real_system(st, 10, 0, 19045, 1, 1);
    g_settings.virtual_arch = 32;
    st.apply_emulation();
    EXPECT_EQ(st.architecture, 0);
    g_settings.virtual_arch = 0;
    g_settings.virtual_os_version = option_v(61);
    st.apply_emulation(); // starts again from the real system each time
    // The previous call had set the architecture to 0. With virtual_arch back at 0, the real value
    // 1 must return while the version is emulated.
    EXPECT_EQ(st.architecture, 1);
    EXPECT_EQ(int(st.version_info.dwMajorVersion), 6);
    g_settings.virtual_os_version = 0;
    st.apply_emulation();
    EXPECT_EQ(int(st.version_info.dwMajorVersion), 10);
    EXPECT_EQ(int(st.real_version().dwMajorVersion), 10);

    State st32;
    real_system(st32, 10, 0, 19045, 1, 0);
    g_settings.virtual_arch = 64;
    st32.apply_emulation();
    EXPECT_EQ(st32.architecture, 1);
    // The real architecture stays readable next to the emulated one; emulation changes only
    // st32.architecture.
    EXPECT_EQ(st32.real_arch(), 0);
}
