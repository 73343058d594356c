// Window records, classes, creation and destruction, geometry and the default procedure.
#include "ui/window.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

#include "ui/desktop.h"
#include "ui/menu.h"
#include "ui/message_loop.h"
#include "ui/window_internal.h"

namespace {

struct ClassRec {
    std::u16string name;
    WNDCLASSW wc;
};

struct Registry {
    std::unordered_map<uintptr_t, std::unique_ptr<WindowRec>> windows;
    std::vector<ClassRec> classes;
    uintptr_t next_handle = 0x10010;
    uint64_t next_serial = 1;
    HWND focus = nullptr;
    HWND capture = nullptr;
    HWND active = nullptr;
    DWORD default_hover = 400;
};

Registry &reg() {
    static Registry *r = new Registry; // outlives static destructors of other units
    return *r;
}

std::u16string fold(const char16_t *s) {
    std::u16string out;
    if (!s)
        return out;
    if (IS_INTRESOURCE(s)) {
        out = u"#" + std::u16string(1, char16_t(uintptr_t(s)));
        return out;
    }
    for (; *s; ++s)
        out.push_back((*s >= u'A' && *s <= u'Z') ? char16_t(*s + 32) : *s);
    return out;
}

ClassRec *find_class(const char16_t *name) {
    std::u16string f = fold(name);
    for (auto &c : reg().classes)
        if (c.name == f)
            return &c;
    return nullptr;
}

bool on_owner_thread(const WindowRec *w) {
    return w->thread == std::this_thread::get_id();
}

struct DropData {
    std::vector<std::u16string> paths;
};
std::set<DropData *> &live_drops() {
    static std::set<DropData *> *s = new std::set<DropData *>;
    return *s;
}

LRESULT call_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w)
            return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

void remove_child(HWND parent, HWND child) {
    WindowRec *p = window_rec(parent);
    if (!p)
        return;
    auto &c = p->children;
    c.erase(std::remove(c.begin(), c.end(), child), c.end());
}

} // namespace

std::recursive_mutex &ui_mutex() {
    static std::recursive_mutex *m = new std::recursive_mutex;
    return *m;
}

WindowRec *window_rec(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    auto &w = reg().windows;
    auto it = w.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == w.end() ? nullptr : it->second.get();
}

uint64_t window_next_serial() {
    return reg().next_serial++;
}

std::vector<WindowRec *> window_all_sorted() {
    std::vector<WindowRec *> out;
    for (auto &[k, v] : reg().windows)
        out.push_back(v.get());
    std::sort(out.begin(), out.end(), [](WindowRec *a, WindowRec *b) { return a->serial < b->serial; });
    return out;
}

HostOps &host_ops() {
    static HostOps ops;
    return ops;
}

void host_notify(HWND hwnd, unsigned what) {
    if (host_ops().changed)
        host_ops().changed(hwnd, what);
}

ATOM RegisterClassW(const WNDCLASSW *wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc)
        return 0;
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    if (find_class(wc->lpszClassName))
        return 0;
    reg().classes.push_back(ClassRec{fold(wc->lpszClassName), *wc});
    return ATOM(0xC000 + reg().classes.size());
}

BOOL UnregisterClassW(const char16_t *name, HINSTANCE) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    std::u16string f = fold(name);
    auto &cl = reg().classes;
    auto it = std::find_if(cl.begin(), cl.end(), [&](const ClassRec &c) { return c.name == f; });
    if (it == cl.end())
        return FALSE;
    for (auto &[k, w] : reg().windows)
        if (fold(w->cls.c_str()) == f)
            return FALSE; // windows of the class still exist
    cl.erase(it);
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, const char16_t *name, WNDCLASSW *out) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    ClassRec *c = find_class(name);
    if (!c)
        return FALSE;
    if (out)
        *out = c->wc;
    return TRUE;
}

