// Where the script commands meet the pieces of the program: the loader's bundles, the shown driver
// list, the install thread and restore points.
#include "matching/bundle.h"
#include "matching/install.h"
#include "matching/loader.h"
#include "matching/manager.h"
#include "matching/restorepoint.h"
#include "script/script_links.h"
#include "update/updater.h"

namespace {

// The shown list; a script runs update checks by its own commands only.
class ScriptLoaderList : public ShownList {
public:
    void start_update_check() override {}
};

} // namespace

ScriptGlue::ScriptGlue(WindowIface &window)
    : window_(window), progress_(std::make_unique<ListLoadProgress>()),
      loader_list_(std::make_unique<ScriptLoaderList>()), updater_maker_(std::make_unique<UpdaterImpMaker>()),
      updater_(std::make_unique<UpdaterSlot>(*updater_maker_)) {}
ScriptGlue::~ScriptGlue() = default;

void *ScriptGlue::bundles_create() {
    bundles_ = std::make_unique<Bundles>(*progress_, *loader_list_, window_);
    return bundles_->pair.get();
}

void ScriptGlue::bundles_destroy(void *bundles) {
    if (bundles_ && bundles == bundles_->pair.get())
        bundles_.reset();
}

void ScriptGlue::managers_init(void *bundles) {
    bundles_bind_lists(*static_cast<BundlePair *>(bundles));
}

void ScriptGlue::bundle_prep(void *bundles) {
    bundles_prep(*static_cast<BundlePair *>(bundles));
}

unsigned ScriptGlue::thread_loadall(void *bundles) {
    return ::thread_loadall(bundles);
}

void ScriptGlue::invalidate(int bits) {
    ::invalidate(bits);
}

// The list the loader fills under "-nogui" is the shown one; without one, the matcher of the bundle
// the loader has just built (it swaps nothing in a windowless run).
Matcher *ScriptGlue::shown_matcher(void *bundles) {
    if (Manager *m = manager_g.load(); m && m->matcher)
        return m->matcher;
    auto *pair = static_cast<BundlePair *>(bundles);
    Bundle *b = pair ? pair->building_bundle() : nullptr;
    return b ? b->getMatcher() : nullptr;
}

void ScriptGlue::manager_filter(int filters, const std::vector<std::u16string> &names) {
    if (Manager *m = manager_g.load())
        m->manager_filter(filters, &names);
}

void ScriptGlue::manager_setactive(int slot, int shown) {
    if (Manager *m = manager_g.load())
        m->manager_setactive(slot, shown);
}

void ScriptGlue::manager_selectnone() {
    if (Manager *m = manager_g.load())
        m->manager_selectnone();
}

void ScriptGlue::manager_selectall() {
    if (Manager *m = manager_g.load())
        m->manager_selectall();
}

int ScriptGlue::manager_countselected() {
    Manager *m = manager_g.load();
    return m ? m->manager_countselected() : 0;
}

void ScriptGlue::manager_release() {
    if (Manager *m = manager_g.load())
        m->manager_init(nullptr);
}

// One run through the list's own starter; joining the thread is waiting for the run's end, also for
// a run that gave up at once and so never raised its done event.
void ScriptGlue::install_run(int kind) {
    if (start_install_thread(kind))
        install_thread_join();
}

bool ScriptGlue::create_restore_point(const char16_t *description) {
    return CreateRestorePoint(description);
}

void ScriptGlue::create_updater() {
    updater_->create_updater();
}
