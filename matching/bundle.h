#pragma once
// A Bundle is one complete load: the scanned system, the driverpack collection and the matcher built
// from both.
#include <future>
#include <memory>
#include <string>

#include "database/driverpack.h"
#include "inventory/state.h"
#include "matching/matcher.h"

class LoadProgress;
class LoadWorkers;
class LoaderList;
class WindowIface;

class Bundle {
public:
    // progress: where the bundle's loads and index saving show their progress.
    explicit Bundle(LoadProgress &progress);
    Bundle(const Bundle &) = delete;
    Bundle &operator=(const Bundle &) = delete;
    ~Bundle();

    // Empties the State, points the Collection at the configured folders and binds the matcher.
    void bundle_init();
    // The quick system facts of the State.
    void bundle_prep();
    // Builds b from the parts that request asks to re-read (each by its worker, on a thread of its own)
    // and copies the rest from shown.
    static void bundle_load(Bundle *b, Bundle *shown, int request, LoadWorkers &workers);
    // Reports, device list, index saving, snapshot and the text dumps of a completed load.
    void bundle_finish(LoaderList &list, WindowIface &window);

    State &getState() { return state; }
    Collection &getCollection() { return collection; }
    LoadProgress &getProgress() { return progress; }
    Matcher *getMatcher() { return matcher.get(); }

private:
    LoadProgress &progress;
    State state;
    Collection collection;
    std::unique_ptr<Matcher> matcher;
    // The snapshot of the loaded State, packed while the indexes are still loading.
    std::future<std::string> snapshot_packing;
};

// The three workers of a load; each does nothing when its part is not in request.
class LoadWorkers {
public:
    virtual ~LoadWorkers() = default;
    virtual void scandevices(Bundle *b, int request) = 0;
    virtual void loadindexes(Bundle *b, int request) = 0;
    virtual void getsysinfo(Bundle *b, int request) = 0;
};
// The workers of a real load: thread_scandevices, thread_loadindexes, thread_getsysinfo.
class SystemLoadWorkers : public LoadWorkers {
public:
    void scandevices(Bundle *b, int request) override;
    void loadindexes(Bundle *b, int request) override;
    void getsysinfo(Bundle *b, int request) override;
};
void thread_scandevices(Bundle *b, int request);
void thread_loadindexes(Bundle *b, int request);
void thread_getsysinfo(Bundle *b, int request);

// Copies of the shown bundle's parts that a load does not re-read.
void bundle_copy_state(State &to, const State &from);
void bundle_copy_collection(Collection &to, const Collection &from);


struct BundlePair;
// The pair of bundles of a run: made first then second, destroyed second then first. pair is the view
// the loader thread works on.
struct Bundles {
    Bundles(LoadProgress &progress, LoaderList &list, WindowIface &window);
    ~Bundles();
    Bundles(const Bundles &) = delete;
    Bundles &operator=(const Bundles &) = delete;
    std::unique_ptr<Bundle> first, second;
    SystemLoadWorkers workers;
    std::unique_ptr<BundlePair> pair;
};
// Both driver lists start bound to the shown bundle's matcher.
void bundles_bind_lists(BundlePair &pair);
// The quick system facts of the shown bundle.
void bundles_prep(BundlePair &pair);
