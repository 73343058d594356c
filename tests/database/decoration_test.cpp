#include "database/decoration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

struct RowCase {
    int row;
    const char *name;
    int decorscore, arch, minbuild, minos;
};

class DecorationRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(DecorationRows, HoldTheGeneratedValues) {
    const RowCase &c = GetParam();
    const Decoration &d = decoration_table[c.row];
    EXPECT_STREQ(d.name, c.name);
    EXPECT_EQ(d.decorscore, c.decorscore);
    EXPECT_EQ(d.arch, c.arch);
    EXPECT_EQ(d.minbuild, c.minbuild);
    EXPECT_EQ(d.minos, c.minos);
}

INSTANTIATE_TEST_SUITE_P(
    Spot, DecorationRows,
    ::testing::Values(RowCase{0, "nt.5", 50, 0, 0, 50}, RowCase{1, "ntx86.5", 150, 1, 0, 50},
                      RowCase{38, "ntamd64.6.1", 161, 2, 0, 61}, RowCase{36, "nt.6.1", 61, 0, 0, 61},
                      RowCase{68, "ntamd64.10.0", 164, 2, 0, 100},
                      RowCase{72, "nt.10.0...10240", 64, 0, 0, 100},
                      RowCase{78, "nt.10.0...10586", 64, 0, 0, 100},
                      RowCase{84, "nt.10.0...14310", 64, 0, 14310, 100},
                      RowCase{227, "ntarm64.10.0...21262", 164, 5, 21262, 100},
                      RowCase{230, "ntamd64.10.0...22000", 165, 2, 22000, 100},
                      RowCase{299, "ntarm64.10.0...26200", 165, 5, 26200, 100},
                      RowCase{300, "nt", 10, 0, 0, 0}, RowCase{302, "ntamd64", 100, 2, 0, 0},
                      RowCase{306, "nt..", 10, 0, 0, 0}, RowCase{311, "ntarm64..", 100, 5, 0, 0}));

TEST(DecorationTable, NamesAreUniqueAndLowerCase) {
    std::set<std::string> names;
    for (const Decoration &d : decoration_table) {
        names.insert(d.name);
        for (const char *p = d.name; *p; p++)
            EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << d.name;
        EXPECT_EQ(std::strncmp(d.name, "nt", 2), 0);
    }
    EXPECT_EQ(names.size(), size_t(DECORATION_ROWS));
}

struct ParseCase {
    const char *section;
    int row;
};

class ParseDecoration : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDecoration, FindsTheRowOfASectionName) {
    EXPECT_EQ(parse_decoration(GetParam().section), GetParam().row) << GetParam().section;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ParseDecoration,
    ::testing::Values(ParseCase{"Models.NTamd64.10.0.1", 68}, ParseCase{"Models.NTamd64.10.0...22000", 230},
                      ParseCase{"Models.NT", 300}, ParseCase{"Models.NTx86...19041", 301},
                      ParseCase{"Models", -1}, ParseCase{"Drv.ntfs.NTamd64", -1},
                      ParseCase{"Models.NTamd64.10.0.1.0x80", 68}, ParseCase{"MODELS.ntAMD64.6.1", 38},
                      ParseCase{"m.ntarm64", 305}, ParseCase{"m.NTamd64.10.0...14310.7.8", 86},
                      ParseCase{"m.ntamd64.10.0....14310", 68}, ParseCase{"m.ntamd64.10.0...99999", -1},
                      ParseCase{"", -1}, ParseCase{"m.nt.", 300}));

TEST(ParseDecoration, NullNameGivesMinusOne) {
    EXPECT_EQ(parse_decoration(nullptr), -1);
}

TEST(OsMarkerTable, SpotRows) {
    EXPECT_STREQ(os_marker_table[0].name, "5x86");
    EXPECT_EQ(os_marker_table[7].major, 10);
    EXPECT_STREQ(os_marker_table[17].name, "5x64");
    EXPECT_EQ(os_marker_table[17].arch, 1);
    EXPECT_STREQ(os_marker_table[33].name, "8110x64");
    EXPECT_STREQ(os_marker_table[34].name, "5ia64");
    EXPECT_STREQ(os_marker_table[54].name, "11arm64");
    EXPECT_EQ(os_marker_table[54].arch, 4);
    EXPECT_STREQ(os_marker_table[60].name, "all8\\");
    EXPECT_STREQ(os_marker_table[65].name, "allntx64x86");
    EXPECT_EQ(os_marker_table[73].major, -1);
    EXPECT_STREQ(os_marker_table[84].name, "winall");
    EXPECT_EQ(os_marker_table[84].arch, -1);
}

} // namespace
