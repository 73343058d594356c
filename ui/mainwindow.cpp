// The main window's procedure, its window interface for the loader and the list, and the GUI loop.
#include "matching/manager.h"

#include "ui/listwindow.h"
#include "ui/mainwindow.h"
#include "ui/options_dialog.h"
#include "ui/popup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/fileops.h"
#include "core/format.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/text.h"
#include "draw/canvas.h"
#include "draw/combobox_qt.h"
#include "draw/theme_boxes.h"
#include "ui/window_helpers.h"
#include "inventory/state.h"
#include "matching/bundle.h"
#include "matching/install.h"
#include "matching/loader.h"
#include "matching/window_iface.h"
#include "ui/commands.h"
#include "platform/windowlist.h"
#include "ui/lang_keys.h"
#include "ui/manager_menu.h"
#include "ui/menus.h"
#include "ui/popup.h"
#include "ui/popup_window.h"
#include "ui/theme_vars.h"
#include "ui/vault.h"
#include "ui/visitors.h"
#include "ui/widgets.h"
#include "ui/commands.h"
#include "draw/font.h"
#include "ui/window_helpers.h"
#include "ui/updater_iface.h"
#include "ui/window_services.h"
#include "matching/install_windows.h"
#include "winsys/controls.h"
#include "winsys/desktop.h"
#include "winsys/input_map.h"
#include "winsys/message_loop.h"
#include "winsys/qthost.h"
#include "winsys/window.h"

#include <QCoreApplication>

MainWindow main_wnd;

namespace {

constexpr int INSTALL_IDLE = 0, INSTALL_RUNNING = 1;

// What the widgets reach in this window.
MainWindowLinks &window_links();

const char16_t *const CLASS_MAIN = MAIN_WINDOW_CLASS;
const char16_t CLASS_FIELD[] = u"classCRVField";

// Whether WM_APP+1 entered sync_lock; manager_sync leaves it through the hook below.
bool sync_entered = false;

void sync_unlock_entered() {
    if (sync_entered) {
        sync_entered = false;
        sync_lock_leave();
    }
}

int scaled(int v) {
    int s = g_settings.scale ? g_settings.scale : 256;
    return v * 256 / s;
}

void repaint(HWND h) {
    if (h)
        InvalidateRect(h, nullptr, FALSE);
}

void request(int bits) {
    invalidate(bits);
}

Manager *shown_manager() {
    return manager_g.load();
}

class MainWindowIface : public WindowIface {
public:
    bool exists() const override { return main_wnd.hMain != nullptr; }
    void send_bundle(Bundle *fresh, Bundle *old) override {
        SendMessageW(main_wnd.hMain, MSG_SYNC, WPARAM(fresh), LPARAM(old));
    }
    void post_message(unsigned msg, intptr_t wparam, intptr_t lparam) override {
        PostMessageW(main_wnd.hMain, msg, WPARAM(wparam), LPARAM(lparam));
    }
    void start_timer(int id, int ms) override {
        if (main_wnd.hMain)
            SetTimer(main_wnd.hMain, UINT_PTR(id), UINT(ms), nullptr);
    }
    // Without a window (-nogui, script mode, before the window is made) no redraw is asked for.
    void redraw() override { repaint(main_wnd.hMain); }
};

// Requests from other threads are only ever posted: the message calls themselves are thread-safe.
class MainListWindow : public ListWindow {
public:
    void repaint_list() override { repaint(main_wnd.hField); }
    void redraw_main() override { window_iface.redraw(); }
    void start_timer(int id, int ms) override { window_iface.start_timer(id, ms); }
    void post_close() override { PostMessageW(main_wnd.hMain, WM_CLOSE, 0, 0); }
    bool on_window_thread() override {
        return main_wnd.hMain && std::this_thread::get_id() == main_wnd.gui_thread;
    }
    void taskbar_progress(int state, int64_t done, int64_t total) override {
        if (main_wnd.hMain)
            ::taskbar_progress(state != 0, uint64_t(std::max<int64_t>(done, 0)),
                               uint64_t(std::max<int64_t>(total, 0)));
    }
    void post_relayout() override {
        if (main_wnd.hMain)
            PostMessageW(main_wnd.hMain, MSG_RELAYOUT, 0, 0);
    }
    bool kbpanel() override { return widget_keys.kbpanel == 1; }
    int scroll_target() override { return main_wnd.scroll_target; }
    void set_scroll_target(int t) override { main_wnd.scroll_target = t; }
    int list_scroll() override { return main_wnd.hField ? GetScrollPos(main_wnd.hField, SB_VERT) : 0; }
    void set_list_scroll(int e) override {
        if (main_wnd.hField)
            SetScrollPos(main_wnd.hField, SB_VERT, e, TRUE);
    }
    int list_height() override { return main_wnd.field_wy; }
    int list_width() override { return main_wnd.field_wx; }
    bool read_reboot_checkbox() override { return widgets_read_reboot_checkbox(window_links()); }

