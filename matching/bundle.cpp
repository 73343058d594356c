#include "matching/bundle.h"

#include <memory>
#include <system_error>

#include "core/format.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/thread.h"
#include "matching/loader.h"
#include "matching/manager.h"
#include "matching/window_iface.h"

#include "database/index_save.h"


namespace {

struct WorkerArg {
    void (LoadWorkers::*fn)(Bundle *, int);
    LoadWorkers &workers;
    Bundle *bundle;
    int request;
};

unsigned run_worker(void *p) {
    auto *arg = static_cast<WorkerArg *>(p);
    (arg->workers.*(arg->fn))(arg->bundle, arg->request);
    return 0;
}

} // namespace

void SystemLoadWorkers::scandevices(Bundle *b, int request) {
    thread_scandevices(b, request);
}

void SystemLoadWorkers::loadindexes(Bundle *b, int request) {
    thread_loadindexes(b, request);
}

void SystemLoadWorkers::getsysinfo(Bundle *b, int request) {
    thread_getsysinfo(b, request);
}

Bundle::Bundle(LoadProgress &progress)
    : progress(progress), collection(g_settings.drp_dir, g_settings.index_dir, g_settings.output_dir),
      matcher(create_matcher()) {
    bundle_init();
}

Bundle::~Bundle() = default;

void Bundle::bundle_init() {
    if (snapshot_packing.valid())
        snapshot_packing.wait(); // a load that was cancelled may still be packing this State
    snapshot_packing = {};
    state.clear();
    collection.init(g_settings.drp_dir, g_settings.index_dir, g_settings.output_dir);
    matcher->init(&state, &collection);
}

void Bundle::bundle_prep() {
    log_debug("Bundle::bundle_prep\n");
    state.getsysinfo_fast();
    log_debug("Bundle::bundle_prep::complete\n");
}

void bundle_copy_state(State &to, const State &from) {
    // Head, lists, pool, INF cache, laptop flag and OS name in one go.
    to = from;
}

void bundle_copy_collection(Collection &to, const Collection &from) {
    to.init(from.driverpack_dir, from.index_bin_dir, from.index_linear_dir);
    for (const Driverpack &drp : from.driverpack_list) {
        to.driverpack_list.emplace_back(drp);
        to.driverpack_list.back().col = &to;
        to.driverpack_list.back().job_queue = nullptr;
    }
}

void thread_scandevices(Bundle *b, int request) {
    if (!(request & LOAD_DEVICES))
        return;
    if (g_settings.statemode == STATEMODE_LOCAL)
        b->getState().scanDevices();
    else if (g_settings.statemode == STATEMODE_SNAPSHOT)
        b->getState().load(g_settings.state_file);
}

void thread_loadindexes(Bundle *b, int request) {
    if (request & LOAD_INDEXES)
        b->getCollection().populate_from_settings(b->getProgress());
}

void thread_getsysinfo(Bundle *b, int request) {
    if ((request & LOAD_SYSINFO) && g_settings.statemode == STATEMODE_LOCAL)
        b->getState().getsysinfo_slow();
}

