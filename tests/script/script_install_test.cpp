// install and restorepoint through the install thread and the restore-point code of the program, on
// the laptop stand-in system.
#include <fstream>

#include "matching/install.h"
#include "matching/manager.h"
#include "platform/actions.h"
#include "platform/standin.h"
#include "script_test_util.h"

namespace {

// A driver list with only its slot rows: a run over it installs nothing.
class SlotsOnly : public InstallHost {
public:
    int row_count() override { return 14; }
    bool row_checked(int) override { return false; }
    void row_set_checked(int, bool) override {}
    bool row_shown(int) override { return false; }
    void row_set_shown(int, int) override {}
    const HwidMatch *row_hwidmatch(int) override { return nullptr; }
    int row_status(int) override { return 0; }
    void row_set_status(int, int) override {}
    void row_set_done(int, int64_t) override {}
    void row_set_permille(int, int64_t) override {}
    void invalidate(int bits) override { invalidated.push_back(bits); }
    std::vector<int> invalidated;
};

// The list's own links, with the install thread run over a test's rows.
struct RowsLinks : WindowlessListLinks {
    InstallHost *rows = nullptr;
    std::function<void()> install_body() override {
        return [this] { thread_install(*rows); };
    }
};

class ScriptInstall : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        manager_g = &shown; // the shown list's starter runs the install thread
    }
    void TearDown() override {
        manager_g = nullptr;
        ScriptTest::TearDown();
    }
    RowsLinks links;
    Manager shown{links, listfakes::builtin_texts, listfakes::null_window};
};

TEST_F(ScriptInstall, InstallRunsTheInstallThreadAndWaitsForItsEnd) {
    install_fakes(true, true, false);
    fakes.selected = 1;
    SlotsOnly list;
    links.rows = &list;
    exit_code = 0x10005;
    std::string log = run("debug on\ncmd mkdir tmp\ninit\ninstall\nonerror goto bad\nreboot ifneeded\nend\n"
                          ":bad\necho bad\n");
    expect_in_order(log, {"Command: install\n", "extractdir='", "\\CRVN'\n", "Extract: 0 secs\n",
                          "Installer return code: 0, ", "0 drivers installed, 0 drivers failed.\n"});
    EXPECT_EQ(log.find("echo bad"), std::string::npos);
    EXPECT_EQ(list.invalidated, (std::vector<int>{4})); // the run asks for a rescan at its end
    EXPECT_TRUE(action_log_read().empty());             // no restart needed
}

TEST_F(ScriptInstall, InstallWithoutADriverListDoesNotHang) {
    install_fakes(true, true, false);
    fakes.selected = 1;
    exit_code = 0;
    manager_g = nullptr;
    std::string log = run("debug on\ninit\ninstall\n");
    expect_in_order(log, {"ERROR in start_install_thread: no install thread\n",
                          "0 drivers installed, 0 drivers failed.\n"});
}

TEST_F(ScriptInstall, RestorePointIsMadeOnTheStandinSystem) {
    std::string log =
        run("verbose 4096\nrestorepoint before new drivers\nonerror goto bad\nend\n:bad\necho bad\n");
    expect_in_order(log, {"Argument: before new drivers \n", "Restore Point: 1 (0)\n",
                          "Restore point succeeded: before new drivers \n"});
    EXPECT_EQ(log.find("echo bad"), std::string::npos);
    bool found = false;
    for (const auto &e : action_log_read())
        found |= e.action == u"RestorePoint" &&
                 e.detail.find(u"description=before new drivers") != std::u16string::npos;
    EXPECT_TRUE(found);
}

TEST_F(ScriptInstall, DisabledRestorePointsFail) {
    {
        std::ofstream ini(standin_ / "system.ini", std::ios::app);
        ini << "\n[Faults]\nSRSetRestorePointW=1058\n";
    }
    standin_unload();
    ASSERT_TRUE(standin_load_folder(standin_.string()));
    std::string log = run("verbose 4096\nrestorepoint\nonerror goto bad\nend\n:bad\necho bad\n");
    expect_in_order(log,
                    {"ERROR: CreateRestorePoint : Failed to create restore point. Restore points disabled.\n",
                     "Restore point failed: Corvane\n", "echo bad\n"});
}

} // namespace
