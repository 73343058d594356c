// Window records, classes, creation and destruction, geometry and the default procedure.
#include "winsys/window.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "winsys/desktop.h"
#include "winsys/menu.h"
#include "winsys/message_loop.h"
#include "winsys/window_internal.h"

namespace {

struct ClassRec {
    std::u16string name;
    WNDCLASSW wc;
};

// Windows without a screen: the records are the whole window.
class HeadlessHost final : public WindowHost {
public:
    void created(HWND) override {}
    void destroyed(HWND) override {}
    void changed(HWND, unsigned) override {}
};

struct Registry {
    HeadlessHost headless;
    std::atomic<WindowHost *> host{&headless};
    std::unordered_map<uintptr_t, std::unique_ptr<WindowRec>> windows;
    std::vector<ClassRec> classes;
    uintptr_t next_handle = 0x10010;
    uint64_t next_serial = 1;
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

} // namespace

LRESULT window_call_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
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

namespace {

LRESULT call_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return window_call_proc(hwnd, msg, wp, lp);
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

WindowHost &window_host() {
    return *reg().host.load();
}

void set_window_host(WindowHost *host) {
    reg().host.store(host ? host : &reg().headless);
}

void host_notify(HWND hwnd, unsigned what) {
    window_host().changed(hwnd, what);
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
    window_host().created(hwnd);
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
    window_host().destroyed(hwnd);
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w)
        return TRUE;
    if (w->parent)
        remove_child(w->parent, hwnd);
    window_state_forget(hwnd);
    if (w->sysmenu)
        DestroyMenu(w->sysmenu);
    loop_forget_window(hwnd);
    reg().windows.erase(reinterpret_cast<uintptr_t>(hwnd));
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
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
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
        case GWLP_WNDPROC:
            // Subclassing: the caller keeps the old procedure and passes on what it does not handle.
            if (!value)
                return 0;
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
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
