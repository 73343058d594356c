// The GUI thread's queue: sent, posted, quit, paint and timer messages in Windows' order.
#include "winsys/message_loop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "platform/wakeup.h"
#include "winsys/window.h"
#include "winsys/window_internal.h"

namespace {

struct SentMsg {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result = 0;
    bool done = false;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    uint64_t due;
    TIMERPROC proc;
    std::thread::id thread;
};

// The built-in waiter: a wake-up event and the watched descriptors.
class PollWaiter : public LoopWaiter {
public:
    void wait(int64_t timeout_ms) override {
        std::vector<int> fds{wake_.fd()};
        std::vector<std::function<void()>> cbs;
        {
            std::lock_guard<std::mutex> lk(m_);
            for (auto &[fd, cb] : watches_) {
                fds.push_back(fd);
                cbs.push_back(cb);
            }
        }
        std::vector<bool> ready = wait_readable(fds, timeout_ms);
        if (ready[0])
            wake_.clear();
        for (size_t i = 1; i < fds.size(); ++i)
            if (ready[i])
                cbs[i - 1]();
    }
    void wake() override { wake_.set(); }
    void add_fd(int fd, std::function<void()> cb) override {
        std::lock_guard<std::mutex> lk(m_);
        watches_[fd] = std::move(cb);
        wake();
    }
    void remove_fd(int fd) override {
        std::lock_guard<std::mutex> lk(m_);
        watches_.erase(fd);
    }

private:
    WakeEvent wake_;
    std::mutex m_;
    std::map<int, std::function<void()>> watches_;
};

struct Loop {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMsg>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quit_code = 0;
    bool ended = false;
    std::condition_variable_any cv;
    Pretranslate pre = nullptr; // of the running loop
    std::function<void()> alertable;
    bool fake = false;
    uint64_t fake_now = 0;
    LoopWaiter *waiter = nullptr;
    PollWaiter poll_waiter;
    DWORD last_time = 0;
    UINT_PTR next_thread_timer = 0x7F00;
};

Loop &loop() {
    static Loop *l = new Loop;
    return *l;
}

LoopWaiter &waiter() {
    return loop().waiter ? *loop().waiter : loop().poll_waiter;
}

bool owned_here(HWND hwnd) {
    WindowRec *w = window_rec(hwnd);
    return w && w->thread == std::this_thread::get_id();
}

bool in_range(UINT m, UINT min, UINT max) {
    return (min == 0 && max == 0) || (m >= min && m <= max);
}

bool matches(HWND filter, HWND hwnd) {
    if (!filter)
        return true;
    for (HWND h = hwnd; h; h = GetParent(h))
        if (h == filter)
            return true;
    return false;
}

RECT rect_union(const RECT &a, const RECT &b) {
    if (a.right <= a.left || a.bottom <= a.top)
        return b;
    if (b.right <= b.left || b.bottom <= b.top)
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

LRESULT call_window(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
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

// Runs the messages other threads sent to this thread's windows.
void process_sent() {
    for (;;) {
        std::shared_ptr<SentMsg> s;
        {
            std::lock_guard<std::recursive_mutex> lk(ui_mutex());
            auto &q = loop().sent;
            for (auto it = q.begin(); it != q.end(); ++it)
                if (owned_here((*it)->hwnd)) {
                    s = *it;
                    q.erase(it);
                    break;
                }
        }
        if (!s)
            return;
        LRESULT r = call_window(s->hwnd, s->msg, s->wp, s->lp);
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        s->result = r;
        s->done = true;
        loop().cv.notify_all();
    }
}

void complete_all_sends() {
    auto &q = loop().sent;
    for (auto &s : q) {
        s->result = 0;
        s->done = true;
    }
    q.clear();
    loop().cv.notify_all();
}

// Next timer or hover deadline of this thread, or UINT64_MAX.
uint64_t next_deadline() {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    uint64_t d = UINT64_MAX;
    auto me = std::this_thread::get_id();
    for (auto &t : loop().timers)
        if (t.thread == me)
            d = std::min(d, t.due);
    for (WindowRec *w : window_all_sorted())
        if (w->hover_due && w->thread == me)
            d = std::min(d, w->hover_due);
    return d;
}

enum class Take { none, message, quit };

// Takes the next message in Windows' order; paints already delivered in this pass are skipped so
// that a window which invalidates itself while painting cannot spin the loop.
Take take_message(MSG *out, HWND filter, UINT min, UINT max, bool remove, std::set<HWND> *painted) {
    process_sent();
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    Loop &L = loop();
    uint64_t now = loop_now();
    auto me = std::this_thread::get_id();
    for (auto it = L.posted.begin(); it != L.posted.end(); ++it) {
        if (!matches(filter, it->hwnd) || !in_range(it->message, min, max))
            continue;
        if (it->hwnd && !owned_here(it->hwnd))
            continue;
        *out = *it;
        if (remove)
            L.posted.erase(it);
        L.last_time = out->time;
        return Take::message;
    }
    if (L.quit && !filter)
        return Take::quit;
    if (in_range(WM_PAINT, min, max)) {
        for (WindowRec *w : window_all_sorted()) {
            if (!w->invalid || w->destroying || w->thread != me || !matches(filter, w->handle))
                continue;
            if (painted && painted->count(w->handle))
                continue;
            *out = MSG{w->handle, WM_PAINT, 0, 0, DWORD(now), {}};
            if (remove) {
                w->paint_rect = w->update;
                w->invalid = false;
                if (painted)
                    painted->insert(w->handle);
            }
            return Take::message;
        }
    }
    if (in_range(WM_MOUSEHOVER, min, max)) {
        for (WindowRec *w : window_all_sorted()) {
            if (!w->hover_due || w->hover_due > now || w->thread != me || !matches(filter, w->handle))
                continue;
            *out = MSG{w->handle,  WM_MOUSEHOVER, w->last_keys, MAKELPARAM(w->last_mouse.x, w->last_mouse.y),
                       DWORD(now), w->last_mouse};
            if (remove) {
                w->hover_due = 0;
                w->track &= ~TME_HOVER;
            }
            return Take::message;
        }
    }
    if (in_range(WM_TIMER, min, max)) {
        Timer *best = nullptr;
        for (auto &t : L.timers)
            if (t.thread == me && t.due <= now && matches(filter, t.hwnd) && (!best || t.due < best->due))
                best = &t;
        if (best) {
            *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), DWORD(now), {}};
            if (remove)
                best->due = now + best->interval;
            return Take::message;
        }
    }
    return Take::none;
}

bool have_work_now() {
    MSG m;
    return take_message(&m, nullptr, 0, 0, false, nullptr) != Take::none;
}

void wait_for_work() {
    if (have_work_now())
        return;
    uint64_t d = next_deadline();
    uint64_t now = loop_now();
    if (loop().fake) {
        if (d == UINT64_MAX) {
            waiter().wait(-1);
            return;
        }
        waiter().wait(0);
        if (!have_work_now() && d > now) {
            std::lock_guard<std::recursive_mutex> lk(ui_mutex());
            loop().fake_now = d; // virtual time: jump to the next deadline
        }
        return;
    }
    int64_t t = d == UINT64_MAX ? -1 : int64_t(d > now ? d - now : 0);
    bool alertable;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        alertable = bool(loop().alertable);
    }
    // The folder monitors are polled from the alertable hook: wake for them now and then.
    if (alertable && (t < 0 || t > 50))
        t = 50;
    waiter().wait(t);
}

} // namespace