HWND CreateWindowExW(DWORD ex_style, const char16_t *cls, const char16_t *title, DWORD style, int x, int y,
                     int w, int h, HWND parent, HMENU menu, HINSTANCE instance, void *param) {
    static std::once_flag builtins;
    std::call_once(builtins, controls_register_classes);
    HWND hwnd;
    CREATESTRUCTW cs;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        ClassRec *c = find_class(cls);
        if (!c)
            return nullptr;
        if (parent && !window_rec(parent))
            return nullptr;
        bool child = (style & WS_CHILD) != 0;
        if (x == CW_USEDEFAULT) {
            x = child ? 0 : 100;
            y = child ? 0 : 100;
        }
        if (w == CW_USEDEFAULT) {
            w = child ? 0 : 640;
            h = child ? 0 : 480;
        }
        auto rec = std::make_unique<WindowRec>();
        hwnd = reinterpret_cast<HWND>(reg().next_handle);
        reg().next_handle += 0x10;
        rec->handle = hwnd;
        rec->cls = (cls && !IS_INTRESOURCE(cls)) ? std::u16string(cls) : fold(cls);
        rec->proc = c->wc.lpfnWndProc;
        rec->class_cursor = c->wc.hCursor;
        rec->style = style & ~WS_VISIBLE;
        rec->exstyle = ex_style;
        if (ex_style & WS_EX_ACCEPTFILES)
            rec->accept_files = true;
        rec->text = (title && !IS_INTRESOURCE(title)) ? title : u"";
        rec->rect = RECT{x, y, x + std::max(0, w), y + std::max(0, h)};
        rec->normal_rect = rec->rect;
        rec->thread = std::this_thread::get_id();
        rec->serial = window_next_serial();
        if (child) {
            rec->parent = parent;
            rec->id = int(reinterpret_cast<uintptr_t>(menu));
        } else {
            rec->owner = parent;
        }
        if (child && parent) {
            window_rec(parent)->children.push_back(hwnd);
            rec->rect = window_to_physical(rec.get(), rec->rect);
            rec->normal_rect = rec->rect;
        }
        reg().windows.emplace(reinterpret_cast<uintptr_t>(hwnd), std::move(rec));
        cs.lpCreateParams = param;
        cs.hInstance = instance;
        cs.hMenu = menu;
        cs.hwndParent = parent;
        cs.x = x;
        cs.y = y;
        cs.cx = w;
        cs.cy = h;
        cs.style = LONG(style);
        cs.lpszName = title;
        cs.lpszClass = cls;
        cs.dwExStyle = ex_style;
    }
    if (call_proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr;
    if (host_ops().created)
        host_ops().created(hwnd);
    RECT r;
    GetClientRect(hwnd, &r);
    call_proc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
    GetWindowRect(hwnd, &r);
    call_proc(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    return w && !w->destroying;
}

BOOL DestroyWindow(HWND hwnd) {
    std::vector<HWND> owned, kids;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w || w->destroying || !on_owner_thread(w))
            return FALSE;
        w->destroying = true;
        w->visible = false;
        for (auto &[k, o] : reg().windows)
            if (o->owner == hwnd && !o->destroying)
                owned.push_back(o->handle);
        kids = w->children;
    }
    for (HWND o : owned)
        DestroyWindow(o);
    loop_forget_window(hwnd);
    host_notify(hwnd, HOST_VISIBLE);
    call_proc(hwnd, WM_DESTROY, 0, 0);
    for (HWND c : kids) {
        {
            std::lock_guard<std::recursive_mutex> lk(ui_mutex());
            WindowRec *cw = window_rec(c);
            if (!cw || cw->destroying)
                continue;
            cw->parent = nullptr; // the parent is going; destroy the child on its own
            remove_child(hwnd, c);
        }
        DestroyWindow(c);
    }
    call_proc(hwnd, WM_NCDESTROY, 0, 0);
    if (host_ops().destroyed)
        host_ops().destroyed(hwnd);
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w)
        return TRUE;
    if (w->parent)
        remove_child(w->parent, hwnd);
    Registry &r = reg();
    if (r.focus == hwnd)
        r.focus = nullptr;
    if (r.capture == hwnd)
        r.capture = nullptr;
    if (r.active == hwnd)
        r.active = nullptr;
    if (w->sysmenu)
        DestroyMenu(w->sysmenu);
    loop_forget_window(hwnd);
    r.windows.erase(reinterpret_cast<uintptr_t>(hwnd));
    return TRUE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return proc ? proc(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_SETTEXT: {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w)
            return FALSE;
        const char16_t *t = reinterpret_cast<const char16_t *>(lp);
        w->text = t ? t : u"";
    }
        host_notify(hwnd, HOST_TEXT);
        return TRUE;
    case WM_GETTEXT: {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        char16_t *buf = reinterpret_cast<char16_t *>(lp);
        if (!w || !buf || wp == 0)
            return 0;
        size_t n = std::min<size_t>(w->text.size(), wp - 1);
        std::memcpy(buf, w->text.data(), n * sizeof(char16_t));
        buf[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        return w ? LRESULT(w->text.size()) : 0;
    }
    case WM_SETFONT: {
        {
            std::lock_guard<std::recursive_mutex> lk(ui_mutex());
            WindowRec *w = window_rec(hwnd);
            if (!w)
                return 0;
            w->font = reinterpret_cast<HFONT>(wp);
        }
        host_notify(hwnd, HOST_STYLE);
        return 0;
    }
    case WM_GETFONT: {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_SETCURSOR: {
        HCURSOR c = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lk(ui_mutex());
            WindowRec *w = window_rec(hwnd);
            if (w)
                c = w->class_cursor;
        }
        if (c)
            SetCursor(c);
        return TRUE;
    }
    case WM_MOUSEWHEEL: {
        HWND p = GetParent(hwnd);
        return p ? SendMessageW(p, msg, wp, lp) : 0;
    }
    case WM_SYSKEYDOWN:
        if (wp == VK_SPACE)
            PostMessageW(hwnd, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE);
        return 0;
    case WM_SYSCOMMAND:
        switch (wp & 0xFFF0) {
        case SC_CLOSE:
            return SendMessageW(hwnd, WM_CLOSE, 0, 0);
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        case SC_KEYMENU: {
            RECT r;
            GetWindowRect(hwnd, &r);
            open_system_menu(hwnd, r.left, r.top);
            return 0;
        }
        default:
            return 0;
        }
    default:
        return 0;
    }
}

