// The install thread on the laptop stand-in with a small generated library of two driverpacks.
#include "install_fixture.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>

#include "core/app.h"
#include "core/event.h"
#include "database/console7z.h"
#include "database/indexer.h"
#include "inventory/state.h"
#include "match_fixture.h"
#include "matching/install.h"
#include "matching/install_rows.h"
#include "matching/installedid.h"
#include "matching/matcher.h"
#include "platform/actions.h"
#include "platform/env.h"

extern char **environ;

using namespace installtest;

namespace {

struct Row {
    bool checked = false;
    int shown = 0;
    const HwidMatch *hm = nullptr;
    int status = 0;
    int64_t done = 0;
    int64_t permille = 0;
};

// The driver list as a plain vector of rows; records what the thread asks of the list and window.
int fake_archiver(const char16_t *cmdline, ExtractProgress *progress);

class FakeList : public InstallHost {
public:
    FakeList() : rows(SLOT_FIRST_DEVICE) {}
    int add(const HwidMatch *hm, bool checked = true) {
        Row r;
        r.hm = hm;
        r.checked = checked;
        r.shown = 1;
        rows.push_back(r);
        return int(rows.size() - 1);
    }

    int row_count() override { return int(rows.size()); }
    bool row_checked(int i) override { return rows.at(size_t(i)).checked; }
    void row_set_checked(int i, bool on) override { rows.at(size_t(i)).checked = on; }
    bool row_shown(int i) override { return rows.at(size_t(i)).shown != 0; }
    void row_set_shown(int i, int s) override { rows.at(size_t(i)).shown = s; }
    const HwidMatch *row_hwidmatch(int i) override { return rows.at(size_t(i)).hm; }
    int row_status(int i) override { return rows.at(size_t(i)).status; }
    void row_set_status(int i, int s) override { rows.at(size_t(i)).status = s; }
    void row_set_done(int i, int64_t d) override { rows.at(size_t(i)).done = d; }
    void row_set_permille(int i, int64_t p) override { rows.at(size_t(i)).permille = p; }

    void selectnone() override {
        selectnone_calls++;
        for (size_t i = SLOT_FIRST_DEVICE; i < rows.size(); i++)
            rows[i].checked = false;
    }
    void set_restorepoint(bool on) override { rows[SLOT_RESTOREPOINT].checked = on; }
    void expand(int i) override { expanded.push_back(i); }
    void clear_install_status() override { cleared++; }
    void explore(const char16_t *folder) override { explored = folder; }
    int extract(const char16_t *cmdline, ExtractProgress *progress) override {
        return archiver(cmdline, progress);
    }
    bool reboot_checkbox() override { return reboot_box; }
    void invalidate(int bits) override { invalidated |= bits; }
    void lock() override {
        std::lock_guard<std::mutex> g(m);
        depth++;
    }
    void unlock() override {
        std::lock_guard<std::mutex> g(m);
        depth--;
    }
    void setpercent(int i) override {
        permille_seen = std::max<int64_t>(permille_seen, extract_completed * 10 + 0 * i);
    }

