#pragma once
// The loader thread: load requests, the bundle lock, and the loop that builds the hidden bundle of a
// pair, hands it to the main window and swaps the two.
#include <atomic>
#include <mutex>

class Bundle;
class LoadWorkers;
class LoaderList;
class Matcher;
class WindowIface;

// Request bits of the load-request word.
enum : int {
    LOAD_INDEXES = 1, // reload the driverpack indexes
    LOAD_SYSINFO = 2, // re-read the system information
    LOAD_DEVICES = 4, // rescan the devices (or reload the snapshot)
    LOAD_NEWLIST = 8, // start the driver list afresh
    LOAD_ALL = 15,
};

// The load-request word. A load takes it whole when it starts (so bits that arrive during the load stay
// for the next one) and gives its copy back when it is cancelled.
extern std::atomic<int> invalidate_word;
// ORs the bits into the request word and raises the bundle event.
void invalidate(int bits);
// Takes the whole word (it becomes 0) / ORs a cancelled load's copy back in.
int invalidate_take();
void invalidate_give_back(int bits);

// The request bits of the load whose bundle the main window is being given (read by the driver list
// for the fresh-list bit; the live word already holds only later requests).
extern std::atomic<int> sync_request;

// The bundle lock. The loader thread makes it exist for its lifetime; others take it only then.
extern std::recursive_mutex sync_lock;
extern std::atomic<bool> sync_lock_exists;
// Enters the lock when it exists; true when entered (then sync_lock_leave must follow).
bool sync_lock_enter();
void sync_lock_leave();

// The pair of bundles a loader works on, with the index of the shown one and of the one being built
// (0 and 1 at start, always different).
struct BundlePair {
    BundlePair(LoadWorkers &workers, LoaderList &list, WindowIface &window)
        : workers(workers), list(list), window(window) {}
    LoadWorkers &workers; // what a load of the pair runs
    LoaderList &list;     // the driver list a windowless load fills and a finished load prints
    WindowIface &window;  // the main window a finished load is handed to
    Bundle *bundle[2] = {nullptr, nullptr};
    std::atomic<int> shown{0};
    std::atomic<int> building{1};
    Bundle *shown_bundle() const { return bundle[shown]; }
    Bundle *building_bundle() const { return bundle[building]; }
};

// The loader thread's body; arg is a BundlePair. Ends on loader_exit after a wake-up, or by itself
// after its first completed load under "-nogui" without "-autoinstall".
unsigned thread_loadall(void *arg);

// What a load reaches beyond its bundles: the shown driver list, and the update check that
// "-checkupdates" starts after the first completed load.
class LoaderList {
public:
    virtual ~LoaderList() = default;
    virtual void bind(Matcher *matcher) = 0; // the shown Manager takes this matcher (manager_init)
    virtual void populate() = 0;             // manager_populate
    virtual void filter(int filters) = 0;    // manager_filter without driverpack names
    virtual void print() = 0;                // manager_print
    virtual void start_update_check() = 0;
};
