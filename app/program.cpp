#include "app/program.h"

#include <csignal>
#include <cstdio>
#include <string>

#include "core/cmdline.h"
#include "core/console.h"
#include "core/event.h"
#include "core/filemon.h"
#include "core/log.h"
#include "core/system.h"
#include "core/text.h"
#include "core/thread.h"
#include "platform/cmdline.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace {

// A pointing device is taken as present: the terminal's session has one or needs none.
bool mouse_present() {
    return true;
}

unsigned loader_body(void *parts) {
    return static_cast<ProgramParts *>(parts)->thread_loadall();
}

} // namespace

Program::Program(std::unique_ptr<ProgramParts> parts) : parts_(std::move(parts)) {}

Program::~Program() {
    // The terminate handler must not show its text through parts that are gone.
    if (handlers_set_)
        set_exception_handlers(nullptr);
    if (console == console_.get())
        console = nullptr;
    if (bundle_event == bundle_event_.get())
        bundle_event = nullptr;
}

uint32_t Program::script_mode() {
    // Script mode parses no settings, but its update sources are those of the settings file.
    load_update_sources(u"crvn.cfg");
    if (!parts_->script_load())
        return 0;
    bundle_event_.reset(create_event(false));
    bundle_event = bundle_event_.get();
    parts_->script_run();
    bundle_event = nullptr;
    bundle_event_.reset();
    parts_->script_destroy();
    return 0;
}

uint32_t Program::app_main(void *instance, void *, const char16_t *, int show_cmd) {
    // Instance, timer, banner, processors, archive code.
    instance_ = instance;
    timer_start(time_total);
    printf("\nCorvane ");
    printf("v1.17.7");
    printf(" (");
    printf("64");
    printf("bit)\n");
    printf("\n\n");
    fflush(stdout);
    processor_count = int(hardware_threads());
    parts_->init_7zip();

    // The command line is always taken from the process (GetCommandLineW), never from the argument.
    const std::u16string cmdline = process_command_line();
    if (is_script_mode(cmdline.c_str()))
        return script_mode();

    // Console, keyboard panel, handlers, crash handler (no crash reporter library here).
    console_ = std::make_unique<Console1>();
    console = console_.get();
    if (!mouse_present())
        parts_->no_mouse();
    set_exception_handlers(parts_.get());
    handlers_set_ = true;
    signal(SIGSEGV, crash_signal_handler);
    parts_->installedid_reset();

    // Settings file, command line, installed-ID modes.
    if (!g_settings.load_cfg_option(cmdline.c_str(), *parts_))
        g_settings.load(u"crvn.cfg", *parts_);
    g_settings.parse(cmdline.c_str(), 1, *parts_);
    parts_->installedid_run();

    // Single-shot modes end here: no log, no settings saved.
    if (g_settings.statemode == STATEMODE_EXIT) {
        console = nullptr;
        console_.reset();
        return exit_code;
    }

    start_up();
    // The window and its loop.
    parts_->gui(show_cmd);
    return shut_down();
}

void Program::start_up() {
    // Console, log, folders.
    if (g_settings.flags & FLAG_SHOWCONSOLE) {
        console->show();
    } else {
        console->hide();
    }
    std::u16string expanded = expand_env(g_settings.log_dir, SETTINGS_TEXT);
    str16_copy(g_settings.log_dir_expanded, SETTINGS_TEXT, expanded.c_str());
    log_start(g_settings.log_dir_expanded);
    g_settings.print(*parts_);
    System::mkdir_r(g_settings.drp_dir);
    System::mkdir_r(g_settings.index_dir);
    System::mkdir_r(g_settings.output_dir);

    // Stores, bundles, managers, event, quick facts, first load request, loader.
    parts_->stores_create();
    parts_->bundles_create();
    parts_->managers_init();
    bundle_event_.reset(create_event(false));
    bundle_event = bundle_event_.get();
    parts_->bundle_prep();
    parts_->invalidate(15);
    loader_.reset(create_thread());
    loader_->start(loader_body, parts_.get());

    // Updater, folder monitors, first virus check.
    parts_->create_updater();
    first_update_check = 1;
    ProgramParts *parts = parts_.get();
    mon_drp_.reset(create_filemon(g_settings.drp_dir, true,
                                  [parts](const char16_t *name, int) { drpdir_changed(name, *parts); }));
    mon_root_.reset(create_filemon(u"\\", false, [parts](const char16_t *, int) { virus_check(*parts); }));
    virus_check(*parts_);
}

uint32_t Program::shut_down() {
    // The monitors go first: their callbacks use the event and the updater.
    mon_drp_.reset();
    mon_root_.reset();
    // The loader ends by itself only in the windowless one-load run; every other run tells it to stop,
    // also when the main window could not be created.
    bool window = parts_->main_window_created();
    bool one_load = (g_settings.flags & FLAG_NOGUI) && !(g_settings.flags & FLAG_AUTOINSTALL);
    if (window || !one_load)
        loader_exit = 1;
    bundle_event->raise();
    loader_->join();
    loader_.reset();
    bundle_event = nullptr;
    bundle_event_.reset();
    parts_->delete_updater();
    settings_save(*parts_);
    parts_->lang_store_delete();
    parts_->theme_store_delete();
    console_show_noactivate();
    timers_print();
    log_stop();
    console = nullptr;
    console_.reset();
    uint32_t code = exit_code;
    parts_->bundles_destroy();
    return code;
}

int Program::app_entry(int argc, char **argv) {
    set_command_line(argc, argv);
    uint32_t code = app_main(nullptr, nullptr, GetCommandLineW(), 1);
    // The exit status carries 8 bits; the whole code goes to the file named by CRVN_EXIT_CODE_FILE.
    std::u16string file;
    if (env_get(u"CRVN_EXIT_CODE_FILE", file) && !file.empty()) {
        std::string text = std::to_string(code) + "\n";
        std::string native = native_path(file);
        if (FILE *f = fopen(native.c_str(), "wb")) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
    }
    return int(code & 0xFF);
}
