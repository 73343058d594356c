// Where the script commands meet the pieces that are linked in: the loader's bundles, the install thread
// and restore points.
#include "core/thread.h"
#include "matching/bundle.h"
#include "matching/install.h"
#include "matching/install_rows.h"
#include "matching/loader.h"
#include "matching/restorepoint.h"
#include "script/script_hooks.h"

namespace {

// One run on the install thread; joining it is waiting for its end, also for a run that gave up at
// once (no driver list) and so never raises its done event.
void run_install_thread(int kind) {
    install_flags = kind;
    ThreadAbs *t = create_thread();
    t->start(thread_install, nullptr);
    t->join();
    delete t;
}

// Under "-nogui" the loader gives the driver list the bundle it has just built and swaps nothing, so
// the list's matcher is the one of the bundle being built.
Matcher *built_matcher(void *bundles) {
    auto *pair = static_cast<BundlePair *>(bundles);
    Bundle *b = pair ? pair->building_bundle() : nullptr;
    return b ? b->getMatcher() : nullptr;
}

} // namespace

void script_glue_register() {
    if (!script_hooks.shown_matcher)
        script_hooks.shown_matcher = built_matcher;
    if (!script_hooks.install_run)
        script_hooks.install_run = run_install_thread;
    if (!script_hooks.create_restore_point)
        script_hooks.create_restore_point = CreateRestorePoint;
}
