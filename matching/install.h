#pragma once
// The install thread: one run of installation or extraction over the checked rows of the shown driver
// list, with the restore point, the downloads, the extraction, the installation and the end-of-run
// rules. The driver list and the window reach it through InstallHost.
#include <atomic>
#include <cstdint>

#include "core/settings.h"
#include "database/console7z.h"

class Event;
class HwidMatch;
class State;

// The run's process-wide values.
extern std::atomic<int> installmode;
extern std::atomic<int> install_flags;
extern std::atomic<int> itembar_act;
extern std::atomic<int64_t> extract_completed;
extern std::atomic<int64_t> extract_total;
extern std::atomic<int> need_reboot;
extern std::atomic<int> install_done;
extern Event *install_done_event; // manual-reset; made on first use when nobody made it before

// The shown driver list, the window and the updater as the install thread sees them. The list's
// links implement it (ListManagerLinks). The thread calls the row and list operations with the list lock
// held, except setpercent and install_progress, which the extraction progress also calls while it is
// released.
class InstallHost {
public:
    virtual ~InstallHost() = default;

    // Rows: 0 to 13 are the slot rows, driver rows follow.
    virtual int row_count() = 0;
    virtual bool row_checked(int i) = 0;
    virtual void row_set_checked(int i, bool on) = 0;
    virtual bool row_shown(int i) = 0;
    virtual void row_set_shown(int i, int shown) = 0;
    virtual const HwidMatch *row_hwidmatch(int i) = 0;
    virtual int row_status(int i) = 0;
    virtual void row_set_status(int i, int status) = 0;
    virtual void row_set_done(int i, int64_t done) = 0;
    virtual void row_set_permille(int i, int64_t permille) = 0;

    // List operations of the driver list.
    virtual void setpos() {}
    virtual void selectnone() {}
    virtual void set_restorepoint(bool) {}
    virtual void expand(int) {}
    virtual void clear_install_status() {}
    virtual void setpercent(int) {}
    virtual void install_progress() {}
    // Starts the list's animation towards row i (scroll target, animation start, timer 1).
    virtual void scroll_to(int) {}
    // The State the list shows (its Windows INF folder holds the system's driver-setup log).
    virtual const State *state() { return nullptr; }

    // Window.
    virtual bool reboot_checkbox() { return false; }
    virtual void redraw_field() {}
    virtual void redraw_main() {}
    virtual void taskbar_progress_clear() {}
    virtual void flash_window() {}
    // Closes the main window (the end of an unattended run).
    virtual void close_main() {}
    // Opens a folder in the shell ("explore").
    virtual void explore(const char16_t *folder);
    // Runs the archiver on a command line with the run's progress and returns its exit code: the
    // 7-Zip console front end.
    virtual int extract(const char16_t *cmdline, ExtractProgress *progress);

    // Updater.
    virtual bool torrent_loaded() { return false; }
    virtual void request_file(const char16_t *, int) {}
    virtual void resume_downloading() {}
    virtual bool downloads_stopped() { return true; }

    // The list lock (sync_lock), when it exists.
    virtual void lock() {}
    virtual void unlock() {}
    // Asks the loader for a load (invalidate).
    virtual void invalidate(int) {}
};

// One run over host's rows (the thread procedure; returns 0).
unsigned thread_install(InstallHost &host);
// The default extraction folder: "CRVN" in this system's temporary folder.
void install_default_extract_dir();

// The archiver's progress during a run, on the row being extracted; stops the extraction when the
// run is stopped or the row is unchecked.
class InstallExtractProgress : public ExtractProgress {
public:
    explicit InstallExtractProgress(InstallHost &host) : host_(host) {}
    void set_total(uint64_t total) override;
    int32_t set_completed(uint64_t completed) override;

private:
    InstallHost &host_;
};

// "-delextrainfs": deletes the INF files beside an extracted INF that no installation needs. Only
// folders inside extract_dir are touched.
void delete_extra_infs(const char16_t *inf_path);

// Whether an INF folder or file name from an index may become part of a path and of the archiver's
// command line: relative, no "..", no quotes, wildcards or leading "-".
bool install_name_safe(const char *inf_folder, bool folder);
