/*
 * Draws a small widget tree and checks the outcome. SetUp fills the theme table with round numbers
 * and arranges the root, so expected coordinates can be worked out by hand. Panel sizes take
 * effect through root->arrange(), while expert mode, hovering and the shown Manager are read
 * during root->draw(). One test paints real pixels; the others that draw compare recorded boxes,
 * check boxes and texts. ShownState, further down, puts a Manager in manager_g for the tests that
 * need system data or an install.
 */
#include "widget_test_util.h"
// Qt after the driver list header: Qt's "slots" keyword would rename its members.
#include <QImage>

#include "inventory/state.h"
#include "matching/matcher.h"
#include "tests/draw/draw_test_util.h"

using namespace widget_test;

namespace {

class WidgetDraw : public WidgetTest {
protected:
    void SetUp() override {
        // The base fixture clears the theme and language tables and builds the tree, so it has to
        // run before any value is set.
        WidgetTest::SetUp();
        set(PNLITEM_OFSX, 4);
        set(PNLITEM_OFSY, 2);
        set(PNLITEM_WY, 20);
        set(FONT_SIZE, 14);
        set(CHKBOX_SIZE, 19);
        set(CHKBOX_TEXT_OFSX, 22);
        set(CHKBOX_TEXT_COLOR, 0x00FFFFFF);
        set(CHKBOX_TEXT_COLOR_H, 0x00B0E0FF);
        // PANEL9 (Install) at 10, 10, and PANEL12 (options) below it.
        set(PANEL9_OFSX, 10);
        set(PANEL9_OFSY, 10);
        set(PANEL9_WX, 100);
        set(PANEL9_WY, 20);
        set(PANEL10_OFSX, 10);
        set(PANEL10_WY, 30);
        set(PANEL12_OFSX, 10);
        set(PANEL12_OFSY, 50);
        set(PANEL12_WX, 100);
        set(PANEL12_WY, 20);
        lang_vars[STR_INSTALL].set_text(u"Install", VaultVar::TYPE_TEXT);
        lang_vars[STR_OPTIONS].set_text(u"Options", VaultVar::TYPE_TEXT);
        lang_vars[STR_REBOOT].set_text(u"Reboot", VaultVar::TYPE_TEXT);
        root->arrange();
    }
};

TEST_F(WidgetDraw, InstallCaptionCountsTheSelectionAndLinesUp) {
    RecordingCanvas canvas;
    root->draw(&canvas);
    const RecordingCanvas::Text *t = canvas.find_text(u"Install (0)");
    ASSERT_NE(t, nullptr);
    Widget *b = child(ROW_PANEL9, 0);
    // Both panels start at the same x: the left offset is half the Select all row height.
    EXPECT_EQ(t->x, b->x + 15);
    // Row height 20 minus font size 14 minus 2 leaves 4, and half of that puts the text 2 pixels
    // below the button's top.
    EXPECT_EQ(t->y, b->y + (20 - 14 - 2) / 2);
    const RecordingCanvas::Box *box = canvas.find_box(BOX_BUTTON);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->x1, b->x);
    EXPECT_EQ(box->y2, b->y + b->height - 1);

    set(PANEL10_OFSX, 12);
    // There is no arrange() between the change and this drawing: the caption's offset is worked
    // out while drawing. With the panels at x 10 and 12 it falls from 15 to 10. The canvas has to
    // be fresh because find_text() returns the first match, which would be the earlier caption.
    canvas = RecordingCanvas{};
    root->draw(&canvas);
    t = canvas.find_text(u"Install (0)");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, b->x + 10);
}

TEST_F(WidgetDraw, PanelsDrawTheirBoxesClippedAndHiddenOnesNothing) {
    RecordingCanvas canvas;
    root->draw(&canvas);
    // PANEL9, PANEL10 and PANEL12 are the only ones with a height.
    EXPECT_NE(canvas.find_box(panel(ROW_PANEL9)->box_id), nullptr);
    EXPECT_NE(canvas.find_box(panel(ROW_PANEL10)->box_id), nullptr);
    EXPECT_NE(canvas.find_box(panel(ROW_PANEL12)->box_id), nullptr);
    EXPECT_EQ(canvas.find_box(panel(ROW_PANEL3)->box_id), nullptr);
    EXPECT_EQ(canvas.clips, 3);
    EXPECT_EQ(canvas.unclips, 3);

    // An expert panel with a height stays off until expert mode is on.
    set(PANEL4_WY, 20);
    // PANEL4 gets its height here. The expert mode switches that follow need no new arrange(),
    // since visibility is judged at each drawing.
    root->arrange();
    canvas = RecordingCanvas{};
    root->draw(&canvas);
    EXPECT_EQ(canvas.find_box(panel(ROW_PANEL4)->box_id), nullptr);
    g_settings.expertmode = 1;
    canvas = RecordingCanvas{};
    root->draw(&canvas);
    EXPECT_NE(canvas.find_box(panel(ROW_PANEL4)->box_id), nullptr);
    // The drawing examined below is made in normal mode. PANEL3 also holds a checkbox, but without
    // a height it adds nothing to the count of two.
    g_settings.expertmode = 0;
    canvas = RecordingCanvas{};
    root->draw(&canvas);

    // The options panel: a text and two checkboxes, the text right of the box.
    ASSERT_EQ(canvas.checks.size(), 2u);
    Widget *reboot = child(ROW_PANEL12, 2);
    EXPECT_EQ(canvas.checks[1].x, reboot->x);
    EXPECT_EQ(canvas.checks[1].wx, 17);
    EXPECT_FALSE(canvas.checks[1].item);
    const RecordingCanvas::Text *t = canvas.find_text(u"Reboot");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, reboot->x + 22);
    EXPECT_EQ(t->color, 0x00FFFFFFu);
}

