// Device and installed-driver records: layout, status classes, ids, score rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings.h"
#include "inventory/device.h"
#include "inventory/state.h"

namespace {

void set_version(State &st, int major, int minor, int arch) {
    st.version_info.dwOSVersionInfoSize = 284;
    st.version_info.dwMajorVersion = uint32_t(major);
    st.version_info.dwMinorVersion = uint32_t(minor);
    st.architecture = arch;
}

uint32_t get32(const void *rec, size_t ofs) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t *>(rec) + ofs, 4);
    return v;
}

} // namespace

TEST(DeviceRecord, FieldsSitAtTheirFileOffsets) {
    Device d;
    EXPECT_EQ(d.driver_index, -1);
    d.Devicedesc = 0x11;
    d.HardwareID = 0x22;
    d.CompatibleIDs = 0x33;
    d.Driver = 0x44;
    d.Mfg = 0x55;
    d.FriendlyName = 0x66;
    d.Capabilities = 0x77;
    d.ConfigFlags = 0x88;
    d.InstanceId = 0x99;
    d.status = 0xAA;
    d.problem = 0xBB;
    d.ret = 0xCC;
    d.DeviceInfoData[0] = 0xDD;
    d.DeviceInfoData[27] = 0xEE;
    EXPECT_EQ(get32(&d, 0), 0xFFFFFFFFu);
    const uint32_t want[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(get32(&d, 4 + 4 * i), want[i]) << "field " << i;
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&d)[52], 0xDD);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&d)[79], 0xEE);
}

TEST(DriverRecord, FieldsSitAtTheirFileOffsetsAndVersionIsUnknown) {
    Driver d;
    EXPECT_EQ(d.version.ver1, -2);
    EXPECT_EQ(d.version.year, 0);
    d.cat = 0x1234;
    d.version.day = 7;
    d.version.ver4 = 9;
    d.catalogfile = 0x80;
    d.feature = 0xFF;
    d.identifierscore = 0x2003;
    EXPECT_EQ(get32(&d, 32), 0x1234u);
    EXPECT_EQ(get32(&d, 36), 7u);
    EXPECT_EQ(get32(&d, 36 + 24), 9u);
    EXPECT_EQ(get32(&d, 64), 0x80u);
    EXPECT_EQ(get32(&d, 68), 0xFFu);
    EXPECT_EQ(get32(&d, 72), 0x2003u);
}

TEST(DeviceRecord, StatusClassesInTheirOrder) {
    struct Case {
        uint32_t ret, status, problem;
        int kind;
    } cases[] = {
        {13, 0x400, 22, STATUSKIND_NOTPRESENT}, // ret wins over everything
        {37, 0x8, 0, STATUSKIND_NOTPRESENT},
        {0, 0x400 | 0x8, 22, STATUSKIND_DISABLED},
        {0, 0x400, 28, STATUSKIND_DEVPROBLEM},
        {0, 0x400 | 0x8000, 10, STATUSKIND_DEVPROBLEM},
        {0, 0x8000 | 0x8, 0, STATUSKIND_DRVPROBLEM},
        {0, 0x8, 22, STATUSKIND_RUNNING}, // problem 22 without the has-problem bit
        {0, 0x0, 0, STATUSKIND_STOPPED},
        {5, 0x8, 0, STATUSKIND_RUNNING},
    };
    for (const Case &c : cases) {
        Device d;
        d.ret = c.ret;
        d.status = c.status;
        d.problem = c.problem;
        EXPECT_EQ(d.status_kind(), c.kind) << c.ret << " " << c.status << " " << c.problem;
    }
}

TEST(DeviceRecord, IdAtCountsHardwareThenCompatibleIds) {
    State st;
    Device d;
    d.HardwareID = st.add_multi({u"PCI\\VEN_8086&DEV_1234&SUBSYS_00011AF4", u"PCI\\VEN_8086&DEV_1234"});
    d.CompatibleIDs = st.add_multi({u"PCI\\VEN_8086", u"PCI\\CC_0300"});
    EXPECT_EQ(std::u16string(d.id_at(0, st)), u"PCI\\VEN_8086&DEV_1234&SUBSYS_00011AF4");
    EXPECT_EQ(std::u16string(d.id_at(1, st)), u"PCI\\VEN_8086&DEV_1234");
    EXPECT_EQ(std::u16string(d.id_at(2, st)), u"PCI\\VEN_8086");
    EXPECT_EQ(std::u16string(d.id_at(3, st)), u"PCI\\CC_0300");
    EXPECT_EQ(std::u16string(d.id_at(4, st)), u"");
    EXPECT_EQ(std::u16string(d.id_at(-1, st)), u"");

    Device only_hw;
    only_hw.HardwareID = st.add_multi({u"ACPI\\PNP0A08"});
    EXPECT_EQ(only_hw.CompatibleIDs, 0u);
    EXPECT_EQ(std::u16string(only_hw.id_at(0, st)), u"ACPI\\PNP0A08");
    ASSERT_NE(only_hw.id_at(1, st), nullptr);
    EXPECT_EQ(std::u16string(only_hw.id_at(1, st)), u"");

    Device none;
    ASSERT_NE(none.id_at(0, st), nullptr);
    EXPECT_EQ(std::u16string(none.id_at(0, st)), u"");

    Device compat_only;
    compat_only.CompatibleIDs = st.add_multi({u"USB\\Class_03"});
    EXPECT_EQ(std::u16string(compat_only.id_at(0, st)), u"USB\\Class_03");
}

