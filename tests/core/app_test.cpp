// Program entry: the three roads, start-up and shut-down in order, exit codes, last-resort handlers.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "core/app.h"
#include "core/cmdline.h"
#include "core/event.h"
#include "core/filemon.h"
#include "core/log.h"
#include "core/settings.h"
#include "core_test_util.h"
#include "platform/cmdline.h"

namespace {

std::vector<std::string> steps;
int bundles_token = 42;

AppHooks recording_hooks() {
    AppHooks h;
    h.init_7zip = [] { steps.push_back("init_7zip"); };
    h.installedid_reset = [] { steps.push_back("installedid_reset"); };
    h.installedid_run = [] { steps.push_back("installedid_run"); };
    h.stores_create = [] { steps.push_back("stores_create"); };
    h.bundles_create = []() -> void * {
        steps.push_back("bundles_create");
        return &bundles_token;
    };
    h.managers_init = [](void *b) {
        steps.push_back(b == &bundles_token ? "managers_init" : "managers_init?");
    };
    h.bundle_prep = [](void *) {
        steps.push_back(bundle_event ? "bundle_prep" : "bundle_prep without event");
    };
    h.invalidate = [](int bits) {
        steps.push_back("invalidate " + std::to_string(bits));
        bundle_event->raise();
    };
    h.thread_loadall = [](void *) -> unsigned {
        // One load, then wait until shut-down says stop (as the window run's loader does).
        bundle_event->wait();
        while (!loader_exit)
            bundle_event->wait();
        return 0;
    };
    h.create_updater = [] { steps.push_back("create_updater"); };
    h.delete_updater = [] {
        steps.push_back("delete_updater");
        // The monitors are gone by now: a change reaches neither the deleted event nor the updater.
        write_all("drivers/late.7z", "x");
        filemon_wait(50);
    };
    h.gui = [](int) {
        steps.push_back("gui");
        // The driverpack-folder monitor is live while the window runs.
        write_all("drivers/new.7z", "x");
        for (int i = 0; i < 10 && filemon_wait(20) == 0;)
            i++;
    };
    h.main_window_created = [] { return true; };
    h.lang_store_delete = [] { steps.push_back("lang_store_delete"); };
    h.theme_store_delete = [] { steps.push_back("theme_store_delete"); };
    h.bundles_destroy = [](void *) { steps.push_back("bundles_destroy"); };
    h.show_cmdline_help = [] { steps.push_back("help"); };
    return h;
}

class AppMain : public ::testing::Test {
protected:
    void SetUp() override {
        g_settings.reset_defaults();
        exit_code = 0;
        loader_exit = 0;
        g_log.verbose = 511;
        steps.clear();
        saved_ = app_hooks;
        app_hooks = recording_hooks();
    }
    void TearDown() override {
        app_hooks = saved_;
        signal(SIGSEGV, SIG_DFL);
        std::set_terminate(nullptr);
    }
    uint32_t run(const std::u16string &args) {
        std::u16string line = u"crvn.exe " + args;
        set_command_line_args(cmdline_args(line));
        return app_main(nullptr, nullptr, u"ignored", 1);
    }
    TempCwd cwd_;
    StandinFolder standin_;
    AppHooks saved_;
};

TEST_F(AppMain, StartsAndEndsInOrderWithALog) {
    testing::internal::CaptureStdout();
    uint32_t code = run(u"-nostamp -verbose:511");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(out.rfind("\nCorvane v1.17.7 (64bit)\n\n\n", 0), 0u);
    std::vector<std::string> expected = {
        "init_7zip",     "installedid_reset", "installedid_run",   "stores_create",      "bundles_create",
        "managers_init", "bundle_prep",       "invalidate 15",     "create_updater",     "gui",
        "invalidate 1",  "delete_updater",    "lang_store_delete", "theme_store_delete", "bundles_destroy",
    };
    // A new file gives two notices (added, then modified once closed): each asks for a reload.
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(loader_exit.load(), 1);
    EXPECT_EQ(bundle_event, nullptr);
    std::string log = read_all("logs/log.txt");
    EXPECT_EQ(log.rfind("{start logging\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("Settings\r\n  drp_dir=drivers\r\n"), std::string::npos);
    EXPECT_NE(log.find("}stop logging"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory("drivers"));
    EXPECT_TRUE(std::filesystem::is_directory("indexes/CRVN/txt"));
    EXPECT_NE(read_all("crvn.cfg").find("\"-drp_dir:drivers\""), std::string::npos);
}

TEST_F(AppMain, SettingsFileIsReadAndCfgOptionPreservesIt) {
    write_all("crvn.cfg", "-hintdelay:900 -nogui\r\n");
    write_all("other.cfg", "-hintdelay:300\r\n");
    testing::internal::CaptureStdout();
    run(u"-nologfile");
    testing::internal::GetCapturedStdout();
    EXPECT_NE(read_all("crvn.cfg").find("-hintdelay:900"), std::string::npos);
    SetUp();
    write_all("crvn.cfg", "-hintdelay:900\r\n");
    testing::internal::CaptureStdout();
    run(u"-nologfile -cfg:other.cfg -hintdelay:301");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_settings.hintdelay, 301);
    EXPECT_EQ(read_all("crvn.cfg"), "-hintdelay:900\r\n"); // not saved
}

TEST_F(AppMain, WindowlessOneLoadRunLetsTheLoaderEndByItself) {
    app_hooks.gui = [](int) { steps.push_back("gui"); };
    app_hooks.main_window_created = [] { return false; };
    app_hooks.thread_loadall = [](void *) -> unsigned {
        bundle_event->wait(); // the one load
        return 0;
    };
    testing::internal::CaptureStdout();
    run(u"-nogui -nologfile");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loader_exit.load(), 0);
    // Without a window in a window run, the loader is told to stop all the same.
    SetUp();
    app_hooks.main_window_created = [] { return false; };
    testing::internal::CaptureStdout();
    run(u"-nologfile");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loader_exit.load(), 1);
}

TEST_F(AppMain, SingleShotModeEndsBeforeTheLog) {
    testing::internal::CaptureStdout();
    uint32_t code = run(u"-nostamp -?");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(steps, (std::vector<std::string>{"init_7zip", "installedid_reset", "help", "installedid_run"}));
    EXPECT_FALSE(std::filesystem::exists("logs"));
    EXPECT_FALSE(std::filesystem::exists("crvn.cfg"));
}

TEST_F(AppMain, HelpWithoutWindowGoesToStandardOutput) {
    app_hooks.show_cmdline_help = nullptr;
    testing::internal::CaptureStdout();
    run(u"/?");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("-install <hwid> <inffile>"), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
}

TEST_F(AppMain, ScriptModeOnlyForAnOptionThatBeginsWithScript) {
    EXPECT_TRUE(is_script_mode(u"crvn.exe -script:a.txt"));
    EXPECT_TRUE(is_script_mode(u"crvn.exe -nogui /SCRIPT:a.txt"));
    EXPECT_FALSE(is_script_mode(u"crvn.exe -drp_dir:my-scripts"));
    EXPECT_FALSE(is_script_mode(u"C:\\-script\\crvn.exe -nogui"));
    static int loads = 0, runs = 0, destroys = 0;
    app_hooks.script_load = []() -> void * {
        loads++;
        return &loads;
    };
    app_hooks.script_run = [](void *) { runs += bundle_event ? 1 : 100; };
    app_hooks.script_destroy = [](void *) { destroys++; };
    exit_code = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(u"-script:x.txt -nostamp"), 0u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loads + runs + destroys, 3);
    EXPECT_EQ(steps, std::vector<std::string>{"init_7zip"}); // no settings file, no console
    app_hooks.script_load = []() -> void * { return nullptr; };
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(u"-script:bad.txt"), 0u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(runs, 1);
}

