// Scripts over the program's own loader, driver list and install thread: the laptop stand-in system
// and a library of one driverpack with the driver of its network card, which has none.
#include <cstdlib>
#include <filesystem>

#include "matching/bundle.h"
#include "matching/manager.h"
#include "platform/actions.h"
#include "script_test_util.h"

namespace fs = std::filesystem;

namespace {

// The run's two driver lists, the first shown, for the time of a test.
struct RunLists {
    Manager lists[2] = {Manager(windowless_links, listfakes::builtin_texts, listfakes::null_window),
                        Manager(windowless_links, listfakes::builtin_texts, listfakes::null_window)};
    RunLists() {
        manager_v[0] = &lists[0];
        manager_v[1] = &lists[1];
        manager_g = manager_v[0];
    }
    ~RunLists() {
        manager_g = nullptr;
        manager_v[0] = manager_v[1] = nullptr;
    }
};

class ScriptLoader : public ScriptTest {
protected:
    RunLists lists_;
    void SetUp() override {
        ScriptTest::SetUp();
        script_links.real_loader = true;
        // The driverpack, packed as the library keeps it.
        fs::path src = fs::path(cwd_.path()) / "pack" / "Lan" / "Realtek";
        fs::create_directories(src);
        for (const char *f : {"rt640x64.inf", "rt640x64.cat"})
            fs::copy_file(fs::path(CRVN_SOURCE_DIR) / "tests/data/standin/packages/realtek" / f, src / f);
        fs::create_directories("drivers");
        ASSERT_EQ(system("cd pack && 7zz a -bso0 -bsp0 ../drivers/DP_LAN_Realtek_26001.7z Lan"), 0);
    }
};

TEST_F(ScriptLoader, InitIndexesTheLibraryAndTheListCommandsUseTheLoadedSystem) {
    std::string log = run("verbose 256\ninit\n:init_done\nwritedevicelist devices.txt\nsnapshot s.snp\n"
                          "init\ninit reindex\n");
    expect_in_order(log, {"*** START *** 0,1 [15]\n", "Indexing drivers\\DP_LAN_Realtek_26001.7z",
                          "*** FINISH primary ***", "Saving indexes", "Write Device List succeeded\n",
                          "Saving state in 's.snp'...", "Snapshot succeeded\n", "*** FINISH primary ***",
                          "Indexing drivers\\DP_LAN_Realtek_26001.7z", "*** FINISH primary ***"});
    // The second load reads the saved index; only "reindex" indexes the pack again.
    size_t first = log.find("Indexing drivers");
    size_t second = log.find("Indexing drivers", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(log.find("Indexing drivers", second + 1), std::string::npos);
    EXPECT_EQ(g_settings.flags & FLAG_REINDEX, 0u);

    std::string list = read_all("devices.txt");
    // The network card has no driver yet.
    EXPECT_NE(list.find("Description: Ethernet Controller\r\nManufacturer: \r\n"
                        "Hardware ID: PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA&REV_15\r\nDriver: \r\n\r\n"),
              std::string::npos)
        << list;

    State loaded;
    ASSERT_EQ(loaded.load(u"s.snp"), 1);
    EXPECT_GT(loaded.getDevices_list().size(), 0u);
    EXPECT_FALSE(fs::exists("logs")); // no log file and no snapshot of its own in script mode
}

TEST_F(ScriptLoader, LoadSnapshotMakesTheNextLoadReadIt) {
    run("init\nsnapshot first.snp\n");
    ASSERT_TRUE(fs::exists("first.snp"));
    std::string log = run("verbose 256\nloadsnapshot first.snp\ninit\nwritedevicelist from_snapshot.txt\n"
                          "unloadsnapshot\ninit\nwritedevicelist from_system.txt\n");
    expect_in_order(log, {"Loading state from 'first.snp'...", "Write Device List succeeded\n",
                          "Write Device List succeeded\n"});
    EXPECT_EQ(read_all("from_snapshot.txt"), read_all("from_system.txt"));
    EXPECT_NE(read_all("from_snapshot.txt").find("[Device]"), std::string::npos);
}

TEST_F(ScriptLoader, SelectAndInstallTheMissingDriver) {
    fs::create_directories("tmp");
    std::string log = run("verbose 256\ninit\nselect missing\ninstall\nonerror goto failed\nreboot ifneeded\n"
                          "init\nwritedevicelist devices.txt\nend\n:failed\necho failed\n");
    expect_in_order(log, {"Select: filter:2, drpfilter:0\n", "1 drivers selected\n",
                          "Install32 'PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA'", "Ret 1(0x1),norb",
                          "1 drivers installed, 0 drivers failed.\n", "Write Device List succeeded\n"});
    EXPECT_EQ(log.find("echo failed"), std::string::npos);
    EXPECT_TRUE(action_log_read().empty());        // no restart was needed
    EXPECT_EQ(manager_g.load()->matcher, nullptr); // the list let go of the bundles with the script
    EXPECT_EQ(manager_g.load()->device_row_count(), 0u);
    std::string list = read_all("devices.txt");
    EXPECT_NE(
        list.find("Hardware ID: PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA&REV_15\r\n"
                  "Driver: {4d36e972-e325-11ce-bfc1-08002be10318}\\0000\r\n\r\n"
                  "[Driver]\r\nDescription: Realtek PCIe GbE Family Controller\r\nProvider: Realtek\r\n"),
        std::string::npos)
        << list;
}

TEST_F(ScriptLoader, InstallThatNeedsARestartRestartsOnRebootIfNeeded) {
    {
        std::string ini = read_all((standin_ / "system.ini").string());
        size_t at = ini.find("NeedReboot=0");
        ASSERT_NE(at, std::string::npos);
        ini.replace(at, 12, "NeedReboot=1");
        write_all((standin_ / "system.ini").string(), ini);
    }
    standin_unload();
    ASSERT_TRUE(standin_load_folder(standin_.string()));
    fs::create_directories("tmp");
    std::string log = run("verbose 4352\ninit\nselect missing\ninstall\nreboot ifneeded\n");
    expect_in_order(log, {"Ret 1(0x1),rb", "Installer return code: 1073741825, ",
                          "1 drivers installed, 0 drivers failed.\n", "Command: reboot\n",
                          "Run(cmd, /c Shutdown.exe -r -t 5,0,0)\n"});
    auto actions = action_log_read();
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back().action, u"Shutdown.exe");
    EXPECT_EQ(actions.back().detail, u"-r -t 5");
}

TEST_F(ScriptLoader, SelectionByDriverpackName) {
    std::string log = run("verbose 256\ninit\nselect missing wlan\nselect missing LAN\nselect chipset\n");
    expect_in_order(log, {"Select: filter:2, drpfilter:1\n", "0 drivers selected\n",
                          "Select: filter:2, drpfilter:1\n", "1 drivers selected\n",
                          "Select: filter:0, drpfilter:1\n", "0 drivers selected\n"});
}

TEST_F(ScriptLoader, SelectBeforeInitFailsClearly) {
    std::string log = run("verbose 4096\nselect missing\nsnapshot s.snp\ninstall\n");
    expect_in_order(log, {"Error: select : The driver list is not loaded, run init first\n",
                          "Error: snapshot : The driver list is not loaded, run init first\n",
                          "Error: install : Nothing selected.\n"});
}

} // namespace