    MainWindowIface window_iface;
};
MainListWindow list_iface;

MainWindowLinks &window_links() {
    static MainWindowLinks links(list_iface.window_iface);
    return links;
}

// What the hint popup asks of the main window: the key modes and the keyboard panel.
class MainPopupHost : public PopupHost {
public:
    HWND mainWindow() override { return main_wnd.hMain; }
    bool ctrlDown() override { return widget_keys.ctrl_down; }
    bool extendedHint() override { return main_wnd.space_down; }
    bool kbpanelActive() override { return widget_keys.kbpanel != 0; }
};
MainPopupHost popup_host_impl;

// The theme's lengths are zoomed first; negative ones then count from the scaled client edges.
void place_field() {
    if (!main_wnd.hField)
        return;
    int ox = scaled(theme_num(DRVLIST_OFSX)), oy = scaled(theme_num(DRVLIST_OFSY));
    int x = theme_x(ox), y = theme_y(oy);
    int w = theme_w(scaled(theme_num(DRVLIST_WX)), ox);
    int h = theme_h(scaled(theme_num(DRVLIST_WY)), oy);
    MoveWindow(main_wnd.hField, x, y, w, h, TRUE);
}

void set_layout_rtl(HWND h, bool on) {
    if (!h)
        return;
    LONG ex = GetWindowLongW(h, GWL_EXSTYLE);
    SetWindowLongW(h, GWL_EXSTYLE, on ? LONG(ex | WS_EX_LAYOUTRTL) : LONG(ex & ~LONG(WS_EX_LAYOUTRTL)));
}

void on_drop(HDROP drop) {
    if (DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0) == 1) {
        char16_t path[261] = {};
        DragQueryFileW(drop, 0, path, 261);
        std::u16string p(path);
        if (is_directory(p.c_str())) {
            str16_copy(g_settings.drpext_dir, SETTINGS_TEXT, path);
            request(LOAD_INDEXES | LOAD_NEWLIST);
        } else if (str16_istr(path, u".snp")) {
            str16_copy(g_settings.state_file, SETTINGS_TEXT, path);
            g_settings.statemode = STATEMODE_SNAPSHOT;
            request(LOAD_SYSINFO | LOAD_DEVICES | LOAD_NEWLIST);
        }
    }
    DragFinish(drop);
}

void on_sync(Bundle *fresh) {
    log_info("{Sync");
    if (sync_lock_enter()) {
        sync_entered = true;
        log_info("...\n");
    }
    Manager *old = shown_manager();
    Manager *next = old == manager_v[0] ? manager_v[1] : manager_v[0];
    if (!old || !next) {
        sync_unlock_entered();
        return;
    }
    next->manager_init(fresh ? fresh->getMatcher() : nullptr);
    manager_g = next;
    next->manager_sync(*old);
    sync_unlock_entered(); // in case the list left it untouched
}

// The theme's window size, or the size the user last left the window at.
int window_wx() {
    return g_settings.wndwx ? g_settings.wndwx : theme_num(MAINWND_WX);
}
int window_wy() {
    return g_settings.wndwy ? g_settings.wndwy : theme_num(MAINWND_WY);
}

// A resize by one pixel and back forces WM_SIZE and a new layout at the current position.
void relayout_by_resize(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    MoveWindow(h, r.left, r.top, window_wx(), window_wy() + 1, TRUE);
    MoveWindow(h, r.left, r.top, window_wx(), window_wy(), TRUE);
}

void zoom_to(int s) {
    g_settings.scale = s;
    g_settings.savedscale = s;
    PostMessageW(main_wnd.hMain, MSG_THEMES_CHANGED, 0, 0);
}

// Ctrl+P and Ctrl+R: a click on the check box with this command id, wherever the mouse is.
void click_action(int id) {
    if (WidgetComposite *root = widgets_root()) {
        ClickVisiter cv(window_links(), -1, -1, id);
        root->accept(cv);
    }
}

