// The main window driven headless by its messages.
#include "matching/manager.h"
#include "tests/matching/list_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/filemon.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "draw/combobox_qt.h"
#include "draw/theme_boxes.h"
#include "matching/install.h"
#include "matching/loader.h"
#include "matching/window_iface.h"
#include "tests/draw/draw_test_util.h"
#include "tests/ui/menu_services_fake.h"
#include "ui/listwindow.h"
#include "ui/mainwindow.h"
#include "ui/theme_vars.h"
#include "ui/vault.h"
#include "ui/widgets.h"
#include "ui/window_helpers.h"
#include "winsys/controls.h"
#include "winsys/desktop.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

namespace {

// The load requests made so far: each look takes the request word's new bits as one request.
std::vector<int> &requests() {
    // The vector outlives a test, so SetUp empties it. A test has to look after each action whose
    // request it wants to see as an entry of its own.
    static std::vector<int> v;
    if (int bits = invalidate_take())
        v.push_back(bits);
    return v;
}

// The run's two driver lists, the first shown, for the time of a test.
struct RunLists {
    // Both lists share the same fakes and the same list window, so a swap between them changes the
    // data shown and nothing else.
    Manager lists[2] = {Manager(listfakes::null_links, listfakes::builtin_texts, mainwindow_list_window()),
                        Manager(listfakes::null_links, listfakes::builtin_texts, mainwindow_list_window())};
    // manager_g starts on the first list. The sync tests rely on this: one swap has to give a
    // different pointer, and a second one has to give this pointer again.
    RunLists() {
        manager_v[0] = &lists[0];
        manager_v[1] = &lists[1];
        manager_g = manager_v[0];
    }
    // The body of a destructor runs before the members are destroyed, so the global pointers are
    // cleared while both lists still exist.
    ~RunLists() {
        manager_g = nullptr;
        manager_v[0] = manager_v[1] = nullptr;
    }
};

// Tests share one process and many globals, so SetUp puts settings, message loop, install mode and
// key state back to a known start. No window exists until a test calls create(); some tests depend
// on its absence.
class MainWnd : public ::testing::Test {
protected:
    // As a member it is built before SetUp and destroyed after TearDown, so the window that uses
    // the lists is gone before they are.
    RunLists lists_;
    void SetUp() override {
        g_settings.reset_defaults();
        message_loop_reset();
        // The loop's time starts at 1000 and is moved by loop_advance_clock, so timer tests fire a
        // timer without waiting for it.
        loop_use_fake_clock(true, 1000);
        // The call itself first takes any pending bits into the vector, and clear() then drops
        // them with the old entries. A request left by an earlier test therefore cannot be counted
        // here.
        requests().clear();
        installmode = 0;
        // The Ctrl+F5 test ends without releasing Ctrl. Without this reset the held key could turn
        // the next test's plain keys into Ctrl combinations.
        widget_keys.ctrl_down = false;
        widget_keys.kbpanel = 0;
        // The process id in the name keeps test processes that run side by side out of each
        // other's folder.
        dir_ = std::filesystem::temp_directory_path() / ("crvn_mainwnd_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    // The order matters: a class cannot be unregistered while a window of it lives, so the window
    // goes first, the queue is emptied next and the classes follow. A test that closed its own
    // window has left hMain null, and the destroy is skipped.
    void TearDown() override {
        if (main_wnd.hMain)
            DestroyWindow(main_wnd.hMain);
        pump_messages();
        mainwindow_unregister_classes();
        installmode = 0;
        message_loop_reset();
        loop_use_fake_clock(false);
        std::filesystem::remove_all(dir_);
    }
    // Uses EXPECT because the ASSERT macros need a function returning void. The caller gets the
    // handle and can assert on it.
    HWND create() {
        EXPECT_TRUE(mainwindow_create(SW_SHOW, null_menu_services));
        pump_messages();
        return main_wnd.hMain;
    }
    // A key as the loop sees it: pre-handled, then dispatched unless swallowed.
    void key(UINT msg, WPARAM vk, bool repeat = false) {
        MSG m;
        m.hwnd = main_wnd.hMain;
        m.message = msg;
        m.wParam = vk;
        // Bit 30 of lParam says the key was already down, which marks an auto-repeat; the low word
        // is the repeat count, 1 in both cases.
        m.lParam = repeat ? 0x40000001 : 1;
        if (!mainwindow_pretranslate(&m))
            DispatchMessageW(&m);
    }
    LRESULT send(UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageW(main_wnd.hMain, msg, wp, lp); }
    // The message is sent, not posted, so the drop has been handled by the time this returns and
    // requests() can be looked at right away.
    void drop(const std::vector<std::u16string> &paths) { send(WM_DROPFILES, WPARAM(make_hdrop(paths))); }
    // Each byte becomes one UTF-16 unit, so the paths have to be ASCII.
    std::u16string path16(const std::filesystem::path &p) {
        std::u16string out;
        for (char c : p.string())
            out += char16_t(c);
        return out;
    }

    std::filesystem::path dir_;
};

TEST_F(MainWnd, CreationRegistersTheWindowForTheLoaderAndTheList) {
    ASSERT_NE(create(), nullptr);
    EXPECT_NE(main_wnd.hField, nullptr);
    EXPECT_TRUE(mainwindow_iface().exists());
    EXPECT_NE(main_wnd.hMain, nullptr);
    EXPECT_TRUE(IsWindowVisible(main_wnd.hMain));
}

// The helpers, the theme's coordinates and the widgets reach the live window; nothing once it is gone.
TEST_F(MainWnd, CreationConnectsTheHelpersTheThemeSizeAndTheWidgetBoxes) {
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(helper_main_window(), main_wnd.hMain);
    EXPECT_EQ(helper_field_window(), main_wnd.hField);
    // The same links object is asked again after the window is destroyed and has to answer null
    // then, so it must look at the live window on each call and not keep the handles it found
    // first.
    MainWindowLinks links(mainwindow_iface());
    EXPECT_EQ(links.lang_combobox(), main_wnd.hLang);
    EXPECT_EQ(links.theme_combobox(), main_wnd.hTheme);
    EXPECT_NE(links.lang_combobox(), nullptr);
    // Negative theme coordinates count from the right and bottom edges of the size just sent: 640
    // - 10 = 630 and 480 - 20 = 460.
    send(WM_SIZE, 0, MAKELPARAM(640, 480));
    EXPECT_EQ(theme_x(-10), 630);
    EXPECT_EQ(theme_y(-20), 460);
    DestroyWindow(main_wnd.hMain);
    pump_messages();
    EXPECT_EQ(helper_main_window(), nullptr);
    EXPECT_EQ(links.lang_combobox(), nullptr);
}

TEST_F(MainWnd, ClassesOfALiveWindowStayRegisteredAndTheFailureIsLogged) {
    ASSERT_NE(create(), nullptr);
    FILE *sink = tmpfile();
    FILE *saved_console = g_log.console;
    int saved_verbose = g_log.verbose;
    // The log writes to a temporary file during the one call under test. Console and level are put
    // back before the file is read and closed, so the log does not keep a closed stream.
    g_log.console = sink;
    g_log.verbose |= LOG_VERBOSE_LOG_ERR;
    EXPECT_FALSE(mainwindow_unregister_classes());
    g_log.console = saved_console;
    g_log.verbose = saved_verbose;
    std::string text(4096, '\0');
    rewind(sink);
    text.resize(fread(text.data(), 1, text.size(), sink));
    fclose(sink);
    EXPECT_NE(text.find("ERROR in gui(): failed UnregisterClass(classMain)\n"), std::string::npos) << text;
    // The first failure stops the rest: the field's class is still there.
    EXPECT_EQ(text.find("classField"), std::string::npos);
    // With the window gone the same call has to succeed, which shows that the earlier failure came
    // from the live window and left the classes in a state that can still be cleaned up.
    DestroyWindow(main_wnd.hMain);
    pump_messages();
    EXPECT_TRUE(mainwindow_unregister_classes());
}

TEST_F(MainWnd, NoguiWithAutoinstallMakesAHiddenWindow) {
    // Both flags are needed for this result. With FLAG_NOGUI alone gui() makes no window at all,
    // as the next test shows.
    g_settings.flags |= FLAG_NOGUI | FLAG_AUTOINSTALL;
    ASSERT_NE(create(), nullptr);
    EXPECT_FALSE(IsWindowVisible(main_wnd.hMain));
}

TEST_F(MainWnd, NoguiAloneReturnsWithoutAWindow) {
    g_settings.flags |= FLAG_NOGUI;
    // gui() runs the message loop until its window closes, so this test reaches its check only
    // because no window is made and the call returns.
    gui(SW_SHOW, null_menu_services);
    EXPECT_EQ(main_wnd.hMain, nullptr);
}

TEST_F(MainWnd, DropsOfFoldersAndSnapshots) {
    create();
    // The upper-case extension has to be accepted as a snapshot too.
    std::ofstream(dir_ / "a.SNP") << "x";
    std::ofstream(dir_ / "b.txt") << "x";

    drop({path16(dir_ / "a.SNP"), path16(dir_ / "b.txt")});
    EXPECT_TRUE(requests().empty()) << "two items do nothing";

    // A single folder becomes the driverpack folder, so the indexes are loaded again. A snapshot
    // replaces the machine's state instead, so the next drop asks for system information and
    // devices.
    drop({path16(dir_)});
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0], LOAD_INDEXES | LOAD_NEWLIST);
    EXPECT_EQ(std::u16string(g_settings.drpext_dir), path16(dir_));