TEST_F(WidgetDraw, HoveredCheckboxHighlightsInKeyboardModeOnly) {
    Widget *reboot = child(ROW_PANEL12, 2);
    reboot->hover = 1;
    reboot->checked = 1;
    RecordingCanvas mouse;
    root->draw(&mouse);
    // The fixture leaves kbpanel at 0, so hovering shows in the active flag and the text color,
    // without a highlight box.
    EXPECT_EQ(mouse.find_box(BOX_KBHLT), nullptr);
    ASSERT_EQ(mouse.checks.size(), 2u);
    EXPECT_TRUE(mouse.checks[1].checked);
    EXPECT_TRUE(mouse.checks[1].active);
    EXPECT_EQ(mouse.find_text(u"Reboot")->color, 0x00B0E0FFu);

    widget_keys.kbpanel = 10;
    RecordingCanvas keys;
    root->draw(&keys);
    const RecordingCanvas::Box *hl = keys.find_box(BOX_KBHLT);
    ASSERT_NE(hl, nullptr);
    EXPECT_EQ(hl->y2, reboot->y + reboot->height - 4);
}

TEST_F(WidgetDraw, TreePaintsIntoTheBackBuffer) {
    draw_test::ensure_qt();
    // Panel boxes: PANEL9 green, PANEL12 blue; buttons red; no outlines.
    set(PANEL9_INSIDE_COLOR, 0x00308030);
    set(PANEL12_INSIDE_COLOR, 0x00803010);
    set(BUTTON_INSIDE_COLOR, 0x000000C0);
    CanvasImp c{theme_for_drawing()};
    c.begin_buffer(200, 120, nullptr, false);
    // A black ground lets the last check recognize unpainted space: the panels end at x 110 and it
    // reads x 150.
    c.fillrect(0, 0, 200, 120, 0);
    root->draw(&c);
    const QImage &img = c.backbuffer();
    Widget *b = child(ROW_PANEL9, 0);
    wPanel *opts = panel(ROW_PANEL12);
    // Just inside the panel's edge, outside its button.
    EXPECT_EQ(draw_test::rgb_at(img, 11, 11), 0x308030u);
    // Inside the button's box, away from its text.
    EXPECT_EQ(draw_test::rgb_at(img, b->x + b->width - 3, b->y + 1), 0xC00000u);
    // Theme colors keep red in the low byte, while rgb_at() gives red first: PANEL12's 0x00803010
    // reads back as 0x103080, and the button's 0x000000C0 as 0xC00000.
    EXPECT_EQ(draw_test::rgb_at(img, opts->x + opts->width - 2, opts->y + opts->height - 2), 0x103080u);
    EXPECT_EQ(draw_test::rgb_at(img, 150, 100), 0u);
}

} // namespace

