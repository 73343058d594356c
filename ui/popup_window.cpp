// The hint popup's window procedure, its creation, its wheel scrolling and its theme.
#include "ui/popup_window.h"

#include <algorithm>

#include "core/log.h"
#include "core/settings.h"
#include "draw/canvas.h"
#include "draw/font.h"
#include "draw/theme_boxes.h"
#include "inventory/state.h"
#include "matching/manager.h"
#include "ui/lang_keys.h"
#include "ui/manager_popups.h"
#include "ui/popup.h"
#include "ui/sysinfo_popup.h"
#include "ui/theme_vars.h"
#include "ui/updater_iface.h"
#include "winsys/message_loop.h"
#include "winsys/window.h"

const char16_t POPUP_CLASS_NAME[] = u"classCRVPopup";

namespace {

// Each case must end in break, not return, because canvas_end has to close what canvas_begin
// opened. A missing manager, state or updater leaves just the empty box.
void paint(HWND hwnd, Popup &p) {
    Canvas *c = p.canvasPopup;
    RECT rc{};
    GetClientRect(hwnd, &rc);
    c->canvas_begin(hwnd, rc.right, rc.bottom, false);
    c->box_draw(0, 0, rc.right, rc.bottom, BOX_POPUP);
    Manager *m = manager_g.load();
    switch (p.type) {
    case POPUP_HINT: {
        int ox = theme_scaled(theme_num(POPUP_OFSX)), oy = theme_scaled(theme_num(POPUP_OFSY));
        RECT r{rc.left + ox, rc.top + oy, rc.right - ox, rc.bottom - oy};
        c->selectfont(p.fontNormal);
        c->settextcolor(COLORREF(theme_num(POPUP_TEXT_COLOR)));
        if (p.index)
            c->drawtextwrapped(lang_text(p.index), &r, DT_WORDBREAK);
        break;
    }
    case POPUP_SYSINFO:
        c->selectfont(p.fontNormal);
        if (const State *s = m ? m->manager_getstate() : nullptr)
            popup_sysinfo(*s, *c, p);
        break;
    case POPUP_COMPARE:
    case POPUP_HWIDS:
        c->selectfont(p.fontNormal);
        if (m) {
            // Held until the end of this block, so the rows stay locked while the painter reads
            // them.
            auto lock = m->lock_rows();
            if (p.type == POPUP_COMPARE)
                manager_popup_compare(*m, *c, rc.right, rc.bottom, p);
            else
                manager_popup_hwids(*m, *c, rc.right, rc.bottom, p);
        }
        break;
    case POPUP_UPDATER:
        c->selectfont(p.fontNormal);
        if (g_updater)
            g_updater->showPopup(*c);
        break;
    default:
        break;
    }
    c->canvas_end();
}

// A hint sizes its window to its text, wrapped at POPUP_WX.
void fit_hint(Popup &p, WINDOWPOS *pos) {
    if (!p.canvasPopup || !pos)
        return;
    int ox = theme_scaled(theme_num(POPUP_OFSX)), oy = theme_scaled(theme_num(POPUP_OFSY));
    // The width is the wrapping limit given to calctext, which puts the text's measured extent
    // back into r.
    RECT r{0, 0, theme_scaled(theme_num(POPUP_WX)), p.height};
    p.canvasPopup->selectfont(p.fontNormal);
    if (!p.index)
        return;
    p.canvasPopup->calctext(lang_text(p.index), &r);
    AdjustWindowRectEx(&r, WS_POPUPWINDOW | WS_VISIBLE, FALSE, 0);
    // A text of 200 by 40 with a one-pixel border and offsets 10 and 5 gives 222 by 52. When that
    // differs from the stored size, resize also nudges the cursor.
    p.resize(r.right - r.left + 2 * ox, r.bottom - r.top + 2 * oy);
    // Changing the structure alters the move in progress, so the window takes its new size without
    // a second call.
    pos->cx = r.right + 2 * ox;
    pos->cy = r.bottom + 2 * oy;
}

} // namespace

