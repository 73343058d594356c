#include "matching/manager.h"
#include "widget_test_util.h"

using namespace widget_test;

namespace {

// A laid-out tree on a small theme: every panel 200 wide, rows 20 high, one panel under the other.
class WidgetVisit : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        set(PNLITEM_OFSX, 0);
        set(PNLITEM_OFSY, 0);
        set(PNLITEM_WY, 20);
        int y = 0;
        for (int i = 0; i < PANEL_COUNT; i++) {
            int base = PANEL_OFSX + panel_table[i].group_offset;
            set(base + 0, 0);
            set(base + 1, y);
            set(base + 2, 200);
            set(base + 3, 20);
            y += panel_table[i].rows * 20;
        }
        g_settings.expertmode = 1;
        root->arrange();
    }
    // A point inside a widget.
    static int cx(Widget *w) { return w->x + 5; }
    static int cy(Widget *w) { return w->y + 5; }
    int count_hovered() {
        int n = 0;
        for (int i = 0; i < root->num; i++) {
            n += panel(i)->hover;
            for (int c = 0; c < panel(i)->num; c++)
                n += child(i, c)->hover;
        }
        return n;
    }
};

TEST_F(WidgetVisit, ClickRunsTheCommandOfTheButtonHit) {
    CountingCommand *all = replace_command(child(ROW_PANEL10, 0));
    CountingCommand *none = replace_command(child(ROW_PANEL11, 0));
    Widget *b = child(ROW_PANEL10, 0);
    click(root.get(), cx(b), cy(b));
    EXPECT_EQ(all->executed, 1);
    EXPECT_EQ(all->last_state, 0);
    EXPECT_EQ(none->executed, 0);
    EXPECT_EQ(b->hover, 1);

    // A right click on a button does nothing but the hover update.
    click(root.get(), cx(b), cy(b), 0, CLICK_TOGGLE, true);
    EXPECT_EQ(all->executed, 1);
    EXPECT_EQ(all->right_clicks, 0);

    // The right and bottom edges are outside.
    click(root.get(), b->x + b->width, cy(b));
    click(root.get(), cx(b), b->y + b->height);
    EXPECT_EQ(all->executed, 1);
    EXPECT_EQ(b->hover, 0);
}

TEST_F(WidgetVisit, ClickOutsideEverythingOnlyClearsHovers) {
    child(ROW_PANEL10, 0)->hover = 1;
    child(ROW_PANEL3, 4)->hover = 1;
    int filters = g_settings.filters;
    uint32_t flags = g_settings.flags;
    click(root.get(), 700, 590);
    EXPECT_EQ(child(ROW_PANEL10, 0)->hover, 0);
    EXPECT_EQ(child(ROW_PANEL3, 4)->hover, 0);
    EXPECT_EQ(g_settings.filters, filters);
    EXPECT_EQ(g_settings.flags, flags);
    EXPECT_EQ(g_settings.expertmode, 1);
}

TEST_F(WidgetVisit, FilterCheckboxClickChangesTheFilterWordAtTheEnd) {
    g_settings.filters = FILTER_SHOW_MISSING | FILTER_SHOW_NEWER;
    // The boxes show the filter word once painted.
    RecordingCanvas canvas;
    root->draw(&canvas);
    Widget *newer = child(ROW_PANEL5, 2);
    Widget *dup = child(ROW_PANEL7, 1);
    EXPECT_EQ(newer->checked, 1);
    EXPECT_EQ(dup->checked, 0);

    click(root.get(), cx(newer), cy(newer));
    EXPECT_EQ(newer->checked, 0);
    EXPECT_EQ(g_settings.filters, FILTER_SHOW_MISSING);
    click(root.get(), cx(dup), cy(dup));
    EXPECT_EQ(g_settings.filters, FILTER_SHOW_MISSING | FILTER_SHOW_DUP);

    // Without expert mode the filter panels are skipped and the word stays as it is.
    g_settings.expertmode = 0;
    click(root.get(), cx(dup), cy(dup));
    EXPECT_EQ(dup->checked, 1);
    EXPECT_EQ(g_settings.filters, FILTER_SHOW_MISSING | FILTER_SHOW_DUP);
}

