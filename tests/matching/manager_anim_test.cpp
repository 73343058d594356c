#include "manager_fixture.h"

using namespace listtest;

namespace {

class ListAnim : public ListTest {};

TEST_F(ListAnim, RowGlidesFiftyPixelsInHalfASecond) {
    TestList m;
    itembar &r = m.item(SLOT_UPDATES);
    r.shown = 1;
    r.pos = int64_t(5 + 43 - 50) * 65536; // target: DRVITEM_OFSY + DRVITEM_DIST_Y0
    m.manager_setpos();
    EXPECT_EQ(r.pos_target, int64_t(48) * 65536);
    EXPECT_EQ(r.pos_speed, 50 * 65536 / 500);
    EXPECT_EQ(r.pos_speed, 6553);
    EXPECT_EQ(win.timers, 1);
    g_fake_now += 250;
    EXPECT_TRUE(m.manager_animate());
    EXPECT_EQ(r.pos, r.pos_start + 250 * 6553);
    g_fake_now += 251;
    EXPECT_TRUE(m.manager_animate());
    EXPECT_EQ(r.pos, r.pos_target);
    EXPECT_FALSE(m.manager_animate());
}

TEST_F(ListAnim, LayoutAskedOnAnotherThreadIsPosted) {
    TestList m;
    itembar &r = m.item(SLOT_UPDATES);
    r.shown = 1;
    const int64_t before = r.pos_target;
    win.window_thread = false; // the install thread, for instance
    m.manager_setpos();
    EXPECT_EQ(win.relayouts, 1);
    EXPECT_EQ(win.timers, 0);
    EXPECT_EQ(r.pos_target, before);
    win.window_thread = true; // the window handles the posted relayout
    m.manager_setpos();
    EXPECT_EQ(r.pos_target, int64_t(48) * 65536);
}

TEST_F(ListAnim, SmallDifferencesJumpAtTheNextStep) {
    TestList m;
    for (int delta : {-499, 1, 499}) {
        itembar &r = m.item(SLOT_UPDATES);
        r.shown = 1;
        r.pos = int64_t(48) * 65536 + delta;
        m.manager_setpos();
        EXPECT_EQ(r.pos_speed, delta > 0 ? 500 : -500);
        g_fake_now += 1;
        m.manager_animate();
        EXPECT_EQ(r.pos, r.pos_target) << delta;
    }
}

TEST_F(ListAnim, LongListsAndLongGapsDoNotOverflow) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int rec = TestBundle::record(p, "X", 1);
    for (int i = 0; i < 3000; i++)
        b.device({u"d", u"", true, 0, 0, {{&p, rec, 0x21}}});
    TestList m;
    build(m, b, 1186);
    m.manager_setpos();
    const itembar &last = m.item(m.item_count() - 1);
    // The restore-point slot, then 3000 rows of 43 pixels: far beyond 32767 pixels.
    EXPECT_EQ(last.pos_target >> 16, 5 + 43 * 3001);
    EXPECT_GT(last.pos_speed, 0);
    g_fake_now += uint64_t(1) << 40; // the timer was away for years
    m.manager_animate();
    EXPECT_EQ(last.pos, last.pos_target);
    for (size_t i = SLOT_COUNT + 1; i < m.item_count(); i += 2)
        EXPECT_LE(m.item(i - 2 < SLOT_COUNT ? i : i - 2).pos, m.item(i).pos);
}

TEST_F(ListAnim, LayoutSteps) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r0 = TestBundle::record(p, "X", 1), r1 = TestBundle::record(p, "X", 2);
    b.device({u"a", u"", true, 0, 0, {{&p, r0, 0x21}, {&p, r1, 0x21}}});
    b.device({u"n1", u"", true, 0, STATUS_NF_STANDARD, {}});
    b.device({u"n2", u"", true, 0, STATUS_NF_STANDARD, {}});
    // The built-in theme's layout until the steps below change it.
    struct StepTexts : KeyTexts {
        bool steps = false;
        int theme(int i) const override {
            if (!steps)
                return KeyTexts::theme(i);
            switch (i) {
            case themevar::DRVITEM_DIST_Y1:
                return 30;
            case themevar::DRVITEM_DIST_Y2:
                return 7;
            case themevar::DRVITEM_DIST_Y0:
                return 43;
            case themevar::DRVITEM_OFSY:
                return 5;
            default:
                return 0;
            }
        }
    } texts;
    Manager m(manager_fake, texts, win);
    build(m, b, 1186 | FILTER_SHOW_NF_STANDARD);
    m.manager_expand(15, 0);
    texts.steps = true;
    m.item(SLOT_RESTOREPOINT).shown = 0;
    m.item(SLOT_NOUPDATES).shown = 0;
    m.item(SLOT_UPDATES).shown = 1;
    m.manager_setpos();
    auto top = [&](size_t i) { return m.item(i).pos_target >> 16; };
    EXPECT_EQ(top(SLOT_UPDATES), 5 + 43);
    EXPECT_EQ(top(15), 48 + 43 + 7); // after a slot row DRVITEM_DIST_Y2 is added
    EXPECT_EQ(top(17), 98 + 30);     // same group: DRVITEM_DIST_Y1
    EXPECT_EQ(top(18), 128 + 43);    // without candidates, after a device with candidates
    EXPECT_EQ(top(19), 171 + 30);    // without candidates, after another one without
    EXPECT_EQ(top(16), 98);          // a hidden row waits where the next shown row goes
    EXPECT_EQ(top(SLOT_RESTOREPOINT), 48);
    m.item(SLOT_RESTOREPOINT).shown = 1;
    m.manager_setpos();
    EXPECT_EQ(top(SLOT_RESTOREPOINT), 48 + 43 + 7);
    EXPECT_EQ(top(15), 98 + 43 + 7);
}

TEST_F(ListAnim, ScrollClosesATenthAndBlinkKeepsTheTimer) {
    TestList m;
    win.target = 1000;
    win.height = 400;
    win.scroll = 0;
    // Bottom bound: T + 43 - H = 643; each step closes a tenth of the distance, at least a pixel.
    EXPECT_TRUE(m.manager_animate());
    EXPECT_EQ(win.scroll, 1 - (1 - 643) / 10);
    for (int i = 0; i < 200; i++)
        m.manager_animate();
    EXPECT_EQ(win.scroll, 643);
    EXPECT_FALSE(m.manager_animate());
    win.scroll = 2000; // above: top bound T - 86 = 914
    m.manager_animate();
    EXPECT_EQ(win.scroll, 1999 - (1999 - 914) / 10);
    win.target = 0;
    m.item(SLOT_INSTALL).install_status = lang::STR_INST_COMPLITED;
    EXPECT_TRUE(m.manager_animate());
    installmode = 3;
    EXPECT_FALSE(m.manager_animate());
}

} // namespace