LRESULT popup_wnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Popup *p = g_popup;
    switch (msg) {
    case WM_CREATE:
        if (p) {
            // Any earlier canvas goes first, so creating the window again does not leak one.
            delete p->canvasPopup;
            p->canvasPopup = create_canvas(theme_for_drawing());
        }
        return 0;
    case WM_DESTROY:
        if (p) {
            delete p->canvasPopup;
            p->canvasPopup = nullptr;
        }
        return 0;
    // Without a popup object or canvas the default procedure handles the message, which validates
    // the area and so stops further paint requests.
    case WM_PAINT:
        if (p && p->canvasPopup) {
            paint(hwnd, *p);
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        // Reports the background as erased; paint covers the whole client area with its box, and
        // erasing first would flicker.
        return 1;
    case WM_WINDOWPOSCHANGING:
        if (p && p->type == POPUP_HINT)
            fit_hint(*p, reinterpret_cast<WINDOWPOS *>(lp));
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool popup_register_class() {
    WNDCLASSW have;
    // Registering a name twice fails, so an existing class counts as success and the function can
    // be called repeatedly.
    if (GetClassInfoW(nullptr, POPUP_CLASS_NAME, &have))
        return true;
    WNDCLASSW wc;
    wc.lpfnWndProc = popup_wnd_proc;
    wc.lpszClassName = POPUP_CLASS_NAME;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    if (!RegisterClassW(&wc)) {
        log_error("ERROR in gui(): failed to register '%S' class\n", POPUP_CLASS_NAME);
        return false;
    }
    return true;
}

void popup_unregister_class() {
    UnregisterClassW(POPUP_CLASS_NAME, nullptr);
}

void Popup::createWindow(HWND owner) {
    // The procedure works on the process-wide object; a window made for another one would paint it.
    if (g_popup != this) {
        log_error("ERROR in createWindow(): not the process-wide popup\n");
        return;
    }
    if (!popup_register_class())
        return;
    // The popup takes no activation, and WS_EX_TRANSPARENT lets the mouse reach the window
    // beneath. WS_EX_LAYERED is required for setTransparency. It starts hidden with no size;
    // Popup::show places it.
    hPopup = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST,
                             POPUP_CLASS_NAME, u"", WS_POPUP, 0, 0, 0, 0, owner, nullptr, nullptr, nullptr);
    if (!hPopup)
        log_error("ERROR in createWindow(): failed to create '%S' window\n", POPUP_CLASS_NAME);
}

void Popup::scroll(int delta) {
    if (delta == 0xFFFF) {
        scrolloffset = 0;
    } else {
        // A delta of 120 lowers the offset by 24, and -120 raises it by 24 until it reaches 0.
        scrolloffset += delta / -5;
        if (scrolloffset > 0)
            scrolloffset = 0;
    }
    InvalidateRect(hPopup, nullptr, FALSE);
}

void popup_apply_theme(Popup &popup) {
    // The scaled size is held at 10 or more, so a small scale cannot make the text vanish.
    int size = std::max(10, theme_scaled(theme_num(POPUP_FONT_SIZE)));
    if (popup.fontNormal)
        popup.fontNormal->setfont(theme_text(FONT_NAME), size, false);
    if (popup.fontBold)
        popup.fontBold->setfont(theme_text(FONT_NAME), size, true);
    popup.setTransparency();
}

void popup_window_open(HWND main_window, PopupHost &host) {
    // g_popup must be set before createWindow, which refuses any other object, and whose WM_CREATE
    // handler stores the canvas through it. On a later call the existing popup is kept, along with
    // its first host.
    if (!g_popup)
        g_popup = new Popup(host);
    if (!g_popup->hPopup)
        g_popup->createWindow(main_window);
    popup_apply_theme(*g_popup);
}

void popup_window_close() {
    if (!g_popup)
        return;
    // The window goes before the object: WM_DESTROY frees the canvas through g_popup, and the
    // destructor deletes just the fonts.
    if (g_popup->hPopup)
        DestroyWindow(g_popup->hPopup);
    g_popup->hPopup = nullptr;
    delete g_popup;
    g_popup = nullptr;
}
