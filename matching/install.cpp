#include "matching/install.h"
#include "matching/install_rows.h"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/app.h"
#include "core/event.h"
#include "core/log.h"
#include "core/system.h"
#include "core/text.h"
#include "database/console7z.h"
#include "database/hwidmatch.h"
#include "inventory/state.h"
#include "matching/autoinstall.h"
#include "matching/hwidmatch.h"
#include "matching/install_driver.h"
#include "matching/installedid.h"
#include "matching/restorepoint.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/wintypes.h"

std::atomic<int> installmode{0};
std::atomic<int> install_flags{0};
std::atomic<int> itembar_act{0};
std::atomic<int64_t> extract_completed{0};
std::atomic<int64_t> extract_total{0};
std::atomic<int> need_reboot{0};
std::atomic<int> install_done{0};
Event *install_done_event = nullptr;

namespace {

// Runs of the archiver for one row before it counts as failed (a driverpack that keeps failing
// would otherwise be retried for ever).
constexpr int kMaxArchiverRuns = 5;

int secs(uint64_t ms) {
    return int(ms / 1000);
}

std::filesystem::path canonical_native(const std::u16string &p) {
    std::error_code ec;
    std::filesystem::path n = std::filesystem::weakly_canonical(resolve_case(native_path(p)), ec);
    return ec ? std::filesystem::path(native_path(p)).lexically_normal() : n;
}

// Whether path lies in folder (or is folder itself), after resolving links and "..".
bool path_inside(const std::u16string &path, const std::u16string &folder) {
    std::filesystem::path p = canonical_native(path), f = canonical_native(folder);
    auto pi = p.begin(), fi = f.begin();
    for (; fi != f.end(); ++fi, ++pi) {
        if (fi->empty() && std::next(fi) == f.end())
            break; // a trailing separator
        if (pi == p.end() || *pi != *fi)
            return false;
    }
    return true;
}

std::u16string wide8(const char *s) {
    return ansi_to_u16(s ? s : "");
}

bool has_quote(const std::u16string &s) {
    return s.find(u'"') != std::u16string::npos;
}

// What the thread keeps for the whole run.
struct Run {
    InstallHost *h;
    InstallExtractProgress progress{*h};
    bool extract_only = false; // no installation (extract-to, or a snapshot of another PC)
    bool snapshot = false;
    int installed = 0;
    int failed = 0;
    uint64_t extract_ms = 0;
    uint64_t install_ms = 0;
};

void row_fail(Run &r, int i, int status, int64_t code) {
    r.h->row_set_status(i, status);
    if (code)
        r.h->row_set_done(i, code);
    r.h->row_set_checked(i, false);
    r.failed++;
}

// Waits for a file without the list lock; a stop request ends the wait.
bool wait_for_archive(const std::u16string &path, int tries, int seconds) {
    int waits = 0;
    while (!System::file_exists(path.c_str())) {
        if (waits++ >= tries || installmode != MODE_INSTALLING)
            return false;
        log_info("Waiting: %S\n", path.c_str());
        for (int s = 0; s < seconds * 10 && installmode == MODE_INSTALLING; s++)
            install_sleep(100);
    }
    return true;
}

void downloads(Run &r) {
    InstallHost *h = r.h;
    int requests = 0;
    for (int i = SLOT_FIRST_DEVICE; i < h->row_count() && installmode == MODE_INSTALLING; i++) {
        const HwidMatch *c = h->row_hwidmatch(i);
        if (!h->row_checked(i) || !h->row_shown(i) || !c || !c->is_online_pack())
            continue;
        std::u16string pack = c->get_pack_name();
        if (!h->torrent_loaded()) {
            log_info("Waiting for torrent");
            h->unlock();
            for (int n = 0; n < 200 && installmode == MODE_INSTALLING; n++) {
                log_info("*");
                if (h->torrent_loaded()) {
                    log_info("DONE\n");
                    break;
                }
                install_sleep(100);
            }
            h->lock();
            if (!h->torrent_loaded())
                break;
            log_info("\n");
        }
        h->request_file(pack.c_str(), 1);
        requests++;
    }
    if (requests) {
        h->resume_downloading();
        log_info("{{{{{{{{\n");
        h->unlock();
        while (installmode == MODE_INSTALLING) {
            install_sleep(500);
            if (h->downloads_stopped())
                break;
        }
        h->lock();
        log_info("{}}}}}}}}}\n");
    }
    if (installmode == MODE_STOPPING) {
        h->row_set_status(SLOT_INSTALL, STR_INST_STOPPING);
        h->selectnone();
    }
}

// The restore point before the first driver; false when it was asked for and not made.
bool restore_point(Run &r, std::unique_ptr<RestorePointCall> &call) {
    InstallHost *h = r.h;
    RestoreFrequency saved = restore_frequency_read("GetRestorePointCreationFrequency");
    restore_frequency_clear(saved);
    call = std::make_unique<RestorePointCall>();
    bool made = false;
    if (call->available()) {
        h->row_set_permille(SLOT_RESTOREPOINT, 500);
        h->row_set_status(SLOT_RESTOREPOINT, STR_REST_CREATING);
        itembar_act = SLOT_RESTOREPOINT;
        h->redraw_field();
        h->unlock();
        RestorePointCall::Outcome o = call->begin(u"Installed drivers");
        if (call->called())
            log_info("rt rest point{ %d(%d)\n", o == RestorePointCall::Created ? 1 : 0,
                     int(call->status_code()));
        h->lock();
        h->row_set_permille(SLOT_RESTOREPOINT, 1000);
        if (o == RestorePointCall::Created) {
            h->row_set_status(SLOT_RESTOREPOINT, STR_REST_CREATED);
            made = true;
        } else if (o == RestorePointCall::Disabled) {
            h->row_set_status(SLOT_RESTOREPOINT, STR_RESTOREPOINTS_DISABLED);
            log_error("ERROR in thread_install: Failed to create restore point. Restore points disabled.\n");
        } else {
            h->row_set_status(SLOT_RESTOREPOINT, STR_REST_FAILED);
            log_error("ERROR in thread_install: Failed to create restore point\n");
        }
    } else {
        h->row_set_status(SLOT_RESTOREPOINT, STR_REST_FAILED);
        log_error("ERROR in thread_install: Failed to create restore point %d\n",
                  int(call->library_number()));
    }
    h->redraw_field();
    restore_frequency_restore(saved);
    h->set_restorepoint(false);
    h->row_set_permille(SLOT_RESTOREPOINT, 0);
    return made;
}

void full_progress(Run &r) {
    extract_total = 100;
    extract_completed = 0;
    r.progress.set_completed(100);
    r.h->redraw_field();
}

// Extracts the row's folder (and those of the later checked rows of the same driverpack).
// Returns the archiver's result; the row is unchecked when it failed.
int extract_row(Run &r, int &i, const std::u16string &pack_folder, const std::u16string &pack_name,
                bool online) {
    InstallHost *h = r.h;
    std::u16string archive = pack_folder + u"\\" + pack_name;
    if (has_quote(archive) || has_quote(extract_dir)) {
        log_error("ERROR in thread_install(): unusable path '%S'\n", archive.c_str());
        return int(ERROR_INVALID_NAME);
    }
    std::u16string cmd = u"app x -y \"" + archive + u"\" -o\"" + std::u16string(extract_dir) + u"\"";
    for (int k = i; k < h->row_count(); k++) {
        const HwidMatch *o = h->row_hwidmatch(k);
        if (!h->row_checked(k) || !o || str16_cmp(o->get_pack_folder(), pack_folder.c_str()) ||
            str16_cmp(o->get_pack_name(), pack_name.c_str()))
            continue;
        // Only folders that stay folders inside the archive reach the command line.
        if (!install_name_safe(o->get_inf_folder(), true))
            continue;
        std::u16string piece = u" \"" + wide8(o->get_inf_folder()) + u"\"";
        if (cmd.find(piece) == std::u16string::npos)
            cmd += piece;
    }
    log_info("Extracting via '%S'\n", cmd.c_str());
    h->row_set_status(i, r.extract_only ? STR_EXTR_EXTRACTING : STR_INST_EXTRACT);
    h->redraw_field();

    h->unlock();
    bool present = wait_for_archive(archive, 20, 5);
    h->lock();
    i = itembar_act;
    int result = 0;
    if (present) {
        int counter = 0, runs = 0;
        while (h->row_checked(i) && installmode == MODE_INSTALLING && counter <= 60 &&
               runs < kMaxArchiverRuns) {
            h->unlock();
            result = h->extract(cmd.c_str(), &r.progress);
            runs++;
            h->lock();
            i = itembar_act;
            if (result == 0)
                break;
            if (result == 2) {
                log_info("Error, 7Zip unknown fatal error.\n");
                log_info("Error, checking for driverpack availability...");
                if (System::is_directory(pack_folder.c_str()))
                    break;
                log_info("Waiting for driverpacks to become available.");
                h->unlock();
                while (h->row_checked(itembar_act) && installmode == MODE_INSTALLING && counter <= 60 &&
                       !System::is_directory(pack_folder.c_str()) && !online) {
                    install_sleep(1000);
                    log_info(".");
                    counter++;
                }
                h->lock();
                i = itembar_act;
                log_info("OK\n");
            }
            if (online)
                break;
        }
    } else if (installmode == MODE_STOPPING) {
        result = 0; // the wait ended by the stop request: the row is stopped, not failed
    } else {
        log_info("Error: %S not found. Download failed or network or storage not available.\n",
                 archive.c_str());
        row_fail(r, i, STR_INST_FAILED, 0);
        result = 0;
    }
    return result;
}

void install_row(Run &r, int &i, const std::u16string &inf_path, const std::u16string &hwid) {
    InstallHost *h = r.h;
    int reboot = 0;
    uint32_t result = 1;
    log_info("Install32 '%S','%S'\n", hwid.c_str(), inf_path.c_str());
    h->row_set_status(i, STR_INST_INSTALL);
    h->redraw_field();
    uint64_t t0 = tick_count();
    h->unlock();
    bool called = false;
    if (installmode == MODE_INSTALLING) {
        install_driver(hwid.c_str(), inf_path.c_str(), &result, &reboot);
        called = true;
    }
    h->lock();
    uint64_t spent = tick_count() - t0;
    r.install_ms += spent;
    i = itembar_act;
    log_info("Ret %d(0x%X),%s,%ld secs\n\n", int(result), result, reboot ? "rb" : "norb", secs(spent));
    if (called) {
        if (result == 1)
            r.installed++;
        else
            r.failed++;
    }
    if (installmode == MODE_STOPPING) {
        // A driver that went in before the stop keeps its result and its restart.
        if (called && result == 1) {
            h->row_set_status(i, reboot ? STR_INST_REBOOT : STR_INST_OK);
            if (reboot)
                need_reboot = 1;
        } else if (called) {
            h->row_set_status(i, STR_INST_FAILED);
            h->row_set_done(i, result);
        } else {
            h->row_set_status(i, STR_INST_STOPPING);
        }
        h->row_set_status(SLOT_INSTALL, STR_INST_STOPPING);
        h->selectnone();
        return;
    }
    if (result == 1) {
        h->row_set_status(i, reboot ? STR_INST_REBOOT : STR_INST_OK);
    } else {
        h->expand(i);
        h->row_set_status(i, STR_INST_FAILED);
        h->row_set_done(i, result);
        log_error("ERROR: installation failed\n");
    }
    if (reboot)
        need_reboot = 1;
}

void process_row(Run &r, int i) {
    InstallHost *h = r.h;
    const HwidMatch *c = h->row_hwidmatch(i);
    log_info("Installing $%04d\n", i);
    itembar_act = i;
    extract_completed = 0;
    hwidmatch_print(*c);
    h->scroll_to(i);
    uint64_t t0 = tick_count();

    // Everything the row needs is copied now: the candidate may go while the lock is released.
    const std::u16string pack_folder = c->get_pack_folder(), pack_name = c->get_pack_name();
    const std::u16string inf_folder = wide8(c->get_inf_folder()), inf_name = wide8(c->get_inf_name());
    const std::u16string hwid = wide8(c->get_hwid());
    const bool online = c->is_online_pack();
    bool names_ok =
        install_name_safe(c->get_inf_folder(), true) && install_name_safe(c->get_inf_name(), false);
    bool unpacked = false, extracted_ok = true;
    std::u16string inf_path = std::u16string(extract_dir) + u"\\" + inf_folder + inf_name;
    log_debug("%S\n", pack_name.c_str());

    if (!names_ok) {
        log_error("ERROR in thread_install(): unusable INF path '%S%S'\n", inf_folder.c_str(),
                  inf_name.c_str());
        row_fail(r, i, STR_INST_FAILED, ERROR_INVALID_NAME);
        extracted_ok = false;
    } else if (System::file_exists(inf_path.c_str())) {
        log_info("Already unpacked(%S)\n", inf_path.c_str());
        full_progress(r);
    } else if (pack_name.find(u"unpacked.7z") != std::u16string::npos) {
        log_info("Unpacked '%S'\n", pack_folder.c_str());
        full_progress(r);
        unpacked = true;
    } else {
        int result = extract_row(r, i, pack_folder, pack_name, online);
        if (installmode == MODE_STOPPING) {
            h->row_set_status(SLOT_INSTALL, STR_INST_STOPPING);
            h->row_set_status(i, STR_INST_STOPPING);
        }
        uint64_t spent = tick_count() - t0;
        r.extract_ms += spent;
        log_info("Ret %d, %ld secs\n", result, secs(spent));
        if (result && h->row_status(i) != STR_INST_STOPPING) {
            // A failed extraction is a failed row, so that the exit code does not hide it.
            row_fail(r, i, STR_EXTR_FAILED, result);
            log_error("ERROR: extraction failed\n");
            extracted_ok = false;
        }
    }

    if (r.extract_only) {
        if (h->row_checked(i))
            h->row_set_status(i, STR_EXTR_OK);
    } else if (h->row_checked(i) && extracted_ok) {
        std::u16string path =
            (unpacked ? pack_folder : std::u16string(extract_dir)) + u"\\" + inf_folder + inf_name;
        if (!unpacked && !path_inside(path, extract_dir)) {
            log_error("ERROR in thread_install(): '%S' lies outside the extraction folder\n", path.c_str());
            row_fail(r, i, STR_INST_FAILED, ERROR_INVALID_NAME);
        } else {
            install_row(r, i, path, hwid);
        }
    }

    if ((g_settings.flags & FLAG_DELEXTRAINFS) && !unpacked && names_ok)
        delete_extra_infs(inf_path.c_str());
    if (!r.extract_only)
        h->row_set_permille(i, 0);
    h->row_set_checked(i, false);
    h->redraw_main();
}

bool any_checked(InstallHost *h) {
    for (int i = SLOT_FIRST_DEVICE; i < h->row_count(); i++)
        if (h->row_checked(i))
            return true;
    return false;
}

void copy_setup_log(InstallHost *h, const std::u16string &setup_log, uint64_t start_len) {
    std::string data;
    if (!read_file(setup_log, data))
        return;
    size_t from = data.size() >= start_len ? size_t(start_len) : 0;
    std::u16string dst = std::u16string(g_settings.log_dir_expanded) + u"\\" + g_log.prefix + u"setupAPI.log";
    if (!write_file_replace(dst, data.data() + from, data.size() - from))
        log_error("ERROR in thread_install(): failed to write '%S'\n", dst.c_str());
    (void)h;
}

std::u16string setup_log_path(InstallHost *h) {
    const State *s = h->state();
    std::u16string inf = s ? std::u16string(s->getWindir()) : u"";
    if (inf.empty())
        inf = expand_env(u"%windir%\\inf");
    while (!inf.empty() && inf.back() == u'\\')
        inf.pop_back();
    return inf + u"\\SetupAPI.dev.log";
}

uint64_t file_length(const std::u16string &path) {
    std::error_code ec;
    uint64_t n = std::filesystem::file_size(resolve_case(native_path(path)), ec);
    return ec ? 0 : n;
}

} // namespace

