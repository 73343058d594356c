// Painting of the driver list: where rows go, which box style and texts they get, scrolling, the
// pinned slot rows, alternatives with connectors, expand icons and the zoom.
#include "../matching/manager_fixture.h"

#include "draw/canvas.h"
#include "draw/theme_boxes.h"
#include "matching/install.h"
#include "ui/lang_keys.h"
#include "ui/manager_draw.h"
#include "ui/theme_vars.h"
#include "ui/vault.h"

#include <climits>
#include <fstream>
#include <sstream>

namespace {

using namespace listtest;
using namespace listbox;

// Writes down what the painting asks for.
struct Recorder : Canvas {
    struct Box {
        int x1, y1, x2, y2, id;
    };
    struct Text {
        int x, y, right;
        std::u16string text;
        COLORREF color;
    };
    struct Connector {
        int x, y, scroll, parent;
    };
    struct Picture {
        Image *image;
        int x1, y1, x2, y2;
    };
    std::vector<Box> boxes;
    std::vector<Text> texts;
    std::vector<Connector> connectors;
    std::vector<Picture> pictures;
    std::vector<int> check_x;
    COLORREF color = 0;

    void copy(Canvas *, int, int) override {}
    void canvas_begin(HWND, int, int, bool) override {}
    void canvas_end() override {}
    void setclip(const ClipRegion *) override {}
    void clearclip() override {}
    void fillrect(int, int, int, int, COLORREF) override {}
    void drawrect(int, int, int, int, COLORREF, COLORREF, int, int) override {}
    void box_draw(int x1, int y1, int x2, int y2, int id) override { boxes.push_back({x1, y1, x2, y2, id}); }
    void drawimage(Image *img, int x1, int y1, int x2, int y2, int, int) override {
        pictures.push_back({img, x1, y1, x2, y2});
    }
    void drawline(int, int, int, int) override {}
    void drawcheckbox(int x, int, int, int, bool, bool, bool) override { check_x.push_back(x); }
    void drawconnector(int x, int y, int p, int q) override { connectors.push_back({x, y, p, q}); }
    void drawicon(int, int, const char *, const GUID *) override {}
    void settextcolor(COLORREF c) override { color = c; }
    void selectfont(wFont *) override {}
    void drawtext(int x, int y, const char16_t *t) override { texts.push_back({x, y, -1, t, color}); }
    void drawtextsized(int x, int y, const char16_t *t, int) override { drawtext(x, y, t); }
    void drawtextwrapped(const char16_t *t, RECT *r, unsigned) override {
        texts.push_back({r->left, r->top, r->right, t, color});
    }
    int calctext(const char16_t *, RECT *) override { return 0; }
    int textwidth(const char16_t *) override { return 0; }

    const Text *text(const std::u16string &t, int y = INT32_MIN) const {
        for (const Text &x : texts)
            if (x.text == t && (y == INT32_MIN || x.y == y))
                return &x;
        return nullptr;
    }
    // The last box drawn at the top edge y (the row's own box, not the list's or a progress bar).
    const Box *box_at(int y) const {
        const Box *found = nullptr;
        for (const Box &b : boxes)
            if (b.y1 == y && b.id != ::BOX_DRVLIST && b.id != ::BOX_PROGR)
                found = &b;
        return found;
    }
};

bool resource(int number, std::string &out) {
    const char *name = number == RES_THEME_DEFAULT  ? "theme_default.txt"
                       : number == RES_LANG_ENGLISH ? "lang_english.txt"
                                                    : nullptr;
    if (!name)
        return false;
    std::ifstream f(std::string(CRVN_SOURCE_DIR) + "/resources/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return f.good() || !out.empty();
}

class ListDraw : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        vault_set_resource_source(&resource);
        theme.reset(create_theme_vault(theme_vars, THEME_VAR_COUNT, RES_THEME_DEFAULT));
        theme->switchTo(-1);
        lang.reset(create_lang_vault(lang_vars, LANG_VAR_COUNT, RES_LANG_ENGLISH));
        lang->switchTo(-1);
        g_vault_theme = theme.get();
        paint.view.width = 900;
        paint.view.height = 600;
    }
    void TearDown() override {
        g_vault_theme = nullptr;
        theme.reset();
        lang.reset();
        for (VaultVar &v : theme_vars)
            v.clear();
        for (VaultVar &v : lang_vars)
            v.clear();
        vault_set_resource_source(nullptr);
        ListTest::TearDown();
    }
    // Lays the list out and lets the animation run to its end.
    void settle(Manager &m) {
        m.manager_setpos();
        for (int i = 0; i < 200 && m.manager_animate(); i++)
            g_fake_now += 100;
    }
    int draw(Manager &m) {
        rec = Recorder();
        return manager_draw(m, rec, paint);
    }
    static int top(const Manager &m, size_t i) { return int(m.item(i).top()) - 43; }