LoopWaiter::~LoopWaiter() = default;

std::unique_ptr<LoopWaiter> make_poll_waiter() {
    return std::make_unique<PollWaiter>();
}

uint64_t loop_next_deadline() {
    return next_deadline();
}

void loop_wake() {
    waiter().wake();
}

uint64_t loop_now() {
    if (loop().fake)
        return loop().fake_now;
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void loop_use_fake_clock(bool on, uint64_t start_ms) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    loop().fake = on;
    loop().fake_now = start_ms;
}

void loop_advance_clock(uint64_t ms) {
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        loop().fake_now += ms;
    }
    loop_wake();
}

void set_loop_waiter(LoopWaiter *w) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    loop().waiter = w;
}

void set_alertable_hook(std::function<void()> hook) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    loop().alertable = std::move(hook);
}

void loop_add_fd(int fd, std::function<void()> cb) {
    waiter().add_fd(fd, std::move(cb));
}
void loop_remove_fd(int fd) {
    waiter().remove_fd(fd);
}

void loop_forget_window(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    Loop &L = loop();
    for (auto it = L.posted.begin(); it != L.posted.end();) {
        if (it->hwnd == hwnd) {
            if (it->message == WM_DROPFILES)
                DragFinish(reinterpret_cast<HDROP>(it->wParam));
            it = L.posted.erase(it);
        } else {
            ++it;
        }
    }
    L.timers.erase(
        std::remove_if(L.timers.begin(), L.timers.end(), [&](const Timer &t) { return t.hwnd == hwnd; }),
        L.timers.end());
    for (auto it = L.sent.begin(); it != L.sent.end();) {
        if ((*it)->hwnd == hwnd) {
            (*it)->result = 0;
            (*it)->done = true;
            it = L.sent.erase(it);
        } else {
            ++it;
        }
    }
    L.cv.notify_all();
}

