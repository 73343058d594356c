#include "matching/window_iface.h"

#include <atomic>
#include <chrono>

namespace {

std::mutex g_ready_mutex;
std::condition_variable g_ready_cv;

} // namespace

void main_window_ready() {
    std::lock_guard<std::mutex> lock(g_ready_mutex);
    g_ready_cv.notify_all();
}

bool wait_main_window(WindowIface &window, const std::atomic<int> &stop, int poll_ms) {
    std::unique_lock<std::mutex> lock(g_ready_mutex);
    for (;;) {
        if (window.exists())
            return true;
        if (stop)
            return false;
        // The stop flag is set without a notification (shut-down only raises the bundle event).
        g_ready_cv.wait_for(lock, std::chrono::milliseconds(poll_ms));
    }
}

bool HeadlessWindow::exists() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exists_;
}

void HeadlessWindow::send_bundle(Bundle *fresh, Bundle *old) {
    std::function<void(Bundle *, Bundle *)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        syncs_++;
        handler = handler_;
    }
    if (handler)
        handler(fresh, old);
}

void HeadlessWindow::post_message(unsigned msg, intptr_t wparam, intptr_t lparam) {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back({msg, wparam, lparam});
}

void HeadlessWindow::start_timer(int id, int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.emplace_back(id, ms);
}

void HeadlessWindow::redraw() {
    std::lock_guard<std::mutex> lock(mutex_);
    redraws_++;
}

void HeadlessWindow::set_exists(bool on) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        exists_ = on;
    }
    main_window_ready();
}

void HeadlessWindow::set_sync_handler(std::function<void(Bundle *, Bundle *)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

int HeadlessWindow::sync_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return syncs_;
}

int HeadlessWindow::redraw_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return redraws_;
}

std::vector<HeadlessWindow::Posted> HeadlessWindow::posted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
}

std::vector<std::pair<int, int>> HeadlessWindow::timers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_;
}