    drop({path16(dir_ / "a.SNP")});
    ASSERT_EQ(requests().size(), 2u);
    EXPECT_EQ(requests()[1], LOAD_SYSINFO | LOAD_DEVICES | LOAD_NEWLIST);
    EXPECT_EQ(g_settings.statemode, STATEMODE_SNAPSHOT);
    EXPECT_EQ(std::u16string(g_settings.state_file), path16(dir_ / "a.SNP"));

    drop({path16(dir_ / "b.txt")});
    EXPECT_EQ(requests().size(), 2u) << "a file that is no snapshot is ignored";
}

TEST_F(MainWnd, DeviceChangeRequestsARescanUnlessInstalling) {
    create();
    send(WM_DEVICECHANGE, 7, 0);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0], LOAD_DEVICES);
    // The same message during an installation must add no request, so the count stays at 1.
    installmode = 1;
    send(WM_DEVICECHANGE, 7, 0);
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(MainWnd, F5ReloadsEverythingAndCtrlF5OnlyRescans) {
    create();
    key(WM_KEYUP, VK_F5);
    // This look takes the bits of the plain F5. Without it they would be taken together with those
    // of Ctrl+F5, giving one entry where two are expected.
    requests();
    key(WM_KEYDOWN, VK_CONTROL);
    key(WM_KEYUP, VK_F5);
    EXPECT_EQ(requests(), (std::vector<int>{LOAD_ALL, LOAD_DEVICES}));
}