HWND GetParent(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w)
        return nullptr;
    return w->parent ? w->parent : w->owner;
}

HWND GetWindow_owner(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    return w ? w->owner : nullptr;
}

HWND GetDesktopWindow() {
    // A fixed pseudo handle: geometry calls answer with the screen.
    return reinterpret_cast<HWND>(uintptr_t(0x10));
}

int GetDlgCtrlID(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    return w ? w->id : 0;
}

int GetClassNameW(HWND hwnd, char16_t *buf, int cap) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w || !buf || cap <= 0)
        return 0;
    int n = std::min<int>(int(w->cls.size()), cap - 1);
    std::memcpy(buf, w->cls.data(), size_t(n) * sizeof(char16_t));
    buf[n] = 0;
    return n;
}

std::vector<HWND> window_children(HWND parent) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(parent);
    return w ? w->children : std::vector<HWND>{};
}

std::vector<HWND> window_top_levels() {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    std::vector<HWND> out;
    for (WindowRec *w : window_all_sorted())
        if (!w->parent && !w->destroying && !(w->style & WS_CHILD))
            out.push_back(w->handle);
    return out;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lp) {
    // All descendants, depth first, as Windows enumerates them.
    std::vector<HWND> stack = window_children(parent);
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        HWND h = stack.back();
        stack.pop_back();
        if (!IsWindow(h))
            continue;
        if (!proc(h, lp))
            return FALSE;
        std::vector<HWND> kids = window_children(h);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back(*it);
    }
    return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w)
        return 0;
    switch (index) {
    case GWL_STYLE:
        return LONG_PTR(w->style | (w->visible ? WS_VISIBLE : 0) | (w->enabled ? 0 : WS_DISABLED));
    case GWL_EXSTYLE:
        return LONG_PTR(w->exstyle);
    case GWLP_USERDATA:
        return w->userdata;
    case GWLP_ID:
        return w->id;
    case DWLP_MSGRESULT:
        return w->msgresult;
    default:
        return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    unsigned change = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w)
            return 0;
        switch (index) {
        case GWL_STYLE:
            old = LONG_PTR(w->style);
            w->style = DWORD(value) & ~(WS_VISIBLE | WS_DISABLED);
            change = HOST_STYLE;
            break;
        case GWL_EXSTYLE:
            old = LONG_PTR(w->exstyle);
            w->exstyle = DWORD(value);
            change = HOST_STYLE;
            break;
        case GWLP_USERDATA:
            old = w->userdata;
            w->userdata = value;
            break;
        case GWLP_ID:
            old = w->id;
            w->id = int(value);
            break;
        case DWLP_MSGRESULT:
            old = w->msgresult;
            w->msgresult = value;
            break;
        default:
            return 0;
        }
    }
    if (change)
        host_notify(hwnd, change);
    return old;
}

