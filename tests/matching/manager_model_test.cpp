/*
 * Builds small driver lists from made-up devices and packs, then checks which rows come out and
 * which of them are shown. A list starts with 14 slot rows; after them a device gets a name row
 * and a candidate row per candidate, or a single row when it has none. build fills and filters the
 * list, after which a test may change a row or g_settings.flags and filter again to see the
 * effect. The last tests write slot rows directly or reach the list through manager_g, as the
 * loader does.
 */
#include "manager_fixture.h"

#include "database/collection_load.h"

using namespace listtest;
using namespace lang;

namespace {

class ListModel : public ListTest {};

TEST_F(ListModel, EmptyListShowsInitializingSlotAndNoRestorePoint) {
    TestBundle b;
    TestList m;
    build(m, b, 1186);
    EXPECT_EQ(m.item_count(), size_t(SLOT_COUNT));
    for (size_t i = 0; i < SLOT_COUNT; i++) {
        EXPECT_EQ(m.item(i).group, i);
        EXPECT_EQ(m.item(i).kind, ROW_FIRST);
    }
    EXPECT_EQ(m.item(SLOT_NOUPDATES).shown, 1);
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).shown, 0);
    // This status depends on on_restore_enabled, which this test leaves at the fixture's default.
    // The restore point test below makes it return true and gets STR_RESTOREPOINT instead.
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).install_status, STR_RESTOREPOINTS_DISABLED);
    EXPECT_EQ(m.manager_countselected(), 0);
    EXPECT_EQ(m.manager_has_pack(u"dp_"), 0);
    EXPECT_EQ(m.manager_pack_unneeded(u"dp_"), 1);
}

TEST_F(ListModel, ThreeCandidatesMakeSixRowsOfOneGroup) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_Chipset_1.7z");
    int r0 = TestBundle::record(p, "PCI\\VEN_1&DEV_2", 1), r1 = TestBundle::record(p, "PCI\\VEN_1", 2),
        r2 = TestBundle::record(p, "PCI\\VEN_1", 3);
    b.device({u"Dev", u"", true, 0, 0, {{&p, r0, 0x21}, {&p, r1, 0x21}, {&p, r2, 0x21}}});
    b.device({u"Lonely", u"", true, 0, STATUS_NF_STANDARD, {}});
    TestList m;
    build(m, b, 1186);
    ASSERT_EQ(m.item_count(), size_t(SLOT_COUNT + 7));
    // Name rows sit at the even offsets and candidate rows at the odd ones. ROW_FIRST marks the
    // first candidate's row at offset 1, not the name row above it.
    const int kinds[6] = {ROW_PACKNAME, ROW_FIRST, ROW_PACKNAME, 0, ROW_PACKNAME, 0};
    for (size_t k = 0; k < 6; k++) {
        EXPECT_EQ(m.item(SLOT_COUNT + k).kind, kinds[k]) << k;
        EXPECT_EQ(m.item(SLOT_COUNT + k).group, uint64_t(SLOT_COUNT));
    }
    EXPECT_EQ(m.item(SLOT_COUNT + 6).kind, ROW_FIRST);
    // Groups count devices, not rows: the second device has group 14 + 1 = 15 although its row is
    // 14 + 6 = 20.
    EXPECT_EQ(m.item(SLOT_COUNT + 6).group, uint64_t(SLOT_COUNT + 1));
    EXPECT_EQ(m.item(SLOT_COUNT + 6).hwidmatch, nullptr);
}

// One device with two candidates; which candidate rows the filter shows.
struct FilterCase {
    const char *name;
    int filters;
    uint32_t flags;
    // The status bits given to the first and the second candidate, in the order in which the
    // filter pass meets them.
    int status0, status1;
    int type0, type1; // driverpack types
    // Signature score of each candidate: in the cases below 0 is an invalid one, 1 an unsigned one
    // and 2 a valid one.
    int alt0, alt1;
    bool has_driver;
    // Expected visibility of the candidate rows 15 and 17.
    bool show0, show1;
};

