// The driver list as the loader and the install thread reach it.
#include "core/app.h"
#include "core/log.h"
#include "core/system.h"
#include "matching/manager.h"

#include <vector>

#include "matching/install.h"
#include "matching/loader.h"
#include "matching/restorepoint.h"

namespace {

// The install thread's view of the shown list. Indices outside the list read as empty rows and
// writes to them are dropped, so a list replaced between two steps never sees a stray write.
class ListInstallHost : public InstallHost {
public:
    // The shared pointer is read once into m, so the null check and the calls after it concern the
    // same list even if the window swaps lists meanwhile. The count may be out of date once the
    // lock is released, which is why the row calls check their index again.
    int row_count() override {
        Manager *m = manager_g;
        if (!m)
            return 0;
        auto lk = m->lock_rows();
        return int(m->item_count());
    }
    bool row_checked(int i) override {
        return with_row(i, false, [](itembar &r) { return r.checked != 0; });
    }
    void row_set_checked(int i, bool on) override {
        with_row(i, 0, [on](itembar &r) { return r.checked = on ? 1 : 0; });
    }
    bool row_shown(int i) override {
        return with_row(i, false, [](itembar &r) { return r.shown != 0; });
    }
    void row_set_shown(int i, int shown) override {
        with_row(i, 0, [shown](itembar &r) { return r.shown = shown; });
    }
    const HwidMatch *row_hwidmatch(int i) override {
        // The cast gives with_row its result type. The row lock covers only reading the pointer,
        // not the later use of what it points to.
        return with_row(i, (const HwidMatch *)nullptr,
                        [](itembar &r) { return (const HwidMatch *)r.hwidmatch; });
    }
    int row_status(int i) override {
        return with_row(i, 0, [](itembar &r) { return r.install_status; });
    }
    void row_set_status(int i, int status) override {
        with_row(i, 0, [status](itembar &r) { return r.install_status = status; });
    }
    void row_set_done(int i, int64_t done) override {
        with_row(i, int64_t(0), [done](itembar &r) { return r.done = done; });
    }
    void row_set_permille(int i, int64_t permille) override {
        with_row(i, int64_t(0), [permille](itembar &r) { return r.permille = permille; });
    }

    // On the install thread this only posts a relayout to the window, so new row positions may not
    // be in place when it returns.
    void setpos() override {
        if (Manager *m = manager_g.load())
            m->manager_setpos();
    }
    void selectnone() override {
        if (Manager *m = manager_g.load())
            m->manager_selectnone();
    }
    void set_restorepoint(bool on) override {
        if (Manager *m = manager_g.load())
            m->manager_set_restorepoint(on);
    }
    void expand(int i) override {
        // A negative index has to be stopped before the cast, which would turn -1 into a huge row
        // number.
        if (Manager *m = manager_g.load(); m && i >= 0)
            m->manager_expand(size_t(i), 1);
    }
    void clear_install_status() override {
        if (Manager *m = manager_g.load())
            m->manager_clear_install_status();
    }
    void setpercent(int i) override {
        if (Manager *m = manager_g.load(); m && i >= 0)
            m->itembar_setpercent(size_t(i));
    }
    void install_progress() override {
        if (Manager *m = manager_g.load())
            m->manager_install_progress();
    }
    void scroll_to(int i) override {
        Manager *m = manager_g;
        int64_t top = 0;
        // The top is copied out under the row lock, and the window is called after the lock is
        // released. An index outside the list yields false and leaves scroll target and timer
        // alone.
        if (!m || !with_row(i, false, [&top](itembar &r) { return top = r.top(), true; }))
            return;
        // The start time is set before the timer runs, so that the first animation step already
        // measures from it.
        m->anim_start = tick_count();
        m->window().set_scroll_target(int(top));
        m->window().start_timer(TIMER_ANIMATE, 16);
    }
    const State *state() override {
        Manager *m = manager_g;
        return m ? m->manager_getstate() : nullptr;
    }

    // The shown list's window; without a shown list nothing is asked.
    bool reboot_checkbox() override {
        ListWindow *w = window();
        return w && w->read_reboot_checkbox();
    }
    void redraw_field() override {
        if (ListWindow *w = window())
            w->repaint_list();
    }
    void redraw_main() override {
        if (ListWindow *w = window())
            w->redraw_main();
    }
    void taskbar_progress_clear() override {
        if (ListWindow *w = window())
            w->taskbar_progress(0, 0, 0);
    }
    void flash_window() override {
        if (ListWindow *w = window())
            w->flash_main();
    }
    void close_main() override {
        if (ListWindow *w = window())
            w->post_close();
    }

    // Nested takes of the lock by the thread; each remembers whether the lock existed then.
    void lock() override { held().push_back(sync_lock_enter()); }
    // Leaves the lock only if the matching lock call had entered it, but removes the entry either
    // way to keep the pairs in step. After takes noted as false, then true, the first unlock
    // leaves and the second only pops. An unlock without a take does nothing.
    void unlock() override {
        std::vector<bool> &h = held();
        if (h.empty())
            return;
        if (h.back())
            sync_lock_leave();
        h.pop_back();
    }
    // The leading :: picks the global function; without it the method would call itself endlessly.
    void invalidate(int bits) override { ::invalidate(bits); }

private:
    static ListWindow *window() {
        Manager *m = manager_g;
        return m ? &m->window() : nullptr;
    }
    // Runs f on row i of the shown list under its row lock; fallback for an index outside it.
    template <class T, class F> static T with_row(int i, T fallback, F f) {
        Manager *m = manager_g;
        if (!m)
            return fallback;
        // The lock is taken before the range check and held until f has run, so the rows cannot be
        // rebuilt between the check and the access.
        auto lk = m->lock_rows();
        if (i < 0 || size_t(i) >= m->item_count())
            return fallback;
        return T(f(m->item(size_t(i))));
    }
    // Each thread has its own stack, so takes by one thread are never undone by an unlock on
    // another.
    static std::vector<bool> &held() {
        thread_local std::vector<bool> h;
        return h;
    }
};

} // namespace

// The host is created here because its class is local to this file; users of the links see it only
// as an InstallHost.
ListManagerLinks::ListManagerLinks() : host_(std::make_unique<ListInstallHost>()) {}

ListManagerLinks::~ListManagerLinks() = default;

bool ListManagerLinks::restore_enabled(const State &state) {
    return SystemProtectionEnabled(state);
}

int ListManagerLinks::run(const char16_t *prog, const char16_t *params, int show, bool wait) {
    return System::Run(prog, params, show, wait);
}

uint32_t ListManagerLinks::load_request() {
    return uint32_t(sync_request.load());
}

void ListManagerLinks::load_request_clear(uint32_t bits) {
    // Clears the bits in one atomic step, so that a request bit set by another thread at the same
    // moment is not lost. 0x108 with bits 0x100 leaves 0x8.
    sync_request.fetch_and(~int(bits));
}

std::function<void()> ListManagerLinks::install_body() {
    // The body holds this object's pointer and reaches host_ only when it runs, so the links must
    // outlive the install thread.
    return [this] { thread_install(*host_); };
}
