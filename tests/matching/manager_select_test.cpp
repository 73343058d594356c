#include "manager_fixture.h"
#include "matching/loader.h"

using namespace listtest;
using namespace lang;

namespace {

class ListSelect : public ListTest {
protected:
    // Device 0: three valid candidates (rows 15, 17, 19); device 1: one (row 21).
    void make(Manager &m, TestBundle &b) {
        Driverpack &p = b.pack(u"DP_A_1.7z");
        int r0 = TestBundle::record(p, "X", 1), r1 = TestBundle::record(p, "X", 2),
            r2 = TestBundle::record(p, "X", 3), r3 = TestBundle::record(p, "Y", 4);
        b.device({u"a", u"", true, 0, 0, {{&p, r0, 0x21}, {&p, r1, 0x21}, {&p, r2, 0x21 | STATUS_INVALID}}});
        b.device({u"b", u"", true, 0, 0, {{&p, r3, 0x21}}});
        build(m, b, 1186);
    }
};

TEST_F(ListSelect, ToggleKeepsOneCheckPerDevice) {
    TestBundle b;
    TestList m;
    make(m, b);
    m.manager_toggle(15);
    m.manager_toggle(17);
    EXPECT_EQ(m.item(15).checked, 0);
    EXPECT_EQ(m.item(17).checked, 1);
    EXPECT_EQ(m.manager_countselected(), 1);
    EXPECT_GE(win.redraws, 2);
    // A device row without a candidate and the pinned slot rows are left alone.
    m.manager_toggle(SLOT_INSTALL);
    EXPECT_EQ(m.item(SLOT_INSTALL).checked, 0);
    m.manager_toggle(SLOT_RESTOREPOINT);
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).checked, 1);
    EXPECT_TRUE(win.restore_box);
}

TEST_F(ListSelect, ExpandAndCollapse) {
    TestBundle b;
    TestList m;
    make(m, b);
    m.manager_expand(15, 2); // collapse only: nothing to do
    EXPECT_EQ(shown_rows(m), (std::vector<size_t>{15, 21}));
    m.manager_expand(15, 0);
    // The invalid candidate and the name rows are not expanded.
    EXPECT_EQ(shown_rows(m), (std::vector<size_t>{15, 17, 21}));
    EXPECT_EQ(m.item(17).shown, SHOWN_EXPANDED);
    m.manager_expand(15, 1); // expand only: already expanded
    EXPECT_EQ(m.item(17).shown, SHOWN_EXPANDED);
    // Checking the alternative collapses the group; the checked row stays visible.
    m.manager_toggle(17);
    EXPECT_EQ(m.item(17).shown, SHOWN_KEPT);
    EXPECT_EQ(m.item(15).shown, SHOWN_FILTER);
    EXPECT_EQ(m.item(15).checked, 0);
}

TEST_F(ListSelect, SelectAllSkipsGroupsWhoseFirstRowHasAStatus) {
    manager_fake.on_restore_enabled = [](const State &) { return true; };
    TestBundle b;
    TestList m;
    make(m, b);
    m.item(15).install_status = STR_INST_OK;
    m.manager_expand(15, 0);
    m.manager_selectall();
    EXPECT_EQ(m.item(15).checked, 0);
    EXPECT_EQ(m.item(17).checked, 0);
    EXPECT_EQ(m.item(21).checked, 1);
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).checked, 1);
    EXPECT_TRUE(win.restore_box);
    m.manager_selectnone();
    EXPECT_EQ(m.manager_countselected(), 0);
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).checked, 0);
    EXPECT_FALSE(win.restore_box);
    // With a panel holding the keyboard the restore-point checkbox is left alone.
    win.panel = true;
    m.manager_selectall();
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).checked, 0);
}

TEST_F(ListSelect, DuringAnInstallation) {
    TestBundle b;
    TestList m;
    make(m, b);
    m.manager_toggle(15);
    installmode = 1;
    // A download running during the installation blocks the selection.
    manager_fake.on_updater_is_paused = [] { return false; };
    m.manager_selectall();
    m.manager_selectnone();
    m.manager_toggle(21);
    EXPECT_EQ(m.item(15).checked, 1);
    EXPECT_EQ(m.item(21).checked, 0);
    // Without a download: unchecking marks the row as stopping, checking again clears that.
    manager_fake.on_updater_is_paused = [] { return true; };
    m.manager_toggle(15);
    EXPECT_EQ(m.item(15).install_status, STR_INST_STOPPING);
    m.manager_toggle(15);
    EXPECT_EQ(m.item(15).install_status, 0);
    // The restore point keeps its own status.
    m.item(SLOT_RESTOREPOINT).install_status = STR_REST_CREATED;
    m.item(SLOT_RESTOREPOINT).checked = 1;
    m.manager_toggle(SLOT_RESTOREPOINT);
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).install_status, STR_REST_CREATED);
}

TEST_F(ListSelect, InstallProgress) {
    TestBundle b;
    TestList m;
    make(m, b);
    installmode = 1;
    install_flags = 1;
    m.item(15).checked = 1;
    m.item(15).install_status = STR_INST_EXTRACT;
    m.item(21).install_status = STR_INST_OK; // finished
    itembar_act = 15;
    extract_total = 1000;
    extract_completed = 500;
    m.itembar_setpercent(15);
    EXPECT_EQ(m.item(15).permille, 450); // extraction fills 90% of an installed row
    m.manager_install_progress();
    const itembar &s = m.item(SLOT_INSTALL);
    EXPECT_EQ(s.total, 2);
    EXPECT_EQ(s.done, 1);
    EXPECT_EQ(s.permille, 500 + 450 / 2);
    EXPECT_EQ(win.taskbar, 1);
    // Counters past the total never give more than the whole bar.
    extract_completed = int64_t(1) << 62;
    extract_total = int64_t(1) << 61;
    m.itembar_setpercent(15);
    EXPECT_EQ(m.item(15).permille, 900);
    itembar_act = SLOT_RESTOREPOINT;
    m.item(15).permille = 7;
    m.itembar_setpercent(15);
    EXPECT_EQ(m.item(15).permille, 7);
    installmode = 0;
    m.manager_install_progress();
    EXPECT_EQ(m.item(SLOT_INSTALL).permille, 0);
}

TEST_F(ListSelect, ClearInstallStatusAsksForAFreshList) {
    invalidate_word = 0;
    TestBundle b;
    TestList m;
    make(m, b);
    m.item(15).install_status = STR_INST_OK;
    m.item(15).permille = 1000;
    m.item(SLOT_INSTALL).shown = 1;
    m.manager_clear_install_status();
    EXPECT_EQ(m.item(15).install_status, 0);
    EXPECT_EQ(m.item(15).permille, 0);
    EXPECT_EQ(m.item(SLOT_INSTALL).shown, 0);
    EXPECT_EQ(m.item(SLOT_RESTOREPOINT).install_status, STR_RESTOREPOINTS_DISABLED);
    EXPECT_EQ(invalidate_take(), 12);
}

} // namespace