void Bundle::bundle_load(Bundle *b, Bundle *shown, int request, LoadWorkers &workers) {
    log_debug("Bundle::bundle_load\n");
    std::unique_ptr<ThreadAbs> thandle[3] = {std::unique_ptr<ThreadAbs>(create_thread()),
                                             std::unique_ptr<ThreadAbs>(create_thread()),
                                             std::unique_ptr<ThreadAbs>(create_thread())};
    timer_start(time_test);

    if (!(request & LOAD_DEVICES)) {
        bundle_copy_state(b->state, shown->state);
        g_timers[time_devicescan] = 0;
        if (request & LOAD_SYSINFO) {
            // A shown snapshot keeps its own facts: only the emulation settings are applied anew.
            if (g_settings.statemode == STATEMODE_SNAPSHOT)
                b->state.apply_emulation();
            else
                b->state.getsysinfo_fast();
        }
    }
    if (!(request & LOAD_SYSINFO))
        b->state.getsysinfo_slow2(shown->state);
    if (!(request & LOAD_INDEXES)) {
        bundle_copy_collection(b->collection, shown->collection);
        g_timers[time_indexes] = 0;
    }

    // Read before the workers start: the index worker changes the flags while it runs.
    const bool pack_snapshot = !(g_settings.flags & (FLAG_NOSNAPSHOT | FLAG_SCRIPTMODE));
    WorkerArg args[3] = {{&LoadWorkers::scandevices, workers, b, request},
                         {&LoadWorkers::loadindexes, workers, b, request},
                         {&LoadWorkers::getsysinfo, workers, b, request}};
    log_debug("Bundle::bundle_load::thread_scandevices\n");
    thandle[0]->start(run_worker, &args[0]);
    log_debug("Bundle::bundle_load::thread_loadindexes\n");
    thandle[1]->start(run_worker, &args[1]);
    log_debug("Bundle::bundle_load::thread_getsysinfo\n");
    thandle[2]->start(run_worker, &args[2]);
    log_debug("Bundle::bundle_load::thandle0->join\n");
    thandle[0]->join();
    log_debug("Bundle::bundle_load::thandle2->join\n");
    thandle[2]->join();
    // The State is complete: its snapshot is packed on a core of its own while the indexes load
    // (a script run writes none).
    if (pack_snapshot) {
        try {
            b->snapshot_packing = std::async(std::launch::async, state_pack, b->state.snapshot_body());
        } catch (const std::system_error &) {
            // no thread: the snapshot is packed when it is saved
        }
    }
    log_debug("Bundle::bundle_load::thandle1->join\n");
    thandle[1]->join();
    for (auto &t : thandle)
        t.reset();

    b->state.detect_laptop();
    detect_marker(b->state, *b->matcher);
    b->state.shrink_pool();
    b->matcher->populate();

    timer_stop(time_test);
    log_debug("Bundle::bundle_load::complete\n");
}

void Bundle::bundle_finish(LoaderList &list, WindowIface &window) {
    timer_set_since(time_startup, time_total);
    // A run without a window has this one load, and shut-down reports the times right after it with
    // the saving included: one report, not two.
    const bool only_load =
        (g_settings.flags & FLAG_NOGUI) && !(g_settings.flags & (FLAG_AUTOINSTALL | FLAG_SCRIPTMODE));
    if (!only_load)
        timers_print();

    if (!(g_settings.flags & FLAG_NOGUI))
        window.redraw();

    collection.print_driverpacks();
    state.print();
    matcher->print();
    list.print();

    if (g_settings.device_list_filename[0])
        matcher->write_device_list(g_settings.device_list_filename);

    if (g_settings.flags & FLAG_SCRIPTMODE) {
        collection_save(&collection, progress);
        return;
    }

    if ((g_settings.flags & FLAG_CHECKUPDATES) && !g_timers[time_chkupdate])
        list.start_update_check();
    collection_save(&collection, progress);

    log_make_prefix();
    char16_t filename[SETTINGS_TEXT];
    wfmt_snprintf(filename, SETTINGS_TEXT, u"%s\\%sstate.snp", g_settings.log_dir_expanded, g_log.prefix);
    std::string packed;
    if (snapshot_packing.valid())
        packed = snapshot_packing.get();
    state_save(state, filename, packed);

    if (g_settings.flags & FLAG_INDEX_HR) {
        log_info("Saving human readable indexes...");
        collection.print_indexes();
        g_settings.flags &= ~FLAG_INDEX_HR;
        log_info("DONE\n");
    }
}

Bundles::Bundles(LoadProgress &progress, LoaderList &list, WindowIface &window)
    : first(std::make_unique<Bundle>(progress)), second(std::make_unique<Bundle>(progress)) {
    pair = std::make_unique<BundlePair>(workers, list, window);
    pair->bundle[0] = first.get();
    pair->bundle[1] = second.get();
}

Bundles::~Bundles() {
    pair.reset();
    second.reset();
    first.reset();
}

void bundles_bind_lists(BundlePair &pair) {
    pair.list.bind(pair.shown_bundle()->getMatcher());
}

void bundles_prep(BundlePair &pair) {
    pair.shown_bundle()->bundle_prep();
}