BOOL SetWindowTextW(HWND hwnd, const char16_t *text) {
    if (!IsWindow(hwnd))
        return FALSE;
    return BOOL(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")));
}

int GetWindowTextW(HWND hwnd, char16_t *buf, int cap) {
    if (buf && cap > 0)
        buf[0] = 0;
    if (!IsWindow(hwnd) || cap <= 0)
        return 0;
    return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(cap), reinterpret_cast<LPARAM>(buf)));
}

int GetWindowTextLengthW(HWND hwnd) {
    return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

std::u16string window_text(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    std::u16string s(size_t(n) + 1, u'\0');
    int got = GetWindowTextW(hwnd, s.data(), n + 1);
    s.resize(size_t(std::max(0, got)));
    return s;
}

BOOL GetWindowRect(HWND hwnd, RECT *r) {
    if (!r)
        return FALSE;
    if (hwnd == GetDesktopWindow()) {
        *r = desktop().screen_rect();
        return TRUE;
    }
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w)
        return FALSE;
    RECT out = w->rect;
    // Children: to screen coordinates through the parents.
    for (WindowRec *p = window_rec(w->parent); p; p = window_rec(p->parent)) {
        RECT pr = p->rect;
        out.left += pr.left;
        out.right += pr.left;
        out.top += pr.top;
        out.bottom += pr.top;
    }
    *r = out;
    return TRUE;
}

// The client width of a mirrored parent, or -1 when the parent is not mirrored.
static int mirror_width(WindowRec *w) {
    WindowRec *p = window_rec(w->parent);
    if (!p || !(p->exstyle & WS_EX_LAYOUTRTL))
        return -1;
    return (p->rect.right - p->rect.left) - (p->vscroll_shown ? GetSystemMetrics(SM_CXVSCROLL) : 0);
}

// Rectangles are kept in the parent's pixels; in a mirrored parent the program's x counts from the
// right edge. Mirroring a parent later does not move its children, as on Windows.
RECT window_to_physical(WindowRec *w, RECT r) {
    int pcw = mirror_width(w);
    return pcw < 0 ? r : RECT{pcw - r.right, r.top, pcw - r.left, r.bottom};
}

RECT window_logical_rect(WindowRec *w) {
    return window_to_physical(w, w->rect);
}

