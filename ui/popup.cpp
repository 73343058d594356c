/*
 * Decides where the hint window goes and when it is visible. Popup::show records the request and
 * moves the window, then either starts a hover timer on the asking window or calls refresh, which
 * shows the popup at once if the main window is in front. When a new size is set, resize fakes a
 * small mouse move, so that the window under the pointer can ask again and the popup is placed
 * with its new size.
 */
#include "ui/popup.h"

#include "core/settings.h"
#include "draw/font.h"
#include "ui/lang_keys.h"
#include "ui/theme_vars.h"
#include "ui/window_helpers.h"
#include "winsys/desktop.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

Popup *g_popup = nullptr;

Popup::Popup(PopupHost &host) : fontNormal(create_font()), fontBold(create_font()), host_(host) {}

Popup::~Popup() {
    delete fontNormal;
    delete fontBold;
}

void Popup::show(int64_t new_item, int new_index, int new_type, int x, int y, HWND hwnd) {
    if ((new_type == POPUP_COMPARE || new_type == POPUP_HWIDS) && !new_item)
        new_type = POPUP_HIDDEN;
    // Indexes below 2 and empty language strings count as nothing to show.
    if (new_type == POPUP_HINT && (new_index < 2 || !*lang_text(new_index)))
        new_type = POPUP_HIDDEN;

    if (rtl_flag())
        x += width;
    POINT pt{x, y};
    ClientToScreen(hwnd, &pt);

    bool changed = new_item != item || new_type != type;
    item = new_item;
    index = new_index;
    type = new_type;

    if (type == POPUP_HIDDEN) {
        hide();
        return;
    }

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // With a work area ending at 1920 and a width of 300, x 1700 becomes 1605, and the 10 added
    // below puts the right edge at 1915. The left edge is checked afterwards, so it wins when the
    // popup is too wide.
    if (pt.x + width > work.right - 15)
        pt.x = work.right - 15 - width;
    if (pt.x <= work.left + 4)
        pt.x = work.left + 5;
    // Too low, the popup flips above the pointer; with the 20 added below, its bottom ends 10
    // pixels above it.
    if (pt.y + height >= work.bottom - 19)
        pt.y = pt.y - height - 30;
    if (pt.y <= work.top + 4)
        pt.y = work.top + 5;
    MoveWindow(hPopup, pt.x + 10, pt.y + 20, width, height, TRUE);

    if (changed)
        InvalidateRect(hPopup, nullptr, FALSE);

    PopupHost &host = host_;
    // The window's visibility is left as it is; hwnd gets WM_MOUSEHOVER once the pointer has
    // rested for hintdelay milliseconds.
    if (!host.ctrlDown() && !host.extendedHint() && g_settings.hintdelay) {
        TRACKMOUSEEVENT tme;
        tme.dwFlags = TME_HOVER | TME_LEAVE;
        tme.hwndTrack = hwnd;
        tme.dwHoverTime = DWORD(g_settings.hintdelay);
        TrackMouseEvent(&tme);
        return;
    }
    refresh();
}

void Popup::resize(int w, int h) {
    // Stops the cycle of painting, resizing and moving once the size has settled.
    if (w == width && h == height)
        return;
    width = w;
    height = h;
    POINT p;
    GetCursorPos(&p);
    SetCursorPos(p.x + 1, p.y);
    SetCursorPos(p.x, p.y);
    // A desktop that reports pointer moves itself folds a move that ends where it started into
    // nothing: the window under the pointer is told of the move directly.
    if (desktop().cursor_moves_report_themselves())
        if (HWND under = WindowFromPoint(p)) {
            POINT c = p;
            ScreenToClient(under, &c);
            PostMessageW(under, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
        }
}

void Popup::refresh() {
    PopupHost &host = host_;
    if (GetForegroundWindow() != host.mainWindow() || host.kbpanelActive())
        return;
    InvalidateRect(hPopup, nullptr, FALSE);
    ShowWindow(hPopup, type != POPUP_HIDDEN ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void Popup::hide() {
    ShowWindow(hPopup, SW_HIDE);
}

void Popup::mirror() {
    set_rtl_style(hPopup);
    InvalidateRect(hPopup, nullptr, FALSE);
}

void Popup::setTransparency() {
    // A theme value outside 0..255 would wrap (256 would make the popup invisible).
    int alpha = theme_num(POPUP_TRANSPARENCY);
    alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    SetLayeredWindowAttributes(hPopup, 0, BYTE(alpha), LWA_ALPHA);
}

void Popup::getPosition(int *x, int *y) {
    POINT p{0, 0};
    ClientToScreen(hPopup, &p);
    if (x)
        *x = p.x;
    if (y)
        *y = p.y;
}