void loop_arm_hover(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w || !(w->track & TME_HOVER))
        return;
    w->hover_due = loop_now() + std::max<DWORD>(1, w->hover_time);
    loop_wake();
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    std::unique_lock<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w)
        return 0;
    if (w->thread == std::this_thread::get_id()) {
        WNDPROC proc = w->proc;
        lk.unlock();
        return proc ? proc(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
    }
    Loop &L = loop();
    if (L.ended || w->destroying)
        return 0;
    auto s = std::make_shared<SentMsg>(SentMsg{hwnd, msg, wp, lp});
    L.sent.push_back(s);
    waiter().wake();
    L.cv.wait(lk, [&] { return s->done; });
    return s->result;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (hwnd && (!w || w->destroying))
            return FALSE;
        MSG m{hwnd, msg, wp, lp, DWORD(loop_now()), {}};
        auto &q = loop().posted;
        // Mouse moves coalesce, as the system's input queue does.
        if (msg == WM_MOUSEMOVE && !q.empty() && q.back().hwnd == hwnd && q.back().message == WM_MOUSEMOVE)
            q.back() = m;
        else
            q.push_back(m);
    }
    loop_wake();
    return TRUE;
}

void PostQuitMessage(int code) {
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        loop().quit = true;
        loop().quit_code = code;
    }
    loop_wake();
}

DWORD GetMessageTime() {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    return loop().last_time;
}

BOOL PeekMessageW(MSG *msg, HWND filter, UINT min, UINT max, UINT remove) {
    MSG m;
    Take t = take_message(&m, filter, min, max, (remove & PM_REMOVE) != 0, nullptr);
    if (t == Take::none)
        return FALSE;
    if (t == Take::quit) {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        m = MSG{nullptr, WM_QUIT, WPARAM(loop().quit_code), 0, DWORD(loop_now()), {}};
        if (remove & PM_REMOVE)
            loop().quit = false;
    }
    if (msg)
        *msg = m;
    return TRUE;
}

BOOL GetMessageW(MSG *msg, HWND filter, UINT min, UINT max) {
    for (;;) {
        if (PeekMessageW(msg, filter, min, max, PM_REMOVE))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        wait_for_work();
    }
}

BOOL TranslateMessage(const MSG *msg) {
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN);
}

LRESULT DispatchMessageW(const MSG *msg) {
    if (!msg || !msg->hwnd)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    return call_window(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

int pump_messages(int max) {
    int n = 0;
    std::set<HWND> painted;
    while (max <= 0 || n < max) {
        MSG m;
        Take t = take_message(&m, nullptr, 0, 0, true, &painted);
        if (t != Take::message)
            break;
        Pretranslate pre;
        {
            std::lock_guard<std::recursive_mutex> lk(ui_mutex());
            pre = loop().pre;
        }
        ++n;
        if (pre && pre(&m))
            continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return n;
}

bool message_loop_step() {
    std::function<void()> alertable;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        alertable = loop().alertable;
    }
    if (alertable)
        alertable();
    int n = pump_messages();
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        if (loop().quit)
            return false;
    }
    if (n == 0)
        wait_for_work();
    return true;
}

int run_message_loop(Pretranslate pretranslate) {
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        loop().ended = false;
        loop().pre = pretranslate;
    }
    while (message_loop_step()) {
    }
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    Loop &L = loop();
    L.pre = nullptr;
    L.quit = false;
    L.ended = true;
    complete_all_sends();
    return L.quit_code;
}