TEST_F(ListModel, FilterPairsTable) {
    const int B = DRIVERPACK_TYPE_INDEXED, O = DRIVERPACK_TYPE_ONLINE;
    // The first admitted candidate normally hides the later one: with 0x21 twice, row 15 is shown
    // and row 17 is not. An online pack followed by a local one with the same status is the
    // exception and shows both. If the first candidate is refused, the second gets its chance,
    // except under FLAG_FILTERSP: there the first is 0x24 and refused by filter 0x20, and the 0x21
    // behind it stays hidden too.
    const FilterCase cases[] = {
        {"better twice: only the first", 1186, 0, 0x21, 0x21, B, B, 2, 2, true, true, false},
        {"online then local, same pair: both", 1186, 0, 0x21, 0x21, O, B, 2, 2, true, true, true},
        {"local then online: only the first", 1186, 0, 0x21, 0x21, B, O, 2, 2, true, true, false},
        {"old filter refuses old+better", 0x10, 0, 0x81, 0x84, B, B, 2, 2, true, false, true},
        {"FILTER_SHOW_ONE cleared changes nothing", 1186 & ~0x400, 0, 0x21, 0x21, B, B, 2, 2, true, true,
         false},
        {"worse hidden by default", 1186, 0, 0x24, 0x24, B, B, 2, 2, true, false, false},
        {"newer alone refuses worse", 0x4, 0, 0x24, 0x21, B, B, 2, 2, true, false, true},
        {"newer alone admits worse without a driver", 0x4, 0, 0x24, 0x21, B, B, 2, 2, false, true, false},
        {"unsigned needs worse-rank or invalid", 0x20, 0, 0x21, 0x21, B, B, 1, 2, true, false, true},
        {"unsigned admitted with worse-rank", 0x60, 0, 0x21, 0x21, B, B, 1, 2, true, true, false},
        {"invalid hidden", 1186, 0, 0x21, 0x21, B, B, 0, 2, true, false, true},
        {"invalid shown with the invalid filter", 1186 | 0x1000, 0, 0x21, 0x21, B, B, 0, 2, true, true,
         false},
        {"current blocks later candidates", 0x8 | 0x20, 0, 0x42, 0x21, B, B, 2, 2, true, true, false},
        {"missing first", 1186, 0, 0x10, 0x10, B, B, 2, 2, false, true, false},
        {"-filtersp looks only at the first", 0x20, FLAG_FILTERSP, 0x24, 0x21, B, B, 2, 2, true, false,
         false},
        {"duplicate hidden", 0x20, 0, 0x24, 0x21 | 0x800, B, B, 2, 2, true, false, false},
        {"duplicate shown with the dup filter", 0x820, 0, 0x24, 0x21 | 0x800, B, B, 2, 2, true, false, true},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The flags must be in place before build, which already runs the filter. Assigning them,
        // not adding to them, keeps one case's flag out of the next.
        g_settings.flags = c.flags;
        TestBundle b;
        // The candidates come from two packs, so that one can be online and the other local.
        Driverpack &p0 = b.pack(u"DP_A_1.7z", c.type0);
        Driverpack &p1 = b.pack(u"DP_B_1.7z", c.type1);
        int r0 = TestBundle::record(p0, "PCI\\VEN_1&DEV_2", 1),
            r1 = TestBundle::record(p1, "PCI\\VEN_1&DEV_2", 2);
        b.device(
            {u"Dev", u"", c.has_driver, 0, 0, {{&p0, r0, c.status0, c.alt0}, {&p1, r1, c.status1, c.alt1}}});
        TestList m;
        build(m, b, c.filters);
        EXPECT_EQ(m.item(SLOT_COUNT).shown, 0); // name rows stay hidden without -showdrpnames2
        EXPECT_EQ(m.item(SLOT_COUNT + 1).shown != 0, c.show0);
        EXPECT_EQ(m.item(SLOT_COUNT + 3).shown != 0, c.show1);
    }
}

