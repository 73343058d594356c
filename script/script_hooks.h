#pragma once
// What the script commands reach in the driver list, the bundles and the install thread. The pieces
// that own them fill this table; a command whose entry is empty fails with an error line. Loading the
// list itself goes through app_hooks (bundles_create, managers_init, bundle_prep, thread_loadall).
#include <string>
#include <vector>

class Matcher;

struct ScriptHooks {
    // The matcher of the shown bundle of a pair made by app_hooks.bundles_create.
    Matcher *(*shown_matcher)(void *bundles) = nullptr;

    // The shown Manager's driver list.
    void (*manager_filter)(int filters, const std::vector<std::u16string> &names) = nullptr;
    void (*manager_setactive)(int slot, int shown) = nullptr;
    void (*manager_selectnone)() = nullptr;
    void (*manager_selectall)() = nullptr;
    int (*manager_countselected)() = nullptr;
    // Lets go of the bundles before they are destroyed at the end of the run.
    void (*manager_release)() = nullptr;

    // One install run of the given kind (1 install) over the checked rows; returns when the run has
    // ended (its install-done event was raised). The run leaves its counts in exit_code.
    void (*install_run)(int kind) = nullptr;

    // A System Restore point with the description; true when it was made.
    bool (*create_restore_point)(const char16_t *description) = nullptr;
};
extern ScriptHooks script_hooks;

// Fills the empty entries with the pieces of the program (bundles, driver list, install thread, restore
// points).
void script_glue_register();