TEST_F(AppMain, EntryWritesTheFullExitCode) {
    app_hooks.archiver = [](const char16_t *) { return int(0x80000001u); };
    setenv("CRVN_EXIT_CODE_FILE", (cwd_.path() + "/code.txt").c_str(), 1);
    const char *argv[] = {"crvn", "-7z", "x", "a.7z", nullptr};
    testing::internal::CaptureStdout();
    int status = app_entry(4, const_cast<char **>(argv));
    testing::internal::GetCapturedStdout();
    unsetenv("CRVN_EXIT_CODE_FILE");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_all(cwd_.path() + "/code.txt"), "2147483649\n");
    EXPECT_EQ(process_command_line(), u"crvn -7z x a.7z");
    set_command_line_args({u"crvn"});
}

TEST(AppHandlersDeathTest, CrashHandlerClosesTheLogAndEndsTheProcess) {
    TempCwd cwd;
    std::string path = cwd.path() + "/crash.log";
    EXPECT_EXIT(
        {
            g_log.file = fopen(path.c_str(), "wb");
            g_log.verbose = 511;
            signal(SIGSEGV, crash_signal_handler);
            raise(SIGSEGV);
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(read_all(path), "!!! Crashed 11!!!\n}stop logging");
}

TEST(AppHandlersDeathTest, TerminateWithoutExceptionInFlight) {
    EXPECT_DEATH(
        {
            set_exception_handlers();
            std::terminate();
        },
        "Exception: unknown");
}

TEST(AppHandlersDeathTest, TerminateNamesTheException) {
    EXPECT_DEATH(
        {
            set_exception_handlers();
            try {
                throw std::runtime_error("boom");
            } catch (...) {
                std::terminate();
            }
        },
        "Exception: boom");
}

TEST(ProgramRun, CrvnStartsAndEndsInATempFolder) {
    std::string exe = std::string(CRVN_BINARY_DIR) + "/app/crvn";
    if (!std::filesystem::exists(exe))
        GTEST_SKIP() << "crvn not built";
    TempCwd cwd;
    StandinFolder standin;
    setenv("CRVN_SYSTEM", standin.path().c_str(), 1);
    std::string cmd = "'" + exe + "' -nogui -nostamp > out.txt 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string out = read_all("out.txt");
    EXPECT_NE(out.find("Corvane v1.17.7 (64bit)"), std::string::npos);
    std::string log = read_all("logs/log.txt");
    EXPECT_NE(log.find("{start logging"), std::string::npos);
    EXPECT_NE(log.find("}stop logging"), std::string::npos);
    EXPECT_NE(read_all("crvn.cfg").find("-hintdelay:500"), std::string::npos);
    // The saved file is read back by the next run.
    status = std::system(("'" + exe + "' -nogui -nostamp -hintdelay:777 > out2.txt 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    status = std::system(("'" + exe + "' -nogui -nostamp > out3.txt 2>&1").c_str());
    unsetenv("CRVN_SYSTEM");
    EXPECT_NE(read_all("crvn.cfg").find("-hintdelay:777"), std::string::npos);
}

} // namespace