TEST_F(ListModel, FilterSpLowersUnsignedCandidates) {
    g_settings.flags = FLAG_FILTERSP;
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    // The null last argument makes this record unsigned; the other record keeps the default.
    int unsigned_rec = TestBundle::record(p, "X", 1, "drv\\", nullptr),
        signed_rec = TestBundle::record(p, "Y", 2);
    b.device({u"a", u"", true, 0, 0, {{&p, unsigned_rec, 0x21}}});
    b.device({u"b", u"", true, 0, 0, {{&p, signed_rec, 0x21}}});
    TestList m;
    build(m, b, 1186);
    // Under FLAG_FILTERSP the score is lowered in the matcher's own candidate data, not just in
    // the row. The unsigned candidate ends at 1 and row 15 is hidden, while the signed one keeps 2
    // and row 17 is shown.
    EXPECT_EQ(b.fm.hms[0].altsectscore, 1);
    EXPECT_EQ(b.fm.hms[1].altsectscore, 2);
    EXPECT_EQ(shown_rows(m), (std::vector<size_t>{17}));
    // The list print leaves unsigned candidates out as well.
    m.item(15).shown = 1;
    matchtest::LogCapture cap;
    g_log.verbose |= LOG_VERBOSE_MANAGER;
    m.manager_print();
    // Rows 15 and 17 are both marked as shown now, yet one row is counted.
    EXPECT_NE(cap.text().find("}manager_print[1]"), std::string::npos);
}

// Row 17 is the second candidate, with status 0x24, which filter 1186 hides. Checking it keeps it
// visible through a refilter; once the check is gone, the next pass hides it again.
TEST_F(ListModel, CheckedRowStaysShownAndHiddenRowLosesItsCheck) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r0 = TestBundle::record(p, "X", 1), r1 = TestBundle::record(p, "X", 2);
    b.device({u"Dev", u"", true, 0, 0, {{&p, r0, 0x21}, {&p, r1, 0x24}}});
    TestList m;
    build(m, b, 1186);
    m.item(SLOT_COUNT + 3).checked = 1;
    m.manager_refilter(1186);
    EXPECT_EQ(m.item(SLOT_COUNT + 3).shown, 1);
    EXPECT_EQ(m.item(SLOT_COUNT + 3).checked, 1);
    m.item(SLOT_COUNT + 3).checked = 0;
    m.manager_refilter(1186);
    EXPECT_EQ(m.item(SLOT_COUNT + 3).shown, 0);
    // A hidden row's check mark goes at the end of the pass.
    m.item(SLOT_COUNT + 3).checked = 1;
    m.manager_refilter(0); // no filter admits anything; the check keeps it shown
    EXPECT_EQ(m.item(SLOT_COUNT + 3).shown, 1);
    m.item(SLOT_COUNT + 1).install_status = 0;
    EXPECT_EQ(m.item(SLOT_COUNT + 1).shown, 0);
    EXPECT_EQ(m.item(SLOT_COUNT + 1).checked, 0);
}

// Without candidates each device has one row, so a, b and c are rows 14, 15 and 16. The filter
// lacks the bit for standard devices, which leaves row 14 hidden.
TEST_F(ListModel, NotFoundDevicesByTheirFilterBits) {
    TestBundle b;
    b.device({u"a", u"", true, 0, STATUS_NF_STANDARD, {}});
    b.device({u"b", u"", true, 0, STATUS_NF_UNKNOWN, {}});
    b.device({u"c", u"", false, 0, STATUS_NF_MISSING, {}});
    TestList m;
    build(m, b, FILTER_SHOW_NF_MISSING | FILTER_SHOW_NF_UNKNOWN);
    EXPECT_EQ(shown_rows(m), (std::vector<size_t>{15, 16}));
    // Device rows without candidates do not count as candidates for slot 13.
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).shown, 0);
}