// A pick in the language or theme box: the choice becomes the setting and the store switches.
void on_combo_pick(bool lang, HWND ctl) {
    int i = int(SendMessageW(ctl, CB_GETCURSEL, 0, 0));
    if (i < 0)
        return;
    char16_t *dst = lang ? g_settings.lang : g_settings.theme;
    LRESULT len = SendMessageW(ctl, CB_GETLBTEXTLEN, WPARAM(i), 0);
    if (len < 0 || len >= SETTINGS_TEXT) {
        log_error("ERROR in mainwnd_proc(): item %d is too long\n", i);
        return;
    }
    SendMessageW(ctl, CB_GETLBTEXT, WPARAM(i), LPARAM(dst));
    Vaul *store = lang ? g_vault_lang : g_vault_theme;
    if (store)
        store->switchTo(i);
    if (lang) {
        main_wnd.lang_refresh();
    } else {
        g_settings.autoscaled = 0;
        main_wnd.theme_refresh();
    }
}

void start_install() {
    if (installmode != INSTALL_IDLE)
        return;
    set_default_extract_dir();
    start_install_thread(INSTALL_RUNNING);
}

} // namespace

void set_default_extract_dir() {
    if (g_settings.flags & FLAG_EXTRACTDIR)
        return;
    Manager *m = shown_manager();
    const State *state = m ? m->manager_getstate() : nullptr;
    wfmt_snprintf(extract_dir, SETTINGS_TEXT, u"%s\\CRVN", state ? state->getTemp() : u"");
}

void gui_lag_check(uint64_t start, bool handled, UINT msg, const char16_t *label, const char16_t *labeld) {
    uint64_t took = tick_count() - start;
    if (took > 20 && (g_log.verbose & 0x200))
        log_info("GUI lag in %S[%X]: %ld\n", handled ? label : labeld, msg, long(took));
}

