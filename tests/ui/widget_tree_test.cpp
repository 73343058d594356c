/*
 * Checks the tree that widgets_build() makes: first the order and attributes of its panels against
 * panel_table, then the class, text index and command of the leaves. Further tests cover the
 * shared tree from widgets_root() and the child limit of a composite. Nothing is arranged or
 * drawn, so no theme values are needed.
 */
#include <typeinfo>

#include "widget_test_util.h"

using namespace widget_test;

namespace {

// Compares the exact dynamic type, so an object of a derived class does not match. The null test
// comes first because typeid on a dereferenced null pointer throws.
template <class T> bool is(Widget *w) {
    return w && typeid(*w) == typeid(T);
}
template <class T> bool has(Widget *w) {
    return w && w->command && typeid(*w->command) == typeid(T);
}

TEST_F(WidgetTest, TreeHoldsThePanelsInTableOrder) {
    ASSERT_EQ(root->num, PANEL_COUNT);
    // These arrays go by tree row, not by panel number: row 1 is PANEL3 and row 2 is PANEL2. The
    // expert rows 6 to 9 are PANEL4 to PANEL7.
    const bool expert[PANEL_COUNT] = {false, false, false, false, false, false, true,
                                      true,  true,  true,  false, false, false};
    const int kbpos[PANEL_COUNT] = {0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0};
    const int kids[PANEL_COUNT] = {3, 5, 0, 1, 1, 1, 4, 7, 4, 3, 3, 0, 1};
    for (int i = 0; i < PANEL_COUNT; i++) {
        SCOPED_TRACE(i);
        // The cast also accepts classes derived from wPanel, which the wLogo at ROW_PANEL13 needs;
        // is<wPanel>() would reject it.
        auto *p = dynamic_cast<wPanel *>(root->children[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->parent, root.get());
        EXPECT_EQ(p->rows, panel_table[i].rows);
        EXPECT_EQ(p->group_offset, panel_table[i].group_offset);
        EXPECT_EQ(p->box_id, panel_table[i].box_id);
        EXPECT_EQ(p->kb_panel, panel_table[i].kb_panel);
        EXPECT_EQ(bool(p->expert_only), expert[i]);
        EXPECT_EQ(p->kb_pos, kbpos[i]);
        EXPECT_EQ(p->num, kids[i]);
        for (int c = 0; c < p->num; c++)
            EXPECT_EQ(p->children[c]->parent, p);
    }
    EXPECT_TRUE(is<wLogo>(root->children[ROW_PANEL13]));
    // The box of each panel is the panel's own box group.
    EXPECT_EQ(box_table[panel(ROW_PANEL3)->box_id], PANEL3_INSIDE_COLOR);
    EXPECT_EQ(box_table[panel(ROW_PANEL8)->box_id], PANEL8_INSIDE_COLOR);
}

TEST_F(WidgetTest, LeavesCarryTheirTextsAndCommands) {
    EXPECT_TRUE(is<wTextSys1>(child(ROW_PANEL1, 0)));
    EXPECT_TRUE(is<wTextSys2>(child(ROW_PANEL1, 1)));
    EXPECT_TRUE(is<wTextSys3>(child(ROW_PANEL1, 2)));
    EXPECT_EQ(child(ROW_PANEL1, 0)->command, nullptr);

    EXPECT_TRUE(is<wText>(child(ROW_PANEL3, 0)));
    EXPECT_EQ(child(ROW_PANEL3, 0)->str_index, STR_LANG);
    EXPECT_TRUE(is<wLang>(child(ROW_PANEL3, 1)));
    EXPECT_TRUE(is<wTheme>(child(ROW_PANEL3, 3)));
    EXPECT_TRUE(is<wCheckbox>(child(ROW_PANEL3, 4)));
    EXPECT_EQ(child(ROW_PANEL3, 4)->str_index, STR_EXPERT);
    EXPECT_TRUE(has<ExpertmodeCheckboxCommand>(child(ROW_PANEL3, 4)));

    EXPECT_TRUE(is<wButtonInst>(child(ROW_PANEL9, 0)));
    EXPECT_TRUE(has<InstallCommand>(child(ROW_PANEL9, 0)));
    EXPECT_TRUE(has<SelectAllCommand>(child(ROW_PANEL10, 0)));
    EXPECT_TRUE(has<SelectNoneCommand>(child(ROW_PANEL11, 0)));
    EXPECT_TRUE(has<RefreshCommand>(child(ROW_PANEL4, 0)));
    EXPECT_TRUE(has<SnapshotCommand>(child(ROW_PANEL4, 1)));
    EXPECT_TRUE(has<ExtractCommand>(child(ROW_PANEL4, 2)));
    EXPECT_TRUE(has<DrvOptionsCommand>(child(ROW_PANEL4, 3)));
    EXPECT_EQ(child(ROW_PANEL4, 3)->str_index, STR_OPTIONS_BTN);

    // Filter checkboxes 1 to 12 in tree order, each with its own bit of the filter word.
    const int filter_bits[] = {FILTER_SHOW_MISSING,    FILTER_SHOW_NEWER,      FILTER_SHOW_CURRENT,
                               FILTER_SHOW_OLD,        FILTER_SHOW_BETTER,     FILTER_SHOW_WORSE_RANK,
                               FILTER_SHOW_NF_MISSING, FILTER_SHOW_NF_UNKNOWN, FILTER_SHOW_NF_STANDARD,
                               FILTER_SHOW_ONE,        FILTER_SHOW_DUP,        FILTER_SHOW_INVALID};
    // n runs on across the three panels, whose 14 children include two texts. Ids start at 1 and
    // the array at 0, so the checkbox at n = 6 has id 7 and the bit FILTER_SHOW_NF_MISSING.
    int n = 0;
    for (int row : {ROW_PANEL5, ROW_PANEL6, ROW_PANEL7})
        for (int i = 0; i < panel(row)->num; i++) {
            Widget *w = child(row, i);
            if (is<wText>(w))
                continue;
            // Ends the test at a widget without this command, before the next lines use the
            // pointer.
            ASSERT_TRUE(has<FiltersCommand>(w));
            EXPECT_EQ(w->command->getId(), n + 1);
            EXPECT_EQ(w->command->getFilterBit(), filter_bits[n]);
            n++;
        }
    // The loop checks just the boxes it finds, so a missing last one would otherwise pass
    // unnoticed.
    EXPECT_EQ(n, 12);
    EXPECT_EQ(child(ROW_PANEL7, 2)->str_index, STR_SHOW_INVALID);

    EXPECT_TRUE(is<wText>(child(ROW_PANEL12, 0)));
    EXPECT_TRUE(has<RestPointCheckboxCommand>(child(ROW_PANEL12, 1)));
    EXPECT_TRUE(has<RebootCheckboxCommand>(child(ROW_PANEL12, 2)));
    EXPECT_EQ(child(ROW_PANEL12, 1)->command->getId(), ACTION_RESTOREPOINT);
    EXPECT_EQ(child(ROW_PANEL12, 2)->command->getId(), ACTION_REBOOT);
    EXPECT_TRUE(is<wTextRev>(child(ROW_PANEL8, 0)));
}

TEST_F(WidgetTest, ProcessTreeExistsBeforeAnyWindow) {
    WidgetComposite *tree = widgets_root();
    ASSERT_NE(tree, nullptr);
    // A second call has to return the same tree rather than build another, so a change made to it
    // would reach later callers. The fixture's root is a separate tree.
    EXPECT_EQ(tree, widgets_root());
    EXPECT_EQ(tree->num, PANEL_COUNT);
}

TEST_F(WidgetTest, CompositeKeepsItsFixedCapacity) {
    WidgetComposite c;
    // Three more than fit: the extra addChild() calls must leave num at the limit, since loops
    // over children run up to num.
    for (int i = 0; i < WidgetComposite::MAX_CHILDREN + 3; i++)
        c.addChild(new wText);
    EXPECT_EQ(c.num, WidgetComposite::MAX_CHILDREN);
}

} // namespace
