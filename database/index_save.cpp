#include "database/index_save.h"

#include <functional>

#include "core/app.h"
#include "core/fileops.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "database/driverpack.h"
#include "database/driverpack_index.h"
#include "database/index_file.h"
#include "database/lzma86.h"
#include "platform/fs.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <thread>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::atomic<int> g_save_done{1};
int g_save_total = 0;

// An index file of any version, cut short or left empty by a run that did not finish: what the
// clean-up may delete. Anything else of that name is somebody else's file.
bool index_like_file(const std::u16string &path) {
    FILE *f = crvn_fopen(path, "rb");
    if (!f)
        return false;
    uint8_t h[INDEX_HEADER_SIZE];
    size_t n = fread(h, 1, sizeof h, f);
    fclose(f);
    return n == 0 || (n >= 3 && memcmp(h, "CRW", 3) == 0) || index_header_ok(h, n);
}

bool bin_name(const std::u16string &name) {
    if (name.size() < 4 || name[0] == u'_')
        return false;
    std::u16string ext = name.substr(name.size() - 4);
    return str16_icmp(ext.c_str(), u".bin") == 0;
}

} // namespace

void collection_save_thread(DriverpackQueue *queue, LoadProgress &progress, Lzma86Crew *crew) {
    for (;;) {
        Driverpack *drp = queue->pop();
        if (!drp) {
            if (crew)
                crew->help();
            break;
        }
        std::u16string text = std::u16string(drp->getPath()) + u"\\" + drp->getFilename();
        log_info("Saving indexes for '%S'\n", text.c_str());
        // One step per pack, taken atomically so that two threads never show the same number.
        int done = g_save_done.fetch_add(1);
        if (g_settings.flags & FLAG_PACKEDINDEX)
            progress.itembar_settext(11, 2, text.c_str(), done, g_save_total, -1);
        driverpack_saveindex(drp, crew);
    }
}

void collection_delete_stale_indexes(Collection *col) {
    std::error_code ec;
    std::u16string dir = col->index_bin_dir ? col->index_bin_dir : u"";
    std::vector<std::u16string> claimed;
    bool keep_unpacked = (g_settings.flags & FLAG_KEEPUNPACKEDINDEX) != 0;
    for (size_t i = 0; i < col->driverpack_list.size(); i++)
        if (i != 0 || keep_unpacked)
            claimed.push_back(driverpack_indexname(&col->driverpack_list[i], dir.c_str(), u"bin"));
    for (fs::directory_iterator it(native_path(dir), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_regular_file(e2))
            continue;
        std::u16string name = program_path(it->path().filename().string());
        if (!bin_name(name))
            continue;
        std::u16string path = dir + u"\\" + name;
        bool owned = false;
        for (const auto &c : claimed)
            if (str16_icmp(c.c_str(), path.c_str()) == 0) {
                owned = true;
                break;
            }
        if (owned || !index_like_file(path))
            continue;
        log_info("Deleting %S\n", path.c_str());
        remove_file(path.c_str());
    }
}

void collection_save(Collection *col, LoadProgress &progress) {
    if (g_settings.drpext_dir[0])
        return;
    if (!canWriteDirectory(col->index_bin_dir)) {
        log_error("ERROR in collection_save(): Write-protected,'%S'\n", col->index_bin_dir);
        return;
    }
    timer_start(time_indexsave);
    g_save_done = 1;
    if (!(g_settings.flags & FLAG_KEEPUNPACKEDINDEX) && !col->driverpack_list.empty())
        col->driverpack_list[0].type = DRIVERPACK_TYPE_INDEXED;
    int total = 0;
    for (Driverpack &drp : col->driverpack_list)
        total += drp.type == DRIVERPACK_TYPE_PENDING_SAVE;
    g_save_total = total;
    if (total)
        log_info("Saving indexes...\n");

    DriverpackQueue queue;
    int n = processor_count > 0 ? processor_count : 1;
    Lzma86Crew crew(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; i++)
        threads.emplace_back(collection_save_thread, &queue, std::ref(progress), &crew);
    for (Driverpack &drp : col->driverpack_list)
        if (drp.type == DRIVERPACK_TYPE_PENDING_SAVE)
            queue.push(&drp);
    for (int i = 0; i < n; i++)
        queue.push(nullptr);
    // While the encoders start: the catalogue tables only served the indexing (the save threads never
    // read them), and the indexing threads' freed memory is still held by the allocator; the encoders
    // are better off with both.
    for (Driverpack &drp : col->driverpack_list)
        std::unordered_map<std::string, int32_t>().swap(drp.cat_list);
#ifdef __GLIBC__
    if (total)
        malloc_trim(0);
#endif
    for (auto &t : threads)
        t.join();

    progress.itembar_settext(11, 0, nullptr, 0, 1, -1);
    if (total)
        log_info("DONE\n");
    collection_delete_stale_indexes(col);
    timer_stop(time_indexsave);
}