LRESULT MainWindow::mainwnd_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE:
        hMain = hwnd;
        gui_thread = std::this_thread::get_id();
        canvas = create_canvas(theme_for_drawing());
        hField = CreateWindowExW(0, CLASS_FIELD, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 0, 0, hwnd,
                                 nullptr, nullptr, nullptr);
        set_helper_windows(hwnd, hField);
        popup_window_open(hwnd, popup_host_impl);
        hLang = create_combobox(hwnd, MAIN_LANG_LIST_ID);
        PostMessageW(hwnd, MSG_LANGS_CHANGED, 0, 0);
        hTheme = create_combobox(hwnd, MAIN_THEME_LIST_ID);
        PostMessageW(hwnd, MSG_THEMES_CHANGED, 1, 0);
        if (g_vault_lang)
            g_vault_lang->startMonitor();
        if (g_vault_theme)
            g_vault_theme->startMonitor();
        DragAcceptFiles(hwnd, TRUE);
        if (Manager *m = shown_manager()) {
            m->manager_populate();
            m->manager_filter(g_settings.filters);
            m->manager_setpos();
        }
        return 0;
    case WM_DESTROY: {
        withdraw_window(hwnd);
        WINDOWPLACEMENT wpl;
        if (GetWindowPlacement(hwnd, &wpl)) {
            g_settings.wndsc = int(wpl.showCmd);
            g_settings.wndwx = wpl.rcNormalPosition.right - wpl.rcNormalPosition.left;
            g_settings.wndwy = wpl.rcNormalPosition.bottom - wpl.rcNormalPosition.top;
        }
        if (g_vault_lang)
            g_vault_lang->stopMonitor();
        if (g_vault_theme)
            g_vault_theme->stopMonitor();
        delete canvas;
        canvas = nullptr;
        popup_window_close();
        hMain = nullptr;
        hField = nullptr;
        services = nullptr;
        set_helper_windows(nullptr, nullptr);
        PostQuitMessage(0);
        return 0;
    }
    case WM_SIZE:
        SetLayeredWindowAttributes(hwnd, 0, BYTE(theme_num(MAINWND_TRANSPARENCY)), LWA_ALPHA);
        if (g_popup)
            g_popup->setTransparency();
        main_wx = LOWORD(uintptr_t(lp));
        main_wy = HIWORD(uintptr_t(lp));
        theme_set_main_size(main_wx, main_wy);
        place_field();
        widgets_arrange();
        if (Manager *m = shown_manager())
            m->manager_setpos();
        repaint(hwnd);
        return 0;
    case WM_PAINT:
        if (canvas) {
            canvas->canvas_begin(hwnd, main_wx, main_wy, true); // mirrored in a right-to-left language
            canvas->box_draw(-1, -1, main_wx + 1, main_wy + 1, 0);
            if (font)
                canvas->selectfont(font);
            widgets_draw(canvas);
            canvas->canvas_end();
        }
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_ACTIVATE:
        repaint(hwnd);
        return 0;
    case WM_CLOSE:
        if (installmode == INSTALL_IDLE || (g_settings.flags & FLAG_AUTOCLOSE))
            DestroyWindow(hwnd);
        else if (MessageBoxW(hwnd, lang_text(STR_INST_QUIT_MSG), lang_text(STR_INST_QUIT_TITLE),
                             MB_YESNO | MB_ICONQUESTION) == IDYES) {
            installmode = MODE_STOPPING;
            if (g_updater)
                g_updater->stopDownload();
        }
        return 0;
    case WM_WINDOWPOSCHANGING: {
        g_settings.autoscaled = 0;
        auto *pos = reinterpret_cast<WINDOWPOS *>(lp);
        int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
        int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        if (pos && (w < theme_num(MAINWND_WX) || h < theme_num(MAINWND_WY)) && (w < pos->cx || h < pos->cy) &&
            h - y > 0) {
            g_settings.autoscaled = 1;
            pos->x = x;
            pos->y = y;
            pos->cx = w - x;
            pos->cy = h - y;
            g_settings.scale = 192000 / (h - y);
            theme_refresh();
        }
        return 0;
    }
    case WM_SIZING: {
        auto *r = reinterpret_cast<RECT *>(lp);
        if (!r)
            return TRUE;
        int minx = scaled(theme_num(MAINWND_MINX)), miny = scaled(theme_num(MAINWND_MINY));
        if (r->right - r->left < minx) {
            if (wp == WMSZ_LEFT || wp == WMSZ_TOPLEFT || wp == WMSZ_BOTTOMLEFT)
                r->left = r->right - minx;
            else
                r->right = r->left + minx;
        }
        if (r->bottom - r->top < miny) {
            if (wp == WMSZ_TOP || wp == WMSZ_TOPLEFT || wp == WMSZ_TOPRIGHT)
                r->top = r->bottom - miny;
            else
                r->bottom = r->top + miny;
        }
        return TRUE;
    }
    case WM_LBUTTONDOWN:
        if (widget_keys.kbpanel && GET_X_LPARAM(lp) && GET_Y_LPARAM(lp)) {
            widget_keys.kbpanel = 0;
            repaint(hwnd);
        }
        SetFocus(hwnd);
        if (!IsZoomed(hwnd)) {
            drag_mode = 1;
            mousedown_x = GET_X_LPARAM(lp);
            mousedown_y = GET_Y_LPARAM(lp);
            SetCapture(hwnd);
        }
        return 0;
    case WM_MOUSEMOVE: {
        int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
        if (drag_mode == 1 || drag_mode == 2) {
            if (drag_mode == 2 || std::abs(x - mousedown_x) > 2 || std::abs(y - mousedown_y) > 2) {
                drag_mode = 2;
                RECT r;
                GetWindowRect(hwnd, &r);
                MoveWindow(hwnd, r.left + x - mousedown_x, r.top + y - mousedown_y, r.right - r.left,
                           r.bottom - r.top, TRUE);
            }
        }
        if (WidgetComposite *root = widgets_root()) {
            HoverVisiter hv(window_links(), x, y);
            root->accept(hv);
        }
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_CANCELMODE:
        mousedown_x = mousedown_y = -1;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        ReleaseCapture();
        click = msg == WM_LBUTTONUP && drag_mode != 2;
        drag_mode = 0;
        if (WidgetComposite *root = widgets_root();
            root && ((msg == WM_LBUTTONUP && click) || msg == WM_RBUTTONUP)) {
            ClickVisiter cv(window_links(), GET_X_LPARAM(lp), GET_Y_LPARAM(lp), 0, CLICK_TOGGLE,
                            msg == WM_RBUTTONUP);
            root->accept(cv);
        }
        return 0;
    case WM_MOUSEWHEEL: {
        int d = GET_WHEEL_DELTA_WPARAM(wp);
        if (wp & MK_CONTROL) {
            int s = g_settings.scale - d / 20;
            if (s < 150)
                g_settings.scale = 150;
            else if (s > 350)
                g_settings.scale = 350;
            else {
                g_settings.wndwx = g_settings.wndwy = 0;
                zoom_to(s);
            }
        }
        if (space_down && g_popup)
            g_popup->scroll(d);
        else
            SendMessageW(hField, WM_VSCROLL, d > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
        return 0;
    }
    case WM_MOUSEHOVER:
        if (g_popup)
            g_popup->refresh();
        return 0;
    case WM_MOUSELEAVE:
        if (g_popup)
            g_popup->hide();
        return 0;
    case WM_KEYUP:
        if (widget_keys.ctrl_down) {
            switch (int(wp)) {
            case '0':
            case VK_NUMPAD0:
                zoom_to(256);
                break;
            case VK_OEM_PLUS:
            case VK_ADD:
                zoom_to(g_settings.scale - 6);
                break;
            case VK_OEM_MINUS:
            case VK_SUBTRACT:
                zoom_to(g_settings.scale + 6);
                break;
            case 'Z':
                log_info("\n*************\n");
                break;
            case 'A':
            case 'N':
                if (Manager *m = shown_manager())
                    wp == 'A' ? m->manager_selectall() : m->manager_selectnone();
                repaint(hwnd);
                repaint(hField);
                break;
            case 'I':
                start_install();
                break;
            case VK_F5:
                request(LOAD_DEVICES);
                break;
            case VK_F6:
                if (Manager *m = shown_manager()) {
                    m->manager_testitembars();
                    m->manager_setpos();
                }
                repaint(hField);
                break;
            case 'P':
                click_action(39);
                break;
            case 'R':
                click_action(40);
                break;
            default:
                break;
            }
        } else if (wp == VK_F5) {
            request(LOAD_ALL);
        }
        if (wp == VK_F7) {
            DesktopWindowListing listing;
            dump_windows(listing);
            MessageBoxW(hwnd, u"Windows data recorded into the log.", u"Message", MB_OK);
        }
        if (wp == VK_SPACE) {
            space_down = false;
            if (g_popup)
                g_popup->scroll(0xFFFF);
        }
        if (wp == VK_F8) {
            uint32_t &f = g_settings.flags;
            if (!(f & FLAG_SHOWDRPNAMES1) && !(f & FLAG_SHOWDRPNAMES2))
                f |= FLAG_SHOWDRPNAMES1;
            else if ((f & FLAG_SHOWDRPNAMES1) && !(f & FLAG_SHOWDRPNAMES2))
                f = (f & ~uint32_t(FLAG_SHOWDRPNAMES1)) | FLAG_SHOWDRPNAMES2;
            else if (!(f & FLAG_SHOWDRPNAMES1))
                f &= ~uint32_t(FLAG_SHOWDRPNAMES2);
            if (Manager *m = shown_manager()) {
                m->manager_filter(g_settings.filters);
                m->manager_setpos();
            }
            repaint(hField);
        }
        return 0;
    case WM_COMMAND:
        if (HIWORD(wp) == CBN_SELCHANGE && (LOWORD(wp) == 17 || LOWORD(wp) == 18)) {
            on_combo_pick(LOWORD(wp) == 17, reinterpret_cast<HWND>(lp));
            return 0;
        }
        if (HIWORD(wp) == 0 && mainwnd_menucommand(hwnd, LOWORD(wp)))
            return 0;
        break;
    case WM_SYSCOMMAND:
        if (mainwnd_syscommand(hwnd, UINT(wp), *services))
            return 0;
        break;
    case WM_SYSKEYDOWN:
        if (wp == VK_MENU)
            return 0;
        break;
    case WM_TIMER: {
        Manager *m = shown_manager();
        if (m && m->manager_animate()) {
            repaint(hField);
            return 0;
        }
        KillTimer(hwnd, wp);
        if (wp == TIMER_UPDATER)
            updater_restart(activetorrent, *services); // seeding has stopped
        return 0;
    }
    case WM_DEVICECHANGE:
        if (installmode != INSTALL_RUNNING) {
            log_info("WM_DEVICECHANGE(%x,%x)\n", unsigned(wp), unsigned(lp));
            request(LOAD_DEVICES);
        }
        return 0;
    case WM_DROPFILES:
        on_drop(reinterpret_cast<HDROP>(wp));
        return 0;
    case MSG_SYNC:
        on_sync(reinterpret_cast<Bundle *>(wp));
        return 0;
    case MSG_LANGS_CHANGED:
        if (hLang && g_vault_lang) {
            Manager *m = shown_manager();
            hLang->reset();
            g_vault_lang->enumFiles(hLang, u"langs", m ? m->manager_getlocale() : 0);
            int i = g_vault_lang->pickDefault();
            if (i < 0)
                i = hLang->count() - 1;
            g_vault_lang->switchTo(i);
            hLang->select(i);
        }
        lang_refresh();
        return 0;
    case MSG_THEMES_CHANGED:
        if (hTheme && g_vault_theme) {
            hTheme->reset();
            g_vault_theme->enumFiles(hTheme, u"themes", 0);
            int i = hTheme->find(g_settings.theme);
            if (i < 0)
                i = g_vault_theme->pickDefault();
            g_vault_theme->switchTo(i);
            hTheme->select(i);
        }
        theme_refresh();
        if (wp) {
            int w = window_wx(), h = window_wy();
            RECT d;
            GetWindowRect(GetDesktopWindow(), &d);
            WINDOWPLACEMENT wpl;
            wpl.showCmd = UINT(g_settings.wndsc);
            wpl.rcNormalPosition.left = (d.right - d.left - w) / 2;
            wpl.rcNormalPosition.top = (d.bottom - d.top - h) / 2;
            wpl.rcNormalPosition.right = wpl.rcNormalPosition.left + w;
            wpl.rcNormalPosition.bottom = wpl.rcNormalPosition.top + h;
            SetWindowPlacement(hwnd, &wpl);
        }
        return 0;
    case MSG_RELAYOUT:
        if (Manager *m = shown_manager())
            m->manager_setpos();
        return 0;
    case MSG_UPDATES_CHECKED:
        on_updates_checked(hwnd, int(lp), *services);
        return 0;
    case MSG_UPDATE_MENU_TEXT:
        if (lp == 0 || lp == 1)
            menu_set_item(sysmenu_updates(), MIIM_STRING, IDM_SEED, 0, lang_text(lp ? STR_SYST_STOP_SEED : STR_SYST_START_SEED));
        return 0;
    case MSG_WAKE:
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void MainWindow::tabFocus(int d) {
    WidgetComposite *root = widgets_root();
    if (!root)
        return;
    d > 0 ? root->focusNextPanel() : root->focusPrevPanel();
    int panel = widget_keys.kbpanel;
    if (panel == 2 && hLang)
        hLang->focus();
    else if (panel == 3 && hTheme)
        hTheme->focus();
    else
        SetFocus(hMain);
    HoverVisiter hv(window_links(), -1, -1);
    root->accept(hv);
    repaint(hField);
}

void MainWindow::arrowFocus(int d) {
    WidgetComposite *root = widgets_root();
    int panel = widget_keys.kbpanel;
    if (!panel || !root)
        return;
    d > 0 ? root->focusNext() : root->focusPrev();
    if (panel == KB_PANEL_GROUP5) {
        int c = widget_keys.kbitem5 + d;
        widget_keys.kbitem5 = c < 0 ? 2 : c > 2 ? 0 : c;
    } else if (panel == 1) {
        kbitem_list += d;
        kbitem_scroll = true;
        repaint(hField);
        return;
    }
    HoverVisiter hv(window_links(), -1, -1);
    root->accept(hv);
    repaint(hMain);
}

bool mainwindow_pretranslate(MSG *msg) {
    MainWindow &w = main_wnd;
    WPARAM k = msg->wParam;
    bool shift = k == VK_SHIFT || k == VK_LSHIFT || k == VK_RSHIFT;
    if (msg->message == WM_SYSKEYDOWN && k == VK_MENU)
        return true;
    if (msg->message == WM_KEYDOWN) {
        bool first = !(uintptr_t(msg->lParam) & 0x40000000u);
        if (first && (k == VK_CONTROL || k == VK_SPACE)) {
            // A one-pixel nudge makes the hovered item's popup re-read the new mode.
            POINT p;
            if (GetCursorPos(&p)) {
                SetCursorPos(p.x + 1, p.y);
                SetCursorPos(p.x, p.y);
            }
            if (k == VK_CONTROL)
                widget_keys.ctrl_down = true;
            else
                w.space_down = true;
        }
        if (first && shift)
            w.space_down = w.shift_down = true;
        int panel = widget_keys.kbpanel;
        if (k == VK_SPACE && panel) {
            HWND to = panel == 1 ? w.hField : w.hMain;
            SendMessageW(to, WM_LBUTTONDOWN, 0, 0);
            SendMessageW(to, WM_LBUTTONUP, 0, 0);
        }
        if ((k == VK_LEFT || k == VK_RIGHT) && panel == KB_PANEL_GROUP5)
            w.arrowFocus(k == VK_LEFT ? -1 : 1);
        if ((k == VK_LEFT || k == VK_RIGHT) && panel == 1) {
            if (Manager *m = shown_manager()) {
                ListView view;
                view.width = w.field_wx;
                view.height = w.field_wy;
                view.kbpanel = true;
                view.cursor = w.kbitem_list;
                int row = 0, zone = 0;
                manager_hitscan(*m, view, 0, 0, &row, &zone);
                if (row > 0)
                    m->manager_expand(size_t(row), k == VK_LEFT ? 2 : 1);
            }
        }
        if (k == VK_UP)
            w.arrowFocus(-1);
        if (k == VK_DOWN)
            w.arrowFocus(1);
        if (k == VK_TAB)
            w.tabFocus(w.shift_down ? -1 : 1);
    } else if (msg->message == WM_KEYUP) {
        if (k == VK_CONTROL || k == VK_SPACE) {
            if (k == VK_CONTROL)
                widget_keys.ctrl_down = false;
            else
                w.space_down = false;
        }
        if (shift)
            w.space_down = w.shift_down = false;
    }
    return false;
}

void MainWindow::lang_refresh() {
    if (!hMain || !hField) {
        log_error("ERROR in lang_refresh(): hMain is %d, hField is %d\n", hMain != nullptr,
                  hField != nullptr);
        return;
    }
    bool rtl = lang_num(STR_RTL) == 1;
    set_rtl_flag(rtl);
    set_layout_rtl(hField, rtl);
    set_layout_rtl(hMain, rtl);
    if (hLang)
        hLang->mirror();
    if (hTheme)
        hTheme->mirror();
    if (g_popup)
        g_popup->mirror();
    relayout_by_resize(hMain);
    sysmenu_build(hMain);
}

void MainWindow::theme_refresh() {
    if (!font)
        font = create_font();
    font->setfont(theme_text(FONT_NAME), scaled(theme_num(FONT_SIZE)), false);
    int p = std::max(10, scaled(theme_num(POPUP_FONT_SIZE)));
    if (g_popup) {
        g_popup->fontNormal->setfont(theme_text(FONT_NAME), p, false);
        g_popup->fontBold->setfont(theme_text(FONT_NAME), p, true);
    }
    int s = g_settings.scale ? g_settings.scale : 256;
    theme_vars[POPUP_WY].set_num((p * 120 / 100) * s / 256, VaultVar::TYPE_INT);
    if (hLang)
        hLang->applyfont(font);
    if (hTheme)
        hTheme->applyfont(font);
    if (!hMain || !hField) {
        log_error("ERROR in theme_refresh(): hMain is %d, hField is %d\n", hMain != nullptr,
                  hField != nullptr);
        return;
    }
    if (g_popup)
        popup_apply_theme(*g_popup);
    if (g_settings.autoscaled) {
        place_field();
        widgets_arrange();
        if (Manager *m = shown_manager())
            m->manager_setpos();
        repaint(hMain);
        repaint(hField);
    } else {
        relayout_by_resize(hMain);
    }
}

LRESULT mainwnd_proc_thunk(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    uint64_t start = tick_count();
    bool outer = main_wnd.defaulted;
    main_wnd.defaulted = false;
    LRESULT r = main_wnd.mainwnd_proc(hwnd, msg, wp, lp);
    gui_lag_check(start, !main_wnd.defaulted, msg, u"Main", u"MainD");
    main_wnd.defaulted = outer;
    return r;
}

bool mainwindow_unregister_classes() {
    WindowServices &win = desktop_window_services();
    popup_unregister_class();
    return System::unregister_class(win, CLASS_MAIN, u"gui", u"classMain") == 0 &&
           System::unregister_class(win, CLASS_FIELD, u"gui", u"classField") == 0;
}

bool mainwindow_create(int show_cmd, MenuServices &services) {
    WNDCLASSW wc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    const char16_t *names[] = {CLASS_MAIN, CLASS_FIELD};
    WNDPROC procs[] = {mainwnd_proc_thunk, field_wnd_proc};
    for (int i = 0; i < 2; i++) {
        wc.lpszClassName = names[i];
        wc.lpfnWndProc = procs[i];
        if (!RegisterClassW(&wc)) {
            log_error("ERROR in gui(): failed to register '%S' class\n", names[i]);
            for (int j = 0; j < i; j++)
                UnregisterClassW(names[j], nullptr);
            return false;
        }
    }
    main_wnd.services = &services;
    HWND h = CreateWindowExW(
        WS_EX_LAYERED, CLASS_MAIN, u"Corvane v1.17.7 ", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
        CW_USEDEFAULT, theme_num(MAINWND_WX), theme_num(MAINWND_WY), nullptr, nullptr, nullptr, nullptr);
    if (!h) {
        log_error("ERROR in gui(): failed to create '%S' window\n", CLASS_MAIN);
        main_wnd.services = nullptr;
        mainwindow_unregister_classes();
        return false;
    }
    publish_window(CLASS_MAIN, h); // the install executable's dialogs belong to it
    main_window_ready();
    ShowWindow(h, (g_settings.flags & FLAG_NOGUI) ? SW_HIDE : show_cmd);
    // A window shown at start is the foreground one, as the desktop would make it; the hint popup only
    // shows while the main window is in front.
    if (!(g_settings.flags & FLAG_NOGUI) && show_cmd != SW_HIDE)
        SetForegroundWindow(h);
    return true;
}

void mainwindow_restart_updater(int choice) {
    if (main_wnd.services)
        updater_restart(choice, *main_wnd.services);
}

void gui(int show_cmd, MenuServices &services) {
    if ((g_settings.flags & FLAG_NOGUI) && !(g_settings.flags & FLAG_AUTOINSTALL))
        return;
    if (!QCoreApplication::instance()) {
        bool display =
            std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        // The hidden window of "-nogui -autoinstall" needs no screen: draw it off-screen.
        if (!display && (g_settings.flags & FLAG_NOGUI))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!qt_host_start()) {
            log_error("ERROR in gui(): no display to show the window on; run with -nogui\n");
            return;
        }
    }
    if (!mainwindow_create(show_cmd, services))
        return;
    // The folder monitors made on this thread (the driverpack folder, the drive root) report between
    // the loop's messages.
    serve_folder_monitors(true);
    run_message_loop(mainwindow_pretranslate);
    serve_folder_monitors(false);
    mainwindow_unregister_classes();
}

void MainWindowLinks::options_dialog() {
    show_options_dialog(main_);
}

// Until the GUI has made the popup, no hint shows.
void MainWindowLinks::popup_show(int str_index, int type, int x, int y) {
    if (g_popup && main_wnd.hMain)
        g_popup->show(0, str_index, type, x, y, main_wnd.hMain);
}

void MainWindowLinks::popup_set_item(int row) {
    if (g_popup)
        g_popup->item = row;
}

void MainWindowLinks::list_contextmenu(int row, int x, int y) {
    manager_contextmenu(row, x, y);
}

void MainWindowLinks::sysinfo_contextmenu(int x, int y) {
    if (!main_wnd.hMain)
        return;
    Manager *m = manager_g.load();
    ::sysinfo_contextmenu(main_wnd.hMain, m ? m->manager_getstate() : nullptr, x, y);
}

// The boxes are children of the window: none while it does not exist.
Combobox *MainWindowLinks::lang_combobox() {
    return main_wnd.hMain ? main_wnd.hLang : nullptr;
}

Combobox *MainWindowLinks::theme_combobox() {
    return main_wnd.hMain ? main_wnd.hTheme : nullptr;
}

void mainwindow_sync_unlock() {
    sync_unlock_entered();
}

WidgetComposite *widgets_root() {
    static WidgetComposite *const root = widgets_build(window_links());
    return root;
}

namespace {
// The tree is made before any window exists and lives until the process ends.
struct WidgetsInit {
    WidgetsInit() { widgets_root(); }
} widgets_init;
} // namespace

ListWindow &mainwindow_list_window() {
    return list_iface;
}

WindowIface &mainwindow_iface() {
    return list_iface.window_iface;
}
