#include "update/update_list.h"

#include "fake_torrent.h"
#include "ui/lang_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr int64_t MB = 1048576;

// Local state: index files present and the local driverpacks (prefix -> newest file name).
struct Local {
    std::set<std::u16string> index_files;
    std::map<std::u16string, std::u16string> packs;
    std::set<std::u16string> this_pc;

    UpdateListEnv env(int own, bool only_updates = false) {
        UpdateListEnv e;
        e.index_dir = u"D:\\idx";
        e.own_release = own;
        e.only_updates = only_updates;
        e.find_newest_driverpack = [this](const char16_t *text) -> const char16_t * {
            auto it = packs.find(text);
            return it == packs.end() ? nullptr : it->second.c_str();
        };
        e.for_this_pc = [this](const char16_t *name) { return this_pc.count(name) > 0; };
        e.file_exists = [this](const char16_t *path) { return index_files.count(path) > 0; };
        return e;
    }
};

// A torrent with a newer release, one index file present and one missing, and four driverpacks:
// newer than local, missing locally, same as local, and one with a hostile name.
void fill(FakeTorrent &t) {
    t.add("CRVN_Update\\CRVN_R840.exe", 3 * MB, MB + MB / 2);
    t.add("CRVN_Update\\tools\\CRVN\\langs.dat", 1 * MB, 0);
    t.add("CRVN_Update\\indexes\\CRVN\\DP_LAN_1.bin", 2 * MB, 2 * MB);
    t.add("CRVN_Update\\indexes\\CRVN\\DP_Sound_2.bin", 2 * MB, 0);
    t.add("CRVN_Update\\drivers\\DP_LAN_Intel_20001.7z", 10 * MB, 5 * MB / 2);
    t.add("CRVN_Update\\drivers\\DP_Sound_20001.7z", 100 * 1024, 0);
    t.add("CRVN_Update\\drivers\\DP_Video_20001.7z", 50 * MB, 0);
    t.add("CRVN_Update\\drivers\\..\\..\\DP_Evil_30001.7z", 1 * MB, 0);
}

Local local_state() {
    Local l;
    l.index_files.insert(u"D:\\idx\\_P_LAN_1.bin");
    l.packs[u"DP_LAN_Intel"] = u"DP_LAN_Intel_19001.7z"; // newest of two local copies
    l.packs[u"DP_Video"] = u"DP_Video_20001.7z";
    l.this_pc.insert(u"DP_LAN_Intel_20001.7z");
    return l;
}

TEST(UpdateList, RowsSizesPercentagesAndCountCode) {
    lang_vars[STR_UPD_YES].set_text(u"Yes", VaultVar::TYPE_TEXT);
    lang_vars[STR_UPD_NO].set_text(u"No", VaultVar::TYPE_TEXT);
    lang_vars[STR_UPD_MISSING].set_text(u"Missing", VaultVar::TYPE_TEXT);
    lang_vars[STR_UPD_MB].set_text(u"MB", VaultVar::TYPE_TEXT);
    FakeTorrent t;
    fill(t);
    Local l = local_state();
    UpdateListResult r = update_list_rows(t, l.env(830));

    EXPECT_EQ(r.latest, 840);
    EXPECT_EQ(r.file_count, 8);
    EXPECT_EQ(r.code, 840 * 256 + 2);
    ASSERT_EQ(r.rows.size(), 4u);

    const UpdateRow &app = r.rows[0];
    EXPECT_EQ(app.id, UPDATE_ROW_PROGRAM);
    EXPECT_EQ(app.size, 4);     // both program files
    EXPECT_EQ(app.percent, 37); // 1.5 of 4 MB
    EXPECT_EQ(app.newver, 840);
    EXPECT_EQ(app.curver, 830);

    const UpdateRow &idx = r.rows[1];
    EXPECT_EQ(idx.id, UPDATE_ROW_INDEXES);
    EXPECT_EQ(idx.size, 4);
    EXPECT_EQ(idx.percent, 50);
    EXPECT_EQ(idx.newver, 0);

    const UpdateRow &lan = r.rows[2];
    EXPECT_EQ(lan.id, 4);
    EXPECT_EQ(lan.name, u"DP_LAN_Intel_20001.7z");
    EXPECT_EQ(lan.size, 10);
    EXPECT_EQ(lan.percent, 25);
    EXPECT_EQ(lan.newver, 20001);
    EXPECT_EQ(lan.curver, 19001);

    const UpdateRow &sound = r.rows[3];
    EXPECT_EQ(sound.id, 5);
    EXPECT_EQ(sound.size, 1); // under 1 MB still shows 1
    EXPECT_EQ(sound.curver, 0);
    EXPECT_EQ(lan.thispc, u"Yes");
    EXPECT_EQ(sound.thispc, u"No");
    EXPECT_EQ(idx.thispc, u"Yes");

    std::vector<std::u16string> cells = update_row_cells(app);
    EXPECT_EQ(cells[2], u"37%");
    EXPECT_EQ(cells[3], u" CRVN_R840");
    EXPECT_EQ(cells[4], u" CRVN_R830");
    cells = update_row_cells(lan);
    EXPECT_EQ(cells[1].substr(0, 3), u"10 ");
    EXPECT_EQ(cells[3], u"20001");
    EXPECT_EQ(cells[1], u"10 MB");
    EXPECT_EQ(update_row_cells(sound)[4], u"Missing");
    cells = update_row_cells(idx);
    EXPECT_EQ(cells[3], u"");
    EXPECT_EQ(cells[4], u"");
}

