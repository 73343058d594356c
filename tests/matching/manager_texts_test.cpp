/*
 * Tests what the list shows and how it reacts to pointer and keyboard: status texts, box styles,
 * hit zones, cursor movement, the context menu and the comparison of a candidate with the
 * installed driver. Most tests fill a TestBundle, build a list from it and pass rows of that list
 * to free functions. Row numbers follow from the order in which devices are added: they start at
 * 14, a candidate takes two rows with its data in the second, and a device without candidates
 * takes one. Inserting a device therefore shifts the rows used after it.
 */
#include "manager_fixture.h"

using namespace listtest;
using namespace lang;
using namespace listbox;

namespace {

class ListTexts : public ListTest {};

// Joins the texts of the keys without a separator, so a comparison checks the order of the parts
// as well as their presence.
std::u16string keys(std::initializer_list<int> ks) {
    std::u16string s;
    for (int k : ks)
        s += key_text(k);
    return s;
}

// Four devices with one candidate each fill rows 14 to 21, with the candidates on 15, 17, 19 and
// 21. The fifth has none and gets the single row 22.
TEST_F(ListTexts, StatusTextsAndBoxStyles) {
    TestBundle b;
    Driverpack &local = b.pack(u"DP_A_1.7z");
    // The first reference is used again after this call, so adding a pack must not move the packs
    // already in the bundle.
    Driverpack &online = b.pack(u"DP_W_1.7z", DRIVERPACK_TYPE_ONLINE);
    int r = TestBundle::record(local, "X", 1), w = TestBundle::record(online, "X", 2);
    // The last member, 1 here and 0 for device d, is what adds the not-signed text. The web status
    // comes from the online pack.
    b.device({u"a", u"", true, 0, 0, {{&online, w, 0x21 | STATUS_DUP, 1}}});
    b.device({u"b", u"", true, 0, 0, {{&local, r, 0x42}}});
    b.device({u"c", u"", true, 0, 0, {{&local, r, STATUS_MISSING}}});
    b.device({u"d", u"", true, 0, 0, {{&local, r, 0x21 | STATUS_INVALID, 0}}});
    b.device({u"e", u"", true, 0, STATUS_NF_UNKNOWN, {}});
    TestList m;
    build(m, b, 1186);
    EXPECT_EQ(itembar_status_text(key_texts, m.item(15)),
              keys({STR_STATUS_BETTER_NEW, STR_STATUS_DUP, STR_STATUS_NOTSIGNED, STR_UPD_WEBSTATUS}));
    EXPECT_EQ(itembar_boxstyle(m.item(15), 15), BOX_DRVITEM_WO); // the signature test comes first
    EXPECT_EQ(itembar_status_text(key_texts, m.item(17)), keys({STR_STATUS_SAME_CUR}));
    EXPECT_EQ(itembar_boxstyle(m.item(17), 17), BOX_DRVITEM_SC);
    EXPECT_EQ(itembar_status_text(key_texts, m.item(19)), keys({STR_STATUS_MISSING}));
    EXPECT_EQ(itembar_boxstyle(m.item(19), 19), BOX_DRVITEM_MS);
    EXPECT_EQ(itembar_status_text(key_texts, m.item(21)), keys({STR_STATUS_INVALID, STR_STATUS_NOTSIGNED}));
    EXPECT_EQ(itembar_boxstyle(m.item(21), 21), BOX_DRVITEM_IN);
    EXPECT_EQ(itembar_boxstyle(m.item(20), 20), BOX_DRVITEM_PN);
    EXPECT_EQ(itembar_status_text(key_texts, m.item(22)), keys({STR_STATUS_NF_UNKNOWN}));
    EXPECT_EQ(itembar_boxstyle(m.item(22), 22), BOX_DRVITEM_NU);

    // An install status takes precedence over the match status: row 17 had BOX_DRVITEM_SC above
    // and now changes with each entry.
    struct {
        int status;
        int box;
    } installed[] = {{STR_INST_EXTRACT, BOX_DRVITEM_D0}, {STR_INST_OK, BOX_DRVITEM_D1},
                     {STR_EXTR_OK, BOX_DRVITEM_D1},      {STR_INST_REBOOT, BOX_DRVITEM_D2},
                     {STR_EXTR_FAILED, BOX_DRVITEM_DE},  {STR_INST_STOPPING, BOX_DRVITEM_DE}};
    for (auto c : installed) {
        m.item(17).install_status = c.status;
        EXPECT_EQ(itembar_boxstyle(m.item(17), 17), c.box) << c.status;
    }

    // Without a status the slot number picks the box. Slots 12 and 13 show that a status can
    // replace it, and that STR_RESTOREPOINT on slot 13 keeps the plain box.
    struct {
        size_t slot;
        int status;
        int box;
    } slots[] = {{1, 0, BOX_DRVITEM_VR},
                 {4, 0, BOX_DRVITEM_IF},
                 {10, 0, BOX_DRVITEM_IF},
                 {8, 0, BOX_DRVITEM_IU},
                 {11, 0, BOX_DRVITEM},
                 {12, STR_EXTR_EXTRACTING, BOX_DRVITEM_D0},
                 {12, STR_INST_COMPLITED_RB, BOX_DRVITEM_D2},
                 {12, STR_INST_STOPPING, BOX_DRVITEM_DE},
                 {13, STR_REST_CREATED, BOX_DRVITEM_D1},
                 {13, STR_RESTOREPOINTS_DISABLED, BOX_DRVITEM_DE},
                 {13, STR_RESTOREPOINT, BOX_DRVITEM}};
    for (auto c : slots) {
        m.item(c.slot).install_status = c.status;
        EXPECT_EQ(itembar_boxstyle(m.item(c.slot), c.slot), c.box) << c.slot << " " << c.status;
    }
}

TEST_F(ListTexts, InstallStatusLine) {
    itembar r;
    r.install_status = STR_INST_FAILED;
    // The low eight hex digits are 00000ABC, printed without leading zeros; the upper part 12345
    // is dropped.
    r.done = 0x1234500000ABCll; // only the low 32 bits are the error code
    EXPECT_EQ(itembar_install_line(key_texts, r), u"Failed, error ABC");
    r.install_status = STR_INST_EXTRACT;
    // The same 400 reads as 50% with STR_INST_EXTRACT and as 40% with STR_EXTR_EXTRACTING. That
    // fits a scale of 800 for the first, where extraction is one part of an installation, and of
    // 1000 for the second.
    r.permille = 400;
    EXPECT_EQ(itembar_install_line(key_texts, r), u"Extracting 50%");
    r.install_status = STR_EXTR_EXTRACTING;
    EXPECT_EQ(itembar_install_line(key_texts, r), std::u16string(key_text(STR_EXTR_EXTRACTING)) + u" 40%");
    r.install_status = STR_INST_OK;
    EXPECT_EQ(itembar_install_line(key_texts, r), key_text(STR_INST_OK));
    // A language text that does not take one number is shown as it stands, never used as a format.
    struct BadTexts : listfakes::BuiltinListTexts {
        // Used as a format, the two %s would read arguments that were never passed.
        const char16_t *text(int) const override { return u"bad %s %s"; }
    } bad;
    r.install_status = STR_INST_EXTRACT;
    EXPECT_EQ(itembar_install_line(bad, r), u"bad %s %s");
    EXPECT_EQ(itembar_install_line(listfakes::builtin_texts, r), u"");
}

TEST_F(ListTexts, HitScanZones) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r0 = TestBundle::record(p, "X", 1), r1 = TestBundle::record(p, "X", 2);
    b.device({u"a", u"", true, 0, 0, {{&p, r0, 0x21}, {&p, r1, 0x21}}});
    TestList m;
    build(m, b, 1186);
    // With this slot hidden the device rows begin at the top, which the coordinates below rely on.
    m.item(SLOT_RESTOREPOINT).shown = 0;
    m.manager_expand(15, 0);
    m.manager_setpos();
    // Positions are animated, so the clock has to move on before manager_animate for the rows to
    // reach the places set by manager_setpos.
    g_fake_now += 1000;
    m.manager_animate();
    // Row 15 has its top at 5 + 43 = 48 (drawn from 5); row 17 at 91 (drawn from 48, indented).
    ListView v;
    v.width = 800;
    // Points are sums of row origin, offset in the row and a distance. For example x 18 and y 15
    // lie 8 and 10 into row 15, inside its check box. The same x misses the indented box of row
    // 17, where x 48 hits. Row 0 means no row was hit.
    struct Case {
        int x, y;
        int row, zone;
    } cases[] = {
        {10 + 5 + 3, 5 + 10, 15, ZONE_CHECKBOX}, // x0 10, checkbox at 5..30, 7..32
        {10 + 5 + 40, 5 + 10, 15, ZONE_NONE},    // text beside the check box
        {10 + 5 + 20, 5 + 2, 15, ZONE_TEXT},     // above the check box
        {10 + 5 + 500, 5 + 10, 15, ZONE_TEXT},   // far right of the text
        {10 + 780 - 10, 5 + 10, 15, ZONE_EXPAND},
        {10 + 5 + 3, 48 + 10, 0, ZONE_TEXT}, // left of the indented check box: no row
        {10 + 5 + 33, 48 + 10, 17, ZONE_CHECKBOX},
        {10 + 780 - 10, 48 + 10, 17, ZONE_TEXT}, // no expand icon on alternatives
        {5, 5 + 10, 0, ZONE_NONE},               // left of the rows
        {100, 300, 0, ZONE_NONE},                // below the rows
    };
    for (const Case &c : cases) {
        // No expected value is -1, so an output that the function leaves unset makes the check
        // fail.
        int row = -1, zone = -1;
        manager_hitscan(m, v, c.x, c.y, &row, &zone);
        EXPECT_EQ(row, c.row) << c.x << "," << c.y;
        EXPECT_EQ(zone, c.zone) << c.x << "," << c.y;
    }
    // Scrolling moves the device rows but not the pinned slot rows.
    v.scroll = 43;
    int row, zone;
    // Scrolled by one row height of 43, row 17 is drawn from 48 - 43 = 5, so y 15 now falls on it
    // instead of on row 15.
    manager_hitscan(m, v, 10 + 5 + 33, 5 + 10, &row, &zone);
    EXPECT_EQ(row, 17);
}