TEST_F(MainWnd, CtrlWheelClampsAtTheLimitsWithoutStoringTheScale) {
    create();
    // Wheel up lowers the scale by 6: 152 - 6 = 146 is under the limit and becomes 150, and
    // savedscale keeps 152. The second notch stays at 150. Wheel down gives 150 + 6 = 156, which
    // lies inside the limits and is stored as well.
    g_settings.scale = 152;
    g_settings.savedscale = 152;
    send(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120));
    EXPECT_EQ(g_settings.scale, 150);
    EXPECT_EQ(g_settings.savedscale, 152);
    send(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120));
    EXPECT_EQ(g_settings.scale, 150);
    send(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, -120));
    EXPECT_EQ(g_settings.scale, 156);
    EXPECT_EQ(g_settings.savedscale, 156);
}

TEST_F(MainWnd, ZoomKeysDoNotClampAndCtrlZeroResets) {
    create();
    // The keys use the same step of 6 but no limit: 152, then 146, then 140, which is below the
    // 150 where the wheel stops. The result is stored in savedscale too.
    g_settings.scale = 152;
    key(WM_KEYDOWN, VK_CONTROL);
    // An auto-repeat of the held Ctrl must not end or disturb the combination.
    key(WM_KEYDOWN, VK_CONTROL, true);
    key(WM_KEYUP, VK_OEM_PLUS);
    key(WM_KEYUP, VK_ADD);
    EXPECT_EQ(g_settings.scale, 140);
    EXPECT_EQ(g_settings.savedscale, 140);
    key(WM_KEYUP, '0');
    EXPECT_EQ(g_settings.scale, 256);
    key(WM_KEYUP, VK_CONTROL);
    key(WM_KEYUP, VK_OEM_PLUS);
    EXPECT_EQ(g_settings.scale, 256) << "without Ctrl nothing zooms";
    pump_messages();
}