TEST(DeviceRecord, IdAtStopsAtAListThatRunsOffThePool) {
    State st;
    Device d;
    // A text without its terminator at the very end of the pool.
    d.HardwareID = st.alloc(6, true);
    std::memcpy(st.block_w(d.HardwareID), u"ABC", 6);
    EXPECT_EQ(std::u16string(d.id_at(0, st)), u"");
}

TEST(Scores, IdentifierScoreTable) {
    struct Case {
        int n;
        bool hw;
        int k;
        int want;
    } cases[] = {
        {0, true, 0, 0},
        {2, true, 0, 2},
        {1, true, 1, 1 + 0x1000 + 256},
        {0, true, 3, 0x1000 + 768},
        {0, false, 0, 0x2000},
        {4, false, 0, 0x2004},
        {1, false, 2, 1 + 0x3000 + 512},
        {-1, true, 0, -1},
        {0, true, -1, 0xF00},
        {3, false, -1, 0x2F03},
    };
    for (const Case &c : cases)
        EXPECT_EQ(calc_identifier_score(c.n, c.hw, c.k), c.want) << c.n << " " << c.hw << " " << c.k;
}

TEST(Scores, DriverScoreTable) {
    struct Case {
        int major, arch, catalogfile, feature, idscore;
        bool has_nt;
        uint32_t want;
    } cases[] = {
        // Windows 10 x64: signed means CatalogFile, .NT, .NTia64 or .NTamd64.
        {10, 1, 0x80, 0xFF, 3, true, 0xFF0003u},
        {10, 1, 0x08, 0, 0, false, 0u},
        {10, 1, 0x20, 0x10, 5, true, 0x80000000u + 0x100000u + 5}, // only .NTx86
        {10, 1, 0x20, 0x10, 5, false, 0xC0000000u + 0x100000u + 5},
        {10, 1, 0, 0, 0, false, 0xC0000000u},
        // 32-bit: signed means CatalogFile, .NT or .NTx86.
        {6, 0, 0x20, 1, 1, false, 0x10001u},
        {6, 0, 0x80, 1, 1, true, 0x80010001u},
        // Windows XP: the feature does not count.
        {5, 0, 0x08, 0xFF, 0x1003, false, 0x1003u},
        {5, 0, 0, 0xFF, 7, true, 7 + 0x8000u},
        {5, 1, 0x20, 0xFF, 7, false, 7 + 0xC000u},
        // Arithmetic modulo 2^32.
        {10, 1, 0x80, 0, -1, false, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        State st;
        set_version(st, c.major, 0, c.arch);
        EXPECT_EQ(calc_score(c.catalogfile, c.feature, c.idscore, st, c.has_nt), c.want)
            << c.major << " " << c.arch << " " << c.catalogfile << " " << c.has_nt;
    }
}

TEST(Scores, InstalledDriverTakesHasNtFromTheExtensionElseTheSection) {
    State st;
    set_version(st, 10, 0, 1);
    Driver d;
    d.catalogfile = 0x20; // CatalogFile.NTx86 only: not signed for x64
    d.feature = 2;
    d.identifierscore = 1;
    d.InfSection = st.add_wide(u"Install");
    d.InfSectionExt = st.add_wide(u".NTamd64");
    EXPECT_EQ(d.calc_score(st), 0x80000000u + 2 * 65536u + 1);
    d.InfSectionExt = 0;
    EXPECT_EQ(d.calc_score(st), 0xC0000000u + 2 * 65536u + 1);
    d.InfSection = st.add_wide(u"install.NT");
    EXPECT_EQ(d.calc_score(st), 0x80000000u + 2 * 65536u + 1);
}

TEST(Scores, CatalogueMatchesTheRunningWindows) {
    State st;
    Driver d;
    set_version(st, 11, 0, 1);
    EXPECT_FALSE(d.cat_matches_os(st)); // no catalogue text
    d.cat = st.add_narrow("2:5.1,2:6.1,2:10.0");
    EXPECT_TRUE(d.cat_matches_os(st)); // Windows 11 looks for 2:10.0
    set_version(st, 6, 1, 1);
    EXPECT_TRUE(d.cat_matches_os(st));
    set_version(st, 6, 3, 1);
    EXPECT_FALSE(d.cat_matches_os(st));
}
