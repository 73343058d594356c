// The rules that read a candidate's INF records and the scanned system.
#include "matching/hwidmatch.h"

#include "database/decoration.h"
#include "inventory/device.h"
#include "match_fixture.h"

#include <gtest/gtest.h>

using namespace matchtest;

namespace {

// Runs a section name through parse_decoration and hands the result to decor_fit. 0 means that the
// section does not fit the system; otherwise a more specific name scores higher: 1 for no
// decoration, 10 for NT, 100 for a bare x86, 161 for amd64 with 6.1, 164 with 10.0 and 165 with
// build 22000. The version is a minimum: 6.1 fits 10.0 and 10.0 fits 11.0, but 6.1 does not fit
// 6.0.
TEST(DecorFit, OfParsedSectionNames) {
    struct Case {
        const char *section;
        int major, minor, build;
        bool is64;
        int expected;
    };
    const Case cases[] = {
        {"Models.NTamd64.10.0...19041", 10, 0, 19041, true, 164},
        {"Models.NTamd64.10.0...22000", 10, 0, 19041, true, 0},
        {"Models.NTamd64.10.0...22000", 10, 0, 22000, true, 165},
        {"Models.NTx86", 10, 0, 19041, true, 0},
        {"Models.NTx86", 10, 0, 19041, false, 100},
        {"Models", 10, 0, 19041, true, 1},
        {"Drv.ntfs.NTamd64", 10, 0, 19041, true, 1},
        {"Models.NT", 10, 0, 19041, true, 10},
        {"Models.NTamd64.10.0.1.0x80", 10, 0, 19041, true, 164},
        {"MODELS.ntAMD64.6.1", 10, 0, 19041, true, 161},
        {"MODELS.ntAMD64.6.1", 6, 0, 6002, true, 0},
        {"Models.NTamd64.10.0", 11, 0, 22000, true, 164},
        {"Models.NTx86...19041", 10, 0, 1, false, 100}, // the number is the product type: row "ntx86"
        {"Models.NTia64", 10, 0, 19041, true, 0},
        {"Models.NT.5.1", 5, 1, 2600, false, 51},
        {"Models.NT.6.0", 5, 1, 2600, false, 0},
    };
    for (const Case &c : cases) {
        State s;
        init_state(s, c.major, c.minor, c.build, c.is64);
        EXPECT_EQ(decor_fit(parse_decoration(c.section), s), c.expected) << c.section << " on " << c.major;
    }
    State s;
    init_state(s);
    // The index -1 scores the same 1 as the plain "Models" section, so an undecorated section is
    // still usable, at the lowest fitting score.
    EXPECT_EQ(decor_fit(-1, s), 1);
}

// The expected score is a small version part plus 0x14 (20) where the architecture counts. The
// folder "8x64" on a 64-bit system shows it: 11 + 20 = 31 on 6.2, 3 + 20 = 23 on 6.3 and 1 + 20 =
// 21 on 10.0. Markers are found as substrings of the path, and a path without one scores 0.
TEST(CalcMarkerscore, OfInfFolders) {
    struct Case {
        const char *folder;
        int major, minor;
        bool is64;
        int expected;
    };
    const Case cases[] = {
        {"Video\\10x64\\", 10, 0, true, 21}, // "10x64" 6.4 and 10.0, "x64\": M 10, m 4
        {"Video\\winall\\", 10, 0, true, 7},
        {"Video\\nVidia\\Win7x64\\", 10, 0, true, 0x15}, // substring "7x64": 6.1 on 10.0
        {"drv\\All7x86x64\\", 6, 1, true, 31},           // 11 + 0x14: the x64 rows raise A to 1
        {"drv\\All7x86x64\\", 6, 1, false, 11},
        {"x\\8x64\\", 10, 0, true, 0x15},
        {"x\\8x64\\", 6, 2, true, 31},
        {"x\\8x64\\", 6, 3, true, 3 + 0x14},
        {"x\\allx86\\", 10, 0, true, 3},
        {"x\\allx86\\", 10, 0, false, 3 + 0x14},
        {"plain\\folder\\", 10, 0, true, 0},
        {"", 10, 0, true, 0},
        {"x\\11x64\\", 11, 0, true, 11 + 0x14},
        {"x\\11x64\\", 10, 0, true, 1 + 0x14},
    };
    for (const Case &c : cases) {
        State s;
        init_state(s, c.major, c.minor, 1, c.is64);
        EXPECT_EQ(calc_markerscore(s, c.folder), c.expected)
            << c.folder << " on " << c.major << "." << c.minor;
    }
}

// The slot for the system's own architecture is looked at first, then NT, then the plain one. The
// kind tells which slot decided: 7 for amd64, 5 for x86, 4 for NT, 3 for plain and 0 for none. The
// search stops at the first slot present, even if its attribute does not name the system's
// version; then the kind is still 7 while the signed answer is false.
TEST(Signature, FirstCatalogueAttributeDecides) {
    struct Case {
        const char *what;
        const char *amd64;
        const char *x86;
        const char *nt;
        const char *plain;
        const char *ia64;
        int major, minor;
        bool is64;
        bool signed_;
        int kind;
    };
    const Case cases[] = {
        {"amd64 on x64", "2:10.0", nullptr, nullptr, nullptr, nullptr, 10, 0, true, true, 7},
        {"amd64 skipped on x86", "2:10.0", nullptr, nullptr, nullptr, nullptr, 10, 0, false, false, 0},
        {"amd64 first even when it does not name the version", "2:6.1", "2:10.0", nullptr, nullptr, nullptr,
         10, 0, true, false, 7},
        {"x86 on x86", "2:6.1", "2:10.0", nullptr, nullptr, nullptr, 10, 0, false, true, 5},
        {"NT on Windows 11 looks for 2:10.0", nullptr, nullptr, "2:6.3,2:10.0", nullptr, nullptr, 11, 0, true,
         true, 4},
        {"plain CatalogFile", nullptr, nullptr, nullptr, "2:6.3", nullptr, 6, 3, false, true, 3},
        {"none", nullptr, nullptr, nullptr, nullptr, nullptr, 10, 0, true, false, 0},
        {"ia64 is never consulted", nullptr, nullptr, nullptr, nullptr, "2:10.0", 10, 0, true, false, 0},
    };
    for (const Case &c : cases) {
        Collection col(u"d", u"i", u"t");
        col.driverpack_list.emplace_back(u"d", u"DP_1.7z", &col);
        Driverpack &drp = col.driverpack_list.back();
        PackBuilder b(drp);
        int first = b.simple("x\\", "x.inf", "ntamd64", {"ID\\X"}, make_version(1, 1, 2020), 1, nullptr);
        // Taken after simple() has added the INF, so that back() is the record the candidate at
        // index first belongs to.
        InfFileRecord &r = drp.inffile.back();
        // A null attribute leaves the slot untouched, which is how a case says that the INF lacks
        // that entry. Otherwise the file name and its attribute text are set together. The order
        // of the calls below does not matter, since the priority lies in the functions under test.
        auto set = [&](int slot, const char *attr) {
            if (attr) {
                r.version_value[slot] = drp.text.add_text("c.cat");
                r.version_pair[slot] = drp.text.add_text(attr);
            }
        };
        set(VER_CATALOGFILE_NTAMD64, c.amd64);
        set(VER_CATALOGFILE_NTX86, c.x86);
        set(VER_CATALOGFILE_NT, c.nt);
        set(VER_CATALOGFILE, c.plain);
        set(VER_CATALOGFILE_NTIA64, c.ia64);
        State s;
        init_state(s, c.major, c.minor, 1, c.is64);
        HwidMatch hm(&drp, size_t(first));
        EXPECT_EQ(is_signed_for_os(hm, s), c.signed_) << c.what;
        EXPECT_EQ(get_signature_kind(hm, s), c.kind) << c.what;
    }
}

// The score is put together from separate parts: n in the low digits, k times 0x100, 0x1000 when k
// is not 0, and 0x2000 when the identifier is not in the hardware ID list. For n = 2, not in that
// list and k = 2 this gives 0x2000 + 0x1000 + 0x200 + 2 = 0x3202.
TEST(IdentifierScore, ByListAndLinePosition) {
    struct Case {
        int n;
        bool in_hwid;
        int k;
        int expected;
    };
    const Case cases[] = {
        {0, true, 0, 0},       {2, true, 0, 2},       {1, true, 1, 0x1101},  {0, true, 3, 0x1300},
        {0, false, 0, 0x2000}, {3, false, 0, 0x2003}, {0, false, 1, 0x3100}, {2, false, 2, 0x3202},
    };
    for (const Case &c : cases)
        EXPECT_EQ(calc_identifier_score(c.n, c.in_hwid, c.k), c.expected)
            << c.n << " " << c.in_hwid << " " << c.k;
}

} // namespace