    std::vector<Row> rows;
    std::mutex m;
    int depth = 0;
    int selectnone_calls = 0;
    int cleared = 0;
    int invalidated = 0;
    int64_t permille_seen = 0;
    bool reboot_box = false;
    // The updater: metadata arrives after torrent_after questions (-1: never); the download runs
    // for downloads_polls questions.
    int torrent_after = -1;
    int torrent_asked = 0;
    int downloads_polls = 0;
    std::vector<std::u16string> requested;
    bool resumed = false;
    bool torrent_loaded() override { return torrent_after >= 0 && torrent_asked++ >= torrent_after; }
    void request_file(const char16_t *name, int prio) override {
        EXPECT_EQ(prio, 1);
        requested.push_back(name);
    }
    void resume_downloading() override { resumed = true; }
    bool downloads_stopped() override { return downloads_polls-- <= 0; }
    std::vector<int> expanded;
    std::u16string explored;
    int (*archiver)(const char16_t *cmdline, ExtractProgress *progress) = fake_archiver;
};

// The archiver until the 7-Zip glue is linked: splits the command as 7-Zip does, runs 7zz on it and
// reports progress to the run. stop_at makes the user stop the run at that per cent.
std::vector<std::u16string> commands;
int stop_at = -1;
int fail_with = 0;

std::vector<std::u16string> split_words(const std::u16string &line) {
    std::vector<std::u16string> out;
    std::u16string w;
    bool q = false, have = false;
    for (char16_t c : line) {
        if (c == u' ' && !q) {
            if (have && !w.empty())
                out.push_back(w);
            w.clear();
            have = false;
        } else if (c == u'"') {
            q = !q;
            have = true;
        } else {
            w += c;
            have = true;
        }
    }
    if (have && !w.empty())
        out.push_back(w);
    return out;
}

// The list of the running test, for the archivers and sleeps that stand in for the real ones.
FakeList *run_list = nullptr;

bool event_raised_during_run = false;

int fake_archiver(const char16_t *cmdline, ExtractProgress *progress) {
    commands.push_back(cmdline);
    event_raised_during_run |= install_done_event && install_done_event->isRaised();
    // The archiver runs without the list lock.
    EXPECT_EQ(run_list->depth, 0);
    if (fail_with)
        return fail_with;
    std::vector<std::u16string> w = split_words(cmdline);
    std::vector<std::string> args{"7zz", "x", "-y", "-bd", "-bso0", "-bsp0"};
    for (size_t i = 3; i < w.size(); i++) {
        if (w[i].rfind(u"-o", 0) == 0) {
            args.push_back("-o" + native_path(w[i].substr(2)));
        } else if (i == 3) {
            args.push_back(native_path(w[i]));
        } else {
            std::string f = utf8(w[i]);
            for (char &c : f)
                if (c == '\\')
                    c = '/';
            args.push_back(f);
        }
    }
    progress->set_total(100);
    for (int p = 0; p <= 50; p += 10) {
        if (p == stop_at)
            installmode = MODE_STOPPING;
        if (progress->set_completed(uint64_t(p)) == E_ABORT)
            return 255;
    }
    std::vector<char *> av;
    for (auto &a : args)
        av.push_back(a.data());
    av.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "7zz", nullptr, nullptr, av.data(), environ) != 0)
        return 2;
    int st = 0;
    waitpid(pid, &st, 0);
    progress->set_completed(100);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 2;
}

const char *kNic = "PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA";
const char *kMei = "PCI\\VEN_8086&DEV_9D3A";
const char *kGfx = "PCI\\VEN_8086&DEV_5917";

class InstallThread : public InstallSystem {
protected:
    void SetUp() override {
        InstallSystem::SetUp();
        env_get(u"TEMP", saved_temp_);
        setenv("TEMP", tmp.c_str(), 1);
        setenv("CRVN_SYSTEM", system_dir.c_str(), 1);
        installedid_reset();
        installmode = 0;
        install_flags = INSTALL_FLAG_INSTALL;
        need_reboot = 0;
        exit_code = 0;
        itembar_act = 0;
        commands.clear();
        stop_at = -1;
        fail_with = 0;
        run_list = &list;
        str16_copy(g_settings.log_dir_expanded, SETTINGS_TEXT, wtmp("logs").c_str());
        fs::create_directories(tmp + "/logs");
        install_default_extract_dir();
        build_library();
    }
    void TearDown() override {
        run_list = nullptr;
        setenv("TEMP", utf8(saved_temp_).c_str(), 1);
        unsetenv("CRVN_SYSTEM");
        installmode = 0;
        need_reboot = 0;
        exit_code = 0;
        InstallSystem::TearDown();
    }

    // Two driverpacks made from tests/data/install/lib_src with 7zz, indexed into the collection.
    void build_library() {
        fs::create_directories(tmp + "/drivers");
        for (const char *pack : {"DP_LAN_test", "DP_Video_test"}) {
            std::string src = source_dir() + "/tests/data/install/lib_src/" + pack;
            std::string cmd =
                "cd '" + src + "' && 7zz a -bd -bso0 -bsp0 -y '" + tmp + "/drivers/" + pack + ".7z' . ";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            col.driverpack_list.emplace_back(wtmp("drivers").c_str(), u16(std::string(pack) + ".7z").c_str(),
                                             &col);
            Driverpack &drp = col.driverpack_list.back();
            for (auto &e : fs::recursive_directory_iterator(src)) {
                if (!e.is_regular_file())
                    continue;
                std::string rel = fs::relative(e.path().parent_path(), src).string();
                std::u16string folder = u16(rel) + u"/";
                for (auto &c : folder)
                    if (c == u'/')
                        c = u'\\';
                std::string text = read_text(e.path().string());
                driverpack_indexinf(&drp, folder.c_str(), u16(e.path().filename().string()).c_str(),
                                    text.data(), text.size());
            }
            genhashes(&drp);
        }
    }
    // A candidate of the library by hardware ID (first record with that text).
    HwidMatch *candidate(const char *hwid, const char *inf_name = nullptr) {
        for (Driverpack &drp : col.driverpack_list)
            for (size_t i = 0; i < drp.hwid_list.size(); i++) {
                HwidMatch hm(&drp, i);
                if (str_icmp(hm.get_hwid(), hwid) == 0 &&
                    (!inf_name || str_icmp(hm.get_inf_name(), inf_name) == 0)) {
                    owned.push_back(std::make_unique<HwidMatch>(hm));
                    return owned.back().get();
                }
            }
        ADD_FAILURE() << "no candidate " << hwid;
        return nullptr;
    }
    std::string setup_log() { return read_text(system_dir + "/C/Windows/inf/setupapi.dev.log"); }

