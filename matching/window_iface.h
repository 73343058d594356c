#pragma once
// What headless code needs of the main window: is it there, give it a new bundle (WM_APP+1, sent and
// awaited), post it a message, start one of its timers, redraw it. The window layer implements it and
// the program hands it to the loader's bundles; the headless one records (a run without a window).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class Bundle;

enum : unsigned {
    WM_APP_ = 0x8000,
    MSG_SYNC = WM_APP_ + 1, // the new bundle (wParam) and the old one (lParam)
    MSG_WAKE = WM_APP_ + 6,
};

class WindowIface {
public:
    virtual ~WindowIface() = default;
    // The main window exists (its handle is not null).
    virtual bool exists() const = 0;
    // WM_APP+1: returns when the window has taken the new bundle.
    virtual void send_bundle(Bundle *fresh, Bundle *old) = 0;
    virtual void post_message(unsigned msg, intptr_t wparam, intptr_t lparam) = 0;
    virtual void start_timer(int id, int ms) = 0;
    // redrawmainwnd
    virtual void redraw() = 0;
};

// Tells a loader that waits with a finished load that the window may now exist.
void main_window_ready();
// Waits until window exists or stop is set; checks at least every poll_ms. True when it exists.
bool wait_main_window(WindowIface &window, const std::atomic<int> &stop, int poll_ms = 50);

// The headless window: records what it is asked to do. It exists only once set_exists(true) was called;
// the handler of WM_APP+1, when set, runs in send_bundle on the caller's thread.
class HeadlessWindow : public WindowIface {
public:
    struct Posted {
        unsigned msg;
        intptr_t wparam, lparam;
    };

    bool exists() const override;
    void send_bundle(Bundle *fresh, Bundle *old) override;
    void post_message(unsigned msg, intptr_t wparam, intptr_t lparam) override;
    void start_timer(int id, int ms) override;
    void redraw() override;

    void set_exists(bool on);
    void set_sync_handler(std::function<void(Bundle *fresh, Bundle *old)> handler);

    int sync_count() const;
    int redraw_count() const;
    std::vector<Posted> posted() const;
    std::vector<std::pair<int, int>> timers() const;

private:
    mutable std::mutex mutex_;
    bool exists_ = false;
    std::function<void(Bundle *, Bundle *)> handler_;
    int syncs_ = 0;
    int redraws_ = 0;
    std::vector<Posted> posted_;
    std::vector<std::pair<int, int>> timers_;
};