TEST_F(WidgetVisit, TurningExpertModeOnKeepsTheFilterWord) {
    // The filter panels were never painted while hidden.
    g_settings.expertmode = 0;
    g_settings.filters = FILTER_SHOW_NEWER | FILTER_SHOW_INVALID;
    Widget *expert = child(ROW_PANEL3, 4);
    click(root.get(), cx(expert), cy(expert));
    EXPECT_EQ(g_settings.expertmode, 1);
    EXPECT_EQ(g_settings.filters, FILTER_SHOW_NEWER | FILTER_SHOW_INVALID);
    EXPECT_EQ(child(ROW_PANEL7, 2)->checked, 1);
}

TEST_F(WidgetVisit, ExpertModeOffSkipsExpertPanels) {
    g_settings.expertmode = 0;
    CountingCommand *refresh = replace_command(child(ROW_PANEL4, 0));
    Widget *b = child(ROW_PANEL4, 0);
    b->hover = 1;
    click(root.get(), cx(b), cy(b));
    EXPECT_EQ(refresh->executed, 0);
    EXPECT_EQ(b->hover, 1); // not visited at all
}

TEST_F(WidgetVisit, CheckboxModesSetClearToggleAndCollect) {
    Widget *reboot = child(ROW_PANEL12, 2);
    CountingCommand *cmd = replace_command(reboot);
    struct Case {
        int mode;
        unsigned char before, after;
        int executed;
    } cases[] = {
        {CLICK_SET, 0, 1, 1},    {CLICK_SET, 1, 1, 0},    {CLICK_CLEAR, 1, 0, 1},   {CLICK_CLEAR, 0, 0, 0},
        {CLICK_TOGGLE, 0, 1, 1}, {CLICK_TOGGLE, 1, 0, 1}, {CLICK_COLLECT, 1, 1, 0}, {CLICK_COLLECT, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        reboot->checked = c.before;
        cmd->executed = 0;
        ClickVisiter v(links, 0, 0, ACTION_REBOOT, c.mode);
        root->accept(v);
        EXPECT_TRUE(v.matched());
        EXPECT_EQ(reboot->checked, c.after);
        EXPECT_EQ(cmd->executed, c.executed);
        if (c.executed) {
            EXPECT_EQ(cmd->last_state, c.after);
        }
        if (c.mode == CLICK_COLLECT) {
            EXPECT_EQ(v.collected(), c.before);
        }
    }
}

TEST_F(WidgetVisit, HotKeyTogglesRebootWhereverTheMouseIs) {
    Widget *reboot = child(ROW_PANEL12, 2);
    ASSERT_EQ(reboot->checked, 0);
    click(root.get(), 0, 0, ACTION_REBOOT);
    EXPECT_EQ(reboot->checked, 1);
    EXPECT_TRUE(g_settings.flags & FLAG_AUTOINSTALL);
    click(root.get(), 0, 0, ACTION_REBOOT);
    EXPECT_FALSE(g_settings.flags & FLAG_AUTOINSTALL);
}

TEST_F(WidgetVisit, RightClickOnRestorePointOpensItsMenuAndKeepsTheState) {
    set(DRVLIST_OFSX, 250);
    set(DRVLIST_OFSY, 10);
    Widget *rp = child(ROW_PANEL12, 1);
    rp->checked = 1;
    click(root.get(), cx(rp), cy(rp), 0, CLICK_TOGGLE, true);
    EXPECT_EQ(rp->checked, 1);
    ASSERT_EQ(recorded().menus.size(), 1u);
    EXPECT_EQ(recorded().menus[0].row, 13);
    EXPECT_EQ(recorded().menus[0].x, cx(rp) - 250);
    EXPECT_EQ(recorded().menus[0].y, cy(rp) - 10);
    EXPECT_EQ(recorded().items, std::vector<int>{13});
}

TEST_F(WidgetVisit, CollectInKeyboardModeReturnsTheRebootState) {
    // The focused checkbox matches too, but the reboot checkbox comes last in the tree.
    Widget *expert = child(ROW_PANEL3, 4);
    Widget *reboot = child(ROW_PANEL12, 2);
    expert->checked = 1;
    widget_keys.kbpanel = panel(ROW_PANEL3)->kb_panel;
    panel(ROW_PANEL3)->cursor = 4;
    ClickVisiter v(links, 0, 0, ACTION_REBOOT, CLICK_COLLECT);
    root->accept(v);
    EXPECT_EQ(expert->hover, 1);
    EXPECT_EQ(v.collected(), 0);
    reboot->checked = 1;
    expert->checked = 0;
    ClickVisiter v2(links, 0, 0, ACTION_REBOOT, CLICK_COLLECT);
    root->accept(v2);
    EXPECT_EQ(v2.collected(), 1);
}

TEST_F(WidgetVisit, ProcessTreeAnswersTheRebootCheckbox) {
    WidgetComposite *tree = widgets_root();
    Widget *reboot = static_cast<wPanel *>(tree->children[ROW_PANEL12])->children[2];
    unsigned char saved = reboot->checked;
    reboot->checked = 1;
    EXPECT_TRUE(widgets_read_reboot_checkbox(links));
    reboot->checked = 0;
    EXPECT_FALSE(widgets_read_reboot_checkbox(links));
    reboot->checked = saved;
}

TEST_F(WidgetVisit, HoverShowsTheHintOfTheWidget) {
    Widget *expert = child(ROW_PANEL3, 4);
    {
        HoverVisiter v(links, cx(expert), cy(expert));
        root->accept(v);
        EXPECT_TRUE(v.popup_requested());
    }
    ASSERT_EQ(recorded().popups.size(), 1u);
    EXPECT_EQ(recorded().popups[0].index, STR_EXPERT_H);
    EXPECT_EQ(recorded().popups[0].type, 1);
    EXPECT_EQ(recorded().popups[0].x, cx(expert));
    EXPECT_EQ(expert->hover, 1);
    EXPECT_EQ(panel(ROW_PANEL3)->hover, 1);

    // Texts show their hint but never stay highlighted.
    Widget *text = child(ROW_PANEL3, 0);
    recorded().popups.clear();
    {
        HoverVisiter v(links, cx(text), cy(text));
        root->accept(v);
    }
    ASSERT_EQ(recorded().popups.size(), 1u);
    EXPECT_EQ(recorded().popups[0].index, STR_LANG_H);
    EXPECT_EQ(text->hover, 0);
    EXPECT_EQ(expert->hover, 0);
}

TEST_F(WidgetVisit, HoverOverAnEmptyPanelHidesThePopup) {
    wPanel *empty = panel(ROW_PANEL2);
    {
        HoverVisiter v(links, cx(empty), cy(empty));
        root->accept(v);
        EXPECT_FALSE(v.popup_requested());
    }
    EXPECT_EQ(empty->hover, 1);
    ASSERT_EQ(recorded().popups.size(), 1u);
    EXPECT_EQ(recorded().popups[0].type, 0);
    EXPECT_EQ(recorded().popups[0].index, 0);
}

TEST_F(WidgetVisit, HoverOnSystemInformationAsksForItsPopup) {
    Widget *sys = child(ROW_PANEL1, 1);
    {
        HoverVisiter v(links, cx(sys), cy(sys));
        root->accept(v);
    }
    EXPECT_EQ(desk.cursor_shape, IDC_HAND);
    ASSERT_EQ(recorded().popups.size(), 1u);
    EXPECT_EQ(recorded().popups[0].type, 2);
    EXPECT_EQ(recorded().popups[0].index, 0);
}

TEST_F(WidgetVisit, KeyboardModeHitsTheFocusedWidgetOnly) {
    widget_keys.kbpanel = 5;
    widget_keys.kbitem5 = 2; // Select none
    root->cursor = ROW_PANEL11;
    CountingCommand *none = replace_command(child(ROW_PANEL11, 0));
    CountingCommand *all = replace_command(child(ROW_PANEL10, 0));
    Widget *b = child(ROW_PANEL10, 0);
    click(root.get(), cx(b), cy(b)); // the point does not matter
    EXPECT_EQ(none->executed, 1);
    EXPECT_EQ(all->executed, 0);
    EXPECT_EQ(child(ROW_PANEL11, 0)->hover, 1);
    EXPECT_EQ(child(ROW_PANEL10, 0)->hover, 0);
    // Clicks leave panels alone; a hover walk marks the focused one.
    EXPECT_EQ(panel(ROW_PANEL11)->hover, 0);
    {
        HoverVisiter v(links, 0, 0);
        root->accept(v);
    }
    EXPECT_EQ(panel(ROW_PANEL11)->hover, 1);
    EXPECT_EQ(panel(ROW_PANEL10)->hover, 0);
}

} // namespace