    Collection col{u"drivers", u"indexes", u"txt"};
    std::vector<std::unique_ptr<HwidMatch>> owned;
    FakeList list;
    std::u16string saved_temp_;
};

TEST_F(InstallThread, OneCommandPerPackInstallsEveryChosenDriver) {
    write_text(system_dir + "/C/Windows/inf/setupapi.dev.log", "[Earlier section]\n");
    // The real archiver: 7zz through the 7-Zip glue, with the commands recorded.
    list.archiver = [](const char16_t *cmd, ExtractProgress *progress) {
        commands.push_back(cmd);
        return console7z_main_cmdline(cmd, progress);
    };
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    int gfx = list.add(candidate(kGfx));
    int mei = list.add(candidate(kMei));
    thread_install(list);

    ASSERT_EQ(commands.size(), 2u);
    EXPECT_NE(commands[0].find(u"DP_LAN_test.7z\" -o\""), std::u16string::npos);
    EXPECT_NE(commands[0].find(u" \"LAN\\Realtek\\10x64\\\""), std::u16string::npos);
    EXPECT_NE(commands[0].find(u" \"Chipset\\MEI\\\""), std::u16string::npos);
    EXPECT_NE(commands[1].find(u"DP_Video_test.7z"), std::u16string::npos);
    EXPECT_TRUE(log.has("Already unpacked("));
    for (int r : {nic, gfx, mei}) {
        EXPECT_EQ(list.rows[size_t(r)].status, STR_INST_OK) << r;
        EXPECT_FALSE(list.rows[size_t(r)].checked);
    }
    EXPECT_EQ(exit_code, 3u);
    EXPECT_EQ(installmode, MODE_FINISHED);
    EXPECT_EQ(list.rows[SLOT_INSTALL].status, STR_INST_COMPLITED);
    EXPECT_EQ(list.invalidated & 4, 4);
    EXPECT_EQ(itembar_act, 0);
    EXPECT_EQ(list.depth, 0);
    EXPECT_EQ(install_done, 1);
    EXPECT_TRUE(install_done_event->isRaised());
    // The run's own folder is gone.
    EXPECT_FALSE(fs::exists(tmp + "/CRVN"));

    // The setup-log copy holds what this run added, not what was there before.
    std::string copy = read_text(tmp + "/logs/setupAPI.log");
    EXPECT_FALSE(copy.empty());
    EXPECT_EQ(copy.find("[Earlier section]"), std::string::npos);
    EXPECT_EQ(setup_log().substr(setup_log().size() - copy.size()), copy);

    // The next scan shows the drivers installed.
    State st;
    st.getsysinfo_fast();
    st.scanDevices();
    MatcherImp m;
    m.init(&st, &col);
    m.populate();
    int seen = 0;
    for (const DeviceMatch &dm : m.devicematches()) {
        for (uint64_t k = 0; k < dm.num_matches; k++) {
            const HwidMatch &hm = *m.hwidmatch_at(dm.start_matches + k);
            if (str_icmp(hm.get_inf_name(), "rtold.inf") == 0 || k > 0)
                continue;
            EXPECT_TRUE(hm.status & STATUS_SAME) << hm.get_hwid() << " " << hm.status;
            EXPECT_TRUE(hm.status & STATUS_CURRENT) << hm.get_hwid() << " " << hm.status;
            seen++;
        }
    }
    EXPECT_EQ(seen, 3);
}