// The cursor counts visible rows, here 0 to 2 for rows 13, 15 and 17. One step before the first
// gives 2, one step past the last gives 0. With kbpanel set, the cursor picks the row and not the
// point 0,0.
TEST_F(ListTexts, KeyboardCursorWraps) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r0 = TestBundle::record(p, "X", 1), r1 = TestBundle::record(p, "Y", 2);
    b.device({u"a", u"", true, 0, 0, {{&p, r0, 0x21}}});
    b.device({u"b", u"", true, 0, 0, {{&p, r1, 0x21}}});
    TestList m;
    build(m, b, 1186); // shown: slot 13, 15, 17
    ListView v;
    v.kbpanel = true;
    int row, zone;
    v.cursor = -1;
    manager_hitscan(m, v, 0, 0, &row, &zone);
    EXPECT_EQ(row, 17);
    EXPECT_EQ(v.cursor, 2);
    v.cursor = 3;
    v.scroll_pending = true;
    m.manager_setpos();
    // Has to follow manager_setpos, which would otherwise replace the position. The pixel value is
    // in the upper 16 bits, so the scroll target becomes 12345.
    m.item(SLOT_RESTOREPOINT).pos = 12345 << 16;
    manager_hitscan(m, v, 0, 0, &row, &zone);
    EXPECT_EQ(row, SLOT_RESTOREPOINT);
    EXPECT_EQ(v.cursor, 0);
    EXPECT_EQ(win.target, 12345);
    EXPECT_FALSE(v.scroll_pending);
}