    std::unique_ptr<Vaul> theme, lang;
    ListPaint paint;
    Recorder rec;
};

TEST_F(ListDraw, RowsGetTheirStatusBoxTextsAndCheckBoxes) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A.7z");
    int r1 = TestBundle::record(p, "PCI\\VEN_1&DEV_2", 1);
    int r2 = TestBundle::record(p, "PCI\\VEN_1&DEV_2", 2);
    b.device({u"Network card", u"", false, 0, 0, {{&p, r1, STATUS_MISSING}}});
    b.device({u"Chipset", u"", true, 0, 0, {{&p, r2, STATUS_BETTER | STATUS_NEW}}});
    b.device({u"Mystery", u"", false, 28, STATUS_NF_MISSING, {}});
    TestList m;
    build(m, b, FILTER_SHOW_MISSING | FILTER_SHOW_BETTER | FILTER_SHOW_NF_MISSING);
    settle(m);
    ASSERT_EQ(shown_rows(m).size(), 3u);
    const size_t net = shown_rows(m)[0], chip = shown_rows(m)[1], none = shown_rows(m)[2];

    int range = draw(m);
    EXPECT_EQ(range, int(m.item(none).pos / 65536) + 20);
    struct Case {
        size_t row;
        int box;
    } cases[] = {{net, BOX_DRVITEM_MS}, {chip, BOX_DRVITEM_BN}, {none, BOX_DRVITEM_NM}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        const Recorder::Box *bx = rec.box_at(top(m, c.row));
        ASSERT_TRUE(bx);
        EXPECT_EQ(bx->id, c.box);
        EXPECT_EQ(bx->x1, 10);
        EXPECT_EQ(bx->x2, 890); // DRVITEM_WX -10 counts from the right edge
        EXPECT_EQ(bx->y2 - bx->y1, 40);
    }
    // Texts: the description in the left column, the status in the right one in the second colour.
    // (A candidate row shows the candidate's description, a row without one the device's.)
    const Recorder::Text *desc =
        rec.text(ansi_to_u16(m.item(net).hwidmatch->get_description()), top(m, net) + 3);
    ASSERT_TRUE(desc);
    EXPECT_EQ(desc->x, 10 + 64);
    EXPECT_EQ(desc->y, top(m, net) + 3);
    const Recorder::Text *status = rec.text(key_text(lang::STR_STATUS_MISSING));
    ASSERT_TRUE(status);
    EXPECT_GT(status->x, desc->right);
    EXPECT_EQ(status->color, itembar_text_color(BOX_DRVITEM_MS, 1));
    ASSERT_NE(rec.text(u"Mystery"), nullptr);
    EXPECT_EQ(rec.text(u"Mystery")->y, top(m, none) + 3);
    // The candidate rows (and the restore-point row) have a check box; the device without a driver none.
    EXPECT_EQ(rec.check_x.size(), 2u + (m.item(SLOT_RESTOREPOINT).shown ? 1 : 0));

    // The hovered row takes the hover form of its style.
    paint.mouse_inside = true;
    paint.mouse_x = 400;
    paint.mouse_y = top(m, chip) + 20;
    draw(m);
    EXPECT_EQ(rec.box_at(top(m, chip))->id, BOX_DRVITEM_BN + 1);
    EXPECT_EQ(rec.box_at(top(m, net))->id, BOX_DRVITEM_MS);
}

TEST_F(ListDraw, ScrollingMovesDeviceRowsAndKeepsSlotRowsPinned) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A.7z");
    for (int i = 0; i < 20; i++) {
        int r = TestBundle::record(p, "PCI\\VEN_1&DEV_2", i + 1);
        b.device({u"Device", u"", false, 0, 0, {{&p, r, STATUS_MISSING}}});
    }
    TestList m;
    build(m, b, FILTER_SHOW_MISSING);
    m.manager_itembar_settext(SLOT_INDEXING, 1, u"", 3, 10, 0);
    settle(m);
    const size_t first = shown_rows(m)[0];

    paint.view.scroll = 100;
    draw(m);
    // The indexing row stays in place and reads "Indexing (3 of 10)".
    const Recorder::Box *slot = rec.box_at(top(m, SLOT_INDEXING));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->id, ::BOX_DRVITEM);
    EXPECT_NE(rec.text(u"Indexing (3 of 10)"), nullptr);
    // Device rows move up by the scroll position; rows beyond the window are not drawn.
    EXPECT_NE(rec.box_at(top(m, first) - 100), nullptr);
    EXPECT_EQ(rec.box_at(top(m, first)), nullptr);
    const size_t last = shown_rows(m).back();
    ASSERT_GT(top(m, last) - 100, 600);
    Recorder r2;
    EXPECT_EQ(manager_drawitem(m, r2, paint, last, -1, 0), 0);
    EXPECT_TRUE(r2.boxes.empty());
}

