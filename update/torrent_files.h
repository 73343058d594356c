#pragma once
// The file list and priorities of a libtorrent torrent handle, seen through TorrentFiles.
#include "update/update_list.h"

#include <libtorrent/torrent_handle.hpp>

class HandleTorrentFiles : public TorrentFiles {
public:
    explicit HandleTorrentFiles(lt::torrent_handle handle) : handle_(std::move(handle)) {}
    bool has_metadata() const override;
    int file_count() const override;
    // The path uses "\" as separator whatever the library stores.
    TorrentFile file(int index) const override;
    void set_priority(int index, int priority) override;
    const lt::torrent_handle &handle() const { return handle_; }

private:
    lt::torrent_handle handle_;
};