std::u16string device_driver(const char16_t *key) {
    standin_refresh();
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
        return u"";
    char16_t buf[256] = {};
    DWORD size = sizeof buf - 2, type = 0;
    LSTATUS r = RegQueryValueExW(k, u"Driver", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? std::u16string(buf) : u"";
}
const char16_t *kNicKey =
    u"SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA&REV_15\\4&2c8b5b1&0&00E4";

TEST_F(InstallThread, StopDuringExtractionEndsTheRun) {
    g_settings.flags |= FLAG_AUTOINSTALL;
    stop_at = 20;
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    int gfx = list.add(candidate(kGfx));
    thread_install(list);
    EXPECT_TRUE(log.has("MODE_STOPPING\n"));
    EXPECT_EQ(commands.size(), 1u); // no further row
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_INST_STOPPING);
    EXPECT_EQ(list.rows[size_t(gfx)].status, 0);
    EXPECT_EQ(list.rows[SLOT_INSTALL].status, STR_INST_STOPPING);
    EXPECT_EQ(installmode, MODE_IDLE);
    EXPECT_FALSE(g_settings.flags & FLAG_AUTOINSTALL);
    EXPECT_EQ(exit_code, 0u); // the stopped row counts neither way
    EXPECT_EQ(device_driver(kNicKey), u"");
    EXPECT_EQ(list.depth, 0);
}

TEST_F(InstallThread, UncheckedRowStopsItsExtraction) {
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    itembar_act = nic;
    installmode = MODE_INSTALLING;
    list.rows[size_t(nic)].checked = false;
    InstallExtractProgress progress(list);
    EXPECT_EQ(progress.set_completed(10), E_ABORT);
    EXPECT_TRUE(log.has("stop:itembar_act 14\n"));
    list.rows[size_t(nic)].checked = true;
    EXPECT_EQ(progress.set_completed(10), S_OK);
    EXPECT_EQ(extract_completed, 10);
    // The archiver mode has no list to report to.
    g_settings.statemode = STATEMODE_EXIT;
    installmode = MODE_STOPPING;
    EXPECT_EQ(progress.set_completed(10), S_OK);
}

TEST_F(InstallThread, FailingInstallKeepsItsErrorCode) {
    standin_set_fault("UpdateDriverForPlugAndPlayDevicesW", u"PCI\\VEN_8086&DEV_5917", 0xE0000228);
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    int gfx = list.add(candidate(kGfx));
    thread_install(list);
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_INST_OK);
    EXPECT_EQ(list.rows[size_t(gfx)].status, STR_INST_FAILED);
    EXPECT_EQ(list.rows[size_t(gfx)].done, 0xE0000228);
    EXPECT_EQ(list.expanded, std::vector<int>{gfx});
    EXPECT_TRUE(log.has("ERROR: installation failed\n"));
    EXPECT_EQ(exit_code, 0x10001u);
    EXPECT_EQ(list.rows[SLOT_INSTALL].status, STR_INST_COMPLITED);
}

TEST_F(InstallThread, RestartNeededSetsBit30) {
    add_ini("[Install]\nNeedReboot=1\n");
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    int mei = list.add(candidate(kMei));
    thread_install(list);
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_INST_REBOOT);
    EXPECT_EQ(list.rows[size_t(mei)].status, STR_INST_REBOOT);
    EXPECT_EQ(exit_code, 0x40000002u);
    EXPECT_EQ(need_reboot, 1);
    EXPECT_EQ(list.rows[SLOT_INSTALL].status, STR_INST_COMPLITED_RB);
}

TEST_F(InstallThread, RebootCheckboxTurnsOnAutoinstall) {
    list.reboot_box = true;
    list.add(candidate(kMei));
    thread_install(list);
    EXPECT_TRUE(g_settings.flags & FLAG_AUTOINSTALL);
}

std::vector<ActionEntry> actions_named(const char16_t *name) {
    std::vector<ActionEntry> out;
    for (auto &e : action_log_read())
        if (e.action == name)
            out.push_back(e);
    return out;
}

TEST_F(InstallThread, RestorePointIsMadeFirstAndClosedAfterTheDrivers) {
    list.rows[SLOT_RESTOREPOINT].checked = true;
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    thread_install(list);
    EXPECT_EQ(list.rows[SLOT_RESTOREPOINT].status, STR_REST_CREATED);
    EXPECT_FALSE(list.rows[SLOT_RESTOREPOINT].checked);
    EXPECT_EQ(list.rows[SLOT_RESTOREPOINT].permille, 0);
    EXPECT_TRUE(log.has("rt rest point{ 1(0)\n"));
    auto points = actions_named(u"RestorePoint");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NE(points[0].detail.find(u"frequency=0"), std::u16string::npos);
    EXPECT_NE(points[0].detail.find(u"description=Installed drivers"), std::u16string::npos);
    EXPECT_EQ(actions_named(u"RestorePointEnd").size(), 1u);
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_INST_OK);
    EXPECT_EQ(exit_code, 1u);
}

