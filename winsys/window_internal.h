#pragma once
// Shared state of the window layer (window records, the lock, the host hooks). Only the layer's own
// sources include this.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "winsys/winapi.h"

struct ControlState; // winsys/control_base.h
struct DialogState;  // winsys/dialog.cpp

struct WindowRec {
    HWND handle = nullptr;
    std::u16string cls;
    WNDPROC proc = nullptr;
    HWND parent = nullptr;
    HWND owner = nullptr;
    DWORD style = 0;
    DWORD exstyle = 0;
    std::u16string text;
    RECT rect; // screen coordinates (top-level) or the parent's client pixels (child)
    int id = 0;
    LONG_PTR userdata = 0;
    LONG_PTR msgresult = 0;
    bool destroying = false;
    bool visible = false;
    bool enabled = true;
    int show_state = SW_HIDE; // last ShowWindow command that made it visible, or SW_HIDE
    bool maximized = false, minimized = false;
    RECT normal_rect;
    std::thread::id thread;
    uint64_t serial = 0; // creation order

    // Painting.
    bool invalid = false;
    RECT update;
    bool erase = false;
    RECT paint_rect;

    // Mouse tracking.
    DWORD track = 0;
    DWORD hover_time = 0;
    uint64_t hover_due = 0;
    bool mouse_inside = false;
    POINT last_mouse;
    WPARAM last_keys = 0;

    bool accept_files = false;
    int opacity = 255;
    HFONT font = nullptr;
    int caption_height = 0;
    HMENU sysmenu = nullptr;
    HCURSOR class_cursor = nullptr;

    std::vector<HWND> children;
    std::shared_ptr<ControlState> ctl;
    std::shared_ptr<DialogState> dlg;
    void *host = nullptr; // Qt host object of this window

    std::vector<uint32_t> frame;
    int frame_w = 0, frame_h = 0;

    // The vertical scroll bar of a WS_VSCROLL window.
    SCROLLINFO vscroll;
    bool vscroll_shown = false;
};

// The one lock of the layer: window table, class table and message queue.
std::recursive_mutex &ui_mutex();
// The record of a live window, or nullptr. Hold ui_mutex() while using it.
WindowRec *window_rec(HWND hwnd);
uint64_t window_next_serial();
// Calls the window's procedure (DefWindowProcW without one); 0 for a window that is gone.
LRESULT window_call_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Clears focus, capture and activation that point at a window being destroyed.
void window_state_forget(HWND hwnd);
// A rectangle in the parent's client coordinates as the program sees them (x from the right edge in a
// WS_EX_LAYOUTRTL parent) to the parent's pixels, in which records keep it; and a record's rectangle
// as the program sees it.
RECT window_to_physical(WindowRec *w, RECT logical);
RECT window_logical_rect(WindowRec *w);
std::vector<WindowRec *> window_all_sorted(); // by creation order, under the lock

// What changed, for the host.
enum HostChange : unsigned {
    HOST_GEOMETRY = 0x1,
    HOST_VISIBLE = 0x2,
    HOST_TEXT = 0x4,
    HOST_STYLE = 0x8,
    HOST_OPACITY = 0x10,
    HOST_FRAME = 0x20,
    HOST_ENABLED = 0x40,
    HOST_FOCUS = 0x80,
    HOST_CONTROL = 0x100, // control contents (check state, items, position...)
    HOST_CURSOR = 0x200,
    HOST_CAPTURE = 0x400,
    HOST_SCROLL = 0x800,
};
// The host that shows the window records (the Qt host), told about every window's life and change.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual void created(HWND hwnd) = 0;   // after WM_CREATE succeeded
    virtual void destroyed(HWND hwnd) = 0; // before the record goes
    virtual void changed(HWND hwnd, unsigned what) = 0;
};
// The host the window records report to: the headless one (which shows nothing) until a host is set.
WindowHost &window_host();
// nullptr goes back to the headless host. The caller keeps ownership.
void set_window_host(WindowHost *host);
// Tells the host (if any) about a change. Call without holding the lock when possible.
void host_notify(HWND hwnd, unsigned what);

// Built-in control classes ("Button", "Static", "Edit", "ComboBox", trackbar, tab, list view).
void controls_register_classes();
// Wakes the loop (posts, timers, invalidation from any thread).
void loop_wake();
// Drops queued messages, timers and pending sends of a window that is being destroyed.
void loop_forget_window(HWND hwnd);
// Hover tracking: arm or disarm the WM_MOUSEHOVER deadline.
void loop_arm_hover(HWND hwnd);
