#include "app/run_parts.h"

#include "app/menu_services.h"

#include "database/console7z.h"
#include "inventory/winver.h"
#include "matching/bundle.h"
#include "matching/install.h"
#include "matching/install_driver.h"
#include "matching/installedid.h"
#include "matching/list_texts.h"
#include "matching/loader.h"
#include "matching/manager.h"
#include "script/script.h"
#include "ui/app_stores.h"
#include "ui/help_window.h"
#include "ui/lang_keys.h"
#include "ui/mainwindow.h"
#include "ui/options_dialog.h"
#include "ui/theme_vars.h"
#include "ui/widgets.h"
#include "ui/window_helpers.h"
#include "update/updater.h"
#include "winsys/qthost.h"

namespace {

// The list's links with the program's updater and the main window's lock.
class ProgramManagerLinks : public ListManagerLinks {
public:
    void updater_populate_list(int flag) override {
        if (g_updater)
            g_updater->populateList(flag);
    }
    bool updater_is_paused() override { return !g_updater || g_updater->isPaused(); }
    void sync_unlock() override { mainwindow_sync_unlock(); }
};

// The list's texts and layout values from the run's language and theme stores.
class ProgramListTexts : public ListTexts {
public:
    const char16_t *text(int key) const override { return lang_text(key); }
    int theme(int index) const override { return theme_num(index); }
};

// The shown list, and the update check of the run's updater.
class ProgramLoaderList : public ShownList {
public:
    void start_update_check() override {
        if (g_updater)
            g_updater->checkUpdates();
    }
};

} // namespace

RunParts::RunParts()
    : progress_(std::make_unique<ListLoadProgress>()), loader_list_(std::make_unique<ProgramLoaderList>()),
      updater_maker_(std::make_unique<UpdaterImpMaker>()),
      updater_(std::make_unique<UpdaterSlot>(*updater_maker_)) {
    // The two driver lists; the first is shown at start.
    manager_links_ = std::make_unique<ProgramManagerLinks>();
    list_texts_ = std::make_unique<ProgramListTexts>();
    for (int i = 0; i < 2; i++) {
        managers_[i] = std::make_unique<Manager>(*manager_links_, *list_texts_, mainwindow_list_window());
        manager_v[i] = managers_[i].get();
    }
    manager_g = manager_v[0];
    menu_services_ = std::make_unique<ProgramMenuServices>(*updater_);
    register_options_dialog();
}

RunParts::~RunParts() {
    manager_g = nullptr;
    manager_v[0] = manager_v[1] = nullptr;
}

void RunParts::init_7zip() {
    ::init_7zip();
}

int RunParts::archiver(const char16_t *cmdline) {
    return console7z_main_cmdline(cmdline, nullptr); // no rows to report to
}

void RunParts::install_driver(const char16_t *hwid, const char16_t *inf, uint32_t *result, int *need_reboot) {
    install_mode_install(hwid, inf, result, need_reboot);
}

void RunParts::installedid_parse_save(const char16_t *arg) {
    ::installedid_parse_save(arg);
}

void RunParts::installedid_parse_check(const char16_t *arg) {
    ::installedid_parse_check(arg);
}

int RunParts::winver_find(int version, int server) {
    return ::winver_find(version, server);
}

int RunParts::winver_version(int row) {
    return winver_get_version(row);
}

void RunParts::show_cmdline_help() {
    ::show_cmdline_help();
}

const char16_t *RunParts::lang_id() {
    return stores_ ? stores_->lang_id() : nullptr;
}

void RunParts::virus_alert(int row) {
    ListVirusAlerts().virus_alert(row);
}

void RunParts::virus_alerts_shown() {
    ListVirusAlerts().virus_alerts_shown();
}

bool RunParts::updater_is_paused() {
    return !g_updater || g_updater->isPaused();
}

void RunParts::invalidate(int bits) {
    ::invalidate(bits);
}

void RunParts::show_error(const char16_t *text, const char16_t *title) {
    qt_error_box(text, title);
}

bool RunParts::script_load() {
    script_glue_ = std::make_unique<ScriptGlue>(mainwindow_iface());
    script_ = std::make_unique<Script>(*script_glue_);
    if (script_->load())
        return true;
    script_destroy();
    return false;
}

void RunParts::script_run() {
    script_->run();
}

void RunParts::script_destroy() {
    script_.reset();
    script_glue_.reset();
}

void RunParts::installedid_reset() {
    ::installedid_reset();
}

void RunParts::installedid_run() {
    ::installedid_run();
}

void RunParts::no_mouse() {
    // Keyboard navigation starts on the driver list.
    widget_keys.kbpanel = 1;
}

void RunParts::stores_create() {
    stores_ = std::make_unique<TextStores>();
}

void RunParts::lang_store_delete() {
    if (stores_)
        stores_->delete_lang();
}

void RunParts::theme_store_delete() {
    if (stores_)
        stores_->delete_theme();
}

void RunParts::bundles_create() {
    bundles_ = std::make_unique<Bundles>(*progress_, *loader_list_, mainwindow_iface());
}

void RunParts::managers_init() {
    bundles_bind_lists(*bundles_->pair);
}

void RunParts::bundle_prep() {
    bundles_prep(*bundles_->pair);
}

unsigned RunParts::thread_loadall() {
    return ::thread_loadall(bundles_->pair.get());
}

void RunParts::bundles_destroy() {
    bundles_.reset();
}

void RunParts::create_updater() {
    updater_->create_updater();
}

void RunParts::delete_updater() {
    updater_->delete_updater();
}

void RunParts::gui(int show_cmd) {
    ::gui(show_cmd, *menu_services_);
}

bool RunParts::main_window_created() {
    return main_wnd.hMain != nullptr;
}
