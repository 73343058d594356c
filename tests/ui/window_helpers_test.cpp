// Repaint requests, taskbar progress, right-to-left style, child controls and the lag line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/filemon.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "matching/install_windows.h"
#include "ui/window_helpers.h"
#include "winsys/desktop.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

namespace {

uint64_t g_fake_tick = 0;

class HelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        message_loop_reset();
        saved_flags = g_settings.flags;
        saved_verbose = g_log.verbose;
        g_settings.flags &= ~FLAG_NOGUI;
        out = std::tmpfile();
        g_log.console = out;
        set_helper_windows(nullptr, nullptr);
    }
    void TearDown() override {
        g_log.console = nullptr;
        std::fclose(out);
        g_settings.flags = saved_flags;
        g_log.verbose = saved_verbose;
        set_tick_source_for_tests(nullptr);
        set_helper_windows(nullptr, nullptr);
        set_rtl_flag(false);
        set_desktop(nullptr);
        message_loop_reset();
    }
    std::string logged() {
        std::fflush(out);
        std::rewind(out);
        std::string s;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out)) > 0)
            s.append(buf, n);
        return s;
    }
    HWND make(DWORD style = 0, HWND parent = nullptr, int x = 0, int y = 0) {
        static bool reg = false;
        if (!reg) {
            WNDCLASSW wc;
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = u"testHelpers";
            RegisterClassW(&wc);
            reg = true;
        }
        return CreateWindowExW(0, u"testHelpers", u"", style, x, y, 300, 200, parent, nullptr, nullptr,
                               nullptr);
    }
    uint32_t saved_flags = 0;
    int saved_verbose = 0;
    FILE *out = nullptr;
};

TEST_F(HelpersTest, RedrawWithoutWindowsLogsOncePerRequest) {
    redrawmainwnd();
    redrawfield();
    EXPECT_EQ(logged(), "ERROR in redrawmainwnd(): hMain is 0\nERROR in redrawfield(): hField is 0\n");
}

TEST_F(HelpersTest, RedrawUnderNoGuiDoesNothingAndLogsNothing) {
    g_settings.flags |= FLAG_NOGUI;
    HWND main = make();
    set_helper_windows(main, nullptr);
    pump_messages();
    redrawmainwnd();
    redrawfield();
    EXPECT_EQ(logged(), "");
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    DestroyWindow(main);
}

TEST_F(HelpersTest, RedrawFromAnotherThreadPaintsOnTheGuiThread) {
    HWND main = make();
    HWND field = make(WS_CHILD, main);
    set_helper_windows(main, field);
    pump_messages();
    std::thread([] {
        redrawfield();
        redrawfield();
        redrawmainwnd();
    }).join();
    int paints = 0;
    MSG m;
    while (PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        ++paints;
        DispatchMessageW(&m);
    }
    EXPECT_EQ(paints, 2); // one for each window
    EXPECT_EQ(logged(), "");
    DestroyWindow(main);
}

TEST_F(HelpersTest, TaskbarProgressOffClearsWhateverTheCounts) {
    FakeDesktop fake;
    set_desktop(&fake);
    taskbar_progress(true, 3, 10);
    std::thread([] { taskbar_progress(false, 7, 10); }).join();
    ASSERT_EQ(fake.progress.size(), 2u);
    EXPECT_TRUE(fake.progress[0].on);
    EXPECT_EQ(fake.progress[0].completed, 3u);
    EXPECT_EQ(fake.progress[0].total, 10u);
    EXPECT_FALSE(fake.progress[1].on);
    EXPECT_EQ(fake.progress[1].completed, 0u);
}

