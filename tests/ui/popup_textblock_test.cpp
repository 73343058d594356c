// Text block layout: line, cell, column and indent positions, colours and fonts.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "core/settings.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "tests/draw/draw_test_util.h"
#include "tests/ui/popup_host_fake.h"
#include "ui/popup.h"
#include "ui/textblock.h"
#include "ui/theme_vars.h"

namespace {

// Records every text drawn; every character is 7 pixels wide.
class RecordingCanvas : public Canvas {
public:
    struct Drawn {
        int x, y;
        std::u16string text;
        COLORREF color;
        wFont *font;
    };
    std::vector<Drawn> drawn;
    COLORREF color = 0;
    wFont *font = nullptr;

    void copy(Canvas *, int, int) override {}
    void canvas_begin(HWND, int, int, bool) override {}
    void canvas_end() override {}
    void setclip(const ClipRegion *) override {}
    void clearclip() override {}
    void fillrect(int, int, int, int, COLORREF) override {}
    void drawrect(int, int, int, int, COLORREF, COLORREF, int, int) override {}
    void box_draw(int, int, int, int, int) override {}
    void drawimage(Image *, int, int, int, int, int, int) override {}
    void drawline(int, int, int, int) override {}
    void drawcheckbox(int, int, int, int, bool, bool, bool) override {}
    void drawconnector(int, int, int, int) override {}
    void drawicon(int, int, const char *, const GUID *) override {}
    void settextcolor(COLORREF c) override { color = c; }
    void selectfont(wFont *f) override { font = f; }
    void drawtext(int x, int y, const char16_t *text) override { drawn.push_back({x, y, text, color, font}); }
    void drawtextsized(int x, int y, const char16_t *text, int) override { drawtext(x, y, text); }
    void drawtextwrapped(const char16_t *, RECT *, unsigned) override {}
    int calctext(const char16_t *, RECT *) override { return 0; }
    int textwidth(const char16_t *text) override { return 7 * int(std::u16string(text).size()); }
};

constexpr COLORREF TEXT = 0x112233, BETTER = 0x00AA00, WORSE = 0x0000CC;

class TextBlock : public ::testing::Test {
protected:
    void SetUp() override {
        saved_scale = g_settings.scale;
        g_settings.scale = 256;
        set(FONT_SIZE, 10); // F 10: indents and pair values 95 pixels
        set(POPUP_OFSX, 6);
        set(POPUP_OFSY, 8);
        set(POPUP_WY, 20);
        set(POPUP_TEXT_COLOR, int(TEXT));
        set(POPUP_LST_BETTER_COLOR, int(BETTER));
    }
    void TearDown() override {
        for (int v : {FONT_SIZE, POPUP_OFSX, POPUP_OFSY, POPUP_WY, POPUP_TEXT_COLOR, POPUP_LST_BETTER_COLOR})
            theme_vars[v].clear();
        g_settings.scale = saved_scale;
        g_popup = nullptr;
    }
    static void set(int var, int value) { theme_vars[var].set_num(value, VaultVar::TYPE_INT); }
    int saved_scale = 256;
    RecordingCanvas canvas;
};

TEST_F(TextBlock, LinesStartAtTheOffsetsAndMoveDownOneLineEach) {
    textblock tb;
    textblock_init(&tb, &canvas, 100);
    EXPECT_EQ(tb.x, 106);
    EXPECT_EQ(tb.y, 8);
    EXPECT_EQ(tb.width, 0);
    textblock_print(&tb, u"%d items", 12);    // "12 items": 56 wide
    textblock_color(&tb, WORSE, u"%s", u"x"); // 7 wide: the width stays
    textblock_setx(&tb, 10);
    textblock_nl(&tb);
    textblock_print(&tb, u"abc");
    textblock_ret(&tb);
    textblock_print(&tb, u"");
    ASSERT_EQ(canvas.drawn.size(), 4u);
    EXPECT_EQ(canvas.drawn[0].x, 106);
    EXPECT_EQ(canvas.drawn[0].y, 8);
    EXPECT_EQ(canvas.drawn[0].text, u"12 items");
    EXPECT_EQ(canvas.drawn[0].color, TEXT);
    EXPECT_EQ(canvas.drawn[1].y, 28);
    EXPECT_EQ(canvas.drawn[1].color, WORSE);
    EXPECT_EQ(canvas.drawn[2].x, 16); // setx is relative to the canvas, not to the block's left
    EXPECT_EQ(canvas.drawn[2].y, 68);
    EXPECT_EQ(canvas.drawn[3].x, 106);
    EXPECT_EQ(tb.y, 108);
    EXPECT_EQ(tb.width, 56);
}

TEST_F(TextBlock, ZoomScalesEveryThemeLengthOnItsOwn) {
    g_settings.scale = 512; // half size
    textblock tb;
    textblock_init(&tb, &canvas, 0);
    EXPECT_EQ(tb.x, 3);
    EXPECT_EQ(tb.y, 4);
    EXPECT_EQ(tb.line_height, 10);
    textblock_indent(&tb); // F 5: 47 (9.5 F truncated after the multiplication)
    EXPECT_EQ(tb.width, 47);
    set(FONT_SIZE, 11); // F 5 again (11 * 256 / 512 truncates)
    textblock_unindent(&tb);
    EXPECT_EQ(tb.width, 0);
}

TEST_F(TextBlock, IndentThenUnindentLeavesTheWidth) {
    textblock tb;
    textblock_init(&tb, &canvas, 0);
    textblock_print(&tb, u"abcd");
    textblock_indent(&tb);
    EXPECT_EQ(tb.width, 28 + 95);
    textblock_print(&tb, u"a"); // narrower than the indented width: no change
    textblock_unindent(&tb);
    EXPECT_EQ(tb.width, 28);
}

// The two-pass table: a wide cell in a later row widens its column for every row of the second pass.
TEST_F(TextBlock, MeasurePassWidensColumnsAndDrawPassLinesRowsUp) {
    const char16_t *rows[][3] = {{u"ab", u"c", u"d"}, {u"abcd", u"efghij", u"k"}};
    int cols[3] = {};
    textblock tb;
    textblock_init(&tb, &canvas, 0);
    tb.cols = cols;
    tb.ncols = 3;
    for (int pass = 0; pass < 2; pass++) {
        tb.draw = pass;
        tb.y = 8;
        for (auto &row : rows) {
            textblock_ret(&tb);
            tb.col = 0;
            for (const char16_t *cell : row)
                textblock_cell(&tb, u"%s", cell);
            textblock_nl(&tb);
        }
        if (pass == 0) {
            EXPECT_TRUE(canvas.drawn.empty()) << "the measuring pass draws nothing";
            EXPECT_EQ(cols[0], 28);
            EXPECT_EQ(cols[1], 42);
            EXPECT_EQ(cols[2], 7);
        }
    }
    ASSERT_EQ(canvas.drawn.size(), 6u);
    for (int r = 0; r < 2; r++) {
        EXPECT_EQ(canvas.drawn[r * 3 + 0].x, 6);
        EXPECT_EQ(canvas.drawn[r * 3 + 1].x, 6 + 28);
        EXPECT_EQ(canvas.drawn[r * 3 + 2].x, 6 + 28 + 42);
        EXPECT_EQ(canvas.drawn[r * 3].y, 8 + 20 * r);
    }
    // A tab skips a column by its width; cells do not touch the line width.
    textblock_ret(&tb);
    tb.col = 0;
    textblock_tab(&tb);
    textblock_cell(&tb, u"%s", u"z");
    EXPECT_EQ(canvas.drawn.back().x, 6 + 28);
    EXPECT_EQ(tb.col, 2);
    EXPECT_EQ(tb.width, 0);
    // A cell past the caller's columns takes its own width and writes nothing beyond the array.
    tb.col = 3;
    int x = tb.x;
    textblock_cell(&tb, u"%s", u"abc");
    EXPECT_EQ(tb.x, x + 21);
    EXPECT_EQ(tb.col, 4);
}

TEST_F(TextBlock, RightAlignedTextEndsThirtyPixelsBeforeTheColumnEdge) {
    textblock tb;
    textblock_init(&tb, &canvas, 0);
    textblock_right(&tb, BETTER, 200, u"%s", u"abcd");    // 28 wide
    textblock_right(&tb, BETTER, 20, u"%s", u"abcdefgh"); // 56 wide: starts left of the column
    ASSERT_EQ(canvas.drawn.size(), 2u);
    EXPECT_EQ(canvas.drawn[0].x, 200 + 6 - 28 - 30);
    EXPECT_EQ(canvas.drawn[1].x, 20 + 6 - 56 - 30);
    EXPECT_LT(canvas.drawn[1].x, 6);
    EXPECT_EQ(canvas.drawn[1].y, 28);
    EXPECT_EQ(canvas.drawn[1].color, BETTER);
    EXPECT_EQ(tb.width, 56);
}

TEST_F(TextBlock, PairPutsTheValueNineAndAHalfFontSizesRightAndKeepsTheWidth) {
    textblock tb;
    textblock_init(&tb, &canvas, 0);
    textblock_setx(&tb, 10);
    // The label is drawn as it stands, even when it looks like a format.
    textblock_pair(&tb, u"Temp %s%n", u"%s%d", u"C:\\T", 5);
    ASSERT_EQ(canvas.drawn.size(), 2u);
    EXPECT_EQ(canvas.drawn[0].x, 16);
    EXPECT_EQ(canvas.drawn[0].text, u"Temp %s%n");
    EXPECT_EQ(canvas.drawn[1].x, 16 + 95);
    EXPECT_EQ(canvas.drawn[1].text, u"C:\\T5");
    EXPECT_EQ(canvas.drawn[1].y, 8);
    EXPECT_EQ(tb.y, 28);
    EXPECT_EQ(tb.width, 0);
}

TEST_F(TextBlock, BoldLineUsesThePopupsBoldFontThenTheNormalOne) {
    Popup popup{helper_popup_host};
    g_popup = &popup;
    textblock tb;
    textblock_init(&tb, &canvas, 0);
    textblock_bold(&tb, u"%s", u"Device");
    textblock_print(&tb, u"x");
    ASSERT_EQ(canvas.drawn.size(), 2u);
    EXPECT_EQ(canvas.drawn[0].font, popup.fontBold);
    EXPECT_EQ(canvas.drawn[1].font, popup.fontNormal);
    EXPECT_EQ(tb.width, 42);
}

TEST_F(TextBlock, ComparisonRowsTakeTheirColourNameAndCellTextsVerbatim) {
    int cols[2] = {};
    textblock tb;
    textblock_init(&tb, &canvas, 0);
    tb.cols = cols;
    tb.ncols = 2;
    tb.draw = 1;
    TextblockCellWriter out(tb);
    out.set_color("POPUP_LST_BETTER_COLOR");
    out.cell(u"%s%n%S"); // an INF text is never a format
    out.set_color("NO_SUCH_COLOR");
    out.cell(u"b");
    ASSERT_EQ(canvas.drawn.size(), 2u);
    EXPECT_EQ(canvas.drawn[0].text, u"%s%n%S");
    EXPECT_EQ(canvas.drawn[0].color, BETTER);
    EXPECT_EQ(canvas.drawn[1].x, 6 + 42);
    EXPECT_EQ(canvas.drawn[1].color, TEXT);
}

// The same layout on a real back buffer: each coloured cell lands in its column band.
TEST_F(TextBlock, CellsLandInTheirColumnsOnTheBackBuffer) {
    draw_test::ensure_qt();
    CanvasImp c{theme_for_drawing()};
    wFontImp font;
    font.setfont(u"DejaVu Sans", 12, false);
    c.begin_buffer(240, 60, nullptr, false);
    c.fillrect(0, 0, 240, 60, 0xFFFFFF);
    c.selectfont(&font);
    int cols[2] = {};
    textblock tb;
    textblock_init(&tb, &c, 0);
    tb.cols = cols;
    tb.ncols = 2;
    const COLORREF red = 0x0000FF, blue = 0xFF0000;
    for (int pass = 0; pass < 2; pass++) {
        tb.draw = pass;
        tb.y = 8;
        const char16_t *rows[2][2] = {{u"W", u"H"}, {u"WWWW", u"HH"}};
        for (auto &row : rows) {
            textblock_ret(&tb);
            tb.col = 0;
            tb.color = red;
            textblock_cell(&tb, u"%s", row[0]);
            tb.color = blue;
            textblock_cell(&tb, u"%s", row[1]);
            textblock_nl(&tb);
        }
    }
    const QImage &img = c.backbuffer();
    int split = 6 + cols[0];
    ASSERT_GT(cols[0], c.textwidth(u"W"));
    // Reddish pixels only left of the split, bluish only right of it, and both rows inked.
    int red_px[2] = {}, blue_px[2] = {};
    for (int y = 0; y < img.height(); y++)
        for (int x = 0; x < img.width(); x++) {
            uint32_t p = draw_test::rgb_at(img, x, y);
            int r = (p >> 16) & 0xFF, b = p & 0xFF;
            int row = y < 28 ? 0 : 1;
            if (r > 200 && b < 120) {
                EXPECT_LT(x, split) << "red at " << x << "," << y;
                red_px[row]++;
            }
            if (b > 200 && r < 120) {
                EXPECT_GE(x, split) << "blue at " << x << "," << y;
                blue_px[row]++;
            }
            if (p != 0xFFFFFF) {
                EXPECT_GE(y, 8);
                EXPECT_LT(y, 48);
            }
        }
    for (int r = 0; r < 2; r++) {
        EXPECT_GT(red_px[r], 0) << r;
        EXPECT_GT(blue_px[r], 0) << r;
    }
    c.end_buffer();
}

} // namespace
