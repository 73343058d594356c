// The popup's own window: its creation, the hint that sizes itself to its text, what each type
// paints, and wheel scrolling.
#include "tests/matching/manager_fixture.h"
#include "tests/ui/popup_test_util.h"

#include <QImage>

#include "draw/canvas.h"
#include "tests/draw/draw_test_util.h"
#include "tests/ui/popup_host_fake.h"
#include "ui/popup_window.h"
#include "ui/window_helpers.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

using namespace popup_test;

namespace {

int mouse_moves = 0;

LRESULT main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_MOUSEMOVE)
        mouse_moves++;
    if (msg == WM_MOUSEHOVER && g_popup)
        g_popup->refresh();
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class PopupWindow : public listtest::ListTest, public PopupContent {
protected:
    void SetUp() override {
        listtest::ListTest::SetUp();
        draw_test::ensure_qt();
        message_loop_reset();
        WNDCLASSW wc;
        wc.lpfnWndProc = main_proc;
        wc.lpszClassName = u"testPopupWindowMain";
        RegisterClassW(&wc);
        main = CreateWindowExW(0, u"testPopupWindowMain", u"m", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                               800, 600, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(main, nullptr);
        set_helper_windows(main, nullptr);
        SetForegroundWindow(main);
        g_settings.hintdelay = 0;
        popup_window_open(main, helper_popup_host);
        ASSERT_NE(g_popup, nullptr);
        ASSERT_NE(g_popup->hPopup, nullptr);
        pump_messages();
    }
    void TearDown() override {
        popup_window_close();
        DestroyWindow(main);
        set_helper_windows(nullptr, nullptr);
        UnregisterClassW(u"testPopupWindowMain", nullptr);
        popup_unregister_class();
        message_loop_reset();
        listtest::ListTest::TearDown();
    }
    RECT placed() {
        RECT r{};
        GetWindowRect(g_popup->hPopup, &r);
        return r;
    }
    // Pixels of the popup's last paint that are far from its background.
    int ink() {
        auto *c = dynamic_cast<CanvasImp *>(g_popup->canvasPopup);
        if (!c)
            return -1;
        const QImage &img = c->backbuffer();
        int n = 0;
        for (int y = 0; y < img.height(); y++)
            for (int x = 0; x < img.width(); x++)
                if (qGray(img.pixel(x, y)) < 128)
                    n++;
        return n;
    }
    HWND main = nullptr;
};

TEST_F(PopupWindow, IsAClickThroughTopmostPopupOwnedByTheMainWindow) {
    HWND h = g_popup->hPopup;
    char16_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    EXPECT_EQ(std::u16string(cls), u"classCRVPopup");
    LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
    for (DWORD bit : {WS_EX_NOACTIVATE, WS_EX_LAYERED, WS_EX_TRANSPARENT, WS_EX_TOPMOST})
        EXPECT_TRUE(ex & bit) << bit;
    EXPECT_TRUE(GetWindowLongPtrW(h, GWL_STYLE) & WS_POPUP);
    EXPECT_EQ(GetWindow_owner(h), main);
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_NE(g_popup->canvasPopup, nullptr); // made on WM_CREATE
    DestroyWindow(h);
    EXPECT_EQ(g_popup->canvasPopup, nullptr);
    g_popup->hPopup = nullptr;
}

TEST_F(PopupWindow, HintWrapsAtItsWidthAndGrowsToItsText) {
    lang_vars[STR_INSTALL_H].set_text(u"Short", VaultVar::TYPE_TEXT);
    static std::u16string longer; // the table keeps the pointer
    longer.clear();
    for (int i = 0; i < 40; i++)
        longer += u"wrapping words ";
    lang_vars[STR_SELECT_ALL_H].set_text(longer.c_str(), VaultVar::TYPE_TEXT);
    const int wx = theme_num(POPUP_WX);

    g_popup->show(0, STR_INSTALL_H, POPUP_HINT, 10, 10, main);
    pump_messages();
    RECT small = placed();
    EXPECT_TRUE(IsWindowVisible(g_popup->hPopup));
    EXPECT_LT(small.right - small.left, wx / 2);
    EXPECT_GT(ink(), 0); // the text was painted

    g_popup->show(0, STR_SELECT_ALL_H, POPUP_HINT, 10, 10, main);
    pump_messages();
    RECT big = placed();
    EXPECT_LE(big.right - big.left, wx + 2 * P + 2);
    EXPECT_GT(big.right - big.left, wx / 2);
    EXPECT_GT(big.bottom - big.top, 3 * (small.bottom - small.top));
    EXPECT_NEAR(g_popup->height, big.bottom - big.top, 2); // the size also counts the frame
}

TEST_F(PopupWindow, PaintsTheShownListsRowAndSizesToIt) {
    listtest::TestBundle b;
    Driverpack &p = b.pack(u"DP_A_1.7z");
    int r0 = listtest::TestBundle::record(p, "PCI\\VEN_1&DEV_2", 1);
    b.device({u"Display", u"", true, 0, 0, {{&p, r0, 0x21}}});
    listtest::TestList m;
    build(m, b, 1186);
    manager_g = &m;
    struct Case {
        int type;
        int64_t item;
    } cases[] = {{POPUP_COMPARE, 15}, {POPUP_HWIDS, 15}, {POPUP_SYSINFO, 0}};
    for (const Case &c : cases) {
        g_popup->resize(1, 1);
        g_popup->show(c.item, 0, c.type, 10, 10, main);
        pump_messages();
        EXPECT_GT(g_popup->width, 100) << c.type;
        EXPECT_GT(g_popup->height, 3 * LINE) << c.type;
        // The new size reaches the window with the next show, as the nudged pointer makes it.
        g_popup->show(c.item, 0, c.type, 10, 10, main);
        pump_messages();
        RECT r = placed();
        EXPECT_EQ(r.right - r.left, g_popup->width) << c.type;
        EXPECT_GT(ink(), 0) << c.type;
    }
}

// A real desktop drops a pointer move that ends where it started; the hover logic must still run.
TEST_F(PopupWindow, NewSizeReachesTheHoverLogicOnADesktopThatReportsMoves) {
    struct ReportingDesktop : FakeDesktop {
        bool cursor_moves_report_themselves() override { return true; }
    } rd;
    set_desktop(&rd);
    RECT r{};
    GetWindowRect(main, &r);
    rd.cursor = POINT{r.left + 200, r.top + 150};
    pump_messages();
    mouse_moves = 0;
    g_popup->resize(300, 200);
    pump_messages();
    EXPECT_EQ(mouse_moves, 1);
    g_popup->resize(300, 200); // the same size: no nudge
    pump_messages();
    EXPECT_EQ(mouse_moves, 1);
    set_desktop(&desk);
}

TEST_F(PopupWindow, WheelScrollsTheContentAndNeverPastItsStart) {
    struct Case {
        int start, delta, want;
    } cases[] = {
        {0, 120, -24}, {-24, 120, -48}, {-48, -120, -24}, {-10, -120, 0}, {0, -120, 0}, {-99, 0xFFFF, 0},
    };
    for (const Case &c : cases) {
        g_popup->scrolloffset = c.start;
        g_popup->scroll(c.delta);
        EXPECT_EQ(g_popup->scrolloffset, c.want) << c.start << " " << c.delta;
    }
}

} // namespace
