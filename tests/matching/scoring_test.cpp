/*
 * Checks the scoring functions with plain values and no device or driver pack: how well a section
 * decoration fits a system, what a folder marker is worth, which notebook marker a maker name
 * selects, and how a feature number enters the final score. The decoration and marker tests run
 * through tables whose text is printed when a row fails. For decorations and markers a higher
 * number is the better fit, while in the final score a lower number is better, which is why an
 * overflow there has to end at the maximum.
 */
#include "matching/scoring.h"

#include <gtest/gtest.h>

namespace {

// Windows 11 is passed as major 11 in these tables, although Windows itself reports 10.0 with a
// build from 22000 up. The rows for the 11 marker depend on this.
WinFacts win(int major, int minor, int build, bool is64) {
    WinFacts w;
    w.major = major;
    w.minor = minor;
    w.build = build;
    w.is64 = is64;
    return w;
}

// The arch codes are 0 for any, 1 for x86, 2 for amd64, 3 for ia64 and 5 for arm64. minos is major
// * 10 + minor, so 61 is 6.1 and 100 is 10.0, and a minbuild of 0 sets no build limit. The
// expected value is decorscore unchanged when the row fits, otherwise 0.
struct DecorCase {
    const char *what;
    int decorscore, arch, minbuild, minos;
    WinFacts sys;
    int expected;
};

TEST(DecorFitRow, FitsByVersionArchitectureAndBuild) {
    const WinFacts w10 = win(10, 0, 19041, true);
    // The minimum build counts only when row and system share a version, and Windows 11 is held to
    // the builds of 10.0 rows. So minbuild 22621 fails on Windows 11 build 22000, yet minbuild
    // 14310 with minos 63 passes on 10.0 build 10, because 63 is already an older version.
    const DecorCase cases[] = {
        {"ntamd64.10.0...19041 on 19041", 164, 2, 19041, 100, w10, 164},
        {"ntamd64.10.0...22000 on 19041", 165, 2, 22000, 100, w10, 0},
        {"ntx86 on x64", 100, 1, 0, 0, w10, 0},
        {"nt (any arch, no version)", 10, 0, 0, 0, w10, 10},
        {"ntamd64 (no version)", 100, 2, 0, 0, w10, 100},
        {"ntia64 never fits", 161, 3, 0, 61, w10, 0},
        {"ntarm64 never fits", 100, 5, 0, 0, w10, 0},
        {"ntamd64.10.0 on Windows 11", 164, 2, 0, 100, win(11, 0, 22000, true), 164},
        {"ntamd64.10.0...22000 on Windows 11 22000", 165, 2, 22000, 100, win(11, 0, 22000, true), 165},
        {"ntamd64.10.0...22621 on Windows 11 22000", 165, 2, 22621, 100, win(11, 0, 22000, true), 0},
        {"build 14310 row on 10.0 build 10586", 64, 0, 14310, 100, win(10, 0, 10586, false), 0},
        {"build 14310 row on 10.0 build 14310", 64, 0, 14310, 100, win(10, 0, 14310, false), 64},
        {"10240 row has minbuild 0", 64, 0, 0, 100, win(10, 0, 1, false), 64},
        {"build rule only inside the same version", 64, 0, 14310, 63, win(10, 0, 10, false), 64},
        {"nt.6.0 on XP", 60, 0, 0, 60, win(5, 1, 2600, false), 0},
        {"ntamd64.6.1 on 32-bit 7", 161, 2, 0, 61, win(6, 1, 7601, false), 0},
        {"ntx86.6.1 on 32-bit 7", 161, 1, 0, 61, win(6, 1, 7601, false), 161},
        {"nt.6.1 on 8.1", 61, 0, 0, 61, win(6, 3, 9600, true), 61},
        {"nt.6.3 on 7", 63, 0, 0, 63, win(6, 1, 7601, true), 0},
    };
    for (const DecorCase &c : cases)
        EXPECT_EQ(decor_fit_row(c.decorscore, c.arch, c.minbuild, c.minos, c.sys), c.expected) << c.what;
}

// The score is a set of bits: 1 for a marker found, 2 for a version not newer than the system, 4
// for an architecture that fits, 8 for the exact version and 0x10 for an architecture that is
// named and equal. Major and minor are compared separately: marker 10.4 on 10.0 loses 2 and 8
// because 4 > 0, which leaves 1 + 4 + 0x10 = 21.
TEST(MarkerScoreOf, CombinesVersionAndArchitectureBits) {
    struct Case {
        const char *what;
        // The fields are the found flag, major, minor and architecture. A major or architecture of
        // -1 means the marker names none, which fits any system but never counts as exact;
        // architecture 0 is x86, 1 is x64 and 2 is ia64.
        MarkerMatch m;
        WinFacts sys;
        int expected;
    };
    const WinFacts w10x64 = win(10, 0, 19041, true);
    const Case cases[] = {
        {"nothing matched", {}, w10x64, 0},
        {"10x64 rows 6.4 and 10.0 plus x64\\: M 10 m 4 A 1", {true, 10, 4, 1}, w10x64, 1 + 0x14},
        {"winall only", {true, -1, 0, -1}, w10x64, 3 + 4},
        {"allx64 only on x64", {true, -1, 0, 1}, w10x64, 3 + 0x14},
        {"allx86 only on x64", {true, -1, 0, 0}, w10x64, 3},
        {"exact 7 x64 on 7 x64", {true, 6, 1, 1}, win(6, 1, 7601, true), 11 + 0x14},
        {"7 marker on 8.1: minor greater", {true, 6, 1, -1}, win(6, 3, 9600, true), 3 + 4},
        {"8.1 marker on 7: minor smaller", {true, 6, 3, -1}, win(6, 1, 7601, true), 1 + 4},
        {"7 marker on 10.0: minor compared across majors", {true, 6, 1, 0}, win(10, 0, 1, false), 1 + 0x14},
        {"XP marker on 10.0", {true, 5, 0, -1}, win(10, 0, 1, false), 3 + 4},
        {"11 marker on 10", {true, 11, 0, 1}, w10x64, 1 + 0x14},
        {"11 marker on 11 (major 11 kept)", {true, 11, 0, 1}, win(11, 0, 22000, true), 11 + 0x14},
        {"ia64 never adds 4", {true, 6, 1, 2}, win(6, 1, 7601, true), 11},
        {"x86 marker on x64", {true, 10, 0, 0}, w10x64, 11},
    };
    for (const Case &c : cases)
        EXPECT_EQ(markerscore_of(c.m, c.sys), c.expected) << c.what;
}

// The search does not stop at the first hit, so the order of the maker rows is part of the result.
// Moving a row can change the marker of a name that matches two of them. A null name and a name
// without a match both fall back to OEM_nb.
TEST(NotebookMarker, LastMatchingMakerWins) {
    struct Case {
        const char16_t *manuf;
        const char *expected;
    };
    const Case cases[] = {
        {u"Hewlett-Packard", "HP_nb"},
        {u"", "OEM_nb"},
        {nullptr, "OEM_nb"},
        {u"Dell Inc.", "Dell_nb"},
        {u"LENOVO", "Lenovo_nb"},
        {u"Acer", "Acer_nb"},
        {u"Packard Bell BV", "Acer_nb"},
        {u"Micro-Star International Co., Ltd.", "MSI_nb"},
        {u"Sony Corporation", "Sony_nb"},
        {u"NEC Corporation", "NEC_nb"}, // "nec" of row 14, then row 21
        {u"Gigabyte Technology", "Gigabyte_nb"},
        {u"Shuttle Inc.", "OEM_nb"},
        {u"ASUSTeK COMPUTER INC.", "Asus_nb"},
        {u"Samsung Electronics", "Samsung_nb"},
        {u"Toshiba Dell", "Toshiba_nb"}, // row 19 after row 4
        {u"Compaq", "HP_nb"},
        {u"Compal Electronics", "Lenovo_nb"},
        {u"Fujitsu Siemens", "Fujitsu_nb"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(notebook_marker_for(c.manuf), c.expected);
}

TEST(MakerTable, HasTheTwentyTwoRowsInOrder) {
    EXPECT_EQ(std::u16string(maker_table[0].marker), u"Acer");
    EXPECT_EQ(std::u16string(maker_table[7].words[1]), u"hewle");
    EXPECT_EQ(std::u16string(maker_table[21].marker), u"NEC");
    EXPECT_EQ(std::u16string(maker_table[21].words[0]), u"Nec_brand");
    // Each words list ends with a null pointer, which stops the inner loop. The total catches a
    // word lost or added in a row whose content is not compared above.
    int words = 0;
    for (const MakerRow &r : maker_table)
        for (const char16_t *const *w = r.words; *w; w++)
            words++;
    EXPECT_EQ(words, 60);
}

TEST(ScoreWithFeature, AddsFeatureAndSaturates) {
    // The feature number is added above the low 16 bits: 300 * 65536 + 0.
    EXPECT_EQ(score_with_feature(0, 300, 10), 300u * 65536u);
    EXPECT_EQ(score_with_feature(0x80000000u + 5, 0xFF, 6), 0x80000000u + 0xFF0000u + 5);
    // A feature whose product passes 2^32 must not wrap into a small (good) score.
    EXPECT_EQ(score_with_feature(0xC0000000u, 65536, 10), 0xFFFFFFFFu);
    // 0x4000 * 65536 is 0x40000000, and adding 0xC0000000 gives exactly 2^32, one more than fits,
    // so the sum has to saturate even though the product alone fits.
    EXPECT_EQ(score_with_feature(0xC0000000u, 0x4000, 10), 0xFFFFFFFFu);
    EXPECT_EQ(score_with_feature(0, uint64_t(1) << 40, 10), 0xFFFFFFFFu);
    // The largest 16-bit feature still fits without saturating: 0xFFFF0000 + 1.
    EXPECT_EQ(score_with_feature(1, 0xFFFF, 10), 0xFFFF0001u);
    // Before Windows 6 the feature does not count.
    EXPECT_EQ(score_with_feature(0xC000 + 3, 1000000, 5), 0xC000u + 3);
}

TEST(FolderFeature, ReadsTheNumberAfterTheFirstFeatureWord) {
    // The start value 7 shows that a folder without a feature word leaves the output untouched.
    uint64_t f = 7;
    EXPECT_FALSE(folder_feature("Video\\nvidia\\", &f));
    EXPECT_EQ(f, 7u);
    ASSERT_TRUE(folder_feature("a\\Feature_300\\b\\feature_5\\", &f));
    EXPECT_EQ(f, 300u);
    // A feature word without digits still counts as found and gives 0.
    ASSERT_TRUE(folder_feature("a\\feature_\\", &f));
    EXPECT_EQ(f, 0u);
    // A number too long for 64 bits must stay above the 32-bit range instead of wrapping to a
    // small one, which would rank as a good feature.
    ASSERT_TRUE(folder_feature("feature_99999999999999999999999999\\", &f));
    EXPECT_GT(f, uint64_t(0xFFFFFFFF));
}

} // namespace