TEST_F(InstallThread, FailedRestorePointEndsTheRunAsFailed) {
    struct Case {
        const char *ini;
        DWORD fault;
        int status;
        const char *line;
    } cases[] = {
        {"[SystemRestore]\nStatus=1058\n", 0, STR_RESTOREPOINTS_DISABLED,
         "ERROR in thread_install: Failed to create restore point. Restore points disabled.\n"},
        {"", 5, STR_REST_FAILED, "ERROR in thread_install: Failed to create restore point\n"},
        {"[SystemRestore]\nSrClient=0\n", 0, STR_REST_FAILED,
         "ERROR in thread_install: Failed to create restore point 0\n"},
    };
    for (const Case &c : cases) {
        if (*c.ini)
            add_ini(c.ini);
        standin_clear_faults();
        if (c.fault)
            standin_set_fault("SRSetRestorePointW", u"", c.fault);
        list.rows.resize(SLOT_FIRST_DEVICE);
        list.rows[SLOT_RESTOREPOINT] = Row{};
        list.rows[SLOT_RESTOREPOINT].checked = true;
        int nic = list.add(candidate(kNic, "rt640x64.inf"));
        g_settings.flags |= FLAG_AUTOINSTALL;
        thread_install(list);
        EXPECT_EQ(list.rows[SLOT_RESTOREPOINT].status, c.status) << c.line;
        EXPECT_TRUE(log.has(c.line)) << c.line;
        // No driver row changed; the run is not reported as completed.
        EXPECT_EQ(list.rows[size_t(nic)].status, 0);
        EXPECT_TRUE(list.rows[size_t(nic)].checked);
        EXPECT_TRUE(commands.empty());
        EXPECT_EQ(list.rows[SLOT_INSTALL].status, STR_INST_FAILED);
        EXPECT_EQ(installmode, MODE_IDLE);
        EXPECT_FALSE(g_settings.flags & FLAG_AUTOINSTALL);
        EXPECT_EQ(exit_code, 0x10000u);
        EXPECT_EQ(device_driver(kNicKey), u"");
    }
}

TEST_F(InstallThread, NoStopInstallsAfterAFailedRestorePoint) {
    g_settings.flags |= FLAG_NOSTOP;
    add_ini("[SystemRestore]\nStatus=1058\n");
    list.rows[SLOT_RESTOREPOINT].checked = true;
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    thread_install(list);
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_INST_OK);
    EXPECT_EQ(exit_code, 1u);
    EXPECT_EQ(installmode, MODE_FINISHED);
}

TEST_F(InstallThread, DisableInstallReplacesRestorePointAndInstallsByWaits) {
    g_settings.flags |= FLAG_DISABLEINSTALL;
    list.rows[SLOT_RESTOREPOINT].checked = true;
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    thread_install(list);
    EXPECT_EQ(slept_ms, 4000);
    EXPECT_EQ(list.rows[SLOT_RESTOREPOINT].status, STR_REST_CREATED);
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_INST_REBOOT);
    EXPECT_EQ(exit_code, 0x40000001u);
    EXPECT_TRUE(action_log_read().empty());
    EXPECT_EQ(device_driver(kNicKey), u"");
}

TEST_F(InstallThread, ExtractOnlyIntoAChosenFolder) {
    std::u16string chosen = wtmp("chosen");
    str16_copy(extract_dir, SETTINGS_TEXT, (chosen + u"\\drivers").c_str());
    g_settings.flags |= FLAG_EXTRACTDIR;
    install_flags = INSTALL_FLAG_EXTRACT;
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    int gfx = list.add(candidate(kGfx));
    thread_install(list);
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_EXTR_OK);
    EXPECT_EQ(list.rows[size_t(gfx)].status, STR_EXTR_OK);
    EXPECT_TRUE(fs::exists(tmp + "/chosen/drivers/LAN/Realtek/10x64/rt640x64.inf"));
    EXPECT_TRUE(fs::exists(tmp + "/chosen/drivers/Video/Intel/igdlh64.inf"));
    EXPECT_EQ(std::u16string(extract_dir), chosen);
    EXPECT_EQ(list.explored, chosen);
    EXPECT_EQ(list.rows[SLOT_INSTALL].shown, 0);
    EXPECT_EQ(list.cleared, 1);
    EXPECT_EQ(device_driver(kNicKey), u"");
    EXPECT_EQ(exit_code, 0u);
}

