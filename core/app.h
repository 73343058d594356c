#pragma once
// Program entry, start-up and shut-down, and the process-wide values of start-up.
#include <atomic>
#include <cstdint>

class Event;

extern uint32_t exit_code;           // returned by app_main
extern int processor_count;          // logical processors
extern std::atomic<int> loader_exit; // set at shut-down; the loader thread ends when it sees it
extern int first_update_check;       // set right after the updater is made
extern Event *bundle_event;          // the shared auto-reset bundle event

// What the upper layers add to start-up and shut-down. Core sits below them, so it reaches them only
// through this table, filled by the program's main before app_main runs. A hook left empty does its
// documented default.
struct AppHooks {
    // Archive glue. init_7zip: nothing by default. archiver: runs the 7-Zip console front end on a
    // command line and returns its exit code; by default the mode logs that it is missing and gives 1.
    void (*init_7zip)() = nullptr;
    int (*archiver)(const char16_t *cmdline) = nullptr;

    // Script mode: load returns the loaded script or nullptr when the load failed; by default the mode
    // logs that there is no script runner and ends with 0.
    void *(*script_load)() = nullptr;
    void (*script_run)(void *script) = nullptr;
    void (*script_destroy)(void *script) = nullptr;

    // Installed-ID modes; no-ops by default.
    void (*installedid_reset)() = nullptr;
    void (*installedid_parse_save)(const char16_t *arg) = nullptr;
    void (*installedid_parse_check)(const char16_t *arg) = nullptr;
    void (*installedid_run)() = nullptr;

    // "-install": sets the install mode to installing and installs one driver; gives the result and the
    // reboot flag. By default the result is 0 (a failure) after a log line.
    void (*install_driver)(const char16_t *hwid, const char16_t *inf, uint32_t *result,
                           int *need_reboot) = nullptr;

    // Windows version table: the row of a version number (-1 when none) and a row's version number.
    int (*winver_find)(int version, int server) = nullptr;
    int (*winver_version)(int row) = nullptr;

    // "-?": the help window; by default the help text goes to standard output.
    void (*show_cmdline_help)() = nullptr;

    // Text stores: created at start-up, deleted at shut-down; lang_id is STR_LANG_ID of the language in
    // use (nullptr: the "-lang:" setting is saved as it is).
    void (*stores_create)() = nullptr;
    void (*lang_store_delete)() = nullptr;
    void (*theme_store_delete)() = nullptr;
    const char16_t *(*lang_id)() = nullptr;

    // Bundles and loader. bundles_create makes the pair (first, then second) and returns it;
    // bundles_destroy takes it down (second, then first).
    void *(*bundles_create)() = nullptr;
    void (*managers_init)(void *bundles) = nullptr;
    void (*bundle_prep)(void *bundles) = nullptr;
    unsigned (*thread_loadall)(void *bundles) = nullptr;
    void (*bundles_destroy)(void *bundles) = nullptr;
    // ORs the request bits into the load request word and raises the bundle event; by default only
    // the event is raised.
    void (*invalidate)(int bits) = nullptr;

    // Updater; is_paused is true by default (no download runs without an updater).
    void (*create_updater)() = nullptr;
    void (*delete_updater)() = nullptr;
    bool (*updater_is_paused)() = nullptr;

    // Window. no_mouse: start keyboard navigation on the list. gui: runs the window and its loop and
    // returns when it has closed (by default it returns at once, as under "-nogui").
    // main_window_created: the main window's handle is not null.
    void (*no_mouse)() = nullptr;
    void (*gui)(int show_cmd) = nullptr;
    bool (*main_window_created)() = nullptr;
    // A message box with the error icon; by default the text goes to standard error.
    void (*message_box)(const char16_t *text, const char16_t *title) = nullptr;

    // Driver list rows of the virus check: show warning row k; then lay out and animate the list.
    void (*virus_alert)(int row) = nullptr;
    void (*virus_alerts_shown)() = nullptr;
};
extern AppHooks app_hooks;

// The program's entry: command line from GetCommandLineW, exit code (32-bit).
uint32_t app_main(void *instance, void *unused, const char16_t *cmdline, int show_cmd);
// The process's main hands over here: sets the process command line from argv, runs app_main, writes
// the full exit code to $CRVN_EXIT_CODE_FILE when set and returns its low 8 bits.
int app_entry(int argc, char **argv);

// Script mode: an argument after the program name that begins with "-script" (or "/script").
bool is_script_mode(const char16_t *cmdline);

void set_exception_handlers();
[[noreturn]] void on_terminate();
[[noreturn]] void myunexpected();
void crash_signal_handler(int sig);

// Calls through the hooks with their defaults (used by the parser and the virus check too).
void hook_invalidate(int bits);
bool hook_updater_is_paused();