TEST_F(HelpersTest, RtlStyleFollowsTheFlag) {
    HWND w = make();
    set_rtl_flag(true);
    set_rtl_style(w);
    EXPECT_TRUE(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    set_rtl_flag(false);
    set_rtl_style(w);
    EXPECT_FALSE(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    DestroyWindow(w);
}

TEST_F(HelpersTest, ChildWindowAndItsRectangleInParentCoordinates) {
    HWND main = make(0, nullptr, 200, 100);
    HWND combo = create_child_window(u"ComboBox", u"", main, 17, 0x3);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(GetDlgCtrlID(combo), 17);
    EXPECT_TRUE(GetWindowLongPtrW(combo, GWL_STYLE) & (WS_CHILD | WS_VISIBLE));
    RECT r;
    EXPECT_EQ(child_rect(combo, &r), 0);
    EXPECT_EQ(r.right, 0); // made at 0, 0 with size 0
    MoveWindow(combo, 30, 40, 120, 25, FALSE);
    EXPECT_EQ(child_rect(combo, &r), 40);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.bottom, 25);
    // In a mirrored parent the rectangle is given from the right edge, as the program placed it.
    SetWindowLongPtrW(main, GWL_EXSTYLE, WS_EX_LAYOUTRTL);
    MoveWindow(combo, 30, 40, 120, 25, FALSE);
    EXPECT_EQ(child_rect(combo, &r), 40);
    EXPECT_EQ(r.left, 30);
    RECT screen;
    GetWindowRect(combo, &screen);
    EXPECT_EQ(screen.left, 200 + 300 - 150);
    DestroyWindow(main);
}

TEST_F(HelpersTest, GuiLagIsLoggedAbove20msWithTheLagBit) {
    set_tick_source_for_tests([] { return g_fake_tick; });
    g_log.verbose = LOG_VERBOSE_LOG_CON | LOG_VERBOSE_LAGCOUNTER;
    g_fake_tick = 1000;
    uint64_t start = tick_count();
    g_fake_tick = 1020;
    log_gui_lag(u"Main", start, 0x201);
    g_fake_tick = 1021;
    log_gui_lag(u"MainD", start, 0x8001);
    g_log.verbose = LOG_VERBOSE_LOG_CON;
    g_fake_tick = 5000;
    log_gui_lag(u"List", start, 0xF);
    EXPECT_EQ(logged(), "GUI lag in MainD[8001]: 21\n");
}

TEST_F(HelpersTest, LagTimerLogsWithTheLabelInForceAtTheEnd) {
    set_tick_source_for_tests([] { return g_fake_tick; });
    g_log.verbose = LOG_VERBOSE_LOG_CON | LOG_VERBOSE_LAGCOUNTER;
    g_fake_tick = 100;
    {
        GuiLagTimer t(u"List", WM_PAINT);
        t.set_label(u"ListD");
        g_fake_tick = 150;
    }
    {
        GuiLagTimer quick(u"List", WM_TIMER);
        g_fake_tick = 160;
    }
    EXPECT_EQ(logged(), "GUI lag in ListD[F]: 50\n");
}

} // namespace

namespace {

std::vector<std::u16string> g_changed;
std::thread::id g_cb_thread;

TEST(FolderMonitors, CallbacksRunOnTheLoopThreadBetweenMessages) {
    message_loop_reset();
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("crvn_loopmon_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    g_changed.clear();
    Filemon *mon = create_filemon(u16(dir.string()).c_str(), false, [](const char16_t *name, int) {
        g_changed.push_back(name);
        g_cb_thread = std::this_thread::get_id();
    });
    ASSERT_TRUE(mon->active());
    serve_folder_monitors(true);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ofstream(dir / "new.7z") << "x";
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (g_changed.empty() && std::chrono::steady_clock::now() < end)
        message_loop_step(); // waits at most a moment while monitors are served
    writer.join();
    serve_folder_monitors(false);
    delete mon;
    fs::remove_all(dir);
    ASSERT_FALSE(g_changed.empty());
    EXPECT_EQ(g_changed.front(), u"new.7z");
    EXPECT_EQ(g_cb_thread, std::this_thread::get_id());
}

} // namespace

namespace {

TEST(WindowListing, DumpWritesEveryWindowWithItsGeometry) {
    message_loop_reset();
    DesktopWindowListing window_listing;
    WNDCLASSW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"testListing";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, u"testListing", u"Corvane", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
    HWND combo = create_child_window(u"ComboBox", u"", main, 17, 0);
    MoveWindow(combo, 5, 6, 100, 20, FALSE);
    auto all = window_listing.descendants(nullptr);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], main);
    EXPECT_EQ(all[1], combo);
    EXPECT_EQ(window_listing.parent(combo), main);
    EXPECT_EQ(window_listing.class_name(combo), u"ComboBox");
    EXPECT_EQ(window_listing.text(main), u"Corvane");
    ListedRect wr, cr;
    ASSERT_TRUE(window_listing.rects(combo, &wr, &cr));
    EXPECT_EQ(wr.left, 15);
    EXPECT_EQ(cr.bottom - cr.top, 20);
    DestroyWindow(main);
    EXPECT_FALSE(window_listing.rects(combo, &wr, &cr));
}

} // namespace