BOOL GetClientRect(HWND hwnd, RECT *r) {
    if (!r)
        return FALSE;
    if (hwnd == GetDesktopWindow()) {
        RECT s = desktop().screen_rect();
        *r = RECT{0, 0, s.right - s.left, s.bottom - s.top};
        return TRUE;
    }
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w)
        return FALSE;
    // A shown vertical scroll bar takes its width from the client area, as on Windows.
    int bar = w->vscroll_shown ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    *r = RECT{0, 0, std::max(0, w->rect.right - w->rect.left - bar), w->rect.bottom - w->rect.top};
    return TRUE;
}

// A window with WS_EX_LAYOUTRTL has mirrored client coordinates: x runs from its right edge.
static bool mirrored_width(HWND hwnd, int *client_width) {
    if (!(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL))
        return false;
    RECT c;
    GetClientRect(hwnd, &c);
    *client_width = c.right;
    return true;
}

static bool contains(HWND h, POINT p) {
    RECT r;
    return GetWindowRect(h, &r) && p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

static bool hit_testable(HWND h) {
    return IsWindowVisible(h) && !(GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
}

HWND WindowFromPoint(POINT pt) {
    std::vector<HWND> tops = window_top_levels();
    HWND hit = nullptr;
    // The newest top-level window counts as the topmost one.
    for (auto it = tops.rbegin(); it != tops.rend() && !hit; ++it)
        if (hit_testable(*it) && contains(*it, pt))
            hit = *it;
    for (bool deeper = hit != nullptr; deeper;) {
        deeper = false;
        std::vector<HWND> kids = window_children(hit);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            if (hit_testable(*it) && contains(*it, pt)) {
                hit = *it;
                deeper = true;
                break;
            }
    }
    return hit;
}

BOOL ClientToScreen(HWND hwnd, POINT *pt) {
    RECT r;
    if (!pt || !GetWindowRect(hwnd, &r))
        return FALSE;
    int cw;
    if (mirrored_width(hwnd, &cw))
        pt->x = cw - 1 - pt->x;
    pt->x += r.left;
    pt->y += r.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT *pt) {
    RECT r;
    if (!pt || !GetWindowRect(hwnd, &r))
        return FALSE;
    pt->x -= r.left;
    pt->y -= r.top;
    int cw;
    if (mirrored_width(hwnd, &cw))
        pt->x = cw - 1 - pt->x;
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT *r, DWORD style, BOOL, DWORD) {
    // The frame the window manager adds is not ours to know; a popup border is one pixel.
    if (!r)
        return FALSE;
    if (style & (WS_BORDER | WS_THICKFRAME | WS_DLGFRAME)) {
        r->left -= 1;
        r->top -= 1;
        r->right += 1;
        r->bottom += 1;
    }
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int w, int h, UINT flags) {
    WINDOWPOS wp;
    RECT old;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *rec = window_rec(hwnd);
        if (!rec || rec->destroying || !on_owner_thread(rec))
            return FALSE;
        old = window_logical_rect(rec);
    }
    wp.hwnd = hwnd;
    wp.flags = flags;
    wp.x = (flags & SWP_NOMOVE) ? old.left : x;
    wp.y = (flags & SWP_NOMOVE) ? old.top : y;
    wp.cx = (flags & SWP_NOSIZE) ? old.right - old.left : w;
    wp.cy = (flags & SWP_NOSIZE) ? old.bottom - old.top : h;
    call_proc(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    bool sized, moved;
    bool maximized;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *rec = window_rec(hwnd);
        if (!rec)
            return FALSE;
        rec->rect =
            window_to_physical(rec, RECT{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)});
        if (!rec->maximized && !rec->minimized)
            rec->normal_rect = rec->rect;
        RECT now = window_logical_rect(rec);
        sized = (now.right - now.left) != (old.right - old.left) ||
                (now.bottom - now.top) != (old.bottom - old.top);
        moved = now.left != old.left || now.top != old.top;
        maximized = rec->maximized;
    }
    if (sized || moved)
        host_notify(hwnd, HOST_GEOMETRY);
    call_proc(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if (moved)
        call_proc(hwnd, WM_MOVE, 0, MAKELPARAM(wp.x, wp.y));
    if (sized) {
        RECT cr;
        GetClientRect(hwnd, &cr);
        call_proc(hwnd, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELPARAM(cr.right, cr.bottom));
        if (!(flags & SWP_NOREDRAW))
            InvalidateRect(hwnd, nullptr, TRUE);
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, w, h,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    bool was, now;
    RECT target{};
    bool resize = false;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w || w->destroying)
            return FALSE;
        was = w->visible;
        now = cmd != SW_HIDE;
        switch (cmd) {
        case SW_SHOWMAXIMIZED:
            if (!w->maximized && !w->minimized)
                w->normal_rect = w->rect;
            w->maximized = true;
            w->minimized = false;
            if (!w->parent) {
                target = desktop().work_area();
                resize = true;
            }
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            w->minimized = true;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            if (w->maximized) {
                target = w->normal_rect;
                resize = true;
            }
            w->maximized = false;
            w->minimized = false;
            break;
        default:
            break;
        }
        w->visible = now;
        if (now)
            w->show_state = cmd;
    }
    if (was != now)
        call_proc(hwnd, WM_SHOWWINDOW, now, 0);
    host_notify(hwnd, HOST_VISIBLE);
    if (resize) {
        SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left,
                     target.bottom - target.top, SWP_NOZORDER);
    }
    if (now && !was)
        InvalidateRect(hwnd, nullptr, TRUE);
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w || !w->visible)
        return FALSE;
    for (WindowRec *p = window_rec(w->parent); p; p = window_rec(p->parent))
        if (!p->visible)
            return FALSE;
    return TRUE;
}

