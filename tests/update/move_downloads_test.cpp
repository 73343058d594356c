#include "update/move_downloads.h"

#include "core/filemon.h"
#include "core/text.h"
#include "fake_torrent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class MoveDownloads : public ::testing::Test {
protected:
    fs::path root, prog;
    std::map<std::u16string, std::u16string> packs; // prefix -> newest local file name

    void SetUp() override {
        root = fs::temp_directory_path() /
               ("crvn_move_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        prog = root / "prog";
        fs::create_directories(prog / "drivers");
        fs::create_directories(prog / "indexes" / "CRVN");
    }
    void TearDown() override { fs::remove_all(root); }

    static void put(const fs::path &p, const std::string &text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string get(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A downloaded file in the save folder.
    void download(FakeTorrent &t, const std::string &path, const std::string &text, int priority = 1) {
        t.add(path, int64_t(text.size()), int64_t(text.size()), priority);
        std::string native = path;
        for (char &c : native)
            if (c == '\\')
                c = '/';
        put(prog / "update" / native, text);
    }
    MoveEnv env() {
        MoveEnv e;
        std::u16string p = u16(prog.string());
        e.program_dir = p;
        e.save_dir = u"update";
        e.download_dir = u"update";
        e.index_dir = p + u"\\indexes\\CRVN";
        e.drp_dir = p + u"\\drivers";
        e.data_dir = p + u"\\tools\\CRVN";
        e.active_torrent = 1;
        e.find_newest_driverpack = [this](const char16_t *text) -> const char16_t * {
            auto it = packs.find(text);
            return it == packs.end() ? nullptr : it->second.c_str();
        };
        return e;
    }
};

TEST_F(MoveDownloads, NewFilesReplaceObsoleteOnesAndTheDownloadFolderGoes) {
    put(prog / "drivers" / "DP_LAN_Intel_19001.7z", "old pack");
    packs[u"DP_LAN_Intel"] = u"DP_LAN_Intel_19001.7z";
    put(prog / "indexes" / "CRVN" / "_P_LAN_1.bin", "old index");
    put(prog / "indexes" / "CRVN" / "_P_Gone_1.bin", "stale index");
    put(prog / "indexes" / "CRVN" / "DP_Local.bin", "local index");
    put(prog / "CRVN_R830.exe", "old exe");

    FakeTorrent t;
    download(t, "CRVN_Update\\CRVN_R840.exe", "new exe");
    download(t, "CRVN_Update\\tools\\CRVN\\langs\\en.txt", "lang");
    download(t, "CRVN_Update\\drivers\\DP_LAN_Intel_20001.7z", "new pack");
    download(t, "CRVN_Update\\indexes\\CRVN\\DP_LAN_1.bin", "new index");
    download(t, "CRVN_Update\\autorun.inf", "[autorun]");
    download(t, "CRVN_Update\\tools\\run.BAT", "format c:");
    download(t, "CRVN_Update\\notwanted.txt", "x", 0);

    int paused_seen = 0;
    t.on_read = [&] { paused_seen |= filemon_paused.load(); };
    MoveResult r = move_downloads(t, env());

    EXPECT_EQ(r.moved, 4);
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(get(prog / "CRVN_R840.exe"), "new exe");
    EXPECT_EQ(get(prog / "CRVN_R830.exe"), "old exe");
    EXPECT_EQ(get(prog / "tools" / "CRVN" / "langs" / "en.txt"), "lang");
    EXPECT_EQ(get(prog / "drivers" / "DP_LAN_Intel_20001.7z"), "new pack");
    EXPECT_FALSE(fs::exists(prog / "drivers" / "DP_LAN_Intel_19001.7z"));
    EXPECT_EQ(get(prog / "indexes" / "CRVN" / "_P_LAN_1.bin"), "new index");
    EXPECT_FALSE(fs::exists(prog / "indexes" / "CRVN" / "_P_Gone_1.bin"));
    EXPECT_TRUE(fs::exists(prog / "indexes" / "CRVN" / "DP_Local.bin"));
    EXPECT_FALSE(fs::exists(prog / "autorun.inf"));
    EXPECT_FALSE(fs::exists(prog / "tools" / "run.BAT"));
    EXPECT_FALSE(fs::exists(prog / "notwanted.txt"));
    EXPECT_FALSE(fs::exists(prog / "update"));
    EXPECT_EQ(paused_seen, 1);
    EXPECT_EQ(filemon_paused.load(), 0);
}

TEST_F(MoveDownloads, DriverpacksTorrentIntoAnotherDriverpackFolder) {
    fs::create_directories(prog / "packs");
    put(prog / "packs" / "DP_WLAN-WiFi_19001.7z", "old pack");
    packs[u"DP_WLAN-WiFi"] = u"DP_WLAN-WiFi_19001.7z";
    FakeTorrent t;
    // The driverpacks torrent has no root folder to drop and saves below "update\CRVN_Update".
    t.add("drivers\\DP_WLAN-WiFi_20001.7z", 8, 8, 1);
    put(prog / "update" / "CRVN_Update" / "drivers" / "DP_WLAN-WiFi_20001.7z", "new pack");
    MoveEnv e = env();
    e.active_torrent = 2;
    e.save_dir = u"update\\CRVN_Update";
    e.drp_dir = u16(prog.string()) + u"\\PACKS"; // names differ only in case

    MoveResult r = move_downloads(t, e);
    EXPECT_EQ(r.moved, 1);
    EXPECT_EQ(get(prog / "packs" / "DP_WLAN-WiFi_20001.7z"), "new pack");
    EXPECT_FALSE(fs::exists(prog / "packs" / "DP_WLAN-WiFi_19001.7z"));
    EXPECT_FALSE(fs::exists(prog / "PACKS"));
    EXPECT_FALSE(fs::exists(prog / "update"));
}

TEST_F(MoveDownloads, FailedMoveKeepsTheOldDriverpack) {
    put(prog / "drivers" / "DP_Sound_19001.7z", "old pack");
    packs[u"DP_Sound"] = u"DP_Sound_19001.7z";
    FakeTorrent t;
    t.add("CRVN_Update\\drivers\\DP_Sound_20001.7z", 10, 10, 1); // listed, never arrived

    MoveResult r = move_downloads(t, env());
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(get(prog / "drivers" / "DP_Sound_19001.7z"), "old pack");
    EXPECT_EQ(filemon_paused.load(), 0);
}

TEST_F(MoveDownloads, HostileNamesAreRefused) {
    put(root / "victim.txt", "keep");
    put(prog / "drivers" / "DP_x_1.7z", "keep pack");
    packs[u"DP_x"] = u"..\\..\\victim.txt"; // a lookup result is never trusted as a path either

    FakeTorrent t;
    download(t, "CRVN_Update\\..\\..\\victim.txt", "evil"); // lands in root via the save folder
    t.add("CRVN_Update\\C:\\evil.exe", 4, 4, 1);
    t.add("CRVN_Update\\\"quoted\".exe", 4, 4, 1);
    t.add("\\etc\\evil", 4, 4, 1);
    download(t, "CRVN_Update\\drivers\\DP_x_2.7z", "new pack");

    MoveResult r = move_downloads(t, env());
    EXPECT_EQ(r.refused, 4);
    EXPECT_EQ(r.moved, 1); // only the driverpack
    EXPECT_EQ(get(root / "victim.txt"), "keep");
    EXPECT_EQ(get(prog / "drivers" / "DP_x_2.7z"), "new pack");
    EXPECT_EQ(get(prog / "drivers" / "DP_x_1.7z"), "keep pack");
    EXPECT_EQ(filemon_paused.load(), 0);
}

} // namespace

namespace {

TEST(MoveFileReplace, AcrossFileSystemsCopiesThenRemovesTheSource) {
    fs::path shm = "/dev/shm";
    fs::path tmp = fs::temp_directory_path();
    struct stat a {
    }, b{};
    if (stat(shm.c_str(), &a) != 0 || stat(tmp.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    std::string tag = std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    fs::path src = shm / ("crvn_move_src_" + tag), dst = tmp / ("crvn_move_dst_" + tag);
    std::ofstream(src, std::ios::binary) << "new";
    std::ofstream(dst, std::ios::binary) << "old";

    EXPECT_TRUE(move_file_replace(u16(src.string()).c_str(), u16(dst.string()).c_str()));
    EXPECT_FALSE(fs::exists(src));
    std::ifstream in(dst, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "new");
    EXPECT_FALSE(fs::exists(dst.string() + ".crvn-part"));

    // A source that is gone leaves the destination as it was.
    EXPECT_FALSE(move_file_replace(u16(src.string()).c_str(), u16(dst.string()).c_str()));
    EXPECT_TRUE(fs::exists(dst));
    fs::remove(dst);
}

} // namespace
