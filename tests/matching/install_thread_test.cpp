// The install thread on the laptop stand-in with a small generated library of two driverpacks.
#include "install_fixture.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>

#include "core/app.h"
#include "core/event.h"
#include "database/indexer.h"
#include "inventory/state.h"
#include "matching/install.h"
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
    void setpercent(int i) override { permille_seen = std::max<int64_t>(permille_seen, extract_completed * 10 + 0 * i); }

    std::vector<Row> rows;
    std::mutex m;
    int depth = 0;
    int selectnone_calls = 0;
    int cleared = 0;
    int invalidated = 0;
    int64_t permille_seen = 0;
    bool reboot_box = false;
    std::vector<int> expanded;
    std::u16string explored;
};

// The archiver until the 7-Zip glue is linked: splits the command as 7-Zip does, runs 7zz on it and
// reports progress through the thread's hooks. stop_at makes the user stop the run at that per cent.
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

int fake_archiver(const char16_t *cmdline) {
    commands.push_back(cmdline);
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
    install_extract_set_total(100);
    for (int p = 0; p <= 50; p += 10) {
        if (p == stop_at)
            installmode = MODE_STOPPING;
        if (install_extract_set_completed(uint64_t(p)) == E_ABORT)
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
    install_extract_set_completed(100);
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
        install_archiver = fake_archiver;
        install_host = &list;
        str16_copy(g_settings.log_dir_expanded, SETTINGS_TEXT, wtmp("logs").c_str());
        fs::create_directories(tmp + "/logs");
        install_default_extract_dir();
        build_library();
    }
    void TearDown() override {
        install_host = nullptr;
        install_archiver = nullptr;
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
            std::string cmd = "cd '" + src + "' && 7zz a -bd -bso0 -bsp0 -y '" + tmp + "/drivers/" + pack + ".7z' . ";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            col.driverpack_list.emplace_back(wtmp("drivers").c_str(), u16(std::string(pack) + ".7z").c_str(), &col);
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
                driverpack_indexinf(&drp, folder.c_str(), u16(e.path().filename().string()).c_str(), text.data(),
                                    text.size());
            }
            genhashes(&drp);
        }
    }
    // A candidate of the library by hardware ID (first record with that text).
    HwidMatch *candidate(const char *hwid, const char *inf_name = nullptr) {
        for (Driverpack &drp : col.driverpack_list)
            for (size_t i = 0; i < drp.hwid_list.size(); i++) {
                HwidMatch hm(&drp, i);
                if (str_icmp(hm.get_hwid(), hwid) == 0 && (!inf_name || str_icmp(hm.get_inf_name(), inf_name) == 0)) {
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
    int nic = list.add(candidate(kNic, "rt640x64.inf"));
    int gfx = list.add(candidate(kGfx));
    int mei = list.add(candidate(kMei));
    thread_install(nullptr);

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

} // namespace