// ASSERT guards the sizes because the entries are then read by index.
TEST_F(ListTexts, ItemMenuModel) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r0 = TestBundle::record(p, "X", 1), r1 = TestBundle::record(p, "X", 2);
    // The device has no installed driver and its second candidate is invalid; both facts show up
    // below as greyed entries.
    b.device({u"a", u"", false, 0, 0, {{&p, r0, 0x21}, {&p, r1, 0x21 | STATUS_INVALID, 0}}});
    TestList m;
    build(m, b, 1186);
    ItemMenu menu;
    EXPECT_FALSE(manager_item_menu(m, SLOT_INSTALL, menu));
    ASSERT_TRUE(manager_item_menu(m, SLOT_RESTOREPOINT, menu));
    ASSERT_EQ(menu.entries.size(), 2u);
    EXPECT_EQ(menu.entries[0].text_key, STR_REST_SCHEDULE);
    EXPECT_FALSE(menu.entries[0].greyed);
    EXPECT_EQ(menu.entries[1].id, MENU_EXPAND);
    m.item(15).checked = 1;
    ASSERT_TRUE(manager_item_menu(m, 15, menu));
    // The menu object still held two entries from the slot. Eight and not ten shows that a new
    // call replaces them.
    ASSERT_EQ(menu.entries.size(), 8u);
    EXPECT_TRUE(menu.entries[0].checked);
    EXPECT_TRUE(menu.entries[1].greyed); // the other candidate is invalid
    EXPECT_TRUE(menu.entries[2].separator);
    EXPECT_EQ(menu.entries[3].submenu, 1);
    EXPECT_EQ(menu.entries[4].submenu, 2);
    EXPECT_TRUE(menu.entries[6].greyed); // no installed driver
    EXPECT_TRUE(menu.entries[7].greyed);
    ASSERT_EQ(menu.ids.size(), 2u);
    // A single ampersand in a Windows menu text marks the shortcut letter, so the one in the ID is
    // doubled to be displayed.
    EXPECT_EQ(menu.ids[0], u"PCI\\VEN_1&&DEV_2");
}