TEST_F(ListModel, DriverpackNameWords) {
    TestBundle b;
    Driverpack &p0 = b.pack(u"DP_Chipset_20001.7z");
    Driverpack &p1 = b.pack(u"DP_Chipset2_20001.7z");
    int r0 = TestBundle::record(p0, "X", 1), r1 = TestBundle::record(p1, "Y", 2);
    b.device({u"a", u"", true, 0, 0, {{&p0, r0, 0x21}}});
    b.device({u"b", u"", true, 0, 0, {{&p1, r1, 0x21}}});
    TestList m;
    build(m, b, 1186);
    EXPECT_EQ(shown_rows(m), (std::vector<size_t>{15, 17}));
    // The word is compared without regard to case and as a whole: CHIPSET admits DP_Chipset_20001
    // but not DP_Chipset2_20001.
    std::vector<std::u16string> words{u"CHIPSET"};
    m.manager_filter(1186, &words);
    EXPECT_EQ(shown_rows(m), (std::vector<size_t>{15}));
    // Row 17 is hidden at this point, and the answer for chipset2 is 0 although a pack of that
    // name is in the bundle.
    EXPECT_EQ(m.manager_has_pack(u"chipset2"), 0);
    EXPECT_EQ(m.manager_has_pack(u"chipset_"), 1);
}

// The devices take rows 14-15, 16-17 and 18-19. Row 16 would repeat the pack name of row 14 and
// stays hidden; row 18 starts a new pack and is shown.
TEST_F(ListModel, PackNameRowsWithShowDrpNames2) {
    g_settings.flags = FLAG_SHOWDRPNAMES2;
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    Driverpack &q = b.pack(u"DP_B_1.7z");
    int r0 = TestBundle::record(p, "X", 1), r1 = TestBundle::record(p, "Y", 2),
        r2 = TestBundle::record(q, "Z", 3);
    b.device({u"a", u"", true, 0, 0, {{&p, r0, 0x21}}});
    b.device({u"b", u"", true, 0, 0, {{&p, r1, 0x21}}});
    b.device({u"c", u"", true, 0, 0, {{&q, r2, 0x21}}});
    TestList m;
    build(m, b, 1186);
    // The name line is shown once per run of the same pack.
    EXPECT_EQ(shown_rows(m), (std::vector<size_t>{14, 15, 17, 18, 19}));
}

TEST_F(ListModel, OnlinePackQueriesAndRestorePointSlot) {
    manager_fake.on_restore_enabled = [](const State &) { return true; };
    TestBundle b;
    Driverpack &p = b.pack(u"DP_Net_1.7z", DRIVERPACK_TYPE_ONLINE);
    int r0 = TestBundle::record(p, "X", 1);
    b.device({u"a", u"", true, 0, 0, {{&p, r0, 0x21}}});
    TestList m;
    build(m, b, 1186);
    EXPECT_EQ(m.manager_pack_unneeded(u"dp_net"), 0);
    EXPECT_EQ(m.manager_pack_unneeded(u"dp_lan"), 1);
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).shown, 1);
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).install_status, STR_RESTOREPOINT);
    EXPECT_EQ(m.item(SLOT_NOUPDATES).shown, 0);
    // A later filter pass must not put STR_RESTOREPOINT back over the result of a created restore
    // point.
    m.item(SLOT_RESTOREPOINT).install_status = STR_REST_CREATED;
    m.manager_refilter(1186);
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).install_status, STR_REST_CREATED);
    // The flag wins over everything that showed the slot before: restore points are still enabled
    // and the candidate is still there.
    g_settings.flags = FLAG_NORESTOREPNT;
    m.manager_refilter(1186);
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).shown, 0);
}

