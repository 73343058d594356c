#pragma once
// What the script commands reach in the loader's bundles, the driver list and the install thread.
#include <memory>
#include <string>
#include <vector>

class ListLoadProgress;
class LoaderList;
class Matcher;
class UpdaterImpMaker;
class UpdaterSlot;
class WindowIface;
struct Bundles;

class ScriptLinks {
public:
    virtual ~ScriptLinks() = default;

    // The pair of bundles the list is loaded into: made on the first load, taken down at the end of
    // the run. bundles is the pair made by bundles_create.
    virtual void *bundles_create() = 0;
    virtual void bundles_destroy(void *bundles) = 0;
    // Both lists bound to the shown bundle; its quick facts; one load on this thread (its result).
    virtual void managers_init(void *bundles) = 0;
    virtual void bundle_prep(void *bundles) = 0;
    virtual unsigned thread_loadall(void *bundles) = 0;
    // ORs request bits into the load request word and raises the bundle event.
    virtual void invalidate(int bits) = 0;
    // The matcher of the shown bundle of the pair (nullptr: none).
    virtual Matcher *shown_matcher(void *bundles) = 0;

    // The shown Manager's driver list.
    virtual void manager_filter(int filters, const std::vector<std::u16string> &names) = 0;
    virtual void manager_setactive(int slot, int shown) = 0;
    virtual void manager_selectnone() = 0;
    virtual void manager_selectall() = 0;
    virtual int manager_countselected() = 0;
    // Lets go of the bundles before they are destroyed at the end of the run.
    virtual void manager_release() = 0;

    // One install run of the given kind (1 install) over the checked rows; returns when the run has
    // ended. The run leaves its counts in exit_code.
    virtual void install_run(int kind) = 0;
    // A System Restore point with the description; true when it was made.
    virtual bool create_restore_point(const char16_t *description) = 0;

    // Replaces the updater by a new one for the active torrent (g_updater sees it).
    virtual void create_updater() = 0;
};

// The links of the program: the loader's own pair of bundles, the shown list, the install thread and
// restore points.
class ScriptGlue final : public ScriptLinks {
public:
    // window: the main window the loads are handed to (none exists in a script run).
    explicit ScriptGlue(WindowIface &window);
    ~ScriptGlue() override;
    void *bundles_create() override;
    void bundles_destroy(void *bundles) override;
    void managers_init(void *bundles) override;
    void bundle_prep(void *bundles) override;
    unsigned thread_loadall(void *bundles) override;
    void invalidate(int bits) override;
    Matcher *shown_matcher(void *bundles) override;
    void manager_filter(int filters, const std::vector<std::u16string> &names) override;
    void manager_setactive(int slot, int shown) override;
    void manager_selectnone() override;
    void manager_selectall() override;
    int manager_countselected() override;
    void manager_release() override;
    void install_run(int kind) override;
    bool create_restore_point(const char16_t *description) override;
    void create_updater() override;

private:
    WindowIface &window_;
    std::unique_ptr<ListLoadProgress> progress_;
    std::unique_ptr<LoaderList> loader_list_;
    std::unique_ptr<Bundles> bundles_;
    std::unique_ptr<UpdaterImpMaker> updater_maker_;
    std::unique_ptr<UpdaterSlot> updater_;
};
