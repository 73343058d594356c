// The torrent handle's file list through TorrentFiles, on a local session that talks to no one.
#include "update/torrent_files.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

lt::settings_pack loopback_settings() {
    lt::settings_pack p;
    p.set_bool(lt::settings_pack::enable_dht, false);
    p.set_bool(lt::settings_pack::enable_lsd, false);
    p.set_bool(lt::settings_pack::enable_upnp, false);
    p.set_bool(lt::settings_pack::enable_natpmp, false);
    p.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    p.set_int(lt::settings_pack::alert_mask, 0);
    return p;
}

struct TorrentFixture : ::testing::Test {
    fs::path dir;
    std::shared_ptr<lt::torrent_info> info;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("crvn_tf_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "CRVN_Update" / "indexes");
        fs::create_directories(dir / "CRVN_Update" / "drivers");
        write("CRVN_Update/indexes/DP_LAN_1.bin", 3000);
        write("CRVN_Update/drivers/DP_LAN_Realtek_25000.7z", 70000);
        lt::file_storage files;
        lt::add_files(files, (dir / "CRVN_Update").string());
        lt::create_torrent ct(files, 16 * 1024, lt::create_torrent::v1_only);
        lt::set_piece_hashes(ct, dir.string());
        std::vector<char> buf;
        lt::bencode(std::back_inserter(buf), ct.generate());
        info = std::make_shared<lt::torrent_info>(buf, lt::from_span);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string &rel, size_t size) {
        std::ofstream f(dir / rel, std::ios::binary);
        for (size_t i = 0; i < size; i++)
            f.put(char(i * 7));
    }

    // Waits (bounded) until the check of the local data is over.
    static bool wait_checked(const lt::torrent_handle &h) {
        for (int i = 0; i < 200; i++) {
            auto st = h.status();
            if (st.state == lt::torrent_status::seeding || st.state == lt::torrent_status::finished ||
                st.state == lt::torrent_status::downloading)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
};

} // namespace

TEST_F(TorrentFixture, ListsFilesWithBackslashPathsSizesAndDoneBytes) {
    lt::session ses(lt::session_params{loopback_settings()});
    lt::add_torrent_params atp;
    atp.ti = info;
    atp.save_path = dir.string();
    lt::torrent_handle h = ses.add_torrent(atp);
    ASSERT_TRUE(wait_checked(h));

    HandleTorrentFiles tf(h);
    ASSERT_TRUE(tf.has_metadata());
    ASSERT_EQ(tf.file_count(), 2);
    std::map<std::string, TorrentFile> by_path;
    for (int i = 0; i < tf.file_count(); i++) {
        TorrentFile f = tf.file(i);
        EXPECT_EQ(f.index, i);
        EXPECT_EQ(f.path.find('/'), std::string::npos) << f.path;
        by_path[f.path] = f;
    }
    ASSERT_EQ(by_path.count("CRVN_Update\\indexes\\DP_LAN_1.bin"), 1u);
    ASSERT_EQ(by_path.count("CRVN_Update\\drivers\\DP_LAN_Realtek_25000.7z"), 1u);
    EXPECT_EQ(by_path["CRVN_Update\\indexes\\DP_LAN_1.bin"].size, 3000);
    EXPECT_EQ(by_path["CRVN_Update\\drivers\\DP_LAN_Realtek_25000.7z"].size, 70000);
    // The data is present, so the check finds every byte done.
    EXPECT_EQ(by_path["CRVN_Update\\drivers\\DP_LAN_Realtek_25000.7z"].done, 70000);
    EXPECT_EQ(by_path["CRVN_Update\\indexes\\DP_LAN_1.bin"].priority, 4);
}

TEST_F(TorrentFixture, SetsPrioritiesAndIgnoresIndexesOutOfRange) {
    lt::session ses(lt::session_params{loopback_settings()});
    lt::add_torrent_params atp;
    atp.ti = info;
    atp.save_path = dir.string();
    HandleTorrentFiles tf(ses.add_torrent(atp));
    ASSERT_TRUE(wait_checked(tf.handle()));
    tf.set_priority(0, 0);
    tf.set_priority(1, 2);
    tf.set_priority(-1, 1);
    tf.set_priority(5, 1);
    // Priorities are applied by the session's thread; wait for them, bounded.
    for (int i = 0; i < 100 && tf.file(1).priority != 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(tf.file(0).priority, 0);
    EXPECT_EQ(tf.file(1).priority, 2);
    EXPECT_EQ(tf.file(5).path, "");
}

TEST(HandleTorrentFiles, InvalidHandleHasNoFiles) {
    HandleTorrentFiles tf{lt::torrent_handle{}};
    EXPECT_FALSE(tf.has_metadata());
    EXPECT_EQ(tf.file_count(), 0);
    EXPECT_EQ(tf.file(0).path, "");
}