TEST_F(ListModel, SlotSetters) {
    TestList m;
    m.manager_itembar_settext(SLOT_INDEXING, 1, u"pack.7z", 3, 4, -1);
    itembar s = m.slot_copy(SLOT_INDEXING);
    EXPECT_EQ(s.permille, 750);
    EXPECT_EQ(std::u16string(s.text), u"pack.7z");
    // A null text and a done count of -1 keep the values already stored. The slot still has 3
    // done, and with total 0 taken as 1 the result is 3 * 1000 / 1 = 3000 permille, so the value
    // is not capped at 1000.
    m.manager_itembar_settext(SLOT_INDEXING, 2, nullptr, -1, 0, -1); // total 0 counts as 1
    s = m.slot_copy(SLOT_INDEXING);
    EXPECT_EQ(s.permille, 3000);
    EXPECT_EQ(s.shown, 2);
    EXPECT_EQ(std::u16string(s.text), u"pack.7z");
    EXPECT_EQ(win.repaints, 2);
    // From another thread the relayout is posted to the window.
    win.window_thread = false;
    m.manager_itembar_settext(SLOT_INDEXING, 1, nullptr, 1, 2, -1);
    EXPECT_EQ(win.relayouts, 1);
    m.manager_setslottext(SLOT_UPDATES, u"new", 10);
    EXPECT_EQ(m.slot_copy(SLOT_UPDATES).shown, 1);
    g_settings.flags = FLAG_SCRIPTMODE;
    // Script mode is what keeps this slot hidden, not the count 0: the loader test below passes 0
    // without the flag and the slot is shown. manager_setactive shows it even in script mode.
    m.manager_setslottext(SLOT_EMPTYDRP, u"x", 0);
    EXPECT_EQ(m.slot_copy(SLOT_EMPTYDRP).shown, 0);
    m.manager_setactive(SLOT_EMPTYDRP, 1);
    EXPECT_EQ(m.slot_copy(SLOT_EMPTYDRP).shown, 1);
}

TEST_F(ListModel, LoaderAndDriveCheckReachTheShownList) {
    TestList m;
    manager_g = nullptr;
    ListLoadProgress progress;
    // Progress may arrive before a list is shown, so a null manager_g must be accepted and the
    // call dropped.
    progress.itembar_settext(SLOT_INDEXING, 1, u"pack", 1, 2, -1); // no list shown: nothing
    EXPECT_EQ(m.slot_copy(SLOT_INDEXING).shown, 0);
    manager_g = &m;
    progress.itembar_settext(SLOT_INDEXING, 1, u"pack", 1, 2, -1);
    EXPECT_EQ(m.slot_copy(SLOT_INDEXING).permille, 500);
    progress.setslottext(SLOT_EMPTYDRP, u"", 0);
    EXPECT_EQ(m.slot_copy(SLOT_EMPTYDRP).shown, 1);
    progress.setactive(SLOT_EMPTYDRP, false);
    EXPECT_EQ(m.slot_copy(SLOT_EMPTYDRP).shown, 0);
    ListVirusAlerts alerts;
    alerts.virus_alert(SLOT_VIRUS_RECYCLER);
    alerts.virus_alerts_shown();
    EXPECT_EQ(m.item(SLOT_VIRUS_RECYCLER).shown, 1);
    // pos_target carries 16 fraction bits, so the shift yields whole units. The target is set
    // because virus_alerts_shown lays out the list after the alert has made its row visible.
    EXPECT_EQ(m.item(SLOT_VIRUS_RECYCLER).pos_target >> 16, 5 + 43);
    // The plain functions for callers with function pointers act on the shown list.
    TestBundle b;
    b.finish();
    manager_shown_init(&b.fm);
    manager_shown_populate();
    manager_shown_filter(1186);
    // The list keeps the matcher's address, not a copy, so the bundle has to live as long as the
    // list is used.
    EXPECT_EQ(m.matcher, &b.fm);
    EXPECT_EQ(m.item(SLOT_NOUPDATES).shown, 1);
    // m ends with this test, so the global pointer must not keep its address.
    manager_g = nullptr;
}

} // namespace
