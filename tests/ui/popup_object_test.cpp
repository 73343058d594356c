// The hint popup: what it shows per request, where its window goes, when it shows and hides.
#include <gtest/gtest.h>

#include <vector>

#include "core/settings.h"
#include "tests/ui/popup_host_fake.h"
#include "ui/lang_keys.h"
#include "ui/popup.h"
#include "ui/theme_vars.h"
#include "ui/window_helpers.h"
#include "winsys/desktop.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

namespace {

LRESULT main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // What the main window does with the hover it asked for.
    if (msg == WM_MOUSEHOVER && g_popup)
        g_popup->refresh();
    if (msg == WM_MOUSELEAVE && g_popup)
        g_popup->hide();
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The helper main window, with the keys and the keyboard panel a test sets.
class KeyHost : public HelperPopupHost {
public:
    bool ctrl = false, ext = false, panel = false;
    bool ctrlDown() override { return ctrl; }
    bool extendedHint() override { return ext; }
    bool kbpanelActive() override { return panel; }
};

class PopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc;
            wc.lpfnWndProc = main_proc;
            wc.lpszClassName = u"testPopupMain";
            ASSERT_NE(RegisterClassW(&wc), 0);
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = u"testPopupWnd";
            ASSERT_NE(RegisterClassW(&wc), 0);
            registered = true;
        }
        message_loop_reset();
        loop_use_fake_clock(true, 1000);
        set_desktop(&desk);
        saved_delay = g_settings.hintdelay;
        g_settings.hintdelay = 0;
        main = CreateWindowExW(0, u"testPopupMain", u"m", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 800,
                               600, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(main, nullptr);
        set_helper_windows(main, nullptr);
        SetForegroundWindow(main);
        popup.hPopup =
            CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST,
                            u"testPopupWnd", u"", WS_POPUP, 0, 0, 0, 0, main, nullptr, nullptr, nullptr);
        ASSERT_NE(popup.hPopup, nullptr);
        g_popup = &popup;
        lang_vars[STR_INSTALL_H].set_text(u"Installs the checked drivers", VaultVar::TYPE_TEXT);
        pump_messages();
    }
    void TearDown() override {
        lang_vars[STR_INSTALL_H].clear();
        theme_vars[POPUP_TRANSPARENCY].clear();
        g_popup = nullptr;
        set_rtl_flag(false);
        DestroyWindow(popup.hPopup);
        DestroyWindow(main);
        set_helper_windows(nullptr, nullptr);
        g_settings.hintdelay = saved_delay;
        set_desktop(nullptr);
        message_loop_reset();
        loop_use_fake_clock(false);
    }
    bool visible() { return IsWindowVisible(popup.hPopup); }
    RECT placed() {
        RECT r;
        GetWindowRect(popup.hPopup, &r);
        return r;
    }
    FakeDesktop desk; // work area 0, 0 .. 1920, 1040
    KeyHost host;
    Popup popup{host};
    HWND main = nullptr;
    int saved_delay = 500;
};

