// The driver list as the loader and the install thread reach it.
#include "core/app.h"
#include "core/log.h"
#include "matching/manager.h"

#include <vector>

#if __has_include("matching/loader.h")
#include "matching/loader.h"
#define CRVN_HAVE_LOADER 1
#endif
#include "matching/install.h"
#include "matching/restorepoint.h"

namespace {

// The install thread's view of the shown list. Indices outside the list read as empty rows and
// writes to them are dropped, so a list replaced between two steps never sees a stray write.
class ListInstallHost : public InstallHost {
public:
    int row_count() override { return manager_g ? int(manager_g->item_count()) : 0; }
    bool row_checked(int i) override { return row(i) && row(i)->checked; }
    void row_set_checked(int i, bool on) override {
        if (itembar *r = row(i))
            r->checked = on ? 1 : 0;
    }
    bool row_shown(int i) override { return row(i) && row(i)->shown; }
    void row_set_shown(int i, int shown) override {
        if (itembar *r = row(i))
            r->shown = shown;
    }
    const HwidMatch *row_hwidmatch(int i) override { return row(i) ? row(i)->hwidmatch : nullptr; }
    int row_status(int i) override { return row(i) ? row(i)->install_status : 0; }
    void row_set_status(int i, int status) override {
        if (itembar *r = row(i))
            r->install_status = status;
    }
    void row_set_done(int i, int64_t done) override {
        if (itembar *r = row(i))
            r->done = done;
    }
    void row_set_permille(int i, int64_t permille) override {
        if (itembar *r = row(i))
            r->permille = permille;
    }

    void setpos() override {
        if (manager_g)
            manager_g->manager_setpos();
    }
    void selectnone() override {
        if (manager_g)
            manager_g->manager_selectnone();
    }
    void set_restorepoint(bool on) override {
        if (manager_g)
            manager_g->manager_set_restorepoint(on);
    }
    void expand(int i) override {
        if (manager_g && i >= 0)
            manager_g->manager_expand(size_t(i), 1);
    }
    void clear_install_status() override {
        if (manager_g)
            manager_g->manager_clear_install_status();
    }
    void setpercent(int i) override {
        if (manager_g && i >= 0)
            manager_g->itembar_setpercent(size_t(i));
    }
    void install_progress() override {
        if (manager_g)
            manager_g->manager_install_progress();
    }
    void scroll_to(int i) override {
        itembar *r = row(i);
        if (!r)
            return;
        manager_g->anim_start = tick_count();
        list_window().set_scroll_target(int(r->top()));
        list_window().start_timer(TIMER_ANIMATE, 16);
    }
    const State *state() override { return manager_g ? manager_g->manager_getstate() : nullptr; }

    bool reboot_checkbox() override { return list_window().read_reboot_checkbox(); }
    void redraw_field() override { list_window().repaint_list(); }
    void redraw_main() override { list_window().redraw_main(); }
    void taskbar_progress_clear() override { list_window().taskbar_progress(0, 0, 0); }
    void flash_window() override { list_window().flash_main(); }

#ifdef CRVN_HAVE_LOADER
    // Nested takes of the lock by the thread; each remembers whether the lock existed then.
    void lock() override {
        held().push_back(sync_lock_enter());
    }
    void unlock() override {
        std::vector<bool> &h = held();
        if (h.empty())
            return;
        if (h.back())
            sync_lock_leave();
        h.pop_back();
    }
#endif
    void invalidate(int bits) override {
        hook_invalidate(bits);
    }

private:
    itembar *row(int i) {
        if (!manager_g || i < 0 || size_t(i) >= manager_g->item_count())
            return nullptr;
        return &manager_g->item(size_t(i));
    }
#ifdef CRVN_HAVE_LOADER
    static std::vector<bool> &held() {
        thread_local std::vector<bool> h;
        return h;
    }
#endif
};

} // namespace

void manager_link_neighbours() {
#ifdef CRVN_HAVE_LOADER
    manager_seam.bind = manager_shown_init;
    manager_seam.populate = manager_shown_populate;
    manager_seam.filter = manager_shown_filter;
    manager_seam.print = manager_shown_print;
    manager_hooks.load_request = [] { return uint32_t(sync_request.load()); };
    manager_hooks.load_request_clear = [](uint32_t bits) { sync_request.fetch_and(~int(bits)); };
#endif
    static ListInstallHost host;
    install_host = &host;
    manager_hooks.install_body = [] { thread_install(nullptr); };
    manager_hooks.restore_enabled = SystemProtectionEnabled;
}
