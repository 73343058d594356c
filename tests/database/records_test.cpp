/*
 * Indexes small INF texts into driver packs and checks the records that come out. Each id record
 * leads by index to a description, then a manufacturer, then an INF file, while names are offsets
 * into the pack's text pool. Lookups by id need genhashes to run after the indexing. On top of
 * this the tests cover the choice of the newest pack in a Collection, the search for an installed
 * driver, the HwidMatch accessors, and the validity, copying and address stability of packs.
 */
#include "core/pool.h"
#include "database/driverpack.h"
#include "database/hwidmatch.h"
#include "database/indexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts a CR before every LF so the literals stay readable. The input must use bare LFs, since an
// existing CR would be doubled.
std::string crlf(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Takes the text by value because the indexer gets a writable pointer to it. Calling it again on
// the same pack appends, so record numbers go on from the earlier INF.
void index(Driverpack &drp, std::string text, const char16_t *folder = u"net\\") {
    driverpack_indexinf(&drp, folder, u"a.inf", text.data(), text.size());
}

std::vector<int> lookup_all(Driverpack &drp, const char *id) {
    std::vector<int> out;
    // found carries the search position between calls: find sets it, findnext moves it on, and 0
    // means there are no more hits. The values are positions in hwid_list.
    int found = 0;
    int v = drp.indexes.find(int(aphash(id, std::strlen(id))), &found);
    while (found) {
        out.push_back(v);
        v = drp.indexes.findnext(&found);
    }
    return out;
}

// genhashes must leave a table that can be searched even when the pack has no records.
TEST(Genhashes, PackWithoutIdsFindsNothing) {
    Driverpack drp(u"f", u"p.7z", nullptr);
    genhashes(&drp);
    EXPECT_TRUE(lookup_all(drp, "PCI\\VEN_1").empty());
    EXPECT_TRUE(lookup_all(drp, "").empty());
}

TEST(Genhashes, EveryRecordOfAnIdIsFoundInIndexOrder) {
    Driverpack drp(u"f", u"p.7z", nullptr);
    // Records are numbered in reading order: d1 gives 0 and 1, d2 gives 2 and 3, d3 gives 4. The
    // lower-case pci\ven_1 is record 3, and the upper-case id finds it too.
    index(drp, crlf("[Manufacturer]\nM=S\n[S]\n"
                    "d1=i,PCI\\VEN_1,PCI\\VEN_2\n"
                    "d2=i,PCI\\VEN_3,pci\\ven_1\n"
                    "d3=i,USB\\X\n"));
    genhashes(&drp);
    EXPECT_EQ(lookup_all(drp, "PCI\\VEN_1"), (std::vector<int>{0, 3}));
    EXPECT_EQ(lookup_all(drp, "PCI\\VEN_2"), (std::vector<int>{1}));
    EXPECT_EQ(lookup_all(drp, "USB\\X"), (std::vector<int>{4}));
    EXPECT_TRUE(lookup_all(drp, "USB\\Y").empty());
}

struct PackSpec {
    const char16_t *name;
    int type;
};

struct NewestCase {
    const char *label;
    std::vector<PackSpec> packs;
    const char16_t *text;
    const char16_t *expected; // nullptr: none
};

class FindNewest : public ::testing::TestWithParam<NewestCase> {};

TEST_P(FindNewest, PicksTheGreatestNumber) {
    Collection col(u"drivers", u"indexes", u"txt");
    for (const PackSpec &p : GetParam().packs) {
        col.driverpack_list.emplace_back(u"drivers", p.name, &col);
        // The constructor sets a type of its own, so the case's type has to be written afterwards.
        col.driverpack_list.back().type = p.type;
    }
    const char16_t *r = col.find_newest_driverpack(GetParam().text);
    // The strings are compared by content, not by pointer. A null result is replaced by "(none)"
    // because a string cannot be built from a null pointer.
    if (!GetParam().expected)
        EXPECT_EQ(r, nullptr);
    else
        EXPECT_EQ(std::u16string(r ? r : u"(none)"), std::u16string(GetParam().expected));
}

// Numbers are compared by value, so 251 beats 25. Type 2 packs are passed over, which leaves 25
// ahead of 300. In DP_Video_Nvidia_19 the first two underscores have no digit after them, so the
// third one gives 19. "7" and "7x" both read as 7, and the earlier pack stays. The search text may
// stand inside the name and in another case.
INSTANTIATE_TEST_SUITE_P(
    Packs, FindNewest,
    ::testing::Values(
        NewestCase{"Greater", {{u"DP_LAN_25.7z", 1}, {u"DP_LAN_251.7z", 1}}, u"dp_lan", u"DP_LAN_251.7z"},
        NewestCase{
            "OnlineIgnored", {{u"DP_LAN_25.7z", 1}, {u"DP_LAN_300.7z", 2}}, u"DP_LAN", u"DP_LAN_25.7z"},
        NewestCase{"FirstOnTies", {{u"DP_A_7.7z", 0}, {u"DP_A_7x.7z", 1}}, u"DP_A", u"DP_A_7.7z"},
        NewestCase{"NumberAfterFirstUnderscoreWithDigit",
                   {{u"DP_Video_Nvidia_19.7z", 1}},
                   u"Video",
                   u"DP_Video_Nvidia_19.7z"},
        NewestCase{"ZeroIsNotChosen", {{u"DP_X_0.7z", 1}}, u"DP_X", nullptr},
        NewestCase{"NoNumber", {{u"DP_X.7z", 1}}, u"DP_X", nullptr},
        NewestCase{"NoMatch", {{u"DP_LAN_25.7z", 1}}, u"WLAN", nullptr},
        NewestCase{"Empty", {}, u"DP", nullptr}),
    [](const auto &info) { return std::string(info.param.label); });

// The starting values 99 and 77 are none of the expected results, so a test can tell a written
// output from an untouched one.
struct Installed : ::testing::Test {
    Driverpack drp{u"c:\\windows\\inf", u"windows.7z", nullptr};
    int pos = 99, feature = 99, catbits = 0;
    int32_t cat = 77;
};

TEST_F(Installed, LowestPositionWinsAndOnlyRecordsFromFirstCount) {
    index(drp, crlf("[Manufacturer]\nM=S\n[S]\nd=inst,ID\\OTHER,ID\\A\n[inst]\n"));
    // Taken between the two index calls, this is 2, the number of the second INF's first record.
    // The ID\A of the first INF is thereby left out.
    int first = int(drp.hwid_list.size());
    index(drp,
          crlf("[Version]\nCatalogFile=a.cat\nCatalogFile.NTamd64=a64.cat\n"
               "[Manufacturer]\nM=S,NTamd64\n"
               "[S]\nd=Inst,ID\\X,id\\a\n"
               "[S.NTamd64]\nd=Inst,ID\\A,ID\\X\nd=Other,ID\\A\n"
               "[Inst.NT]\nFeatureScore=0x10\n[Other]\n"),
          u"oem\\");
    // In the second INF, ID\A under Inst stands at position 1 in S and at position 0 in S.NTamd64,
    // so pos ends at 0. Section and id match without regard to case, and the score comes from
    // [Inst.NT].
    driverpack_findinstalled(&drp, "INST.nt", "id\\a", first, &pos, &cat, &catbits, &feature);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(feature, 0x10);
    EXPECT_EQ(catbits, 8 + 128);
    EXPECT_EQ(cat, 77); // left alone on success
}

// "inst" is only a part of the written name Inst.Ext, and that is enough. No section gives a
// score, so feature takes the default 0xFF.
TEST_F(Installed, SectionContainedInTheWrittenInstallNameQualifies) {
    index(drp, crlf("[Manufacturer]\nM=S\n[S]\nd=Inst.Ext,ID\\A\n"));
    driverpack_findinstalled(&drp, "inst", "ID\\A", 0, &pos, &cat, &catbits, &feature);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(feature, 0xFF);
}

// A failed search also sets pos to 0, so pos alone does not tell failure from a match in first
// place. The difference is in cat, which becomes 0 here but is left alone on success. catbits
// keeps its old value.
TEST_F(Installed, NoQualifyingRecord) {
    index(drp, crlf("[Manufacturer]\nM=S\n[S]\nd=Inst,ID\\A\n[Inst]\n"));
    catbits = 5;
    driverpack_findinstalled(&drp, "other", "ID\\A", 0, &pos, &cat, &catbits, &feature);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(cat, 0);
    EXPECT_EQ(feature, 0xFF);
    EXPECT_EQ(catbits, 5);
    // Section and id fit this time, but the search starts at 5, past the only record.
    driverpack_findinstalled(&drp, "inst", "ID\\A", 5, &pos, &cat, &catbits, &feature);
    EXPECT_EQ(feature, 0xFF);
}

TEST(HwidMatchAccessors, ReadTheRecordChain) {
    Collection col(u"drivers", u"indexes", u"txt");
    Driverpack &drp = col.driverpack_list.emplace_back(u"drivers", u"DP_Net_1.7z", &col);
    index(drp,
          crlf("[Version]\nDriverVer=1/2/2010,3.4.5.6\nClass=Net\n"
               "[Manufacturer]\nAcme=S,NTamd64.6.1\n[S.NTamd64.6.1]\nDev=Inst,ID\\A,ID\\B\n[Inst.NTamd64]"
               "\nFeatureScore=7\n"),
          u"Net\\Win7x64\\feature_12\\");
    index(drp, crlf("[Manufacturer]\nAcme=S\n[S]\nDev=Inst,ID\\C\n"), u"Video\\8X64\\");
    // Record numbers run across INFs: the first one gives 0 and 1 for ID\A and ID\B, and the
    // second gives 2 for ID\C.
    HwidMatch a(&drp, 1), c(&drp, 2);
    EXPECT_STREQ(a.get_hwid(), "ID\\B");
    EXPECT_EQ(a.get_hwid_pos(), 1);
    EXPECT_STREQ(a.get_description(), "Dev");
    EXPECT_STREQ(a.get_install_section(), "Inst");
    EXPECT_STREQ(a.get_decorated_section(), "inst.ntamd64");
    EXPECT_STREQ(a.get_manufacturer(), "Acme");
    char name[SECTIONNAME_BUFFER];
    a.get_section_name(name);
    EXPECT_STREQ(name, "s.ntamd64.6.1");
    EXPECT_TRUE(a.section_contains("NTAMD64"));
    EXPECT_FALSE(c.section_contains(".nt"));
    EXPECT_EQ(a.get_feature(), 12); // the folder overrides the INF
    EXPECT_EQ(c.get_feature(), 0xFF);
    EXPECT_STREQ(a.get_version_value(VER_CLASS), "Net");
    EXPECT_STREQ(a.get_version_value(11), "");
    EXPECT_EQ(a.get_version()->ver4, 6);
    EXPECT_EQ(a.catalog_bits(), 0);
    EXPECT_EQ(std::u16string(a.get_pack_name()), u"DP_Net_1.7z");
    EXPECT_EQ(std::u16string(a.get_pack_folder()), u"drivers");
    EXPECT_FALSE(a.is_online_pack());
    // Markers must stand between backslashes.
    EXPECT_EQ(a.get_os_marker(), "");
    EXPECT_EQ(c.get_os_marker(), "8X64");
    // Both records belong to one named pack, so they compare equal although their INF folders
    // differ.
    EXPECT_EQ(a.compare_pack(c), 0);
}

// With unpacked.7z the pack is the same for both records, so the INF folders decide: "b\" sorts
// after "a\" whichever was indexed first.
TEST(HwidMatchAccessors, UnpackedPackComparesInfFolders) {
    Collection col(u"drivers", u"indexes", u"txt");
    Driverpack &drp = col.driverpack_list.emplace_back(u"drivers", u"unpacked.7z", &col);
    index(drp, crlf("[Manufacturer]\nM=S\n[S]\nd=i,ID\\A\n"), u"b\\");
    index(drp, crlf("[Manufacturer]\nM=S\n[S]\nd=i,ID\\A\n"), u"a\\");
    HwidMatch b(&drp, 0), a(&drp, 1);
    EXPECT_GT(b.compare_pack(a), 0);
    EXPECT_LT(a.compare_pack(b), 0);
}

TEST(DriverpackRecords, FolderAndNameAreTheFirstTextsOfThePool) {
    Driverpack drp(u"c:\\drv", u"DP_X_1.7z", nullptr);
    EXPECT_EQ(drp.drppath, 2);
    EXPECT_EQ(std::u16string(drp.getPath()), u"c:\\drv");
    EXPECT_EQ(std::u16string(drp.getFilename()), u"DP_X_1.7z");
    EXPECT_EQ(drp.getType(), DRIVERPACK_TYPE_PENDING_SAVE);
    // Offset 0, a negative offset and one beyond the pool give an empty string, so callers need no
    // check of their own.
    EXPECT_STREQ(drp.get_text(0), "");
    EXPECT_STREQ(drp.get_text(-5), "");
    EXPECT_STREQ(drp.get_text(1 << 30), "");
}

TEST(DriverpackRecords, ValidityCheckRefusesDanglingIndicesAndOffsets) {
    Driverpack drp(u"f", u"p.7z", nullptr);
    index(drp, crlf("[Version]\nClass=Net\n[Manufacturer]\nM=S,NTamd64\n[S.NTamd64]\nd=i,ID\\A\n"));
    genhashes(&drp);
    // The undamaged pack must pass first; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(driverpack_records_valid(&drp));

    // Every change is made on a fresh copy, so one kind of damage cannot hide another. The pack
    // has one id, one description, one manufacturer and one INF, which makes index 1 the first one
    // out of range in those lists.
    auto refused = [&](auto change) {
        Driverpack bad(drp);
        change(bad);
        return !driverpack_records_valid(&bad);
    };
    EXPECT_TRUE(refused([](Driverpack &d) { d.hwid_list[0].desc_index = 1; }));
    EXPECT_TRUE(refused([](Driverpack &d) { d.hwid_list[0].hwid_text = int32_t(d.text.size()); }));
    EXPECT_TRUE(refused([](Driverpack &d) { d.desc_list[0].manuf_index = -1; }));
    EXPECT_TRUE(refused([](Driverpack &d) { d.desc_list[0].decor_index = 2; }));
    EXPECT_TRUE(refused([](Driverpack &d) { d.manufacturer_list[0].inf_index = 1; }));
    EXPECT_TRUE(refused([](Driverpack &d) { d.manufacturer_list[0].section_count = 1 << 30; }));
    EXPECT_TRUE(refused([](Driverpack &d) { d.inffile[0].version_value[VER_CLASS] = -2; }));
    EXPECT_TRUE(refused([](Driverpack &d) { d.text.add_block("x", 1); })); // pool not terminated
    EXPECT_TRUE(refused([](Driverpack &d) { d.indexes.add(5, 1); }));
    EXPECT_TRUE(
        refused([](Driverpack &d) { d.drpfilename = int32_t(d.text.size()) - 1; })); // lookup names record 1
}

// Emptying the original's list and growing its pool must not show in the copy, which needs its own
// records, text and lookup table.
TEST(DriverpackRecords, CopyIsDeep) {
    Driverpack drp(u"f", u"p.7z", nullptr);
    index(drp, crlf("[Manufacturer]\nM=S\n[S]\nd=i,ID\\A\n"));
    genhashes(&drp);
    Driverpack copy(drp);
    drp.hwid_list.clear();
    drp.text.add_text("more");
    ASSERT_EQ(copy.hwid_list.size(), 1u);
    EXPECT_STREQ(copy.get_text(copy.hwid_list[0].hwid_text), "ID\\A");
    EXPECT_EQ(lookup_all(copy, "ID\\A"), (std::vector<int>{0}));
}

// Other objects, such as HwidMatch, are built from pointers to packs, so growing the list must not
// move the ones already in it.
TEST(CollectionRecords, PacksKeepTheirAddressesWhenTheListGrows) {
    Collection col(u"drivers", u"indexes", u"txt");
    Driverpack *first = &col.driverpack_list.emplace_back(u"drivers", u"unpacked.7z", &col);
    for (int i = 0; i < 1000; i++)
        col.driverpack_list.emplace_back(u"drivers", u"DP_X_1.7z", &col);
    EXPECT_EQ(first, &col.driverpack_list.front());
    EXPECT_EQ(std::u16string(first->getFilename()), u"unpacked.7z");
    // init destroys the old packs, so first must not be used from here on.
    col.init(u"d2", u"i2", u"t2");
    EXPECT_TRUE(col.driverpack_list.empty());
    EXPECT_EQ(std::u16string(col.getDriverpack_dir()), u"d2");
}

} // namespace