TEST_F(InstallThread, SnapshotDriversAreExtractedNeverInstalled) {
    g_settings.statemode = STATEMODE_SNAPSHOT;
    list.rows[SLOT_RESTOREPOINT].checked = true;
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    thread_install(list);
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_EXTR_OK);
    EXPECT_EQ(device_driver(kNicKey), u"");
    EXPECT_TRUE(action_log_read().empty()); // no restore point either
    EXPECT_TRUE(fs::exists(tmp + "/CRVN/LAN/Realtek/10x64/rt640x64.inf"));
}

TEST_F(InstallThread, UserFolderAndEarlierFolderAreNeverDeleted) {
    // A folder that was there before the run (the user's, or another run's) stays.
    write_text(tmp + "/CRVN/mine.txt", "keep");
    list.add(candidate(kMei));
    thread_install(list);
    EXPECT_TRUE(fs::exists(tmp + "/CRVN/mine.txt"));
    EXPECT_EQ(exit_code, 1u);
}

TEST_F(InstallThread, MissingArchiveFailsTheRowAfterWaiting) {
    fs::remove(tmp + "/drivers/DP_Video_test.7z");
    // The waits for the archive do not hold the list lock.
    install_sleep_for_tests = [](int ms) {
        slept_ms += ms;
        EXPECT_EQ(run_list->depth, 0);
    };
    int gfx = list.add(candidate(kGfx));
    int mei = list.add(candidate(kMei));
    thread_install(list);
    EXPECT_TRUE(
        log.has("DP_Video_test.7z not found. Download failed or network or storage not available.\n"));
    EXPECT_EQ(list.rows[size_t(gfx)].status, STR_INST_FAILED);
    EXPECT_EQ(list.rows[size_t(mei)].status, STR_INST_OK);
    EXPECT_EQ(slept_ms, 20 * 5000);
    EXPECT_EQ(exit_code, 0x10001u);
}

TEST_F(InstallThread, FailingArchiverIsRetriedABoundedNumberOfTimes) {
    fail_with = 1;
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    thread_install(list);
    EXPECT_EQ(commands.size(), 5u);
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_EXTR_FAILED);
    EXPECT_EQ(list.rows[size_t(nic)].done, 1);
    EXPECT_TRUE(log.has("ERROR: extraction failed\n"));
    EXPECT_EQ(exit_code, 0x10000u); // a failed extraction is a failed row
}

TEST_F(InstallThread, FatalArchiverErrorWithThePackFolderPresentIsNotRetried) {
    fail_with = 2;
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    thread_install(list);
    EXPECT_EQ(commands.size(), 1u);
    EXPECT_TRUE(log.has("Error, 7Zip unknown fatal error.\n"));
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_EXTR_FAILED);
    EXPECT_EQ(list.rows[size_t(nic)].done, 2);
}

TEST_F(InstallThread, UnsafeInfFolderNeverReachesTheCommandOrAPath) {
    Driverpack &drp = col.driverpack_list.front(); // DP_LAN_test.7z
    matchtest::PackBuilder b(drp);
    int evil = b.simple("..\\..\\outside\\", "rt640x64.inf", "realtek.ntamd64", {"PCI\\VEN_10EC&DEV_8168"});
    int quoted = b.simple("LAN\\\" -oX\\", "a.inf", "realtek.ntamd64", {"PCI\\VEN_10EC&DEV_8168&X"});
    b.finish();
    HwidMatch h1(&drp, size_t(evil)), h2(&drp, size_t(quoted));
    int r1 = list.add(&h1);
    int r2 = list.add(&h2);
    int mei = list.add(candidate(kMei));
    thread_install(list);
    EXPECT_EQ(list.rows[size_t(r1)].status, STR_INST_FAILED);
    EXPECT_EQ(list.rows[size_t(r1)].done, int64_t(ERROR_INVALID_NAME));
    EXPECT_EQ(list.rows[size_t(r2)].status, STR_INST_FAILED);
    EXPECT_EQ(list.rows[size_t(mei)].status, STR_INST_OK);
    for (auto &c : commands) {
        EXPECT_EQ(c.find(u".."), std::u16string::npos);
        EXPECT_EQ(c.find(u"-oX"), std::u16string::npos);
    }
    EXPECT_EQ(exit_code, 0x20001u);
}

