#pragma once
// The message queue of the GUI thread: sent messages (also from other threads), posted messages,
// WM_QUIT, coalesced WM_PAINT and WM_TIMER, in Windows' order of retrieval. The loop also serves
// file-descriptor watches and an "alertable" hook, where folder-monitor callbacks run between
// messages. A fake clock makes timer tests exact: waiting for a timer moves the clock instead.
#include <cstdint>
#include <functional>
#include <memory>

#include "winsys/winapi.h"

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void PostQuitMessage(int code);
BOOL GetMessageW(MSG *msg, HWND filter, UINT min, UINT max);
BOOL PeekMessageW(MSG *msg, HWND filter, UINT min, UINT max, UINT remove);
BOOL TranslateMessage(const MSG *msg);
LRESULT DispatchMessageW(const MSG *msg);
DWORD GetMessageTime();

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

BOOL InvalidateRect(HWND hwnd, const RECT *r, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT *r);
BOOL UpdateWindow(HWND hwnd);
BOOL GetUpdateRect(HWND hwnd, RECT *r, BOOL erase);
BOOL RedrawWindow(HWND hwnd, const RECT *r, void *region, UINT flags);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *ps);

// Every message taken from the queue passes here first; returning true swallows it.
using Pretranslate = bool (*)(MSG *);
// Runs the loop until WM_QUIT; returns its exit code. While it runs, every message taken from the
// queue (also by the nested loops of dialogs and menus) passes pretranslate first (nullptr: none).
// Afterwards the loop counts as ended: sends from other threads return 0 at once instead of waiting
// for a loop that no longer runs.
int run_message_loop(Pretranslate pretranslate);
// One step of a nested loop (modal dialogs, menus): waits for work and dispatches it.
// Returns false once WM_QUIT has been seen (the quit stays pending for the outer loop).
bool message_loop_step();
// Dispatches everything available now without waiting (at most max messages when max > 0); the
// number of messages handled.
int pump_messages(int max = 0);
bool message_loop_ended();
// Forgets all queued state and the ended flag (tests; the next loop starts fresh).
void message_loop_reset();

// Called on the GUI thread each time the loop wakes, before messages (folder monitors).
void set_alertable_hook(std::function<void()> hook);
// Calls cb on the GUI thread whenever fd becomes readable.
void loop_add_fd(int fd, std::function<void()> cb);
void loop_remove_fd(int fd);

// The next timer or hover deadline of the calling thread on the loop clock; UINT64_MAX when none.
uint64_t loop_next_deadline();

// The milliseconds clock of the loop (message times, timers, hover).
uint64_t loop_now();
void loop_use_fake_clock(bool on, uint64_t start_ms = 0);
void loop_advance_clock(uint64_t ms);

// How the loop waits; the Qt host installs its own so that Qt's events are served meanwhile.
class LoopWaiter {
public:
    virtual ~LoopWaiter();
    // Waits up to timeout_ms (-1: no limit) for a wake or a watched descriptor.
    virtual void wait(int64_t timeout_ms) = 0;
    // Any thread.
    virtual void wake() = 0;
    virtual void add_fd(int fd, std::function<void()> cb) = 0;
    virtual void remove_fd(int fd) = 0;
};
void set_loop_waiter(LoopWaiter *waiter); // nullptr: the built-in poll() waiter
// A new built-in waiter (a wake-up event and the watched descriptors, platform/wakeup.h).
std::unique_ptr<LoopWaiter> make_poll_waiter();
