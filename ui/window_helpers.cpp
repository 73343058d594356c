// Repaint requests, taskbar progress, right-to-left style, child controls and the GUI-lag line.
#include "ui/window_helpers.h"

#include <atomic>

#include "core/filemon.h"
#include "core/log.h"
#include "core/settings.h"
#include "ui/desktop.h"
#include "ui/message_loop.h"
#include "ui/window.h"

namespace {
std::atomic<HWND> g_main{nullptr};
std::atomic<HWND> g_field{nullptr};
std::atomic<bool> g_rtl{false};
} // namespace

void set_helper_windows(HWND main, HWND field) {
    g_main.store(main);
    g_field.store(field);
}

HWND helper_main_window() {
    return g_main.load();
}
HWND helper_field_window() {
    return g_field.load();
}

void set_rtl_flag(bool rtl) {
    g_rtl.store(rtl);
}
bool rtl_flag() {
    return g_rtl.load();
}

void redrawfield() {
    if (g_settings.flags & FLAG_NOGUI)
        return;
    HWND h = g_field.load();
    if (!h) {
        log_error("ERROR in redrawfield(): hField is 0\n");
        return;
    }
    InvalidateRect(h, nullptr, FALSE);
}

void redrawmainwnd() {
    if (g_settings.flags & FLAG_NOGUI)
        return;
    HWND h = g_main.load();
    if (!h) {
        log_error("ERROR in redrawmainwnd(): hMain is 0\n");
        return;
    }
    InvalidateRect(h, nullptr, FALSE);
}

void taskbar_progress(bool on, uint64_t completed, uint64_t total) {
    HWND h = g_main.load();
    if (on)
        desktop().taskbar_progress(h, true, completed, total);
    else
        desktop().taskbar_progress(h, false, 0, 0);
}

void set_rtl_style(HWND hwnd) {
    LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    LONG_PTR want = rtl_flag() ? (ex | WS_EX_LAYOUTRTL) : (ex & ~LONG_PTR(WS_EX_LAYOUTRTL));
    if (want != ex)
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, want);
}

HWND create_child_window(const char16_t *cls, const char16_t *text, HWND parent, int id, DWORD style) {
    return CreateWindowExW(0, cls, text, style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
}

int child_rect(HWND hwnd, RECT *out) {
    RECT r;
    if (!out || !GetWindowRect(hwnd, &r))
        return 0;
    int left = r.left, top = r.top;
    HWND parent = GetParent(hwnd);
    RECT pr, pc;
    if (parent && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) && GetWindowRect(parent, &pr) &&
        GetClientRect(parent, &pc)) {
        top = r.top - pr.top;
        // A mirrored parent counts x from its right edge.
        left = (GetWindowLongPtrW(parent, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) ? pc.right - (r.right - pr.left)
                                                                          : r.left - pr.left;
    }
    out->left = left;
    out->top = top;
    out->right = r.right - r.left;
    out->bottom = r.bottom - r.top;
    return out->top;
}

void log_gui_lag(const char16_t *label, uint64_t start, UINT msg) {
    uint64_t took = tick_count() - start;
    if (took > 20 && (g_log.verbose & LOG_VERBOSE_LAGCOUNTER))
        log_info("GUI lag in %S[%X]: %ld\n", label, msg, int32_t(took));
}

GuiLagTimer::GuiLagTimer(const char16_t *label, UINT msg) : label_(label), msg_(msg), start_(tick_count()) {}

GuiLagTimer::~GuiLagTimer() {
    log_gui_lag(label_, start_, msg_);
}

void serve_folder_monitors(bool on) {
    if (on)
        set_alertable_hook([] { filemon_wait(0); });
    else
        set_alertable_hook(nullptr);
}