bool message_loop_ended() {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    return loop().ended;
}

void message_loop_reset() {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    Loop &L = loop();
    for (auto &m : L.posted)
        if (m.message == WM_DROPFILES)
            DragFinish(reinterpret_cast<HDROP>(m.wParam));
    L.posted.clear();
    complete_all_sends();
    L.timers.clear();
    L.quit = false;
    L.quit_code = 0;
    L.ended = false;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (hwnd && (!w || w->destroying))
            return 0;
        Loop &L = loop();
        if (!hwnd)
            id = ++L.next_thread_timer;
        // Windows raises intervals below 10 ms to 10 ms.
        UINT interval = std::max<UINT>(ms, 10);
        std::thread::id owner = w ? w->thread : std::this_thread::get_id();
        uint64_t due = loop_now() + interval;
        bool found = false;
        for (auto &t : L.timers)
            if (t.hwnd == hwnd && t.id == id) {
                t.interval = interval;
                t.due = due;
                t.proc = proc;
                found = true;
            }
        if (!found)
            L.timers.push_back(Timer{hwnd, id, interval, due, proc, owner});
    }
    loop_wake();
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    auto &t = loop().timers;
    auto it =
        std::remove_if(t.begin(), t.end(), [&](const Timer &x) { return x.hwnd == hwnd && x.id == id; });
    bool found = it != t.end();
    t.erase(it, t.end());
    return found;
}

BOOL InvalidateRect(HWND hwnd, const RECT *r, BOOL erase) {
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w || w->destroying)
            return FALSE;
        RECT all{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        RECT add = r ? *r : all;
        w->update = w->invalid ? rect_union(w->update, add) : add;
        w->invalid = true;
        w->erase = w->erase || erase;
    }
    loop_wake();
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT *) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w)
        return FALSE;
    w->invalid = false;
    w->erase = false;
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT *r, BOOL) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w || !w->invalid)
        return FALSE;
    if (r)
        *r = w->update;
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT *r, void *, UINT flags) {
    if (flags & RDW_INVALIDATE)
        InvalidateRect(hwnd, r, (flags & RDW_ERASE) != 0);
    if (flags & RDW_ALLCHILDREN)
        for (HWND c : window_children(hwnd))
            RedrawWindow(c, nullptr, nullptr, flags & ~RDW_UPDATENOW);
    if (flags & RDW_UPDATENOW)
        UpdateWindow(hwnd);
    return IsWindow(hwnd);
}

BOOL UpdateWindow(HWND hwnd) {
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w || w->thread != std::this_thread::get_id())
            return FALSE;
        if (!w->invalid)
            return TRUE;
        w->paint_rect = w->update;
        w->invalid = false;
    }
    call_window(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *ps) {
    bool erase;
    RECT pr;
    {
        std::lock_guard<std::recursive_mutex> lk(ui_mutex());
        WindowRec *w = window_rec(hwnd);
        if (!w)
            return nullptr;
        if (w->invalid) { // called outside WM_PAINT: take the pending region
            w->paint_rect = w->update;
            w->invalid = false;
        }
        erase = w->erase;
        w->erase = false;
        pr = w->paint_rect;
        if (pr.right <= pr.left || pr.bottom <= pr.top)
            pr = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    }
    HDC dc = reinterpret_cast<HDC>(hwnd);
    bool erased = erase ? call_window(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0 : true;
    if (ps) {
        ps->hdc = dc;
        ps->fErase = erased ? FALSE : TRUE;
        ps->rcPaint = pr;
    }
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *) {
    std::lock_guard<std::recursive_mutex> lk(ui_mutex());
    WindowRec *w = window_rec(hwnd);
    if (!w)
        return FALSE;
    w->paint_rect = RECT{};
    return TRUE;
}
