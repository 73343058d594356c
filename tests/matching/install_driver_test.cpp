// The driver installation call on the stand-in, the install executable and the "-install" mode.
#include "install_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include "core/app.h"
#include "core/system.h"
#include "matching/install.h"
#include "matching/install_driver.h"
#include "matching/installedid.h"
#include "platform/env.h"
#include "platform/windowlist.h"

using namespace installtest;

namespace {

// The ID leaves out the revision, while the device's key below carries &REV_15. The installation
// has to find the device by this shorter ID.
const char16_t *kNicHwid = u"PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA";
const char16_t *kNicKey =
    u"SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA&REV_15\\4&2c8b5b1&0&00E4";

// The device's driver link as the registry holds it now ("" when none).
std::u16string nic_driver() {
    standin_refresh();
    HKEY k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNicKey, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
        return u"";
    char16_t buf[256] = {};
    // The size is in bytes and leaves out the last char16_t of the zeroed buffer, so a value
    // stored without its ending zero still ends properly.
    DWORD size = sizeof buf - 2, type = 0;
    LSTATUS r = RegQueryValueExW(k, u"Driver", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? std::u16string(buf) : u"";
}

class InstallDriver : public InstallSystem {
protected:
    // The base SetUp must run first, because it creates tmp and system_dir, which the steps below
    // use. The package is copied there too, so a test works on its own files.
    void SetUp() override {
        InstallSystem::SetUp();
        fs::copy(source_dir() + "/tests/data/standin/packages/realtek", tmp + "/pkg",
                 fs::copy_options::recursive);
        inf = wtmp("pkg/rt640x64.inf");
        env_get(u"TEMP", saved_temp_);
        setenv("TEMP", tmp.c_str(), 1);
        // The install executable is a second process: it must find the same stand-in.
        setenv("CRVN_SYSTEM", system_dir.c_str(), 1);
        // Places the extraction folder inside tmp, where the tests look for it as tmp/CRVN and
        // where the base TearDown removes it.
        str16_copy(extract_dir, SETTINGS_TEXT, (wtmp() + u"\\CRVN").c_str());
        // The installed-ID state and the three variables after it are global to the process, so
        // they are reset both here and in TearDown.
        installedid_reset();
        need_reboot = 0;
        installmode = 0;
        exit_code = 0;
    }
    void TearDown() override {
        setenv("TEMP", utf8(saved_temp_).c_str(), 1);
        unsetenv("CRVN_SYSTEM");
        installedid_reset();
        need_reboot = 0;
        installmode = 0;
        exit_code = 0;
        InstallSystem::TearDown();
    }
    std::u16string inf;
    // 77 is neither a success nor an expected error, so a call that leaves result or reboot
    // untouched fails the checks.
    uint32_t result = 77;
    int reboot = 77;
    std::u16string saved_temp_;
};

TEST_F(InstallDriver, InstallsAndTheDeviceGetsItsDriver) {
    ASSERT_EQ(nic_driver(), u"");
    install_driver(kNicHwid, inf.c_str(), &result, &reboot);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(reboot, 0);
    EXPECT_NE(nic_driver(), u"");
    // Nothing else was run.
    EXPECT_FALSE(fs::exists(tmp + "/CRVN/install64.exe"));
}

TEST_F(InstallDriver, RestartFlagComesFromTheSystem) {
    add_ini("[Install]\nNeedReboot=1\n");
    install_driver(kNicHwid, inf.c_str(), &result, &reboot);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(reboot, 1);
}

TEST_F(InstallDriver, FailureGivesTheErrorAndNoRestart) {
    install_driver(u"PCI\\VEN_1234&DEV_5678", inf.c_str(), &result, &reboot);
    EXPECT_NE(result, 1u);
    EXPECT_EQ(result, uint32_t(ERROR_NO_SUCH_DEVINST));
    EXPECT_EQ(reboot, 0); // never "restart required" for a failure
    install_driver(kNicHwid, wtmp("pkg/missing.inf").c_str(), &result, &reboot);
    EXPECT_EQ(result, uint32_t(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(reboot, 0);
}

// With this flag nothing is installed, as the empty driver link shows, yet the call reports
// success and a restart after a wait of 2000 ms. The wait is only counted in slept_ms. The ID is
// still recorded, as after a real installation.
TEST_F(InstallDriver, DisableInstallWaitsAndReportsARestart) {
    g_settings.flags |= FLAG_DISABLEINSTALL;
    installedid_parse_save((u"-save-installed-id:" + wtmp("ids.txt")).c_str());
    installedid_run();
    install_driver(kNicHwid, inf.c_str(), &result, &reboot);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(reboot, 1);
    EXPECT_EQ(slept_ms, 2000);
    EXPECT_EQ(nic_driver(), u"");
    EXPECT_EQ(read_text(tmp + "/ids.txt"), "PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA\r\n");
}

TEST_F(InstallDriver, Wow64AnswerRunsAFreshInstallExecutable) {
    // A file of that name already in the folder must not be what runs.
    write_text(tmp + "/CRVN/install64.exe", "#!/bin/sh\nexit 9\n");
    chmod((tmp + "/CRVN/install64.exe").c_str(), 0755);
    // Makes the call in this process answer ERROR_IN_WOW64, which sends install_driver to
    // install64.exe. The planted script would end with 9, so a result of 1 together with a driver
    // link shows that the file was replaced before it ran.
    standin_set_fault("UpdateDriverForPlugAndPlayDevicesW", u"", ERROR_IN_WOW64);
    add_ini("[Install]\nNeedReboot=1\n");
    install_driver(kNicHwid, inf.c_str(), &result, &reboot);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(reboot, 1);
    EXPECT_NE(nic_driver(), u"");
    EXPECT_TRUE(log.has("install64.exe \"PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA\" \""));
}

// The main window is the parent of the system's dialogs, in this process and in the install
// executable, which finds it by its class.
TEST_F(InstallDriver, MainWindowIsTheParentAlsoOfTheInstallExecutable) {
    HWND main = reinterpret_cast<HWND>(uintptr_t(0x10010));
    // Publishing the window under its class lets another process find it by that name. The value
    // is no real window; it only has to come back in the log as 0x00010010.
    publish_window(MAIN_WINDOW_CLASS, main);
    const std::string setup_log = system_dir + "/C/Windows/inf/setupapi.dev.log";
    const std::string parent_line = "     ndv: Parent window: 0x00010010\r\n";
    install_driver(kNicHwid, inf.c_str(), &result, &reboot); // the call itself
    EXPECT_EQ(result, 1u);
    std::string text = read_text(setup_log);
    EXPECT_NE(text.find(parent_line), std::string::npos) << text;

    // Without this, the line written by the first installation would satisfy the second search.
    fs::remove(setup_log);
    standin_set_fault("UpdateDriverForPlugAndPlayDevicesW", u"", ERROR_IN_WOW64);
    install_driver(kNicHwid, inf.c_str(), &result, &reboot); // the install executable
    withdraw_window(main);
    EXPECT_EQ(result, 1u);
    text = read_text(setup_log);
    EXPECT_NE(text.find(parent_line), std::string::npos) << text;
    EXPECT_EQ(FindWindowW(MAIN_WINDOW_CLASS, nullptr), nullptr);
}

// The second process fails as well, and its exit code has to come back as the error itself,
// without a restart.
TEST_F(InstallDriver, Wow64AnswerWithAFailingInstallExecutable) {
    standin_set_fault("UpdateDriverForPlugAndPlayDevicesW", u"", ERROR_IN_WOW64);
    install_driver(kNicHwid, wtmp("pkg/missing.inf").c_str(), &result, &reboot);
    EXPECT_EQ(result, uint32_t(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(reboot, 0);
}

TEST_F(InstallDriver, SuccessIsNeverReplacedBySecondRun) {
    // The call itself succeeded: no install executable, whatever the system's bitness.
    install_driver(kNicHwid, inf.c_str(), &result, &reboot);
    EXPECT_EQ(result, 1u);
    EXPECT_FALSE(log.has("install64.exe \""));
}

// The install executable on its own: arguments, output and the full 32-bit exit code.
TEST_F(InstallDriver, InstallExecutableExitCodes) {
    std::u16string exe = u16(std::string(CRVN_BINARY_DIR) + "/install64/install64");
    std::u16string params = u"\"" + std::u16string(kNicHwid) + u"\" \"" + inf + u"\"";
    EXPECT_EQ(System::Run(exe.c_str(), u"\"one\"", 0, true), 0); // wrong count: the last error, 0
    // Run returns a signed int, but ERROR_NO_SUCH_DEVINST is 0xE000020B and would be negative, so
    // both sides are compared as uint32_t. That error has bit 31 set by itself, so bit 31 alone
    // does not mean a restart; the whole number has to be compared.
    EXPECT_EQ(
        uint32_t(System::Run(exe.c_str(), (u"\"PCI\\VEN_1234&DEV_5678\" \"" + inf + u"\"").c_str(), 0, true)),
        uint32_t(ERROR_NO_SUCH_DEVINST));
    add_ini("[Install]\nNeedReboot=1\n");
    EXPECT_EQ(uint32_t(System::Run(exe.c_str(), params.c_str(), 0, true)), 0x80000001u);
}

TEST_F(InstallDriver, InstallModeEndsWithTheResultAndBit31) {
    ModeLinks links;
    add_ini("[Install]\nNeedReboot=1\n");
    std::u16string line = u"crvn -install \"" + std::u16string(kNicHwid) + u"\" \"" + inf + u"\"";
    // Parsing "-install" already performs the installation, through links.install_driver, so the
    // results can be checked right after this call. The exit code is result 1 with bit 31 added
    // for the restart: 0x80000001.
    g_settings.parse(line.c_str(), 1, links);
    EXPECT_EQ(exit_code, 0x80000001u);
    EXPECT_EQ(g_settings.statemode, STATEMODE_EXIT);
    EXPECT_EQ(installmode, 1);
    EXPECT_EQ(need_reboot, 1);
    EXPECT_FALSE(fs::exists(tmp + "/CRVN"));
}

TEST_F(InstallDriver, InstallModeFailureAndAnExistingFolder) {
    ModeLinks links;
    // The folder exists before the run, so the mode must not remove it at the end. In the test
    // above the folder was absent beforehand and is gone afterwards.
    write_text(tmp + "/CRVN/other/keep.inf", "x");
    std::u16string line = u"crvn -install \"PCI\\VEN_1234&DEV_5678\" \"" + inf + u"\"";
    g_settings.parse(line.c_str(), 1, links);
    EXPECT_EQ(exit_code, uint32_t(ERROR_NO_SUCH_DEVINST));
    // Another run's folder stays.
    EXPECT_TRUE(fs::exists(tmp + "/CRVN/other/keep.inf"));
}

TEST_F(InstallDriver, InstallModeRecordsTheIdInAFileThatSurvives) {
    ModeLinks links;
    installedid_parse_save((u"-save-installed-id:" + wtmp("ids.txt")).c_str());
    std::u16string line = u"crvn -install \"" + std::u16string(kNicHwid) + u"\" \"" + inf + u"\"";
    // The ID is installed here, before installedid_run has been called. It must be kept until then
    // and reach ids.txt, which lies outside the extraction folder.
    g_settings.parse(line.c_str(), 1, links);
    installedid_run(); // start-up's step after parsing
    EXPECT_EQ(exit_code, 1u);
    EXPECT_EQ(read_text(tmp + "/ids.txt"), "PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA\r\n");
}

// The program itself: "-install" ends it with the full result, bit 31 for a restart.
TEST_F(InstallDriver, ProgramInstallModeExitCode) {
    std::string crvn = std::string(CRVN_BINARY_DIR) + "/app/crvn";
    if (!fs::exists(crvn))
        GTEST_SKIP() << "crvn is not built";
    add_ini("[Install]\nNeedReboot=1\n");
    std::string code_file = tmp + "/code";
    // The single quotes keep the shell from acting on the & and the backslashes in the ID. A POSIX
    // exit status carries only the low 8 bits, so 0x80000001 arrives as 1; the full number is read
    // from the file named in CRVN_EXIT_CODE_FILE.
    std::string cmd = "cd '" + tmp + "' && CRVN_EXIT_CODE_FILE='" + code_file + "' '" + crvn +
                      "' -install 'PCI\\VEN_10EC&DEV_8168&SUBSYS_38AA17AA' '" + tmp +
                      "/pkg/rt640x64.inf' >/dev/null";
    int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(read_text(code_file), std::to_string(0x80000001u) + "\n");
    EXPECT_NE(nic_driver(), u"");
    EXPECT_FALSE(fs::exists(tmp + "/CRVN"));
}

} // namespace