TEST_F(PopupTest, ContentFollowsTheHoveredElementsRequest) {
    struct Case {
        const char *what;
        int64_t item;
        int index, type, want;
    };
    const Case cases[] = {
        {"button hint", 0, STR_INSTALL_H, POPUP_HINT, POPUP_HINT},
        {"hint index below 2", 0, 1, POPUP_HINT, POPUP_HIDDEN},
        {"empty language text", 0, STR_SELECT_ALL_H, POPUP_HINT, POPUP_HIDDEN},
        {"index past the table", 0, 100000, POPUP_HINT, POPUP_HIDDEN},
        {"comparison of a driver row", 20, 0, POPUP_COMPARE, POPUP_COMPARE},
        {"comparison without a row", 0, 0, POPUP_COMPARE, POPUP_HIDDEN},
        {"hardware-ID list of a row", 21, 0, POPUP_HWIDS, POPUP_HWIDS},
        {"hardware-ID list without a row", 0, 0, POPUP_HWIDS, POPUP_HIDDEN},
        {"system information panel", 0, 0, POPUP_SYSINFO, POPUP_SYSINFO},
        {"updater line", 0, 0, POPUP_UPDATER, POPUP_UPDATER},
        {"nothing hovered", 0, 0, POPUP_HIDDEN, POPUP_HIDDEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        popup.show(c.item, c.index, c.type, 10, 10, main);
        EXPECT_EQ(popup.type, c.want);
        EXPECT_EQ(popup.item, c.item);
        EXPECT_EQ(popup.index, c.index);
        EXPECT_EQ(visible(), c.want != POPUP_HIDDEN);
    }
}

TEST_F(PopupTest, WindowIsPlacedBesidePointerInsideTheWorkArea) {
    popup.resize(200, 100);
    struct Case {
        const char *what;
        int x, y; // client point of the main window at 100, 100
        LONG left, top;
    };
    const Case cases[] = {
        {"open space: 10 right and 20 below", 50, 60, 160, 180},
        {"right edge: 15 inside before the offset", 1700, 60, 1920 - 15 - 200 + 10, 180},
        {"bottom: flips above the pointer", 50, 900, 160, 1000 - 100 - 30 + 20},
        {"left edge", -100, 60, 15, 180},
        {"top edge", 50, -100, 160, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        popup.show(0, STR_INSTALL_H, POPUP_HINT, c.x, c.y, main);
        RECT r = placed();
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right - r.left, 200);
        EXPECT_EQ(r.bottom - r.top, 100);
        int x, y;
        popup.getPosition(&x, &y);
        EXPECT_EQ(x, c.left);
        EXPECT_EQ(y, c.top);
    }
    // Right to left: the point moves by the popup's width with the mirrored window.
    set_rtl_flag(true);
    popup.show(0, STR_INSTALL_H, POPUP_HINT, 50, 60, main);
    EXPECT_EQ(placed().left, 360);
}

TEST_F(PopupTest, HintWaitsForTheHoverDelayUnlessCtrlOrExtendedHintIsHeld) {
    g_settings.hintdelay = 500;
    popup.show(0, STR_INSTALL_H, POPUP_HINT, 10, 10, main);
    EXPECT_FALSE(visible());
    loop_advance_clock(499);
    pump_messages();
    EXPECT_FALSE(visible());
    loop_advance_clock(1);
    pump_messages();
    EXPECT_TRUE(visible()) << "the hover the popup asked for shows it";
    popup.show(0, 0, POPUP_HIDDEN, 10, 10, main);
    EXPECT_FALSE(visible());

    host.ctrl = true;
    popup.show(30, 0, POPUP_COMPARE, 10, 10, main);
    EXPECT_TRUE(visible());
    popup.hide();
    host.ctrl = false;
    host.ext = true;
    popup.show(30, 0, POPUP_HWIDS, 10, 10, main);
    EXPECT_TRUE(visible());
}

TEST_F(PopupTest, NoPopupInKeyboardModeOrWhileTheMainWindowIsNotInFront) {
    host.panel = true;
    popup.show(0, STR_INSTALL_H, POPUP_HINT, 10, 10, main);
    EXPECT_EQ(popup.type, POPUP_HINT);
    EXPECT_FALSE(visible());
    host.panel = false;
    HWND other = CreateWindowExW(0, u"testPopupWnd", u"o", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50,
                                 nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    popup.refresh();
    EXPECT_FALSE(visible());
    SetForegroundWindow(main);
    popup.refresh();
    EXPECT_TRUE(visible());
    DestroyWindow(other);
}

TEST_F(PopupTest, OnlyANewItemOrTypeRepaintsTheWaitingPopup) {
    g_settings.hintdelay = 500; // no immediate show, which would repaint anyway
    RECT r;
    popup.show(20, 0, POPUP_COMPARE, 10, 10, main);
    EXPECT_TRUE(GetUpdateRect(popup.hPopup, &r, FALSE));
    ValidateRect(popup.hPopup, nullptr);
    popup.show(20, 0, POPUP_COMPARE, 40, 10, main);
    EXPECT_FALSE(GetUpdateRect(popup.hPopup, &r, FALSE)) << "same row, pointer moved";
    popup.show(21, 0, POPUP_COMPARE, 40, 10, main);
    EXPECT_TRUE(GetUpdateRect(popup.hPopup, &r, FALSE));
    ValidateRect(popup.hPopup, nullptr);
    popup.show(21, 0, POPUP_HWIDS, 40, 10, main);
    EXPECT_TRUE(GetUpdateRect(popup.hPopup, &r, FALSE));
}

TEST_F(PopupTest, ResizeNudgesTheCursorOnlyWhenTheSizeChanges) {
    desk.cursor = {300, 400};
    popup.resize(1, 1);
    EXPECT_TRUE(desk.cursor_moves.empty());
    popup.resize(250, 90);
    EXPECT_EQ(popup.width, 250);
    EXPECT_EQ(popup.height, 90);
    ASSERT_EQ(desk.cursor_moves.size(), 2u);
    EXPECT_EQ(desk.cursor_moves[0].x, 301);
    EXPECT_EQ(desk.cursor_moves[0].y, 400);
    EXPECT_EQ(desk.cursor_moves[1].x, 300);
    EXPECT_EQ(desk.cursor_moves[1].y, 400);
    popup.resize(250, 90);
    EXPECT_EQ(desk.cursor_moves.size(), 2u);
}

TEST_F(PopupTest, ThemeTransparencyAndLanguageDirectionReachTheWindow) {
    theme_vars[POPUP_TRANSPARENCY].set_num(200, VaultVar::TYPE_INT);
    popup.setTransparency();
    EXPECT_EQ(window_opacity(popup.hPopup), 200);
    // A theme value past 255 stays opaque instead of wrapping to invisible.
    theme_vars[POPUP_TRANSPARENCY].set_num(256, VaultVar::TYPE_INT);
    popup.setTransparency();
    EXPECT_EQ(window_opacity(popup.hPopup), 255);

    set_rtl_flag(true);
    popup.mirror();
    EXPECT_TRUE(GetWindowLongPtrW(popup.hPopup, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    set_rtl_flag(false);
    popup.mirror();
    EXPECT_FALSE(GetWindowLongPtrW(popup.hPopup, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
}

TEST(PopupObject, StartsHiddenAtOneByOneWithTwoFonts) {
    Popup p(helper_popup_host);
    EXPECT_EQ(p.type, POPUP_HIDDEN);
    EXPECT_EQ(p.width, 1);
    EXPECT_EQ(p.height, 1);
    EXPECT_EQ(p.scrolloffset, 0);
    EXPECT_EQ(p.hPopup, nullptr);
    EXPECT_NE(p.fontNormal, nullptr);
    EXPECT_NE(p.fontBold, nullptr);
    EXPECT_NE(p.fontNormal, p.fontBold);
    // Without a window every call is harmless.
    p.show(20, 0, POPUP_COMPARE, 1, 1, nullptr);
    p.refresh();
    p.hide();
    p.mirror();
    p.setTransparency();
}

} // namespace