TEST_F(MainWnd, ShortPressIsAClickAndAMoveOfThreePixelsDrags) {
    create();
    RECT before;
    GetWindowRect(main_wnd.hMain, &before);
    // A move of 2 pixels on both axes stays under the drag threshold: the release counts as a
    // click and the window keeps its place.
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(12, 12));
    send(WM_LBUTTONUP, 0, MAKELPARAM(12, 12));
    EXPECT_TRUE(main_wnd.click);
    RECT after;
    GetWindowRect(main_wnd.hMain, &after);
    EXPECT_EQ(after.left, before.left);

    // Moving 3 pixels along one axis is enough to start the drag. The window follows by the same
    // distance, 13 - 10 = 3, and the release ends the drag without counting as a click.
    send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(13, 10));
    EXPECT_EQ(main_wnd.drag_mode, 2);
    send(WM_LBUTTONUP, 0, MAKELPARAM(13, 10));
    EXPECT_FALSE(main_wnd.click);
    EXPECT_EQ(main_wnd.drag_mode, 0);
    GetWindowRect(main_wnd.hMain, &after);
    EXPECT_EQ(after.left, before.left + 3);
}

TEST_F(MainWnd, SyncSwapsTheShownListAndLeavesTheLock) {
    create();
    Manager *before = manager_g.load();
    sync_lock_exists = true;
    send(MSG_SYNC, 0, 0);
    EXPECT_NE(manager_g.load(), before);
    bool free_after = false;
    // The lock is tried from another thread because a thread must not try a plain mutex it already
    // holds. If the handler had kept the lock, try_lock would fail there.
    std::thread([&] {
        free_after = sync_lock.try_lock();
        if (free_after)
            sync_lock.unlock();
    }).join();
    EXPECT_TRUE(free_after);
    sync_lock_exists = false;
    // The swap has to work without the lock as well. With two lists, this second swap brings the
    // first one back.
    send(MSG_SYNC, 0, 0);
    EXPECT_EQ(manager_g.load(), before);
}

