#pragma once
// The parts of a real run: the text stores, the pair of bundles and the loader, the driver lists, the
// updater, the main window and the script runner, each connected to what it needs here.
#include <memory>

#include "app/program.h"

class ListLoadProgress;
class ListTexts;
class LoaderList;
class ProgramMenuServices;
class Manager;
class ManagerLinks;
class Script;
class UpdaterImpMaker;
class UpdaterSlot;
class ScriptGlue;
struct Bundles;
struct TextStores;

class RunParts final : public ProgramParts {
public:
    // Connects the driver lists, the install thread, the windows and the dialogs to each other.
    RunParts();
    ~RunParts() override;

    void init_7zip() override;
    int archiver(const char16_t *cmdline) override;
    void install_driver(const char16_t *hwid, const char16_t *inf, uint32_t *result,
                        int *need_reboot) override;
    void installedid_parse_save(const char16_t *arg) override;
    void installedid_parse_check(const char16_t *arg) override;
    int winver_find(int version, int server) override;
    int winver_version(int row) override;
    void show_cmdline_help() override;
    const char16_t *lang_id() override;

    void virus_alert(int row) override;
    void virus_alerts_shown() override;
    bool updater_is_paused() override;
    void invalidate(int bits) override;
    void show_error(const char16_t *text, const char16_t *title) override;

    bool script_load() override;
    void script_run() override;
    void script_destroy() override;
    void installedid_reset() override;
    void installedid_run() override;
    void no_mouse() override;
    void stores_create() override;
    void lang_store_delete() override;
    void theme_store_delete() override;
    void bundles_create() override;
    void managers_init() override;
    void bundle_prep() override;
    unsigned thread_loadall() override;
    void bundles_destroy() override;
    void create_updater() override;
    void delete_updater() override;
    void gui(int show_cmd) override;
    bool main_window_created() override;

private:
    std::unique_ptr<ManagerLinks> manager_links_;
    std::unique_ptr<ListTexts> list_texts_;
    std::unique_ptr<Manager> managers_[2];
    std::unique_ptr<ScriptGlue> script_glue_;
    std::unique_ptr<Script> script_;
    std::unique_ptr<TextStores> stores_;
    std::unique_ptr<ListLoadProgress> progress_;
    std::unique_ptr<LoaderList> loader_list_;
    std::unique_ptr<Bundles> bundles_;
    std::unique_ptr<UpdaterImpMaker> updater_maker_;
    std::unique_ptr<UpdaterSlot> updater_;
    std::unique_ptr<ProgramMenuServices> menu_services_;
};
