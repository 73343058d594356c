// The end of a completed load: device list, snapshot in the log folder, text dumps; script mode.
#include "loader_fixture.h"

#include "core/text.h"

namespace loadertest {
namespace {

using LoaderFinish = LoaderTest;

void set_text(char16_t *field, const std::filesystem::path &p) {
    std::string s = p.string();
    std::u16string w(s.begin(), s.end());
    str16_copy(field, SETTINGS_TEXT, w.c_str());
}

TEST_F(LoaderFinish, WritesDeviceListAndSnapshotAndDumpsOnce) {
    namespace fs = std::filesystem;
    fs::create_directories(root_ / "logs");
    fs::create_directories(root_ / "indexes");
    g_settings.flags &= ~FLAG_NOSNAPSHOT;
    g_settings.flags |= FLAG_NOSTAMP | FLAG_INDEX_HR | FLAG_NOGUI;
    set_text(g_settings.device_list_filename, root_ / "devices.txt");
    Bundle *b = pair_.bundle[1];
    b->bundle_init();
    b->bundle_prep();
    Bundle::bundle_load(b, pair_.bundle[0], LOAD_ALL, pair_.workers);
    b->bundle_finish(seam_list, window_);

    EXPECT_TRUE(fs::is_regular_file(root_ / "devices.txt"));
    ASSERT_TRUE(fs::is_regular_file(root_ / "logs" / "state.snp"));
    State back;
    std::string snp = (root_ / "logs" / "state.snp").string();
    std::u16string wsnp(snp.begin(), snp.end());
    ASSERT_EQ(back.load(wsnp.c_str()), 1);
    EXPECT_EQ(back.getDevices_list().size(), b->getState().getDevices_list().size());
    EXPECT_FALSE(g_settings.flags & FLAG_INDEX_HR); // the dumps are written once
    std::string log = log_text();
    EXPECT_EQ(count(log, "Saving human readable indexes..."), 1u);
    // The index built by the load was saved in the index folder.
    EXPECT_TRUE(fs::is_regular_file(root_ / "indexes" / "DP_Load1.bin"));
    EXPECT_EQ(window_.redraw_count(), 0); // no window under "-nogui"
}

// Script mode: the indexes are saved, but no snapshot, update check or text dumps follow.
TEST_F(LoaderFinish, ScriptModeWritesNoSnapshotAndNoDumps) {
    namespace fs = std::filesystem;
    static int update_checks;
    update_checks = 0;
    seam_list.on_start_update_check = [] { update_checks++; };
    fs::create_directories(root_ / "logs");
    g_settings.flags &= ~FLAG_NOSNAPSHOT;
    g_settings.flags |= FLAG_NOSTAMP | FLAG_INDEX_HR | FLAG_SCRIPTMODE | FLAG_CHECKUPDATES;
    set_text(g_settings.device_list_filename, root_ / "devices.txt");
    Bundle *b = pair_.bundle[1];
    b->bundle_init();
    b->bundle_prep();
    Bundle::bundle_load(b, pair_.bundle[0], LOAD_ALL, pair_.workers);
    b->bundle_finish(seam_list, window_);
    seam_list.on_start_update_check = nullptr;

    EXPECT_TRUE(fs::is_regular_file(root_ / "devices.txt"));
    EXPECT_FALSE(fs::exists(root_ / "logs" / "state.snp"));
    EXPECT_TRUE(g_settings.flags & FLAG_INDEX_HR);
    EXPECT_EQ(update_checks, 0);
    EXPECT_EQ(window_.redraw_count(), 1);
}

// Outside script mode "-checkupdates" starts the update check once, while its timer is still 0.
TEST_F(LoaderFinish, UpdateCheckStartsOnlyWhileItHasNotRun) {
    static int update_checks;
    update_checks = 0;
    seam_list.on_start_update_check = [] { update_checks++; };
    g_settings.flags |= FLAG_CHECKUPDATES;
    Bundle *b = pair_.bundle[1];
    g_timers[time_chkupdate] = 0;
    b->bundle_finish(seam_list, window_);
    g_timers[time_chkupdate] = 5;
    b->bundle_finish(seam_list, window_);
    g_timers[time_chkupdate] = 0;
    seam_list.on_start_update_check = nullptr;
    EXPECT_EQ(update_checks, 1);
}

} // namespace
} // namespace loadertest
