#include "widget_test_util.h"
// Qt after the driver list header: Qt's "slots" keyword would rename its members.
#include <QImage>

#include "draw_test_util.h"

using namespace widget_test;

namespace {

class WidgetDraw : public WidgetTest {
protected:
    void SetUp() override {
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
    EXPECT_EQ(t->y, b->y + (20 - 14 - 2) / 2);
    const RecordingCanvas::Box *box = canvas.find_box(BOX_BUTTON);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->x1, b->x);
    EXPECT_EQ(box->y2, b->y + b->height - 1);

    set(PANEL10_OFSX, 12);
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
    root->arrange();
    canvas = RecordingCanvas{};
    root->draw(&canvas);
    EXPECT_EQ(canvas.find_box(panel(ROW_PANEL4)->box_id), nullptr);
    g_settings.expertmode = 1;
    canvas = RecordingCanvas{};
    root->draw(&canvas);
    EXPECT_NE(canvas.find_box(panel(ROW_PANEL4)->box_id), nullptr);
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
    CanvasImp c;
    c.begin_buffer(200, 120, nullptr, false);
    c.fillrect(0, 0, 200, 120, 0);
    root->draw(&c);
    const QImage &img = c.backbuffer();
    Widget *b = child(ROW_PANEL9, 0);
    wPanel *opts = panel(ROW_PANEL12);
    // Just inside the panel's edge, outside its button.
    EXPECT_EQ(draw_test::rgb_at(img, 11, 11), 0x308030u);
    // Inside the button's box, away from its text.
    EXPECT_EQ(draw_test::rgb_at(img, b->x + b->width - 3, b->y + 1), 0xC00000u);
    EXPECT_EQ(draw_test::rgb_at(img, opts->x + opts->width - 2, opts->y + opts->height - 2), 0x103080u);
    EXPECT_EQ(draw_test::rgb_at(img, 150, 100), 0u);
}

} // namespace