namespace {

// The shown list judges a small State of its own while it lives.
class ShownState {
public:
    // The matcher receives the address of state, the list that of the matcher, and manager_g that
    // of the list, so the object must stay where it was built. Members are destroyed in reverse
    // order, the list first, so what it points to is still there.
    explicit ShownState(ManagerLinks &links = listfakes::null_links)
        : list(links, listfakes::builtin_texts, listfakes::null_window) {
        state.temp = state.add_wide(u"C:\\Temp");
        state.windir = state.add_wide(u"C:\\Windows\\inf\\");
        state.product = state.add_wide(u"Board X");
        state.architecture = 1;
        state.laptop = 1;
        state.version_info.wProductType = 1;
        str16_copy(state.version_info.szCSDVersion, 128, u"Service Pack 1");
        matcher.init(&state, nullptr);
        list.matcher = &matcher;
        saved = manager_g.load();
        manager_g = &list;
    }
    // This body runs before the members are destroyed, so the global stops pointing at list while
    // list is still whole.
    ~ShownState() { manager_g = saved; }
    State state;
    MatcherImp matcher;
    Manager list;
    Manager *saved = nullptr;
};

TEST_F(WidgetDraw, SystemInformationComesFromTheShownState) {
    lang_vars[STR_SYSINF_TYPE].set_text(u"Type", VaultVar::TYPE_TEXT);
    lang_vars[STR_SYSINF_LAPTOP].set_text(u"Laptop", VaultVar::TYPE_TEXT);
    lang_vars[STR_SYSINF_TEMP].set_text(u"Temp", VaultVar::TYPE_TEXT);
    set(PANEL1_OFSX, 0);
    set(PANEL1_OFSY, 100);
    set(PANEL1_WX, 800);
    set(PANEL1_WY, 20);
    root->arrange();
    ShownState shown;
    RecordingCanvas canvas;
    root->draw(&canvas);
    Widget *line2 = child(ROW_PANEL1, 1);
    Widget *line3 = child(ROW_PANEL1, 2);
    std::u16string windows = shown.state.getOSName() + std::u16string(u" (64-bit)");
    const RecordingCanvas::Text *t = canvas.find_text(windows);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, line2->x + 10);
    EXPECT_EQ(t->y, line2->y);
    t = canvas.find_text(u"Board X");
    ASSERT_NE(t, nullptr);
    // Columns are counted in font sizes plus 10 pixels: with FONT_SIZE 14 the product starts at 15
    // * 14 + 10 = 220 and the folder at 40 * 14 + 10 = 570, both within the 800 pixels of the
    // panel.
    EXPECT_EQ(t->x, line2->x + 15 * 14 + 10);
    t = canvas.find_text(u"C:\\Windows\\inf\\");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, line2->x + 40 * 14 + 10);
    t = canvas.find_text(u"Service Pack 1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->y, line3->y);
    EXPECT_NE(canvas.find_text(u"Type: Laptop"), nullptr);
    t = canvas.find_text(u"C:\\Temp");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, line3->x + 40 * 14 + 10);

    // A narrow block cuts the product column off, so the third line shows it instead.
    set(PANEL1_WX, 200);
    root->arrange();
    canvas = RecordingCanvas{};
    root->draw(&canvas);
    int product_lines = 0;
    for (const RecordingCanvas::Text &x : canvas.texts)
        if (x.text == u"Board X") {
            product_lines++;
            EXPECT_TRUE(x.y == line2->y || (x.y == line3->y && x.x == line3->x + 10));
        }
    // The product column at 220 lies past the new width of 200, but the second line still draws it
    // and the recording canvas keeps text that a clip would cut. The third line adds its own copy
    // in place of the service pack.
    EXPECT_EQ(product_lines, 2);
    EXPECT_EQ(canvas.find_text(u"Service Pack 1"), nullptr);

    // A server system shows the OS name alone.
    shown.state.version_info.wProductType = 3;
    canvas = RecordingCanvas{};
    root->draw(&canvas);
    // find_text() compares whole strings, so a name still followed by "(64-bit)" would not match.
    EXPECT_NE(canvas.find_text(shown.state.getOSName()), nullptr);
}

TEST_F(WidgetDraw, RevisionLineNamesTheRelease) {
    set(PANEL8_OFSX, 0);
    set(PANEL8_OFSY, 500);
    set(PANEL8_WX, 200);
    set(PANEL8_WY, 20);
    root->arrange();
    RecordingCanvas canvas;
    root->draw(&canvas);
    ASSERT_FALSE(canvas.texts.empty());
    // The revision line goes first, under everything else.
    const std::u16string &first = canvas.texts[0].text;
    EXPECT_EQ(first.substr(0, 5), u"828 (") << utf8(first);
    EXPECT_NE(first.find(u"2026"), std::u16string::npos) << utf8(first);
    // PANEL8 is the last child of the root, at row 12, so this order does not follow from walking
    // the children from first to last.
    EXPECT_EQ(canvas.boxes[0].id, panel(ROW_PANEL8)->box_id);
}

TEST_F(WidgetDraw, InstallUsesTheTemporaryFolderOfTheShownState) {
    IdleInstallLinks idle;
    ShownState shown(idle);
    InstallCommand().execute(0);
    // The thread has an empty body here. Joining it makes sure that it does not outlive shown or
    // idle.
    install_thread_join();
    EXPECT_EQ(std::u16string(extract_dir), u"C:\\Temp\\CRVN");
    // extract_dir is global, so it is emptied for the tests that follow.
    extract_dir[0] = 0;
}

} // namespace