TEST(UpdateList, OnlyUpdatesUpToDateProgramAndNoMetadata) {
    FakeTorrent t;
    fill(t);
    Local l = local_state();
    l.index_files.insert(u"D:\\idx\\_P_Sound_2.bin");

    UpdateListResult r = update_list_rows(t, l.env(840, true));
    EXPECT_EQ(r.code, 1); // only the LAN pack: the missing one is left out, no program row
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].id, 4);

    t.metadata = false;
    r = update_list_rows(t, l.env(830));
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.rows.empty());
}

TEST(UpdateList, EmptyFilesGiveZeroPercentInsteadOfDividingByZero) {
    FakeTorrent t;
    t.add("R\\CRVN_R900.exe", 0);
    t.add("R\\indexes\\CRVN\\DP_New_1.bin", 0);
    t.add("R\\drivers\\DP_New_1.7z", 0);
    Local l;
    UpdateListResult r = update_list_rows(t, l.env(830));
    ASSERT_EQ(r.rows.size(), 3u);
    for (const UpdateRow &row : r.rows)
        EXPECT_EQ(row.percent, 0);
}

TEST(UpdateList, PackVersions) {
    struct Case {
        const char *name;
        int version;
        const char *prefix;
    } cases[] = {
        {"DP_LAN_Intel_20001.7z", 20001, "DP_LAN_Intel"},
        {"drivers\\DP_Sound_17.7z", 17, "drivers\\DP_Sound"},
        {"DP_LAN.7z", 0, ""},
        {"DP__5x", 5, "DP_"},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pack_name_version(c.name), c.version) << c.name;
        EXPECT_EQ(pack_name_prefix(c.name), c.prefix) << c.name;
    }
    DriverpackFinder finder = [](const char16_t *text) -> const char16_t * {
        return std::u16string(text) == u"DP_LAN" ? u"DP_LAN_19001.7z" : nullptr;
    };
    EXPECT_EQ(pack_version("DP_LAN_20001.7z", finder), 19001);
    EXPECT_EQ(pack_version("DP_WLAN_20001.7z", finder), 0);
    EXPECT_EQ(pack_version("DP_LAN.7z", finder), 0);
}

