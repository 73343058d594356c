#pragma once
// Moves the finished downloads of the update torrent from the save folder into the program, index
// and driverpack folders.
#include "update/update_list.h"

#include <string>

struct MoveEnv {
    std::u16string save_dir;     // where the torrent saved its files ("update" or "update\CRVN_Update")
    std::u16string download_dir; // the whole download folder ("update"), removed afterwards
    std::u16string program_dir;  // where relative destinations land; empty: the current folder
    std::u16string index_dir;
    std::u16string drp_dir;
    std::u16string data_dir;
    int active_torrent = 1; // 1: the torrent's root folder is dropped from the destination
    DriverpackFinder find_newest_driverpack;
};

struct MoveResult {
    int moved = 0;   // files now in place
    int failed = 0;  // move or copy failed; the old file stays
    int refused = 0; // unsafe torrent path or destination outside the allowed folders
    int skipped = 0; // "autorun.inf" and ".bat" files
};

// Every downloaded file (non-zero priority) in torrent order; then the save folder is removed.
// The folder monitor is paused while this runs.
MoveResult move_downloads(const TorrentFiles &torrent, const MoveEnv &env);

// Deletes the newest local copy of the driverpack that the file name names; false when none was
// found or it could not be deleted.
bool delete_old_driverpack(const char16_t *name, const MoveEnv &env);

// Moves src onto dst, replacing dst only once the new file is complete (a rename, or across file
// systems a copy under a temporary name that is then renamed into place); false after a log line.
bool move_file_replace(const char16_t *src, const char16_t *dst);

// The folders of the running program for the given active torrent (1 or 2).
MoveEnv move_env(int active_torrent);