TEST_F(MainWnd, SyncFromAnotherThreadWaitsForTheWindow) {
    create();
    Manager *before = manager_g.load();
    std::atomic<bool> returned{false};
    std::thread loader([&] {
        mainwindow_iface().send_bundle(nullptr, nullptr);
        returned = true;
    });
    // send_bundle returns once the window's thread has handled the message, so this thread has to
    // keep pumping. Joining first would leave the two threads waiting for each other. The loop
    // gives up after 2000 rounds of at least 1 ms.
    for (int i = 0; i < 2000 && !returned; i++) {
        pump_messages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    loader.join();
    EXPECT_TRUE(returned);
    EXPECT_NE(manager_g.load(), before);
}

TEST_F(MainWnd, TimerIsKilledOnceTheAnimationHasEnded) {
    create();
    mainwindow_iface().start_timer(TIMER_ANIMATE, 16);
    // The rows laid out at creation animate by the program's clock: let it be long over.
    // (The first step moves them into place, the second finds nothing left to move.)
    set_tick_source_for_tests([] { return uint64_t(1) << 40; });
    for (int i = 0; i < 2; i++) {
        // 20 is more than the timer's 16, so the timer is due in each round.
        loop_advance_clock(20);
        pump_messages();
    }
    set_tick_source_for_tests(nullptr);
    // UINT64_MAX means that no timer is waiting any more, so the animation timer has been killed
    // and does not keep waking the loop.
    EXPECT_EQ(loop_next_deadline(), UINT64_MAX);
}

TEST_F(MainWnd, LayoutAskedFromAnotherThreadIsDoneOnTheWindowsThread) {
    create();
    Manager *m = manager_g.load();
    ASSERT_NE(m, nullptr);
    itembar &slot = m->item(SLOT_NOUPDATES);
    // Makes the row visible with its target still at 0, so a target above 0 can only come from a
    // layout run after this point.
    slot.shown = 1;
    slot.pos_target = 0;
    std::thread other([m] { m->manager_setpos(); });
    // Joining before the read makes sure the other thread is done with the list, so a target still
    // at 0 means the layout was put off and not that it is yet to start.
    other.join();
    EXPECT_EQ(slot.pos_target, 0) << "rows are only laid out by the window's thread";
    pump_messages();
    EXPECT_GT(slot.pos_target, 0) << "the window ran the layout it was asked for";
    m->manager_setpos(); // on the window's thread: at once
    EXPECT_GT(slot.pos_target, 0);
}

TEST_F(MainWnd, UpdaterTimerRestartsTheUpdaterOnceItEnds) {
    create();
    // Cleared first so that the flag, when seen set later, must come from the updater timer. The
    // animation timer fires before that as a counter-check.
    g_settings.flags &= ~FLAG_CHECKUPDATES;
    mainwindow_iface().start_timer(TIMER_ANIMATE, 16);
    loop_advance_clock(20);
    pump_messages();
    EXPECT_FALSE(g_settings.flags & FLAG_CHECKUPDATES); // the animation timer restarts nothing
    // (The rows laid out at creation animate by the program's clock: let it be long over.)
    set_tick_source_for_tests([] { return uint64_t(1) << 40; });
    mainwindow_iface().start_timer(TIMER_UPDATER, 500);
    for (int i = 0; i < 2; i++) {
        // 510 is past the 500 of the updater timer and the 16 of the animation timer, so both are
        // due. In the end neither may be left waiting.
        loop_advance_clock(510);
        pump_messages();
    }
    set_tick_source_for_tests(nullptr);
    EXPECT_TRUE(g_settings.flags & FLAG_CHECKUPDATES);
    EXPECT_EQ(loop_next_deadline(), UINT64_MAX);
}

TEST_F(MainWnd, CloseWhileIdleDestroysAndQuits) {
    create();
    send(WM_CLOSE);
    EXPECT_EQ(main_wnd.hMain, nullptr);
    MSG m;
    bool quit = false;
    // Empties the queue and remembers whether WM_QUIT was among the messages, wherever it stood.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        quit |= m.message == WM_QUIT;
    EXPECT_TRUE(quit);
}

TEST_F(MainWnd, CloseDuringAnInstallationAsksAndOnYesOnlyStopsIt) {
    create();
    FakeDesktop fake;
    set_desktop(&fake);
    installmode = 1;
    // The fake desktop answers the question box. No must leave the install mode at 1; Yes changes
    // it to MODE_STOPPING, and the window stays because the installation still has to wind down.
    fake.box_answer = IDNO;
    send(WM_CLOSE);
    EXPECT_EQ(installmode, 1);
    fake.box_answer = IDYES;
    send(WM_CLOSE);
    // The fake is a local, so it is taken out before the first ASSERT that could leave the test
    // early with the global pointing at a dead object.
    set_desktop(nullptr);
    EXPECT_EQ(installmode, MODE_STOPPING);
    EXPECT_NE(main_wnd.hMain, nullptr) << "the window stays open";
    ASSERT_EQ(fake.boxes.size(), 2u);
    EXPECT_EQ(fake.boxes[0].type, MB_YESNO | MB_ICONQUESTION);
}

TEST_F(MainWnd, CloseWithAutocloseDuringAnInstallationDestroys) {
    create();
    installmode = 1;
    // With this flag the same close that would ask during an installation destroys the window at
    // once.
    g_settings.flags |= FLAG_AUTOCLOSE;
    send(WM_CLOSE);
    EXPECT_EQ(main_wnd.hMain, nullptr);
}

TEST_F(MainWnd, SizingKeepsTheMinimumOnTheDraggedEdge) {
    create();
    theme_vars[MAINWND_MINX].set_num(300, VaultVar::TYPE_INT);
    theme_vars[MAINWND_MINY].set_num(200, VaultVar::TYPE_INT);
    // At scale 256 the theme's sizes count as they are, so 300 and 200 are the expected minimum in
    // pixels.
    g_settings.scale = 256;
    int minx = 300, miny = 200;
    struct Case {
        WPARAM edge;
        RECT want;
    } cases[] = {
        {WMSZ_LEFT, {1000 - minx, 500, 1000, 500 + miny}},
        {WMSZ_TOPLEFT, {1000 - minx, 600 - miny, 1000, 600}},
        {WMSZ_BOTTOMRIGHT, {900, 500, 900 + minx, 500 + miny}},
        {WMSZ_TOPRIGHT, {900, 600 - miny, 900 + minx, 600}},
    };
    for (const Case &c : cases) {
        // A rectangle of 100 by 100, below the minimum both ways. It is made anew for each case
        // because the handler writes its correction into it.
        RECT r{900, 500, 1000, 600};
        send(WM_SIZING, c.edge, LPARAM(&r));
        EXPECT_EQ(r.left, c.want.left) << c.edge;
        EXPECT_EQ(r.top, c.want.top) << c.edge;
        EXPECT_EQ(r.right, c.want.right) << c.edge;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.edge;
    }
    // The theme table is global, so the values set here are removed for the tests that follow.
    theme_vars[MAINWND_MINX].clear();
    theme_vars[MAINWND_MINY].clear();
}

TEST_F(MainWnd, AltAloneIsSwallowedAndOtherKeysPass) {
    create();
    MSG m;
    m.hwnd = main_wnd.hMain;
    m.message = WM_SYSKEYDOWN;
    m.wParam = VK_MENU;
    EXPECT_TRUE(mainwindow_pretranslate(&m));
    m.wParam = 'F';
    EXPECT_FALSE(mainwindow_pretranslate(&m));
}

TEST_F(MainWnd, ShiftSetsTheExtendedHintUntilReleased) {
    create();
    key(WM_KEYDOWN, VK_SHIFT);
    EXPECT_TRUE(main_wnd.shift_down);
    // Shift sets space_down as well as its own flag, so releasing it has to clear both.
    EXPECT_TRUE(main_wnd.space_down);
    key(WM_KEYUP, VK_SHIFT);
    EXPECT_FALSE(main_wnd.shift_down);
    EXPECT_FALSE(main_wnd.space_down);
}

TEST_F(MainWnd, ListLineScrollMovesBy35AndStopsTheScrollAnimation) {
    create();
    HWND f = main_wnd.hField;
    MoveWindow(f, 0, 0, 400, 300, FALSE);
    setscrollrange(1000);
    // Stands for a scroll animation under way. A scroll by hand has to clear it, or the animation
    // would go on pulling the list to 500.
    main_wnd.scroll_target = 500;
    SendMessageW(f, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(getscrollpos(), 35);
    EXPECT_EQ(main_wnd.scroll_target, 0);
    // A page is the window's height: 35 + 300 = 335. One line up then gives 335 - 35 = 300, and
    // one wheel notch down gives 335 again.
    SendMessageW(f, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(getscrollpos(), 335);
    SendMessageW(f, WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(getscrollpos(), 300);
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, -120));
    EXPECT_EQ(getscrollpos(), 335) << "the wheel reaches the list through the main window";
}

TEST_F(MainWnd, MiddleButtonDragScrollsOnePixelPerPixel) {
    create();
    HWND f = main_wnd.hField;
    MoveWindow(f, 0, 0, 400, 300, FALSE);
    setscrollrange(1000);
    setscrollpos(100);
    SendMessageW(f, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(50, 200));
    // The list follows the pointer: up from 200 to 160 adds 40 to the position of 100, and back
    // down to 170 takes 10 off again. After the release, moves change nothing.
    SendMessageW(f, WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(50, 160));
    EXPECT_EQ(getscrollpos(), 140);
    SendMessageW(f, WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(50, 170));
    EXPECT_EQ(getscrollpos(), 130);
    SendMessageW(f, WM_MBUTTONUP, 0, MAKELPARAM(50, 170));
    EXPECT_EQ(main_wnd.drag_mode, 0);
    SendMessageW(f, WM_MOUSEMOVE, 0, MAKELPARAM(50, 100));
    EXPECT_EQ(getscrollpos(), 130);
}

TEST_F(MainWnd, ScrollCallsWithoutAListWindowOnlyReport) {
    // create() is not called, so there is no list window: the setters have nothing to act on and
    // the position reads 0.
    setscrollrange(100);
    setscrollpos(5);
    EXPECT_EQ(getscrollpos(), 0);
}

TEST_F(MainWnd, F8StepsThroughTheDriverpackNameModes) {
    create();
    const uint32_t both = FLAG_SHOWDRPNAMES1 | FLAG_SHOWDRPNAMES2;
    std::vector<uint32_t> seen;
    // From neither flag set, F8 goes to the first, to the second and back to none, so at most one
    // is set along the way.
    for (int i = 0; i < 3; i++) {
        key(WM_KEYUP, VK_F8);
        seen.push_back(g_settings.flags & both);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{FLAG_SHOWDRPNAMES1, FLAG_SHOWDRPNAMES2, 0}));
    g_settings.flags |= both;
    key(WM_KEYUP, VK_F8);
    EXPECT_EQ(g_settings.flags & both, both) << "both set: nothing changes";
}

TEST_F(MainWnd, PickingALanguageOrThemeStoresItsName) {
    create();
    auto *lang = static_cast<ComboboxImp *>(main_wnd.hLang);
    auto *theme = static_cast<ComboboxImp *>(main_wnd.hTheme);
    ASSERT_TRUE(lang && theme);
    lang->add(u"English");
    lang->add(u"Deutsch");
    theme->add(u"Classic");
    // The index counts the entries in the order added: 1 is the second language, 0 the first
    // theme. The settings must receive the entry's text, not its index.
    ctl_user_select(lang->hwnd(), 1);
    ctl_user_select(theme->hwnd(), 0);
    pump_messages();
    EXPECT_EQ(std::u16string(g_settings.lang), u"Deutsch");
    EXPECT_EQ(std::u16string(g_settings.theme), u"Classic");
}

// A driverpack arriving while the window runs reaches its folder monitor: the loop serves the monitors
// of its thread. The change closes the window; without it the window closes after five seconds.
TEST(MainWndLoop, ServesTheFolderMonitorsWhileItRuns) {
    draw_test::ensure_qt();
    g_settings.reset_defaults();
    message_loop_reset();
    RunLists lists;
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("crvn_guimon_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Static, so that the callback can use it without a capture. It is set to false separately
    // because a static keeps its value when the test is repeated in one process.
    static std::atomic<bool> changed;
    changed = false;
    std::unique_ptr<Filemon> mon(create_filemon(u16(dir.string()).c_str(), false, [](const char16_t *, int) {
        changed = true;
        // Posted, so the callback returns to the monitor before the window starts to close.
        PostMessageW(main_wnd.hMain, WM_CLOSE, 0, 0);
    }));
    ASSERT_TRUE(mon->active());
    std::atomic<bool> done{false};
    std::thread other([&] {
        // Gives gui() time to create the window and enter its loop before the file appears.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream(dir / "DP_New_1.7z") << "x";
        for (int i = 0; i < 500 && !done; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done)
            PostMessageW(main_wnd.hMain, WM_CLOSE, 0, 0);
    });
    // Blocks until the window is closed, by the monitor's callback or by the other thread's time
    // limit.
    gui(SW_SHOW, null_menu_services);
    // Ends the other thread's wait early, so the join does not take the full five seconds.
    done = true;
    other.join();
    // The monitor goes before the folder it watches, so the removal is not reported to it.
    mon.reset();
    fs::remove_all(dir);
    message_loop_reset();
    EXPECT_TRUE(changed);
    EXPECT_EQ(main_wnd.hMain, nullptr);
}

} // namespace