TEST_F(InstallThread, NameCheckTable) {
    struct Case {
        const char *text;
        bool folder, ok;
    } cases[] = {
        {"", true, true},         {"LAN\\Realtek\\", true, true},
        {"..\\x\\", true, false}, {"a\\..\\", true, false},
        {"\\abs\\", true, false}, {"C:\\x\\", true, false},
        {"-ox\\", true, false},   {"a\"b\\", true, false},
        {"a*\\", true, false},    {"x.inf", false, true},
        {"", false, false},       {"a\\x.inf", false, false},
        {"..", false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(install_name_safe(c.text, c.folder), c.ok) << c.text;
}

TEST_F(InstallThread, DelExtraInfsKeepsOnlyTheInstalledInf) {
    g_settings.flags |= FLAG_DELEXTRAINFS | FLAG_KEEPTEMPFILES;
    list.add(candidate(kNic, "rt640x64.inf"));
    thread_install(list);
    EXPECT_TRUE(fs::exists(tmp + "/CRVN/LAN/Realtek/10x64/rt640x64.inf"));
    EXPECT_FALSE(fs::exists(tmp + "/CRVN/LAN/Realtek/10x64/rtold.inf"));
    EXPECT_TRUE(log.has("keeping  "));
    EXPECT_TRUE(log.has("deleting "));
}

TEST_F(InstallThread, DelExtraInfsTouchesOnlyTheExtractFolder) {
    write_text(tmp + "/elsewhere/a.inf", "x");
    write_text(tmp + "/elsewhere/b.inf", "x");
    delete_extra_infs((wtmp("elsewhere") + u"\\a.inf").c_str());
    EXPECT_TRUE(fs::exists(tmp + "/elsewhere/b.inf"));
    write_text(tmp + "/CRVN/x/a.inf", "x");
    write_text(tmp + "/CRVN/x/b.INF", "x");
    delete_extra_infs((std::u16string(extract_dir) + u"\\x\\..\\..\\elsewhere\\a.inf").c_str());
    EXPECT_TRUE(fs::exists(tmp + "/elsewhere/b.inf"));
    delete_extra_infs((std::u16string(extract_dir) + u"\\x\\a.inf").c_str());
    EXPECT_TRUE(fs::exists(tmp + "/CRVN/x/a.inf"));
    EXPECT_FALSE(fs::exists(tmp + "/CRVN/x/b.INF"));
}

TEST_F(InstallThread, UnpackedDriverpackIsInstalledInPlace) {
    std::string src = source_dir() + "/tests/data/install/lib_src/DP_LAN_test";
    col.driverpack_list.emplace_back(u16(src).c_str(), u"unpacked.7z", &col);
    Driverpack &drp = col.driverpack_list.back();
    std::string text = read_text(src + "/Chipset/MEI/heci.inf");
    driverpack_indexinf(&drp, u"Chipset\\MEI\\", u"heci.inf", text.data(), text.size());
    genhashes(&drp);
    HwidMatch hm(&drp, 0);
    g_settings.flags |= FLAG_DELEXTRAINFS;
    int r = list.add(&hm);
    thread_install(list);
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(log.has("Unpacked '"));
    EXPECT_EQ(list.rows[size_t(r)].status, STR_INST_OK);
    EXPECT_TRUE(fs::exists(src + "/Chipset/MEI/heci.inf"));
}

TEST_F(InstallThread, DoneEventIsResetBeforeEachRun) {
    list.add(candidate(kMei));
    thread_install(list);
    ASSERT_TRUE(install_done_event->isRaised());
    event_raised_during_run = false;
    list.add(candidate(kGfx));
    thread_install(list);
    EXPECT_FALSE(event_raised_during_run);
    EXPECT_TRUE(install_done_event->isRaised());
}

TEST_F(InstallThread, RowsCheckedDuringTheRunGetAnotherPass) {
    int mei = list.add(candidate(kMei));
    int gfx = list.add(candidate(kGfx), false);
    // The unchecked row comes first, so only a second pass meets it; the user checks it while the
    // other row is extracted.
    std::swap(list.rows[size_t(mei)], list.rows[size_t(gfx)]);
    list.archiver = [](const char16_t *cmd, ExtractProgress *progress) {
        if (!run_list->row_checked(14) && commands.empty())
            run_list->row_set_checked(14, true);
        return fake_archiver(cmd, progress);
    };
    thread_install(list);
    EXPECT_EQ(list.rows[14].status, STR_INST_OK);
    EXPECT_EQ(list.rows[15].status, STR_INST_OK);
    EXPECT_EQ(exit_code, 2u);
}

TEST_F(InstallThread, ArchiverModePassesItsArgumentsAndExitCode) {
    ModeLinks links;
    std::u16string line =
        u"crvn -7z x -y \"" + wtmp("drivers") + u"/DP_Video_test.7z\" -o\"" + wtmp("out") + u"\"";
    g_settings.parse(line.c_str(), 1, links);
    EXPECT_EQ(exit_code, 0u);
    EXPECT_EQ(g_settings.statemode, STATEMODE_EXIT);
    EXPECT_TRUE(fs::exists(tmp + "/out/Video/Intel/igdlh64.inf"));

    g_settings.statemode = STATEMODE_LOCAL;
    line = u"crvn -7z x -y \"" + wtmp("drivers") + u"/none.7z\" -o\"" + wtmp("out") + u"\"";
    g_settings.parse(line.c_str(), 1, links);
    EXPECT_EQ(exit_code, 2u); // 7-Zip's fatal error comes through
}

TEST_F(InstallThread, OnlinePackIsRequestedAndWaitedFor) {
    col.driverpack_list.front().type = DRIVERPACK_TYPE_ONLINE;
    list.torrent_after = 3;
    list.downloads_polls = 4;
    list.add(candidate(kNic, "rt640x64.inf"));
    list.add(candidate(kGfx));
    thread_install(list);
    EXPECT_TRUE(log.has("Waiting for torrent"));
    EXPECT_TRUE(log.has("DONE\n"));
    ASSERT_EQ(list.requested.size(), 1u);
    EXPECT_EQ(list.requested[0], u"DP_LAN_test.7z");
    EXPECT_TRUE(list.resumed);
    EXPECT_TRUE(log.has("{{{{{{{{\n"));
    EXPECT_TRUE(log.has("{}}}}}}}}}\n"));
    EXPECT_EQ(exit_code, 2u); // the archive is there by then: both rows install
}

TEST_F(InstallThread, MissingTorrentMetadataStopsTheRequests) {
    col.driverpack_list.front().type = DRIVERPACK_TYPE_ONLINE;
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    thread_install(list);
    EXPECT_TRUE(list.requested.empty());
    EXPECT_FALSE(list.resumed);
    EXPECT_EQ(slept_ms, 200 * 100);
    // The run goes on: the archive happens to be present.
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_INST_OK);
}

TEST_F(InstallThread, StopRequestEndsTheDownloadWait) {
    col.driverpack_list.front().type = DRIVERPACK_TYPE_ONLINE;
    list.torrent_after = 0;
    list.downloads_polls = 1000000;
    install_sleep_for_tests = [](int ms) {
        slept_ms += ms;
        if (slept_ms >= 2000)
            installmode = MODE_STOPPING;
    };
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    thread_install(list);
    EXPECT_EQ(slept_ms, 2000);
    EXPECT_EQ(list.selectnone_calls, 1);
    EXPECT_EQ(list.rows[SLOT_INSTALL].status, STR_INST_STOPPING);
    EXPECT_EQ(list.rows[size_t(nic)].status, 0);
    EXPECT_EQ(installmode, MODE_IDLE);
    EXPECT_TRUE(commands.empty());
}

TEST_F(InstallThread, DriverInstalledJustBeforeAStopKeepsItsRestart) {
    g_settings.flags |= FLAG_DISABLEINSTALL; // the installation is a wait that reports a restart
    install_sleep_for_tests = [](int ms) {
        slept_ms += ms;
        installmode = MODE_STOPPING; // the user stops while the driver goes in
    };
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    int gfx = list.add(candidate(kGfx));
    thread_install(list);
    EXPECT_EQ(list.rows[size_t(nic)].status, STR_INST_REBOOT);
    EXPECT_EQ(list.rows[size_t(gfx)].status, 0);
    EXPECT_EQ(list.rows[SLOT_INSTALL].status, STR_INST_STOPPING);
    EXPECT_EQ(need_reboot, 1);
    EXPECT_EQ(exit_code, 0x40000001u);
    EXPECT_EQ(installmode, MODE_IDLE);
}

TEST_F(InstallThread, StopRequestEndsTheWaitForAnArchive) {
    fs::remove(tmp + "/drivers/DP_Video_test.7z");
    install_sleep_for_tests = [](int ms) {
        slept_ms += ms;
        if (slept_ms >= 5000)
            installmode = MODE_STOPPING;
    };
    int gfx = list.add(candidate(kGfx));
    thread_install(list);
    EXPECT_EQ(slept_ms, 5000);
    EXPECT_EQ(list.rows[size_t(gfx)].status, STR_INST_STOPPING);
    EXPECT_EQ(exit_code, 0u);
    EXPECT_EQ(installmode, MODE_IDLE);
}

} // namespace
