// The message queue: order of retrieval, sends across threads, timers, paint coalescing, hover.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "winsys/message_loop.h"
#include "winsys/window.h"

namespace {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    RECT paint;
};
std::vector<Seen> *g_seen = nullptr;
bool g_invalidate_in_paint = false;

LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Seen s{hwnd, msg, wp, lp, {}};
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        s.paint = ps.rcPaint;
        EndPaint(hwnd, &ps);
        if (g_invalidate_in_paint) {
            g_invalidate_in_paint = false;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
    }
    if (g_seen && msg != WM_NCDESTROY)
        g_seen->push_back(s);
    if (msg == WM_APP + 9)
        return LRESULT(wp * 2);
    if (msg == WM_PAINT)
        return 0;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class LoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc;
            wc.lpfnWndProc = recording_proc;
            wc.lpszClassName = u"testRecording";
            ASSERT_NE(RegisterClassW(&wc), 0);
            registered = true;
        }
        message_loop_reset();
        loop_use_fake_clock(true, 1000);
        g_seen = &seen;
        hwnd = CreateWindowExW(0, u"testRecording", u"t", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        pump_messages();
        seen.clear();
    }
    void TearDown() override {
        DestroyWindow(hwnd);
        g_seen = nullptr;
        message_loop_reset();
        loop_use_fake_clock(false);
    }
    std::vector<UINT> messages() const {
        std::vector<UINT> out;
        for (auto &s : seen)
            out.push_back(s.msg);
        return out;
    }
    std::vector<Seen> seen;
    HWND hwnd = nullptr;
};

