#include "matching/loader.h"
#include "widget_test_util.h"
#include <filesystem>
#include <fstream>

#include "core/app.h"
#include "core/system.h"
// Qt after the driver list header: Qt's "slots" keyword would rename its members.
#include "tests/draw/draw_test_util.h"
#include "winsys/desktop.h"

using namespace widget_test;

namespace {

// The load requests made so far: each look takes the request word's new bits as one request.
std::vector<int> &invalidated() {
    static std::vector<int> v;
    if (int bits = invalidate_take())
        v.push_back(bits);
    return v;
}

class WidgetCommand : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        invalidated().clear();
        extract_dir[0] = 0;
    }
    void TearDown() override {
        extract_dir[0] = 0;
        WidgetTest::TearDown();
    }
};

TEST_F(WidgetCommand, FilterCommandsShowTheirBitOfTheFilterWord) {
    g_settings.filters = FILTER_SHOW_OLD | FILTER_SHOW_INVALID;
    for (int n = 1; n <= 12; n++) {
        FiltersCommand c(n);
        unsigned char checked = 7;
        c.getChecked(&checked);
        EXPECT_EQ(checked, (n == 4 || n == 12) ? 1 : 0) << n;
        EXPECT_EQ(c.getFilterBit(), 1 << n);
        EXPECT_EQ(c.getId(), n);
        c.execute(1); // the click visitor applies the mask, not the command
        EXPECT_EQ(g_settings.filters, FILTER_SHOW_OLD | FILTER_SHOW_INVALID);
    }
}

TEST_F(WidgetCommand, ExpertAndRebootCheckboxesChangeTheirSettings) {
    ExpertmodeCheckboxCommand expert;
    unsigned char checked = 0;
    expert.execute(1);
    EXPECT_EQ(g_settings.expertmode, 1);
    expert.getChecked(&checked);
    EXPECT_EQ(checked, 1);
    expert.execute(0);
    EXPECT_EQ(g_settings.expertmode, 0);
    expert.getChecked(&checked);
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(expert.getId(), 16);

    // Unchecking clears the flag even when the command line set it.
    RebootCheckboxCommand reboot;
    g_settings.flags = FLAG_AUTOINSTALL | FLAG_NOGUI;
    reboot.execute(0);
    EXPECT_EQ(g_settings.flags, uint32_t(FLAG_NOGUI));
    reboot.execute(1);
    EXPECT_EQ(g_settings.flags, uint32_t(FLAG_NOGUI | FLAG_AUTOINSTALL));
    checked = 5;
    reboot.getChecked(&checked); // keeps the widget's own state
    EXPECT_EQ(checked, 5);
}

TEST_F(WidgetCommand, RefreshAndPickersRequestLoads) {
    RefreshCommand().execute(0);
    EXPECT_EQ(invalidated(), std::vector<int>{0xF});

    invalidated().clear();
    desk.folder_answer.clear(); // cancelled
    DrvDirCommand().execute(0);
    SnapshotCommand().execute(0);
    EXPECT_TRUE(invalidated().empty());
    EXPECT_EQ(g_settings.statemode, STATEMODE_LOCAL);

    desk.folder_answer = u"D:\\unpacked";
    DrvDirCommand().execute(0);
    EXPECT_EQ(invalidated(), std::vector<int>{9});
    EXPECT_EQ(std::u16string(g_settings.drpext_dir), u"D:\\unpacked");

    invalidated().clear();
    desk.file_answer = u"C:\\snaps\\pc.snp";
    SnapshotCommand().execute(0);
    EXPECT_EQ(invalidated(), std::vector<int>{0xE});
    EXPECT_EQ(g_settings.statemode, STATEMODE_SNAPSHOT);
    EXPECT_EQ(std::u16string(g_settings.state_file), u"C:\\snaps\\pc.snp");
}

TEST_F(WidgetCommand, InstallDoesNothingWhileARunIsGoing) {
    installmode = 1;
    InstallCommand().execute(0);
    installmode = 0;
    EXPECT_EQ(extract_dir[0], 0);
    EXPECT_FALSE(install_thread_running());
}

TEST_F(WidgetCommand, InstallKeepsTheFolderGivenOnTheCommandLine) {
    IdleInstallLinks idle;
    IdleList shown(idle);
    g_settings.flags |= FLAG_EXTRACTDIR;
    str16_copy(extract_dir, SETTINGS_TEXT, u"E:\\out");
    InstallCommand().execute(0);
    install_thread_join();
    EXPECT_EQ(std::u16string(extract_dir), u"E:\\out");

    // Without it the folder is CRVN in the shown State's temporary folder (no State: an empty one).
    g_settings.flags &= ~uint32_t(FLAG_EXTRACTDIR);
    InstallCommand().execute(0);
    install_thread_join();
    EXPECT_EQ(std::u16string(extract_dir), u"\\CRVN");
    EXPECT_EQ(install_flags.load(), 1);
}

TEST_F(WidgetCommand, ExtractLogsAFailedCopyAndStillExtracts) {
    IdleInstallLinks idle;
    IdleList shown(idle);
    desk.folder_answer = u"Z:\\no\\such\\folder";
    draw_test::LogCapture log;
    ExtractCommand().execute(0);
    install_thread_join();
    EXPECT_NE(log.text().find("ERROR in extractto(): failed CopyFile("), std::string::npos);
    EXPECT_EQ(std::u16string(extract_dir), u"Z:\\no\\such\\folder\\drivers");
    EXPECT_EQ(install_flags.load(), 2); // extract only

    // Cancelled: nothing happens.
    extract_dir[0] = 0;
    desk.folder_answer.clear();
    ExtractCommand().execute(0);
    EXPECT_EQ(extract_dir[0], 0);
}

TEST_F(WidgetCommand, SelectionWithoutWindowsLogsTheMissingHandles) {
    draw_test::LogCapture log;
    SelectAllCommand().execute(0);
    std::string text = log.text();
    EXPECT_NE(text.find("ERROR in redrawmainwnd(): hMain is 0"), std::string::npos);
    EXPECT_NE(text.find("ERROR in redrawfield(): hField is 0"), std::string::npos);

    g_settings.flags |= FLAG_NOGUI;
    draw_test::LogCapture quiet;
    SelectNoneCommand().execute(0);
    EXPECT_EQ(quiet.text().find("ERROR"), std::string::npos);
}

TEST_F(WidgetCommand, OptionsButtonOpensTheDialogThroughItsHook) {
    static int opened = 0;
    opened = 0;
    DrvOptionsCommand(links).execute(0); // nothing to open yet
    links.on_options_dialog = [] { opened++; };
    DrvOptionsCommand(links).execute(0);
    EXPECT_EQ(opened, 1);
}

} // namespace
