// Run: command lines through /bin/sh, programs without a shell, deletions by direct calls, system
// tools recorded, failed starts reported.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/system.h"
#include "core/text.h"
#include "core_test_util.h"
#include "platform/actions.h"

namespace {

class RunTest : public ::testing::Test {
protected:
    TempCwd cwd_;
    StandinFolder standin_;
};

std::vector<std::u16string> recorded() {
    std::vector<std::u16string> out;
    for (const auto &e : action_log_read())
        out.push_back(e.action + u" " + e.detail);
    return out;
}

TEST_F(RunTest, CmdRunsThroughShellAndGivesExitCode) {
    EXPECT_EQ(System::Run(u"cmd", u" /c exit 7", 0, true), 7);
    EXPECT_EQ(System::Run(u"cmd", u" /c echo hi > out.txt", 0, true), 0);
    EXPECT_EQ(read_all("out.txt"), "hi\n");
    EXPECT_EQ(System::Run(u"cmd", u" /c exit 3", 0, false), 0); // not waiting
}

TEST_F(RunTest, ProgramGetsItsParametersWithoutShell) {
    // The parameters are split by the command-line rules; ";" and "$" reach the program as text.
    EXPECT_EQ(System::Run(u"/bin/sh", u"-c \"printf '%s|' \\\"$0\\\" > args.txt\" \"a b;$HOME\"", 0, true),
              0);
    EXPECT_EQ(read_all("args.txt"), "a b;$HOME|");
}

TEST_F(RunTest, FullExitCodeComesBackThroughTheExitCodeFile) {
    EXPECT_EQ(
        uint32_t(System::Run(u"cmd", u" /c printf 2147483649 > \"$CRVN_EXIT_CODE_FILE\"; exit 1", 0, true)),
        0x80000001u);
}

TEST_F(RunTest, FailedStartIsAFailure) {
    LogCapture cap;
    EXPECT_EQ(System::Run(u"no_such_program_crvn", u"", 0, true), RUN_FAILED);
    EXPECT_EQ(System::Run(u"missing\\install64.exe", u"\"a\" \"b\"", 0, true), RUN_FAILED);
    EXPECT_EQ(System::Run(u"no_such_program_crvn", u"", 0, false), RUN_FAILED);
    EXPECT_NE(cap.text().find("ERROR with ShellExecuteEx():[2]"), std::string::npos);
    EXPECT_NE(cap.text().find("Run(no_such_program_crvn,,0,1)"), std::string::npos);
}

TEST_F(RunTest, DeletionCommandsBecomeDirectCalls) {
    std::filesystem::create_directories("x y/CRVN/deep");
    write_all("x y/CRVN/deep/f", "1");
    EXPECT_EQ(System::Run(u"cmd", u" /c rd /s /q \"x y\\CRVN\"", 0, true), 0);
    EXPECT_FALSE(std::filesystem::exists("x y/CRVN"));
    EXPECT_TRUE(std::filesystem::exists("x y"));
    std::filesystem::create_directory("drv");
    write_all("drv/DP_LAN_1.7z", "1");
    write_all("drv/DP_LAN_2.7z", "1");
    write_all("drv/DP_WLAN_1.7z", "1");
    EXPECT_EQ(System::Run(u"cmd", u" /c del \"drv\\DP_LAN_*.7z\" /Q /F", 0, true), 0);
    EXPECT_FALSE(std::filesystem::exists("drv/DP_LAN_1.7z"));
    EXPECT_FALSE(std::filesystem::exists("drv/DP_LAN_2.7z"));
    EXPECT_TRUE(std::filesystem::exists("drv/DP_WLAN_1.7z"));
}

TEST_F(RunTest, SystemToolsAreRecordedNeverRun) {
    EXPECT_EQ(System::Run(u"cmd", u" /c Shutdown.exe -r -t 3", 0, false), 0);
    EXPECT_EQ(System::Run(u"devmgmt.msc", u"", 5, false), 0);
    System::RunControl64(u"system");
    EXPECT_EQ(System::Run64(u"\"%windir%\\System32\\SystemPropertiesProtection.exe\"", u"", 1, false), 0);
    EXPECT_EQ(System::Run(u"mmc.exe", u"diskmgmt.msc", 1, true), 0);
    EXPECT_EQ(System::Run(u"cmd", u"/c %windir%\\system32\\restore\\rstrui.exe", 0, false), 0);
    auto actions = recorded();
    ASSERT_EQ(actions.size(), 6u);
    EXPECT_EQ(actions[0], u"Shutdown.exe -r -t 3");
    EXPECT_EQ(actions[1], u"devmgmt.msc ");
    EXPECT_EQ(actions[2], u"control.exe system");
    EXPECT_EQ(actions[3], u"SystemPropertiesProtection.exe ");
    EXPECT_EQ(actions[4], u"mmc.exe diskmgmt.msc");
    EXPECT_EQ(actions[5], u"rstrui.exe ");
}

TEST_F(RunTest, OpenWithoutDesktopDoesNothingAndGivesZero) {
    const char *d = getenv("DISPLAY");
    std::string saved = d ? d : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(System::Run(u"open", u"logs", 1, true), 0);
    EXPECT_EQ(System::Run(u"explorer.exe", u"/select,C:\\Windows\\inf\\oem1.inf", 5, false), 0);
    EXPECT_TRUE(recorded().empty());
    if (d)
        setenv("DISPLAY", saved.c_str(), 1);
}

} // namespace
