#pragma once
// The list of what the update torrent holds that is newer than the local program, index files and
// driverpacks. Pure logic over the torrent's file list, so the BitTorrent session stays behind
// TorrentFiles.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One file of the loaded torrent.
struct TorrentFile {
    int index = 0;
    std::string path; // 8-bit, "\"-separated, first component the torrent's root folder
    int64_t size = 0;
    int64_t done = 0; // bytes downloaded
    int priority = 0;
};

// The torrent's file list and priorities (the session's torrent, or a fake in tests).
class TorrentFiles {
public:
    virtual ~TorrentFiles() = default;
    virtual bool has_metadata() const = 0;
    virtual int file_count() const = 0;
    virtual TorrentFile file(int index) const = 0;
    virtual void set_priority(int index, int priority) = 0;
};

// Whether a path from the torrent may become part of a local path: not empty, not absolute, no
// drive letter or ':' at all, no quotes or control characters, no "." or ".." component.
bool torrent_path_safe(const std::string &path);

// The number after the first "_" that is followed by a digit; 0 when there is none.
int pack_name_version(const char *name);
// The name cut before its first "_" followed by a digit; empty when the name has none.
std::string pack_name_prefix(const char *name);

// Finds the file name of the newest local driverpack whose name contains the text, or nullptr.
using DriverpackFinder = std::function<const char16_t *(const char16_t *text)>;
// The version of the newest local copy of the named driverpack; 0 when there is none.
int pack_version(const char *name, const DriverpackFinder &find_newest);

enum : int { UPDATE_ROW_PROGRAM = -2, UPDATE_ROW_INDEXES = -1 };

struct UpdateRow {
    std::u16string name;
    int size = 0;    // MB
    int percent = 0; // done
    int newver = 0;
    int curver = 0;
    std::u16string thispc; // "For this PC?"
    int id = 0;            // UPDATE_ROW_PROGRAM, UPDATE_ROW_INDEXES, or the torrent file index
};

struct UpdateListEnv {
    std::u16string index_dir;
    int own_release = 0;
    bool only_updates = false;
    DriverpackFinder find_newest_driverpack;
    // Whether the driver list shows a candidate from a not yet downloaded online index of that name.
    std::function<bool(const char16_t *name)> for_this_pc;
    std::function<bool(const char16_t *path)> file_exists;
};

struct UpdateListResult {
    int code = 0;   // latest release * 256 (when newer) + driverpack rows; 0 without metadata
    int latest = 0; // latest release in the torrent, 0 when none
    int file_count = 0;
    std::vector<UpdateRow> rows; // program row, indexes row, driverpacks in torrent order
};

UpdateListResult update_list_rows(const TorrentFiles &torrent, const UpdateListEnv &env);

// The six cell texts of a row as the dialog shows them.
std::vector<std::u16string> update_row_cells(const UpdateRow &row);

// The kind of a torrent path (after its root folder), tested case-insensitively.
enum class TorrentFileKind { program, index, driverpack };
TorrentFileKind torrent_file_kind(const std::string &path);
// The path after its first "\" (the whole path when there is none).
std::string torrent_path_after_root(const std::string &path);

// The script's form of pack_version: without a driverpack lookup (no matcher yet) an error line
// and 0.
int update_list_pack_version(const char *name, const DriverpackFinder &find_newest);

// The summary of the last build; the sizes are written by the update dialog.
struct UpdateList {
    int selected_mb = 0;
    int free_mb = 0;
    int own_release = 0;
    int latest_release = 0;
};
inline UpdateList g_update_list;

// The update dialog's list view as the list writes it (one row per UpdateRow).
class UpdateListView {
public:
    virtual ~UpdateListView() = default;
    virtual void set_redraw(bool on) = 0;
    virtual void clear() = 0;
    virtual int row_count() const = 0;
    // Appends a row whose text is the name and whose parameter is a copy of the row.
    virtual void insert_row(const UpdateRow &row) = 0;
    // The id of the UpdateRow the row at a position carries.
    virtual int row_id(int position) const = 0;
    virtual std::u16string cell(int position, int column) const = 0;
    virtual void set_cell(int position, int column, const std::u16string &text) = 0;
    virtual void sort_by_id() = 0;
    virtual void select_first() = 0;
};

// Shows the updates row of the driver list with the count code, or hides it for 0.
using UpdatesSlot = std::function<void(int code)>;

// Builds the rows, fills the view when there is one (refresh: rewrites the cells of the rows already
// there; clear: empties it first), records the releases in g_update_list and, unless refreshing,
// reports the count code to the slot. Returns the count code; *file_count gets the torrent's files.
int update_list_build(const TorrentFiles &torrent, const UpdateListEnv &env, UpdateListView *view,
                      bool refresh, bool clear, const UpdatesSlot &slot, int *file_count = nullptr);

// The environment of the running program: its settings, release, index files and driver list.
UpdateListEnv update_list_env();
// The driver list's updates row (hides the empty-driverpacks row when there is something new).
UpdatesSlot update_list_slot();