TEST_F(ListDraw, SlotRowTexts) {
    TestBundle b;
    TestList m;
    build(m, b, FILTER_SHOW_MISSING);
    struct Case {
        int slot, installmode, status;
        int64_t done, total;
        std::u16string first, second;
    } cases[] = {
        {SLOT_NOUPDATES, 0, 0, 0, 0, u"Initializing...", u""},
        {SLOT_INSTALL, 0, lang::STR_INST_COMPLITED, 0, 0, u"Installation completed", u"Click here to close"},
        {SLOT_INSTALL, 1, lang::STR_INST_INSTALLING, 1, 4, u"Installing drivers (2 of 4)", u""},
        {SLOT_RESTOREPOINT, 0, lang::STR_RESTOREPOINT, 0, 0, u"Create a restore point", u""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        installmode = c.installmode;
        itembar &r = m.item(size_t(c.slot));
        r.shown = 1;
        r.install_status = c.status;
        r.done = c.done;
        r.total = c.total;
        r.pos = r.pos_target = int64_t(100) << 16;
        rec = Recorder();
        ASSERT_EQ(manager_drawitem(m, rec, paint, size_t(c.slot), -1, 0), 1);
        const Recorder::Text *t = rec.text(c.first);
        ASSERT_TRUE(t) << (rec.texts.empty()
                               ? "nothing drawn"
                               : std::string(rec.texts[0].text.begin(), rec.texts[0].text.end()));
        if (!c.second.empty()) {
            EXPECT_NE(rec.text(c.second), nullptr);
        }
        r.shown = 0;
    }
    installmode = 0;
}

TEST_F(ListDraw, AlternativesAreIndentedWithAConnectorAndTheGroupGetsAnExpandIcon) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A.7z");
    int r1 = TestBundle::record(p, "PCI\\VEN_1&DEV_2", 1);
    int r2 = TestBundle::record(p, "PCI\\VEN_1&DEV_2", 2);
    b.device({u"Card", u"", false, 0, 0, {{&p, r1, STATUS_MISSING}, {&p, r2, STATUS_MISSING}}});
    TestList m;
    build(m, b, FILTER_SHOW_MISSING);
    const size_t first = shown_rows(m)[0];
    m.manager_expand(first, 1);
    settle(m);
    ASSERT_EQ(shown_rows(m).size(), 2u);
    const size_t alt = shown_rows(m)[1];

    draw(m);
    const Recorder::Box *a = rec.box_at(top(m, alt));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->x1, 10 + 30); // DRVITEM_LINE_INTEND
    ASSERT_EQ(rec.connectors.size(), 1u);
    EXPECT_EQ(rec.connectors[0].x, 40);
    EXPECT_EQ(rec.connectors[0].parent, int(m.item(first).top()));
    // Expanded: the "up" icon; with the pointer on it, its hover form.
    ASSERT_EQ(rec.pictures.size(), 1u);
    EXPECT_EQ(rec.pictures[0].image, theme->getIcon(ICON_EXPAND_UP));
    EXPECT_EQ(rec.pictures[0].x2 - rec.pictures[0].x1, 28);
    paint.mouse_inside = true;
    paint.mouse_x = rec.pictures[0].x1 + 10;
    paint.mouse_y = rec.pictures[0].y1 + 10;
    draw(m);
    ASSERT_EQ(rec.pictures.size(), 1u);
    EXPECT_EQ(rec.pictures[0].image, theme->getIcon(ICON_EXPAND_UP_H));
}

TEST_F(ListDraw, ZoomScalesEveryLength) {
    TestBundle b;
    Driverpack &p = b.pack(u"DP_A.7z");
    int r1 = TestBundle::record(p, "PCI\\VEN_1&DEV_2", 1);
    b.device({u"Card", u"", false, 0, 0, {{&p, r1, STATUS_MISSING}}});
    TestList m;
    build(m, b, FILTER_SHOW_MISSING);
    g_settings.scale = 512;
    settle(m);
    const size_t row = shown_rows(m)[0];
    draw(m);
    const Recorder::Box *bx = rec.box_at(int(m.item(row).top()) - 21);
    ASSERT_TRUE(bx);
    EXPECT_EQ(bx->x1, 5);
    EXPECT_EQ(bx->x2, 895);
    EXPECT_EQ(bx->y2 - bx->y1, 20);
    ASSERT_FALSE(rec.check_x.empty());
    EXPECT_EQ(rec.check_x[0], 5 + 2);
}

} // namespace
