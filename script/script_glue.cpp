// Where the script commands meet the pieces of the program: the loader's bundles, the shown driver
// list, the install thread and restore points.
#include "matching/bundle.h"
#include "matching/loader.h"
#include "matching/manager.h"
#include "matching/restorepoint.h"
#include "script/script_hooks.h"

namespace {

// The list the loader fills under "-nogui" is the shown one; without one, the matcher of the bundle
// the loader has just built (it swaps nothing in a windowless run).
Matcher *shown_matcher(void *bundles) {
    if (Manager *m = manager_g.load(); m && m->matcher)
        return m->matcher;
    auto *pair = static_cast<BundlePair *>(bundles);
    Bundle *b = pair ? pair->building_bundle() : nullptr;
    return b ? b->getMatcher() : nullptr;
}

void list_filter(int filters, const std::vector<std::u16string> &names) {
    if (Manager *m = manager_g.load())
        m->manager_filter(filters, &names);
}

void list_setactive(int slot, int shown) {
    if (Manager *m = manager_g.load())
        m->manager_setactive(slot, shown);
}

void list_selectnone() {
    if (Manager *m = manager_g.load())
        m->manager_selectnone();
}

void list_selectall() {
    if (Manager *m = manager_g.load())
        m->manager_selectall();
}

int list_countselected() {
    Manager *m = manager_g.load();
    return m ? m->manager_countselected() : 0;
}

void list_release() {
    if (Manager *m = manager_g.load())
        m->manager_init(nullptr);
}

// One run through the list's own starter; joining the thread is waiting for the run's end, also for
// a run that gave up at once and so never raised its done event.
void install_run(int kind) {
    if (start_install_thread(kind))
        install_thread_join();
}

} // namespace

void script_glue_register() {
    if (!script_hooks.shown_matcher)
        script_hooks.shown_matcher = shown_matcher;
    if (!script_hooks.manager_filter)
        script_hooks.manager_filter = list_filter;
    if (!script_hooks.manager_setactive)
        script_hooks.manager_setactive = list_setactive;
    if (!script_hooks.manager_selectnone)
        script_hooks.manager_selectnone = list_selectnone;
    if (!script_hooks.manager_selectall)
        script_hooks.manager_selectall = list_selectall;
    if (!script_hooks.manager_countselected)
        script_hooks.manager_countselected = list_countselected;
    if (!script_hooks.manager_release)
        script_hooks.manager_release = list_release;
    if (!script_hooks.install_run)
        script_hooks.install_run = install_run;
    if (!script_hooks.create_restore_point)
        script_hooks.create_restore_point = CreateRestorePoint;
}
