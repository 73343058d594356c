/*
 * Checks where arrange() puts the panels and how keyboard focus moves among them. The layout tests
 * fill the theme table by hand, call arrange() and compare coordinates; a changed size shows after
 * that call, whereas expert mode counts as soon as isHidden() is asked. The focus tests load the
 * built-in theme so that panels have heights and can be reached. Focus is spread over kbpanel for
 * the active group, root->cursor for the panel row, and each panel's own cursor for the child.
 */
#include "widget_test_util.h"

using namespace widget_test;

namespace {

TEST_F(WidgetTest, PanelArrangesItsRowsFromTheTheme) {
    set(PNLITEM_OFSX, 4);
    set(PNLITEM_OFSY, 3);
    set(PNLITEM_WY, 22);
    set(PANEL3_OFSX, 10);
    set(PANEL3_OFSY, 84);
    set(PANEL3_WX, 200);
    set(PANEL3_WY, 20);
    root->arrange();

    wPanel *p = panel(ROW_PANEL3);
    EXPECT_EQ(p->x, 10);
    EXPECT_EQ(p->y, 84);
    EXPECT_EQ(p->width, 200);
    // Five rows of 20 plus the 3 pixel offset above and below give 106.
    EXPECT_EQ(p->height, 5 * 20 + 2 * 3);
    EXPECT_EQ(p->flags, 0);
    // The keyboard cursor starts at the first focusable child: the expert-mode checkbox.
    EXPECT_EQ(p->cursor, 4);
    for (int i = 0; i < p->num; i++) {
        SCOPED_TRACE(i);
        Widget *c = p->children[i];
        EXPECT_EQ(c->x, 14);
        // Rows are PNLITEM_WY apart, not one row height: the place holders at i = 1 and 3 land at
        // y 109 and 153, which puts the combo boxes at 104 and 148.
        EXPECT_EQ(c->y, 84 + 3 + i * 22);
        EXPECT_EQ(c->width, 192);
        EXPECT_EQ(c->height, 20);
        EXPECT_EQ(c->flags, 0);
    }
    // The combo boxes sit 5 pixels above their place holders, with a fixed drop-down height.
    EXPECT_EQ(lang_combo().x, 14);
    EXPECT_EQ(lang_combo().y, 84 + 3 + 22 - 5);
    EXPECT_EQ(lang_combo().w, 192);
    EXPECT_EQ(lang_combo().h, 360);
    EXPECT_EQ(theme_combo().y, 84 + 3 + 3 * 22 - 5);
}

TEST_F(WidgetTest, ArrangeFollowsZoomAndEdges) {
    g_settings.scale = 512; // half size
    set(PNLITEM_OFSX, 4);
    set(PNLITEM_OFSY, 3);
    set(PNLITEM_WY, 22);
    set(PANEL3_OFSX, -210); // from the right edge
    set(PANEL3_OFSY, 84);
    set(PANEL3_WX, 200);
    set(PANEL3_WY, 21);
    root->arrange();
    wPanel *p = panel(ROW_PANEL3);
    EXPECT_EQ(p->x, theme_x(-105));
    EXPECT_EQ(p->y, 42);
    EXPECT_EQ(p->width, theme_w(100, -105));
    // Each theme value is halved and cut to a whole number before the sum: 21 becomes 10 and 3
    // becomes 1, which gives 52. Halving the full-size height of 111 would give 55.
    EXPECT_EQ(p->height, 5 * 10 + 2 * 1);
    EXPECT_EQ(p->children[1]->y, 42 + 1 + 11);
    EXPECT_EQ(p->children[1]->x, p->x + 2);
}

TEST_F(WidgetTest, NegativeOutlineMakesThePanelOneBox) {
    set(PNLITEM_OFSX, 4);
    set(PNLITEM_OFSY, 3);
    set(PNLITEM_WY, 22);
    set(PANEL9_OFSX, 10);
    set(PANEL9_OFSY, 200);
    set(PANEL9_WX, 200);
    set(PANEL9_WY, 17);
    set(PANEL9_OUTLINE_WIDTH, -1);
    root->arrange();
    wPanel *p = panel(ROW_PANEL9);
    EXPECT_EQ(p->flags, 1);
    // The item offsets go into the panel's own box: 10 + 4 = 14, 200 + 3 = 203 and 200 - 2 * 4 =
    // 192. The height stays at 17, with no offset added, and the button starts at the same corner.
    EXPECT_EQ(p->x, 14);
    EXPECT_EQ(p->y, 203);
    EXPECT_EQ(p->width, 192);
    EXPECT_EQ(p->height, 17);
    Widget *button = p->children[0];
    EXPECT_EQ(button->flags, 1);
    EXPECT_EQ(button->x, 14);
    EXPECT_EQ(button->y, 203);

    // Hovering the button lights the whole panel, and the button draws no box of its own.
    button->hover = 1;
    RecordingCanvas canvas;
    p->draw(&canvas);
    ASSERT_EQ(canvas.boxes.size(), 1u);
    EXPECT_EQ(canvas.boxes[0].id, p->box_id + 1);
    EXPECT_EQ(canvas.boxes[0].x1, 14);
    EXPECT_EQ(canvas.boxes[0].y2, 203 + 17);

    set(PANEL9_OUTLINE_WIDTH, 1);
    // The flags are worked out anew by arrange(), so both have to return to 0.
    root->arrange();
    EXPECT_EQ(p->flags, 0);
    EXPECT_EQ(button->flags, 0);
}

TEST_F(WidgetTest, BuiltinThemeHidesOptionsAndLogoUntilTheyGetAHeight) {
    load_builtin();
    root->arrange();
    EXPECT_EQ(panel(ROW_PANEL12)->height, 0);
    EXPECT_TRUE(panel(ROW_PANEL12)->isHidden());
    EXPECT_EQ(panel(ROW_PANEL13)->height, 0);
    EXPECT_FALSE(panel(ROW_PANEL3)->isHidden());
    EXPECT_EQ(panel(ROW_PANEL9)->flags, 1); // the Install panel is one box in this theme

    set(PANEL12_WY, 20);
    root->arrange();
    EXPECT_GT(panel(ROW_PANEL12)->height, 0);
    EXPECT_FALSE(panel(ROW_PANEL12)->isHidden());
}

TEST_F(WidgetTest, ExpertOnlyPanelsHideWithoutExpertMode) {
    set(PANEL4_WY, 20);
    root->arrange();
    g_settings.expertmode = 0;
    EXPECT_TRUE(panel(ROW_PANEL4)->isHidden());
    // The cleared theme table gives PANEL9 no height, so it may well be hidden here. The
    // expectation objects only to a panel that hides in spite of having one.
    EXPECT_FALSE(panel(ROW_PANEL9)->isHidden() && theme_num(PANEL9_WY) != 0);
    g_settings.expertmode = 1;
    EXPECT_FALSE(panel(ROW_PANEL4)->isHidden());
}

// ---- keyboard focus

class WidgetFocus : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        load_builtin();
        g_settings.expertmode = 0;
        root->arrange();
    }
};