TEST_F(LoopTest, RetrievalOrderIsSentThenPostedThenPaintThenTimer) {
    SetTimer(hwnd, 5, 10, nullptr);
    loop_advance_clock(10);
    InvalidateRect(hwnd, nullptr, FALSE);
    PostMessageW(hwnd, WM_APP + 1, 1, 0);
    PostMessageW(hwnd, WM_APP + 2, 2, 0);
    std::atomic<LRESULT> sent_result{-1};
    std::thread t([&] { sent_result = SendMessageW(hwnd, WM_APP + 9, 21, 0); });
    // Peeking serves sent messages first; wait until the worker's send has arrived.
    while (seen.empty()) {
        MSG m;
        PeekMessageW(&m, nullptr, WM_APP + 9, WM_APP + 9, PM_NOREMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pump_messages();
    t.join();
    EXPECT_EQ(sent_result.load(), 42);
    std::vector<UINT> want{WM_APP + 9, WM_APP + 1, WM_APP + 2, WM_PAINT, WM_TIMER};
    EXPECT_EQ(messages(), want);
    EXPECT_EQ(seen[4].wp, 5u);
    KillTimer(hwnd, 5);
}

TEST_F(LoopTest, SendToDestroyedWindowReturnsZeroAtOnce) {
    HWND gone =
        CreateWindowExW(0, u"testRecording", u"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(DestroyWindow(gone));
    seen.clear();
    EXPECT_EQ(SendMessageW(gone, WM_APP + 9, 5, 0), 0);
    LRESULT from_thread = -1;
    std::thread t([&] { from_thread = SendMessageW(gone, WM_APP + 9, 5, 0); });
    t.join(); // would hang if the send waited for the GUI thread
    EXPECT_EQ(from_thread, 0);
    EXPECT_FALSE(PostMessageW(gone, WM_APP + 1, 0, 0));
    EXPECT_EQ(SetTimer(gone, 1, 10, nullptr), 0u);
    EXPECT_FALSE(InvalidateRect(gone, nullptr, FALSE));
    EXPECT_TRUE(seen.empty());
}

TEST_F(LoopTest, PendingSendIsReleasedWhenTheTargetIsDestroyed) {
    HWND target =
        CreateWindowExW(0, u"testRecording", u"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    std::atomic<bool> done{false};
    LRESULT result = -1;
    std::thread t([&] {
        result = SendMessageW(target, WM_APP + 9, 5, 0);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    DestroyWindow(target);
    t.join();
    EXPECT_EQ(result, 0);
}

TEST_F(LoopTest, SendAfterTheLoopEndedReturnsZeroWithoutWaiting) {
    std::atomic<LRESULT> during{-1};
    std::thread t([&] { during = SendMessageW(hwnd, WM_APP + 9, 4, 0); });
    while (true) { // let the send arrive before quitting, so the loop serves it
        MSG m;
        if (during != -1 || PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PostQuitMessage(3);
    EXPECT_EQ(run_message_loop(nullptr), 3);
    t.join();
    EXPECT_EQ(during.load(), 8);
    EXPECT_TRUE(message_loop_ended());
    LRESULT after = -1;
    std::thread t2([&] { after = SendMessageW(hwnd, WM_APP + 9, 4, 0); });
    t2.join();
    EXPECT_EQ(after, 0);
    // The GUI thread itself still reaches its own windows directly.
    EXPECT_EQ(SendMessageW(hwnd, WM_APP + 9, 4, 0), 8);
}

TEST_F(LoopTest, TimersSetAndKilledFromOtherThreadsFollowTheClock) {
    std::thread([&] { SetTimer(hwnd, 1, 16, nullptr); }).join();
    std::thread([&] { SetTimer(hwnd, 2, 500, nullptr); }).join();
    pump_messages();
    EXPECT_TRUE(seen.empty());
    loop_advance_clock(16);
    pump_messages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, UINT(WM_TIMER));
    EXPECT_EQ(seen[0].wp, 1u);
    // A late loop gets one WM_TIMER, not a backlog.
    loop_advance_clock(100);
    pump_messages();
    EXPECT_EQ(seen.size(), 2u);
    std::thread([&] { EXPECT_TRUE(KillTimer(hwnd, 1)); }).join();
    loop_advance_clock(400);
    pump_messages();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].wp, 2u);
    EXPECT_FALSE(KillTimer(hwnd, 1));
    KillTimer(hwnd, 2);
}

TEST_F(LoopTest, WaitingForATimerMovesTheFakeClock) {
    SetTimer(hwnd, 9, 250, nullptr);
    uint64_t start = loop_now();
    MSG m;
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    EXPECT_EQ(loop_now() - start, 250u);
    KillTimer(hwnd, 9);
}

TEST_F(LoopTest, InvalidationsCoalesceIntoOnePaintWithTheUnion) {
    RECT a{10, 10, 20, 20}, b{50, 5, 60, 15};
    InvalidateRect(hwnd, &a, FALSE);
    std::thread([&] { InvalidateRect(hwnd, &b, FALSE); }).join();
    InvalidateRect(hwnd, &a, FALSE);
    pump_messages();
    ASSERT_EQ(messages(), std::vector<UINT>{WM_PAINT});
    EXPECT_EQ(seen[0].paint.left, 10);
    EXPECT_EQ(seen[0].paint.top, 5);
    EXPECT_EQ(seen[0].paint.right, 60);
    EXPECT_EQ(seen[0].paint.bottom, 20);
    // Painting validates; nothing more comes.
    seen.clear();
    pump_messages();
    EXPECT_TRUE(seen.empty());
}

TEST_F(LoopTest, InvalidatingWhilePaintingPaintsAgainOnTheNextPass) {
    g_invalidate_in_paint = true;
    InvalidateRect(hwnd, nullptr, FALSE);
    EXPECT_EQ(pump_messages(), 1); // no spinning inside one pass
    EXPECT_EQ(pump_messages(), 1);
    EXPECT_EQ(pump_messages(), 0);
}

TEST_F(LoopTest, MouseMovesCoalesceButOtherMessagesKeepTheirOrder) {
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(3, 3));
    pump_messages();
    std::vector<UINT> want{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEMOVE};
    ASSERT_EQ(messages(), want);
    EXPECT_EQ(GET_X_LPARAM(seen[0].lp), 2);
    EXPECT_EQ(GET_X_LPARAM(seen[2].lp), 3);
}

TEST_F(LoopTest, QuitComesAfterPostedMessagesAndStaysForTheOuterLoop) {
    PostMessageW(hwnd, WM_APP + 1, 0, 0);
    PostQuitMessage(7);
    PostMessageW(hwnd, WM_APP + 2, 0, 0);
    EXPECT_FALSE(message_loop_step()); // a nested loop stops at the quit
    std::vector<UINT> want{WM_APP + 1, WM_APP + 2};
    EXPECT_EQ(messages(), want);
    MSG m;
    EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(LoopTest, PretranslateSeesEveryQueuedMessageOfItsLoopAndCanSwallowIt) {
    static std::vector<UINT> *hooked;
    std::vector<UINT> h;
    hooked = &h;
    PostMessageW(hwnd, WM_SYSKEYDOWN, VK_MENU, 0);
    PostMessageW(hwnd, WM_KEYDOWN, VK_SPACE, 0);
    PostQuitMessage(0);
    run_message_loop([](MSG *m) {
        hooked->push_back(m->message);
        return m->message == WM_SYSKEYDOWN && m->wParam == VK_MENU;
    });
    std::vector<UINT> want{WM_SYSKEYDOWN, WM_KEYDOWN};
    EXPECT_EQ(h, want);
    EXPECT_EQ(messages(), std::vector<UINT>{WM_KEYDOWN});
    // The loop has ended: its pretranslate no longer sees what is pumped.
    PostMessageW(hwnd, WM_KEYDOWN, VK_SPACE, 0);
    pump_messages();
    EXPECT_EQ(h, want);
}

TEST_F(LoopTest, HoverArrivesOncePerRequestAfterTheDelay) {
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_HOVER | TME_LEAVE;
    tme.hwndTrack = hwnd;
    tme.dwHoverTime = 300;
    ASSERT_TRUE(TrackMouseEvent(&tme));
    loop_advance_clock(299);
    pump_messages();
    EXPECT_TRUE(seen.empty());
    loop_advance_clock(1);
    pump_messages();
    EXPECT_EQ(messages(), std::vector<UINT>{WM_MOUSEHOVER});
    loop_advance_clock(1000);
    pump_messages();
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(LoopTest, AlertableHookAndDescriptorWatchesRunOnTheLoopThread) {
    int calls = 0;
    set_alertable_hook([&] { ++calls; });
    PostMessageW(hwnd, WM_APP + 1, 0, 0);
    EXPECT_TRUE(message_loop_step());
    set_alertable_hook(nullptr);
    EXPECT_EQ(calls, 1);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread::id ran_on;
    loop_add_fd(fds[0], [&] {
        char c;
        EXPECT_EQ(read(fds[0], &c, 1), 1);
        ran_on = std::this_thread::get_id();
        PostQuitMessage(0);
    });
    std::thread([&] { EXPECT_EQ(write(fds[1], "x", 1), 1); }).join();
    loop_use_fake_clock(false);
    run_message_loop(nullptr);
    loop_remove_fd(fds[0]);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

} // namespace