void InstallHost::explore(const char16_t *folder) {
    System::Run(u"open", folder, 1, false);
}

int InstallHost::extract(const char16_t *cmdline, ExtractProgress *progress) {
    return console7z_main_cmdline(cmdline, progress);
}

bool install_name_safe(const char *text, bool folder) {
    if (!text)
        return false;
    std::string s(text);
    if (!folder && (s.empty() || s.find_first_of("\\/") != std::string::npos))
        return false;
    if (s.empty())
        return true;
    if (s[0] == '\\' || s[0] == '/' || s[0] == '-')
        return false;
    for (char ch : s) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (u < 0x20 || ch == '"' || ch == '*' || ch == '?' || ch == ':' || ch == '<' || ch == '>' ||
            ch == '|')
            return false;
    }
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = s.size();
        std::string part = s.substr(start, end - start);
        if (part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

void InstallExtractProgress::set_total(uint64_t total) {
    extract_completed = 0;
    extract_total = int64_t(total);
}

int32_t InstallExtractProgress::set_completed(uint64_t completed) {
    if (g_settings.statemode == STATEMODE_EXIT)
        return S_OK;
    // The archiver mode runs while the mode is still being parsed, and no install run is going then.
    if (installmode != MODE_INSTALLING && installmode != MODE_STOPPING)
        return S_OK;
    if (installmode == MODE_STOPPING) {
        log_info("MODE_STOPPING\n");
        return E_ABORT;
    }
    InstallHost *h = &host_;
    if (h->row_count() == 0)
        return S_OK;
    int act = itembar_act;
    if (act < 0 || act >= h->row_count() || !h->row_checked(act)) {
        log_info("stop:itembar_act %d\n", act);
        return E_ABORT;
    }
    extract_completed = int64_t(completed);
    h->setpercent(act);
    h->install_progress();
    h->redraw_field();
    return S_OK;
}

void delete_extra_infs(const char16_t *inf_path) {
    std::u16string path(inf_path);
    size_t cut = path.rfind(u'\\');
    if (cut == std::u16string::npos)
        return;
    std::u16string folder = path.substr(0, cut);
    if (!path_inside(folder, extract_dir)) {
        log_error("ERROR in delete_extra_infs(): '%S' is not in the extraction folder\n", folder.c_str());
        return;
    }
    for (const FileEntry &e : list_files(folder + u"\\*.inF")) {
        if (e.is_dir)
            continue;
        std::u16string full = folder + u"\\" + e.name;
        if (str16_istr(inf_path, e.name.c_str())) {
            log_info("keeping  %S\n", full.c_str());
        } else {
            int r = std::remove(resolve_case(native_path(full)).c_str());
            log_info("deleting %S (%d)\n", full.c_str(), r);
        }
    }
}

void install_default_extract_dir() {
    if (g_settings.flags & FLAG_EXTRACTDIR)
        return;
    // This system's temporary folder: a snapshot's folder belongs to another PC.
    std::u16string dir = env_get_or(u"TEMP") + u"\\CRVN";
    str16_copy(extract_dir, SETTINGS_TEXT, dir.c_str());
}

unsigned thread_install(InstallHost &host) {
    InstallHost *h = &host;
    if (!install_done_event)
        install_done_event = create_event(true);
    install_done_event->reset();
    install_done = 0;

    Run r{h};
    r.snapshot = g_settings.statemode == STATEMODE_SNAPSHOT;
    r.extract_only = (install_flags & INSTALL_FLAG_EXTRACT) || r.snapshot;

    // 1. Start.
    h->lock();
    log_info("extractdir='%S'\n", extract_dir);
    if (r.snapshot && (install_flags & INSTALL_FLAG_INSTALL))
        log_info("Snapshot of another PC: drivers are extracted, not installed\n");
    // Only a folder this run creates is removed at its end.
    const bool own_dir = !System::is_directory(extract_dir) && !(g_settings.flags & FLAG_EXTRACTDIR);
    installmode = MODE_INSTALLING;
    h->row_set_status(SLOT_INSTALL, r.extract_only ? STR_EXTR_EXTRACTING : STR_INST_INSTALLING);
    h->row_set_shown(SLOT_INSTALL, 1);
    h->setpos();

    // 2. The reboot checkbox continues with autoinstall passes and a restart.
    if (h->reboot_checkbox())
        g_settings.flags |= FLAG_AUTOINSTALL;

    // 3. Downloads.
    downloads(r);

    // 4. Restore point.
    std::unique_ptr<RestorePointCall> rp;
    bool rp_failed = false;
    if (!r.snapshot && h->row_checked(SLOT_RESTOREPOINT) && installmode == MODE_INSTALLING)
        rp_failed = !restore_point(r, rp);

    // 5. Where the system's driver-setup log stands now.
    r.extract_ms = r.install_ms = 0;
    const std::u16string setup_log = setup_log_path(h);
    const uint64_t setup_log_start = file_length(setup_log);

    // 6, 7. Passes, unless a restore point was asked for and failed.
    bool stopped_by_rp = rp_failed && !(g_settings.flags & FLAG_NOSTOP);
    if (stopped_by_rp) {
        r.failed++; // the run did not do what was asked
    } else {
        while (installmode == MODE_INSTALLING) {
            for (int i = SLOT_FIRST_DEVICE; i < h->row_count() && installmode == MODE_INSTALLING; i++)
                if (h->row_checked(i) && h->row_shown(i) && h->row_hwidmatch(i))
                    process_row(r, i);
            if (!(installmode == MODE_INSTALLING && h->row_count() > SLOT_FIRST_DEVICE && any_checked(h)))
                break;
        }
    }
    // The system change that the restore point began ends with the run's installations.
    if (rp)
        rp->end();

    // 9. The end.
    if (!(g_settings.flags & FLAG_NOLOGFILE))
        copy_setup_log(h, setup_log, setup_log_start);
    if (r.extract_only) {
        if (install_flags & INSTALL_FLAG_EXTRACT) {
            std::u16string dir(extract_dir);
            size_t cut = dir.rfind(u'\\');
            if (cut != std::u16string::npos)
                extract_dir[cut] = 0;
        }
        log_info("%S\n", extract_dir);
        h->explore(extract_dir);
        h->row_set_shown(SLOT_INSTALL, 0);
        h->clear_install_status();
        h->setpos();
    } else if (!(g_settings.flags & FLAG_KEEPTEMPFILES) && own_dir) {
        System::remove_folder_tree(extract_dir);
    }
    h->row_set_permille(SLOT_INSTALL, 0);
    // An unattended run that gave up on its restore point installs nothing more: it ends here, as a
    // finished one would (the autoinstall pass that would close it never comes).
    const bool end_unattended =
        stopped_by_rp && (g_settings.flags & FLAG_AUTOINSTALL) && autoinstall_ends_run();
    if (installmode == MODE_STOPPING || stopped_by_rp) {
        installmode = MODE_IDLE;
        g_settings.flags &= ~uint32_t(FLAG_AUTOINSTALL);
        if (stopped_by_rp)
            h->row_set_status(SLOT_INSTALL, STR_INST_FAILED);
    } else if (installmode == MODE_INSTALLING) {
        installmode = MODE_FINISHED;
        h->row_set_status(SLOT_INSTALL, need_reboot ? STR_INST_COMPLITED_RB : STR_INST_COMPLITED);
        h->taskbar_progress_clear();
        h->flash_window();
    }
    itembar_act = 0;
    log_info("Extract: %ld secs\n", secs(r.extract_ms));
    log_info("Install: %ld secs\n", secs(r.install_ms));
    exit_code = uint32_t(r.failed) * 65536u + uint32_t(r.installed);
    if (need_reboot)
        exit_code |= 0x40000000u;
    h->unlock();
    h->taskbar_progress_clear();
    h->invalidate(4);
    h->redraw_main();
    install_done = 1;
    install_done_event->raise();
    if (end_unattended)
        h->close_main();
    return 0;
}