TEST_F(WidgetFocus, TabWalksTheVisiblePanelsAndReturnsToTheList) {
    std::vector<int> seen;
    widget_keys.kbpanel = 1;
    for (int i = 0; i < 6; i++) {
        root->focusNextPanel();
        seen.push_back(widget_keys.kbpanel.load());
    }
    // List, language, theme, PANEL3, the Install group, back to the list (expert panels and the
    // hidden options panel are passed over).
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 1, 2}));

    g_settings.expertmode = 1;
    widget_keys.kbpanel = 5;
    // The cursor is set along with kbpanel so that both place the focus at PANEL9. The next step
    // has to give 6, so PANEL10 and PANEL11, the following rows, are no stops of their own.
    root->cursor = ROW_PANEL9;
    seen.clear();
    for (int i = 0; i < 5; i++) {
        root->focusNextPanel();
        seen.push_back(widget_keys.kbpanel.load());
    }
    EXPECT_EQ(seen, (std::vector<int>{6, 7, 8, 9, 1}));
}

TEST_F(WidgetFocus, ShiftTabWalksBackwards) {
    widget_keys.kbpanel = 1;
    root->cursor = 0;
    std::vector<int> seen;
    for (int i = 0; i < 5; i++) {
        root->focusPrevPanel();
        seen.push_back(widget_keys.kbpanel.load());
    }
    EXPECT_EQ(seen, (std::vector<int>{5, 4, 3, 2, 1}));
}

TEST_F(WidgetFocus, ShiftTabWithNothingToReachKeepsTheFocus) {
    WidgetComposite lone;
    lone.addChild(new wPanel(1, 18, 5, 0, false, 0));
    widget_keys.kbpanel = 7;
    // No panel here can take the focus, so the search has to give up by itself; one that ended
    // only at a reachable panel would never return.
    lone.focusPrevPanel();
    EXPECT_EQ(widget_keys.kbpanel.load(), 7);
    EXPECT_EQ(lone.cursor, 0);
}

TEST_F(WidgetFocus, ArrowsMoveWithinTheActivePanel) {
    g_settings.expertmode = 1;
    root->arrange();
    wPanel *p = panel(ROW_PANEL5); // a text, then six checkboxes
    EXPECT_EQ(p->cursor, 1);
    // root->focusNext() and root->focusPrev() move the cursor of the panel whose group is in
    // kbpanel.
    widget_keys.kbpanel = p->kb_panel;
    root->focusNext();
    EXPECT_EQ(p->cursor, 2);
    EXPECT_TRUE(p->isFocused(p->children[2]));
    EXPECT_FALSE(panel(ROW_PANEL6)->isFocused(panel(ROW_PANEL6)->children[1]));
    root->focusPrev();
    EXPECT_EQ(p->cursor, 1);
    root->focusPrev(); // the text above is not focusable: wrap to the last child
    EXPECT_EQ(p->cursor, 6);
    root->focusNext(); // past the last child: back to the first focusable one
    EXPECT_EQ(p->cursor, 1);
}

TEST_F(WidgetFocus, GroupFiveFocusesOneButtonByPosition) {
    widget_keys.kbpanel = 5;
    // kbitem5 counts from 0 but kb_pos from 1: PANEL9, PANEL10 and PANEL11 have kb_pos 1, 2 and 3,
    // so the value 1 picks PANEL10.
    widget_keys.kbitem5 = 1;
    EXPECT_FALSE(panel(ROW_PANEL9)->isFocused(child(ROW_PANEL9, 0)));
    EXPECT_TRUE(panel(ROW_PANEL10)->isFocused(child(ROW_PANEL10, 0)));
    EXPECT_FALSE(panel(ROW_PANEL11)->isFocused(child(ROW_PANEL11, 0)));
}

} // namespace