BOOL IsZoomed(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    return w && w->maximized;
}

BOOL IsIconic(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    return w && w->minimized;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool was;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w)
            return FALSE;
        was = !w->enabled;
        w->enabled = enable != 0;
    }
    host_notify(hwnd, HOST_ENABLED);
    return was; // non-zero when it was disabled before
}

BOOL IsWindowEnabled(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    return w && w->enabled;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT *wp) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w || !wp)
        return FALSE;
    wp->showCmd = w->maximized ? SW_SHOWMAXIMIZED : w->minimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    wp->rcNormalPosition = (w->maximized || w->minimized) ? w->normal_rect : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT *wp) {
    if (!wp || !IsWindow(hwnd))
        return FALSE;
    const RECT &r = wp->rcNormalPosition;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (w->maximized)
            w->maximized = false;
    }
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    int cmd = int(wp->showCmd);
    if (cmd == SW_SHOWMAXIMIZED || cmd == SW_SHOWMINIMIZED || IsWindowVisible(hwnd))
        ShowWindow(hwnd, cmd == 0 ? SW_SHOWNORMAL : cmd);
    return TRUE;
}

HWND SetFocus(HWND hwnd) {
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        if (hwnd && !window_rec(hwnd))
            return nullptr;
        old = reg().focus;
        if (old == hwnd)
            return old;
        reg().focus = hwnd;
    }
    if (old)
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd) {
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
        host_notify(hwnd, HOST_FOCUS);
    }
    return old;
}

HWND GetFocus() {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    return reg().focus;
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        if (!window_rec(hwnd))
            return nullptr;
        old = reg().capture;
        reg().capture = hwnd;
    }
    host_notify(hwnd, HOST_CAPTURE);
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        old = reg().capture;
        reg().capture = nullptr;
    }
    if (old) {
        host_notify(old, HOST_CAPTURE);
        SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    return reg().capture;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd))
        return FALSE;
    HWND top = hwnd;
    for (HWND p = GetParent(top); p && !(GetWindowLongPtrW(top, GWL_STYLE) & WS_POPUP) &&
                                  (GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD);
         p = GetParent(top))
        top = p;
    HWND old;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        old = reg().active;
        reg().active = top;
    }
    desktop().set_foreground(top);
    if (old != top) {
        if (old)
            SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
        SendMessageW(top, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    }
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    return reg().active;
}

