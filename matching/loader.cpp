#include "matching/loader.h"

#include "core/app.h"
#include "core/event.h"
#include "core/log.h"
#include "core/settings.h"
#include "matching/bundle.h"
#include "matching/window_iface.h"

std::atomic<int> invalidate_word{0};
std::atomic<int> sync_request{0};
std::recursive_mutex sync_lock;
std::atomic<bool> sync_lock_exists{false};

void invalidate(int bits) {
    invalidate_word.fetch_or(bits);
    if (bundle_event)
        bundle_event->raise();
}

int invalidate_take() {
    return invalidate_word.exchange(0);
}

void invalidate_give_back(int bits) {
    invalidate_word.fetch_or(bits);
}

bool sync_lock_enter() {
    if (!sync_lock_exists)
        return false;
    sync_lock.lock();
    return true;
}

void sync_lock_leave() {
    sync_lock.unlock();
}

unsigned thread_loadall(void *arg) {
    auto *pair = static_cast<BundlePair *>(arg);
    sync_lock_exists = true;

    for (;;) {
        bundle_event->wait();
        if (loader_exit)
            break;

        Bundle *shown = pair->shown_bundle();
        Bundle *building = pair->building_bundle();
        // The load works on its own copy of the requests; later ones stay in the word for the next load.
        int request = invalidate_take();
        building->bundle_init();
        log_info("*** START *** %d,%d [%d]\n", int(pair->shown), int(pair->building), request);
        building->bundle_prep();
        Bundle::bundle_load(building, shown, request, pair->workers);

        if (!(g_settings.flags & FLAG_NOGUI) && bundle_event->isRaised()) {
            log_info("*** CANCEL ***\n\n");
            invalidate_give_back(request);
            bundle_event->raise();
            continue;
        }
        log_info("*** FINISH primary ***\n\n");

        if ((g_settings.flags & FLAG_NOGUI) && !(g_settings.flags & FLAG_AUTOINSTALL)) {
            pair->list.bind(building->getMatcher());
            pair->list.populate();
            pair->list.filter(g_settings.filters);
            building->bundle_finish(pair->list, pair->window);
            break;
        }

        // A load that is ready before the window exists waits for it instead of being lost to it.
        if (!wait_main_window(pair->window, loader_exit))
            break;
        sync_request = request;
        pair->window.send_bundle(building, shown);
        log_info("{2Sync\n");
        {
            std::lock_guard<std::recursive_mutex> lock(sync_lock);
            building->bundle_finish(pair->list, pair->window);
            log_info("*** FINISH secondary ***\n\n");
            int s = pair->shown;
            pair->shown = int(pair->building);
            pair->building = s;
            log_info("}2Sync\n");
            pair->building_bundle()->bundle_init();
            pair->window.post_message(MSG_WAKE, 0, 0);
        }
    }

    sync_lock_exists = false;
    return 0;
}