TEST_F(ListTexts, CompareValues) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r0 = TestBundle::record(p, "X", 1);
    b.device({u"a", u"", true, 0, 0, {{&p, r0, 0x21}}}); // candidate 2020, installed 2018
    b.device({u"b", u"", false, 0, 0, {{&p, r0, 0x21}}});
    TestList m;
    build(m, b, 1186);
    // A result of 2 means the candidate wins and 1 the installed driver; 0 means neither does.
    CompareValues c = manager_compare_values(m, 15);
    EXPECT_EQ(c.date, 2);
    // Lower scores are better, so 0 lets the candidate win.
    b.fm.hms[0].score = 0;
    c = manager_compare_values(m, 15);
    EXPECT_EQ(c.score, 2);
    EXPECT_EQ(c.id_winner, 0); // the candidate matched "X", not one of the device's IDs
    // Row 17 belongs to the device without an installed driver, so there is nothing to compare and
    // the values stay 0.
    CompareValues none = manager_compare_values(m, 17);
    EXPECT_EQ(none.date + none.version + none.score, 0);
}

// The device lists PCI\VEN_1&DEV_2 before PCI\VEN_1. In the first case the candidate matched the
// earlier ID and the installed driver the later one, which gives 2; the second case is the reverse
// and gives 1.
TEST_F(ListTexts, IdWinnerIsTheEarlierOfTheTwoIds) {
    struct Case {
        const char *cand;
        const char16_t *installed;
        int winner;
    } cases[] = {
        {"PCI\\VEN_1&DEV_2", u"PCI\\VEN_1", 2},       // the candidate's ID comes first
        {"PCI\\VEN_1", u"pci\\ven_1&dev_2", 1},       // the installed one, in any letter case
        {"PCI\\VEN_1&DEV_2", u"PCI\\VEN_1&DEV_2", 0}, // the same ID: no winner
    };
    for (const Case &k : cases) {
        TestBundle b;
        Driverpack &p = b.pack(u"DP_A_1.7z");
        int r = TestBundle::record(p, k.cand, 1);
        b.device({u"a", u"", true, 0, 0, {{&p, r, 0x21}}});
        TestList m;
        build(m, b, 1186);
        // The bundle has one device, so its driver is entry 0. Its ID is replaced after the build,
        // because the comparison reads it when called.
        b.state.Drivers_list[0].MatchingDeviceId = b.state.add_wide(k.installed);
        EXPECT_EQ(manager_compare_values(m, 15).id_winner, k.winner) << k.cand;
    }
}

} // namespace