HWND GetActiveWindow() {
    return GetForegroundWindow();
}

void set_default_hover_time(DWORD ms) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    reg().default_hover = ms;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT *tme) {
    if (!tme)
        return FALSE;
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(tme->hwndTrack);
    if (!w)
        return FALSE;
    DWORD flags = tme->dwFlags & (TME_HOVER | TME_LEAVE);
    if (tme->dwFlags & TME_CANCEL) {
        w->track &= ~flags;
        if (flags & TME_HOVER)
            w->hover_due = 0;
        return TRUE;
    }
    w->track |= flags;
    if (flags & TME_HOVER) {
        w->hover_time = tme->dwHoverTime == HOVER_DEFAULT ? reg().default_hover : tme->dwHoverTime;
        loop_arm_hover(w->handle);
    }
    return TRUE;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF, BYTE alpha, DWORD flags) {
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w || !(w->exstyle & WS_EX_LAYERED))
            return FALSE;
        if (flags & LWA_ALPHA)
            w->opacity = alpha;
    }
    host_notify(hwnd, HOST_OPACITY);
    return TRUE;
}

int window_opacity(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    return w ? w->opacity : 0;
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w)
            return;
        w->accept_files = accept != 0;
    }
    host_notify(hwnd, HOST_STYLE);
}

HDROP make_hdrop(const std::vector<std::u16string> &paths) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    auto *d = new DropData{paths};
    live_drops().insert(d);
    return reinterpret_cast<HDROP>(d);
}

UINT DragQueryFileW(HDROP drop, UINT index, char16_t *buf, UINT cap) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    auto *d = reinterpret_cast<DropData *>(drop);
    if (!live_drops().count(d))
        return 0;
    if (index == 0xFFFFFFFFu)
        return UINT(d->paths.size());
    if (index >= d->paths.size())
        return 0;
    const std::u16string &p = d->paths[index];
    if (!buf || cap == 0)
        return UINT(p.size());
    size_t n = std::min<size_t>(p.size(), cap - 1);
    std::memcpy(buf, p.data(), n * sizeof(char16_t));
    buf[n] = 0;
    return UINT(n);
}

void DragFinish(HDROP drop) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    auto *d = reinterpret_cast<DropData *>(drop);
    if (live_drops().erase(d))
        delete d;
}

void window_set_caption_height(HWND hwnd, int height) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (w)
        w->caption_height = std::max(0, height);
}

int window_caption_height(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    return w ? w->caption_height : 0;
}

void window_present(HWND hwnd, const uint32_t *pixels, int width, int height, int stride) {
    if (!pixels || width <= 0 || height <= 0 || stride < width)
        return;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w)
            return;
        w->frame.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(&w->frame[size_t(y) * size_t(width)], pixels + size_t(y) * size_t(stride),
                        size_t(width) * 4);
        w->frame_w = width;
        w->frame_h = height;
    }
    host_notify(hwnd, HOST_FRAME);
}

bool window_frame(HWND hwnd, std::vector<uint32_t> &pixels, int &width, int &height) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w || w->frame.empty())
        return false;
    pixels = w->frame;
    width = w->frame_w;
    height = w->frame_h;
    return true;
}

HCURSOR LoadCursorW(HINSTANCE, int id) {
    return reinterpret_cast<HCURSOR>(uintptr_t(id));
}

int cursor_shape_id(HCURSOR cursor) {
    return int(reinterpret_cast<uintptr_t>(cursor));
}

HCURSOR SetCursor(HCURSOR cursor) {
    static std::atomic<uintptr_t> current{IDC_ARROW};
    uintptr_t old = current.exchange(reinterpret_cast<uintptr_t>(cursor));
    if (old != reinterpret_cast<uintptr_t>(cursor))
        desktop().set_cursor_shape(cursor_shape_id(cursor));
    return reinterpret_cast<HCURSOR>(old);
}
