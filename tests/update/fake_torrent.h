#pragma once
// A torrent file list held in memory.
#include "update/update_list.h"

#include <functional>
#include <vector>

class FakeTorrent : public TorrentFiles {
public:
    bool metadata = true;
    std::vector<TorrentFile> files;
    std::function<void()> on_read; // called on every file() read

    void add(const std::string &path, int64_t size, int64_t done = 0, int priority = 0) {
        TorrentFile f;
        f.index = int(files.size());
        f.path = path;
        f.size = size;
        f.done = done;
        f.priority = priority;
        files.push_back(f);
    }
    bool has_metadata() const override { return metadata; }
    int file_count() const override { return metadata ? int(files.size()) : 0; }
    TorrentFile file(int index) const override {
        if (on_read)
            on_read();
        return files.at(size_t(index));
    }
    void set_priority(int index, int priority) override { files.at(size_t(index)).priority = priority; }
};