TEST(TorrentPath, HostileNamesAreRefused) {
    struct Case {
        const char *path;
        bool safe;
    } cases[] = {
        {"CRVN_Update\\drivers\\DP_LAN_1.7z", true},
        {"CRVN_Update\\..\\x", false},
        {"CRVN_Update\\drivers\\..", false},
        {"..", false},
        {"\\Windows\\x.dll", false},
        {"/etc/passwd", false},
        {"C:\\x.exe", false},
        {"CRVN_Update\\C:x", false},
        {"CRVN_Update\\a\"b", false},
        {"CRVN_Update\\a/../../b", false},
        {"CRVN_Update\\\\x", false},
        {"CRVN_Update\\.\\x", false},
        {"", false},
        {"CRVN_Update\\a..b.7z", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(torrent_path_safe(c.path), c.safe) << c.path;
}

} // namespace

namespace {

// A list view kept in memory.
struct FakeView : UpdateListView {
    struct Row {
        UpdateRow param;
        std::vector<std::u16string> cells = std::vector<std::u16string>(6);
    };
    std::vector<Row> rows;
    int writes = 0;
    bool redraw = true;

    void set_redraw(bool on) override { redraw = on; }
    void clear() override { rows.clear(); }
    int row_count() const override { return int(rows.size()); }
    void insert_row(const UpdateRow &row) override {
        Row r;
        r.param = row;
        r.cells[0] = row.name;
        rows.push_back(r);
    }
    int row_id(int position) const override { return rows.at(size_t(position)).param.id; }
    std::u16string cell(int position, int column) const override {
        return rows.at(size_t(position)).cells.at(size_t(column));
    }
    void set_cell(int position, int column, const std::u16string &text) override {
        rows.at(size_t(position)).cells.at(size_t(column)) = text;
        writes++;
    }
    void sort_by_id() override {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row &a, const Row &b) { return a.param.id < b.param.id; });
    }
    void select_first() override {}
};

TEST(UpdateListBuild, InsertsRowsReportsTheCountAndRefreshesCellsOfTheSameRow) {
    FakeTorrent t;
    fill(t);
    Local l = local_state();
    FakeView view;
    int slot_code = -1, files = 0;
    UpdatesSlot slot = [&](int code) { slot_code = code; };

    int code = update_list_build(t, l.env(830), &view, false, true, slot, &files);
    EXPECT_EQ(code, 840 * 256 + 2);
    EXPECT_EQ(slot_code, code);
    EXPECT_EQ(files, 8);
    EXPECT_EQ(g_update_list.latest_release, 840);
    EXPECT_EQ(g_update_list.own_release, 830);
    EXPECT_TRUE(view.redraw);
    ASSERT_EQ(view.rows.size(), 4u);
    EXPECT_EQ(view.rows[2].cells[0], u"DP_LAN_Intel_20001.7z");
    EXPECT_EQ(view.rows[2].cells[2], u"25%");

    // The user sorts the packs the other way round; a refresh after more bytes arrived writes each
    // row's own percentage and sorts by id again.
    std::swap(view.rows[2], view.rows[3]);
    t.files[4].done = 5 * 1048576;
    t.files[5].done = 100 * 1024;
    slot_code = -1;
    view.writes = 0;
    update_list_build(t, l.env(830), &view, true, false, slot);
    EXPECT_EQ(slot_code, -1); // a refresh leaves the updates row alone
    ASSERT_EQ(view.rows.size(), 4u);
    EXPECT_EQ(view.rows[2].cells[0], u"DP_LAN_Intel_20001.7z");
    EXPECT_EQ(view.rows[2].cells[2], u"50%");
    EXPECT_EQ(view.rows[3].cells[0], u"DP_Sound_20001.7z");
    EXPECT_EQ(view.rows[3].cells[2], u"100%");
    EXPECT_EQ(view.writes, 2); // unchanged cells are not written

    // Nothing newer: the updates row is hidden (0).
    FakeTorrent none;
    none.add("CRVN_Update\\CRVN_R830.exe", 10);
    EXPECT_EQ(update_list_build(none, l.env(830), &view, false, true, slot), 0);
    EXPECT_EQ(slot_code, 0);
    EXPECT_TRUE(view.rows.empty());
}

TEST(UpdateListBuild, ScriptPackVersionNeedsTheMatcher) {
    EXPECT_EQ(update_list_pack_version("DP_LAN_20001.7z", nullptr), 0);
}

} // namespace
