// The Options dialog driven headless through its controls.
#include "matching/manager.h" // before Qt (its "slots" macro)

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/settings.h"
#include "matching/window_iface.h"
#include "ui/commands.h"
#include "ui/lang_keys.h"
#include "ui/mainwindow.h"
#include "ui/options_dialog.h"
#include "ui/window_helpers.h"
#include "winsys/desktop.h"
#include "winsys/dialog.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

namespace {

class FakeConsole : public Console_t {
public:
    std::vector<std::string> calls;
    void show() override { calls.push_back("show"); }
    void hide() override { calls.push_back("hide"); }
};

void copy(char16_t *dst, const char16_t *src) {
    std::u16string s(src);
    std::memcpy(dst, s.c_str(), (s.size() + 1) * sizeof(char16_t));
}

class OptionsDialog : public ::testing::Test {
protected:
    FakeDesktop fake;
    HeadlessWindow main;
    FakeConsole fake_console;
    Console_t *saved_console = nullptr;
    int saved[4] = {};

    void SetUp() override {
        message_loop_reset();
        set_desktop(&fake);
        g_settings.reset_defaults();
        g_settings.scale = 256;
        g_settings.hintdelay = 500;
        saved_console = console;
        console = &fake_console;
        saved[0] = torrentport, saved[1] = connections, saved[2] = downlimit, saved[3] = uplimit;
        register_options_dialog();
    }
    void TearDown() override {
        set_dialog_init_hook(nullptr);
        set_rtl_flag(false);
        console = saved_console;
        torrentport = saved[0], connections = saved[1], downlimit = saved[2], uplimit = saved[3];
        for (int k = 0; k < LANG_VAR_COUNT; ++k)
            lang_vars[k].clear();
        set_desktop(nullptr);
        g_settings.reset_defaults();
        message_loop_reset();
    }
    int scale_posts() {
        int n = 0;
        for (auto &p : main.posted())
            n += p.msg == MSG_APPLY_SCALE;
        return n;
    }
    // Opens the dialog through the widgets' hook, runs act inside it; the dialog's result.
    template <class F> void run(F act) {
        set_dialog_init_hook([&](HWND dlg, int id) {
            if (id == IDD_OPTIONS)
                act(dlg);
        });
        MainWindowLinks(main).options_dialog();
    }
};

HWND item(int pg, int id) {
    return GetDlgItem(options_page(pg), id);
}

TEST_F(OptionsDialog, OpensWithTheSettingsAndTranslatedTexts) {
    lang_vars[STR_OPTION_TITLE].set_text(u"Optionen", VaultVar::TYPE_TEXT);
    lang_vars[STR_OPTION_PATH_TAB].set_text(u"Pfade", VaultVar::TYPE_TEXT);
    lang_vars[STR_OPTION_SCALLING_SML].set_text(u"small", VaultVar::TYPE_TEXT);
    g_settings.flags = FLAG_SHOWDRPNAMES2 | FLAG_CHECKUPDATES | FLAG_SHOWCONSOLE;
    g_settings.scale = 300;
    copy(g_settings.drp_dir, u"drivers");
    copy(g_settings.finishrb_cmd, u"shutdown -r");
    torrentport = 50171;
    run([&](HWND dlg) {
        EXPECT_EQ(window_text(dlg), u"Optionen");
        ControlView tab;
        ASSERT_TRUE(control_view(GetDlgItem(dlg, IDC_OPTIONS_TAB), tab));
        EXPECT_EQ(tab.items, (std::vector<std::u16string>{u"", u"", u"Pfade", u""}));
        EXPECT_EQ(window_text(item(0, 410)), u"small");
        EXPECT_EQ(IsDlgButtonChecked(options_page(0), 404), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(options_page(0), 402), BST_UNCHECKED);
        EXPECT_EQ(GetFocus(), item(0, 404));
        EXPECT_EQ(SendMessageW(item(0, 408), TBM_GETPOS, 0, 0), -300);
        EXPECT_EQ(SendMessageW(item(0, 408), TBM_GETRANGEMIN, 0, 0), -350);
        EXPECT_EQ(SendMessageW(item(0, 408), TBM_GETRANGEMAX, 0, 0), -150);
        EXPECT_EQ(window_text(item(0, 413)), u"500");
        EXPECT_EQ(window_text(item(1, 506)), u"50171");
        EXPECT_EQ(IsDlgButtonChecked(options_page(1), 510), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(options_page(3), 709), BST_CHECKED);
        EXPECT_EQ(window_text(item(2, 606)), u"drivers");
        EXPECT_EQ(window_text(item(3, 707)), u"shutdown -r");
        // Only the selected page shows; a tab change swaps them.
        EXPECT_TRUE(GetWindowLongW(options_page(0), GWL_STYLE) & WS_VISIBLE);
        EXPECT_FALSE(GetWindowLongW(options_page(2), GWL_STYLE) & WS_VISIBLE);
        ctl_user_select(GetDlgItem(dlg, IDC_OPTIONS_TAB), 2);
        EXPECT_FALSE(GetWindowLongW(options_page(0), GWL_STYLE) & WS_VISIBLE);
        EXPECT_TRUE(GetWindowLongW(options_page(2), GWL_STYLE) & WS_VISIBLE);
        dialog_key(dlg, VK_ESCAPE);
    });
    EXPECT_EQ(options_page(0), nullptr); // forgotten with the dialog
}

TEST_F(OptionsDialog, BothNameFlagsShowAsHidden) {
    g_settings.flags = FLAG_SHOWDRPNAMES1 | FLAG_SHOWDRPNAMES2;
    run([&](HWND dlg) {
        EXPECT_EQ(IsDlgButtonChecked(options_page(0), 402), BST_CHECKED);
        dialog_key(dlg, VK_ESCAPE);
    });
}

TEST_F(OptionsDialog, TrackbarAndResetRescaleAtOnceAndCancelKeepsIt) {
    run([&](HWND dlg) {
        ctl_user_trackbar(item(0, 408), -320);
        EXPECT_EQ(g_settings.scale, 320);
        EXPECT_EQ(g_settings.savedscale, 320);
        EXPECT_GE(scale_posts(), 1);
        int before = scale_posts();
        ctl_user_click(item(0, 407));
        EXPECT_EQ(SendMessageW(item(0, 408), TBM_GETPOS, 0, 0), -256);
        EXPECT_EQ(g_settings.scale, 256);
        EXPECT_EQ(scale_posts(), before + 1);
        ctl_user_trackbar(item(0, 408), -200);
        ctl_user_click(GetDlgItem(dlg, IDCANCEL));
    });
    EXPECT_EQ(g_settings.scale, 200);
    EXPECT_EQ(g_settings.savedscale, 200);
}

TEST_F(OptionsDialog, NameDisplayAppliesLiveAndOkKeepsIt) {
    run([&](HWND dlg) {
        int before = scale_posts();
        ctl_user_click(item(0, 404));
        EXPECT_EQ(g_settings.flags & (FLAG_SHOWDRPNAMES1 | FLAG_SHOWDRPNAMES2), uint32_t(FLAG_SHOWDRPNAMES2));
        EXPECT_EQ(scale_posts(), before + 1);
        ctl_user_click(item(0, 403));
        EXPECT_EQ(g_settings.flags & (FLAG_SHOWDRPNAMES1 | FLAG_SHOWDRPNAMES2), uint32_t(FLAG_SHOWDRPNAMES1));
        ctl_user_click(GetDlgItem(dlg, IDOK));
    });
    EXPECT_EQ(g_settings.flags & (FLAG_SHOWDRPNAMES1 | FLAG_SHOWDRPNAMES2), uint32_t(FLAG_SHOWDRPNAMES1));
}

TEST_F(OptionsDialog, OkStoresNumbersFlagsFoldersCommandsAndConsole) {
    g_settings.flags = FLAG_ONLYUPDATES;
    run([&](HWND dlg) {
        ctl_user_set_text(item(0, 413), u"1200");
        ctl_user_set_text(item(1, 506), u"6881");
        ctl_user_set_text(item(1, 507), u"");    // no number reads as 0
        ctl_user_set_text(item(1, 508), u"12x"); // the leading number
        ctl_user_set_text(item(1, 509), u"99999999999");
        ctl_user_click(item(1, 510)); // unchecked now: check for updates
        ctl_user_click(item(1, 311));
        ctl_user_set_text(item(2, 606), u"D:\\packs");
        ctl_user_set_text(item(2, 610), u"%TEMP%\\logs");
        ctl_user_set_text(item(3, 706), u"notify.cmd");
        ctl_user_click(item(3, 709));
        ctl_user_click(GetDlgItem(dlg, IDOK));
    });
    EXPECT_EQ(g_settings.hintdelay, 1200);
    EXPECT_EQ(torrentport, 6881);
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(downlimit, 12);
    EXPECT_EQ(uplimit, 0x7FFFFFFF);
    EXPECT_TRUE(g_settings.flags & FLAG_CHECKUPDATES);
    EXPECT_FALSE(g_settings.flags & FLAG_ONLYUPDATES);
    EXPECT_EQ(std::u16string(g_settings.drp_dir), u"D:\\packs");
    EXPECT_EQ(std::u16string(g_settings.log_dir), u"%TEMP%\\logs");
    EXPECT_EQ(std::u16string(g_settings.finish_cmd), u"notify.cmd");
    EXPECT_TRUE(g_settings.flags & FLAG_SHOWCONSOLE);
    EXPECT_EQ(fake_console.calls, std::vector<std::string>{"show"});

    // Cancel stores nothing of the pages.
    run([&](HWND dlg) {
        ctl_user_set_text(item(0, 413), u"7");
        ctl_user_click(item(3, 709));
        ctl_user_click(GetDlgItem(dlg, IDCANCEL));
    });
    EXPECT_EQ(g_settings.hintdelay, 1200);
    EXPECT_EQ(fake_console.calls, std::vector<std::string>{"show"});
}

TEST_F(OptionsDialog, UpdateSourcesAreShownAndStored) {
    copy(app_torrent_url, u"https://127.0.0.1/CRVN_Update.torrent");
    drivers_torrent_url[0] = 0;
    run([&](HWND dlg) {
        EXPECT_EQ(window_text(item(1, 512)), u"https://127.0.0.1/CRVN_Update.torrent");
        EXPECT_EQ(window_text(item(1, 514)), u"");
        ctl_user_set_text(item(1, 514), u"magnet:?xt=urn:btih:0123");
        ctl_user_click(GetDlgItem(dlg, IDOK));
    });
    EXPECT_EQ(std::u16string(app_torrent_url), u"https://127.0.0.1/CRVN_Update.torrent");
    EXPECT_EQ(std::u16string(drivers_torrent_url), u"magnet:?xt=urn:btih:0123");
    app_torrent_url[0] = drivers_torrent_url[0] = 0;
}

TEST_F(OptionsDialog, RightToLeftSwapsTrackbarLabelsAndMirrorsEdits) {
    lang_vars[STR_OPTION_SCALLING_SML].set_text(u"small", VaultVar::TYPE_TEXT);
    lang_vars[STR_OPTION_SCALLING_BIG].set_text(u"big", VaultVar::TYPE_TEXT);
    set_rtl_flag(true);
    run([&](HWND dlg) {
        EXPECT_EQ(window_text(item(0, 410)), u"big");
        EXPECT_EQ(window_text(item(0, 409)), u"small");
        EXPECT_TRUE(GetWindowLongW(dlg, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
        EXPECT_TRUE(GetWindowLongW(item(0, 408), GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
        EXPECT_FALSE(GetWindowLongW(item(0, 410), GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
        // The hint-delay edit (180,167 wide 50 in a 247-unit page) moves to the mirrored place.
        // On screen it now sits at the page's right edge less its template right edge.
        RECT e, p, pc;
        GetWindowRect(item(0, 413), &e);
        GetWindowRect(options_page(0), &p);
        GetClientRect(options_page(0), &pc);
        RECT want{180, 167, 180 + 50, 167 + 14};
        MapDialogRect(options_page(0), &want);
        EXPECT_EQ(e.left - p.left, (pc.right - pc.left) - want.right);
        EXPECT_EQ(e.right - e.left, want.right - want.left);
        EXPECT_EQ(e.top - p.top, want.top);
        // A static keeps its place on screen (only its layout flag changes).
        RECT s;
        GetWindowRect(item(0, 412), &s);
        RECT swant{10, 169, 175, 179};
        MapDialogRect(options_page(0), &swant);
        EXPECT_EQ(s.left - p.left, swant.left);
        dialog_key(dlg, VK_ESCAPE);
    });
}

TEST_F(OptionsDialog, OpeningTakesTheMainWindowSize) {
    DlgTemplate big;
    big.cx = 400;
    big.cy = 200;
    register_dialog_template(9301, big);
    HWND owner = CreateDialogParamW(
        nullptr, MAKEINTRESOURCEW(9301), nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; },
        0);
    ASSERT_NE(owner, nullptr);
    set_helper_windows(owner, nullptr);
    RECT r;
    GetWindowRect(owner, &r);
    run([&](HWND dlg) { dialog_key(dlg, VK_ESCAPE); });
    EXPECT_EQ(g_settings.wndwx, r.right - r.left);
    EXPECT_EQ(g_settings.wndwy, r.bottom - r.top);
    set_helper_windows(nullptr, nullptr);
    DestroyWindow(owner);
}

} // namespace
