/*
 * Fills a Collection with its driverpacks. The calling thread walks the driverpack folder and
 * queues each .7z it finds; a loader thread takes the pack and either loads its saved index or
 * reads the archive, passing the wanted members through the pack's own job queue to a parser
 * thread that builds the index. Loose INF and catalogue files skip the queues and go straight into
 * entry 0 of driverpack_list. A null Driverpack pointer ends a thread, while a job with neither
 * name nor bytes ends a pack. The threads share the counters and the parser queue pointer below,
 * which populate sets before it starts them.
 */
#include "database/collection_load.h"

#include <functional>

#include "base/text.h"
#include "core/app.h"
#include "core/fileops.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "database/archive7z.h"
#include "database/driverpack.h"
#include "database/driverpack_index.h"
#include "database/indexer.h"
#include "platform/fs.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Set by populate: true when the list holds nothing beyond entry 0 and FLAG_DPINSTMODE is off.
bool no_driverpacks = false;

// Retired driverpacks of the program's own series; none are known yet.
const char16_t *const obsolete_driverpacks[] = {nullptr};
// Kept apart from the array, whose single element is a null placeholder; with a count of 0 the
// loop in count_unindexed never passes that null to str16_istr.
const size_t obsolete_driverpacks_count = 0;

namespace {

// State of the running load, shared by its threads.
std::atomic<int> g_total{1};
// Starts at 1 because fetch_add returns the value before adding, so the first pack parsed is shown
// as number 1.
std::atomic<int> g_done{1};
// True once the saved index of the unpacked files has been loaded; both folder walks then leave
// out subfolders, and scanfolder leaves out loose files too.
bool g_unpacked_loaded = false;
// Points at a local of populate, so it is valid only from there until the parsers are joined.
DriverpackQueue *g_parser_queue = nullptr;

struct Entry {
    std::u16string name;
    bool dir;
};

// The entries of a folder (without "." and ".."), in name order as NTFS lists them.
std::vector<Entry> list_folder(const std::u16string &folder) {
    std::vector<Entry> out;
    std::error_code ec;
    // The error_code forms keep this from throwing: a folder that cannot be opened gives an empty
    // list, and an error on the way ends the list early.
    for (fs::directory_iterator it(native_path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        bool dir = it->is_directory(e2);
        out.push_back({program_path(it->path().filename().string()), dir});
    }
    std::sort(out.begin(), out.end(),
              [](const Entry &a, const Entry &b) { return str16_icmp(a.name.c_str(), b.name.c_str()) < 0; });
    return out;
}

// Runs on the loader thread, inside archive_collect_drivers, and moves the strings out of f.
// UTF-16 INF text is converted here, so the parser gets it in ANSI form; catalogues pass
// unchanged.
void job_sink(void *ctx, ArchiveDriverFile &f) {
    auto *drp = static_cast<Driverpack *>(ctx);
    if (f.is_inf && inf_is_utf16(f.bytes.data(), f.bytes.size())) {
        drp->job_queue->push(
            {std::move(f.folder), std::move(f.name), inf_utf16_to_ansi(f.bytes.data(), f.bytes.size())});
        return;
    }
    drp->job_queue->push({std::move(f.folder), std::move(f.name), std::move(f.bytes)});
}

} // namespace

// Deletes the .7z files directly in folder whose names start with prefix, ignoring case, and
// returns how many really went. An empty prefix is refused because it would match every pack.
int delete_obsolete_driverpacks(const char16_t *folder, const char16_t *prefix) {
    if (!folder || !prefix || !*prefix)
        return 0;
    std::u16string_view p(prefix);
    // A prefix is a plain name start: nothing that could reach another folder.
    if (p.find_first_of(u"\\/:*?\"") != std::u16string_view::npos ||
        p.find(u"..") != std::u16string_view::npos)
        return 0;
    int n = 0;
    for (const Entry &e : list_folder(folder)) {
        if (e.dir || !starts_with_ci(e.name, p) || !ends_with_ci(e.name, u".7z"))
            continue;
        std::u16string path = std::u16string(folder) + u"\\" + e.name;
        std::error_code ec;
        if (fs::remove(native_path(path), ec)) {
            log_info("Deleting %S\n", path.c_str());
            n++;
        }
    }
    return n;
}

// Null bytes queue the end marker for the pack, and folder and name are then not looked at, so
// they may be null as well.
void driverpack_queue_inf(Driverpack *drp, const char16_t *folder, const char16_t *name, const char *bytes,
                          size_t count) {
    if (!bytes) {
        drp->job_queue->push({});
        return;
    }
    if (inf_is_utf16(bytes, count)) {
        drp->job_queue->push({folder, name, inf_utf16_to_ansi(bytes, count)});
        return;
    }
    drp->job_queue->push({folder, name, std::string(bytes, count)});
}

// Null bytes become an empty string, but the name still goes along, which keeps the job from being
// taken for the end marker.
void driverpack_queue_cat(Driverpack *drp, const char16_t *folder, const char16_t *name, const char *bytes,
                          size_t count) {
    drp->job_queue->push({folder, name, std::string(bytes ? bytes : "", bytes ? count : 0)});
}

void driverpack_genindex(Driverpack *drp) {
    std::u16string path = std::u16string(drp->getPath()) + u"\\" + drp->getFilename();
    log_info("Indexing %S\n", path.c_str());
    archive_collect_drivers(path, drp->getFilename(), job_sink, drp);
}

// A pack whose saved index loads is finished here and never reaches a parser.
void populate_loader_thread(DriverpackQueue *queue) {
    for (;;) {
        Driverpack *drp = queue->pop();
        if (!drp)
            break;
        if (!(g_settings.flags & FLAG_REINDEX) && driverpack_loadindex(drp))
            continue;
        // The job queue must exist before the pack is pushed, since a parser may pop from it at
        // once.
        drp->job_queue = new DriverpackJobs;
        g_parser_queue->push(drp); // parsing overlaps with reading
        driverpack_genindex(drp);
        // Without this end marker the parser would wait on the pack for good. It must also be the
        // loader's last use of the pack, as the parser deletes the job queue after reading it.
        driverpack_queue_inf(drp, nullptr, nullptr, nullptr, 0);
    }
}

namespace {

// Hashes a built index and lets go of what only building it needed: nothing is added to it any more.
void index_complete(Driverpack *drp) {
    genhashes(drp);
    drp->text.release_dedup();
    drp->indexes.release_fill_state();
}

} // namespace

// One parser stays with a pack until its end marker, so the members are parsed in the order they
// were queued. It waits inside the inner pop whenever the loader is slower.
void populate_parser_thread(DriverpackQueue *queue, LoadProgress &progress) {
    for (;;) {
        Driverpack *drp = queue->pop();
        if (!drp)
            break;
        std::u16string text = std::u16string(drp->getPath()) + u"\\" + drp->getFilename();
        // The total is 0 when no pack was expected to need indexing, hence the minimum of 1 for
        // the division below. The bar counts in thousandths: pack 3 of 8 gives 3 * 1000 / 8 = 375,
        // while pack 9 of 8 would give 1125 and is held at 1000.
        int done = g_done.fetch_add(1), total = std::max(1, g_total.load());
        // The count was taken from the index headers; a pack whose index turned out damaged is indexed
        // on top of it, so keep the bar from running past its end.
        progress.itembar_settext(11, 1, text.c_str(), done, total,
                                 int(std::min<int64_t>(1000, int64_t(done) * 1000 / total)));
        for (;;) {
            DriverpackJob job = drp->job_queue->pop();
            if (job.bytes.empty() && job.name.empty())
                break;
            if (str16_istr(job.name.c_str(), u".inf"))
                driverpack_indexinf(drp, job.folder.c_str(), job.name.c_str(), job.bytes.data(),
                                    job.bytes.size());
            else
                driverpack_parsecat(drp, job.folder.c_str(), job.name.c_str(), job.bytes.data(),
                                    job.bytes.size());
        }
        index_complete(drp);
        drp->text.shrink();
        delete drp->job_queue;
        drp->job_queue = nullptr;
    }
}

void Collection::populate_from_settings(LoadProgress &progress) {
    driverpack_dir = g_settings.drpext_dir[0] ? g_settings.drpext_dir : g_settings.drp_dir;
    populate(progress);
}

// Foretells how many packs the parsers will get, for the progress total. Its choice of subfolders
// and .7z names has to match scanfolder, or the bar would be off.
int Collection::count_unindexed(const char16_t *folder) {
    int n = 0;
    for (const Entry &e : list_folder(folder)) {
        std::u16string path = std::u16string(folder) + u"\\" + e.name;
        if (e.dir) {
            if (!g_unpacked_loaded)
                n += count_unindexed(path.c_str());
            continue;
        }
        if (e.name.size() < 3)
            continue;
        bool obsolete = false;
        for (size_t i = 0; i < obsolete_driverpacks_count; i++) {
            if (str16_istr(e.name.c_str(), obsolete_driverpacks[i])) {
                if (!(g_settings.flags & (FLAG_NOGUI | FLAG_AUTOINSTALL)))
                    delete_obsolete_driverpacks(driverpack_dir, obsolete_driverpacks[i]);
                obsolete = true;
                break;
            }
        }
        if (obsolete || !ends_with_ci(e.name, u".7z"))
            continue;
        if ((g_settings.flags & FLAG_REINDEX) || g_settings.drpext_dir[0]) {
            n++;
            continue;
        }
        // A temporary pack, used only to check the saved index; it does not enter driverpack_list.
        Driverpack probe(folder, e.name.c_str(), this);
        if (!driverpack_checkindex(&probe))
            n++;
    }
    return n;
}

void Collection::scanfolder(const char16_t *folder, DriverpackQueue *queue) {
    size_t base = str16_len(driverpack_dir);
    for (const Entry &e : list_folder(folder)) {
        std::u16string path = std::u16string(folder) + u"\\" + e.name;
        if (e.dir) {
            if (!g_unpacked_loaded)
                scanfolder(path.c_str(), queue);
            continue;
        }
        if (e.name.size() < 3)
            continue;
        if (ends_with_ci(e.name, u".7z")) {
            // Threads hold this pointer while later entries are added, so driverpack_list must
            // keep its elements in place as it grows.
            driverpack_list.emplace_back(folder, e.name.c_str(), this);
            queue->push(&driverpack_list.back());
            continue;
        }
        bool inf = ends_with_ci(e.name, u".inf");
        if ((!inf && !ends_with_ci(e.name, u".cat")) || g_unpacked_loaded)
            continue;
        std::string bytes;
        if (!read_file(path, bytes) || bytes.empty())
            continue;
        std::u16string rel(folder);
        // Gives the folder the same form as inside an archive. With "D:\drivers" as the base (10
        // characters), "D:\drivers\net\x" becomes "net\x\", and the base folder itself becomes
        // "\".
        rel = rel.size() > base ? rel.substr(base + 1) + u"\\" : u"\\";
        // Entry 0 is never queued, so the scanning thread alone adds to it.
        if (inf)
            driverpack_indexinf_any(&driverpack_list[0], rel.c_str(), e.name.c_str(), bytes.data(),
                                    bytes.size());
        else
            driverpack_parsecat(&driverpack_list[0], rel.c_str(), e.name.c_str(), bytes.data(), bytes.size());
    }
}

void Collection::loadOnlineIndexes() {
    for (const Entry &e : list_folder(index_bin_dir)) {
        if (e.dir || e.name.empty() || e.name[0] != u'_')
            continue;
        // The last three characters are swapped for "7z", so "_P_x.bin" becomes "_P_x.7z". Index 8
        // below is the first character after "drivers\", which turns the path into
        // "drivers\DP_x.7z": when that real pack is present, the online index is not needed.
        std::u16string name = e.name.size() >= 3 ? e.name.substr(0, e.name.size() - 3) : std::u16string();
        name += u"7z";
        std::u16string archive = u"drivers\\" + name;
        archive[8] = u'D';
        if (file_exists(archive.c_str())) {
            log_debug("Skip %S\n", archive.c_str());
            continue;
        }
        driverpack_list.emplace_back(driverpack_dir, name.c_str(), this);
        // A refused online index is dropped: kept empty, it would be saved over the file.
        if (!driverpack_loadindex(&driverpack_list.back())) {
            if (!g_settings.drpext_dir[0])
                log_error("ERROR in loadOnlineIndexes(): '%S' refused\n", e.name.c_str());
            // Removes just the entry added above, which no thread has seen.
            driverpack_list.pop_back();
        }
    }
}

void Collection::populate(LoadProgress &progress) {
    timer_start(time_indexes);
#ifdef __GLIBC__
    // Index sections, decoder windows and encoder tables are large and short-lived, on many threads:
    // with the allocator's adaptive threshold they would stay in per-thread heaps after their use and
    // add up. A fixed threshold hands them back to the system when they are freed.
    static const bool tuned = mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0;
    (void)tuned;
#endif
    g_unpacked_loaded = false;
    // Has to be the first entry: the loose files and the final index_complete reach it as element
    // 0.
    driverpack_list.emplace_back(driverpack_dir, u"unpacked.7z", this);
    if (g_settings.flags & FLAG_KEEPUNPACKEDINDEX)
        g_unpacked_loaded = driverpack_loadindex(&driverpack_list[0]);

    int total = count_unindexed(driverpack_dir);
    if ((g_settings.flags & FLAG_KEEPUNPACKEDINDEX) && !g_unpacked_loaded) {
        total++;
        progress.itembar_settext(11, 1, u"Unpacked", 1, total, 0);
    }
    g_total = total;

    DriverpackQueue parser_queue, loader_queue;
    g_parser_queue = &parser_queue;
    int procs = processor_count > 0 ? processor_count : 1;
    // One processor is left free when there are several: 8 give 7 loaders and 7 parsers, 1 gives
    // one of each.
    int num_thr = procs > 1 ? procs - 1 : procs;
    log_debug("Collection::populate::num_thr::%d\n", num_thr);
    std::vector<std::thread> loaders, parsers;
    for (int i = 0; i < num_thr; i++) {
        log_debug("Collection::populate::ThreadAbs::%d\n", i);
        loaders.emplace_back(populate_loader_thread, &loader_queue);
    }
    for (int i = 0; i < num_thr; i++) {
        log_debug("Collection::populate::ThreadAbs1::%d\n", i);
        parsers.emplace_back(populate_parser_thread, &parser_queue, std::ref(progress));
    }

    // The parsers are already running but still blocked on an empty queue, so the reset comes
    // before any of them can count a pack.
    g_done = 1;
    scanfolder(driverpack_dir, &loader_queue);
    // Each loader uses up one null and stops. The queue is first in, first out, so every pack from
    // the scan is taken before them.
    for (int i = 0; i < num_thr; i++) {
        log_debug("Collection::populate::queuedriverpack.push::%d\n", i);
        loader_queue.push(nullptr);
    }
    for (int i = 0; i < num_thr; i++) {
        log_debug("Collection::populate::cons[i]->join::%d\n", i);
        loaders[size_t(i)].join();
    }

    loadOnlineIndexes();
    log_debug("Collection::populate::itembar\n");
    progress.setactive(11, false);
    if (driverpack_list.size() <= 1) {
        if (g_settings.flags & FLAG_DPINSTMODE) {
            no_driverpacks = false;
        } else {
            no_driverpacks = true;
            if (!(g_settings.flags & FLAG_CHECKUPDATES))
                progress.setslottext(4, u"", 0);
        }
    } else {
        no_driverpacks = false;
    }
    log_debug("Collection::populate::genhashes\n");
    // Entry 0 passes through no parser, so it is hashed here, once the scan has added its last
    // loose file.
    index_complete(&driverpack_list[0]);

    log_debug("Collection::populate::queuedriverpack1\n");
    // With the loaders joined, no more packs can arrive, so these nulls are sure to stand behind
    // all the work.
    for (int i = 0; i < num_thr; i++)
        parser_queue.push(nullptr);
    for (auto &t : parsers)
        t.join();
    g_parser_queue = nullptr;

    // A reindex request holds for one load. The loaders read this flag, so it is cleared only
    // after they have ended.
    g_settings.flags &= ~uint32_t(FLAG_REINDEX);
    log_debug("Collection::populate::driverpack_list.shrink_to_fit\n");
    // Shrinking may move the entries, so it waits until no thread holds a pointer to one.
    driverpack_list.shrink_to_fit();
    key_filter(); // made here, with the load, so that matching only reads it
    timer_stop(time_indexes);
    log_debug("Collection::populate::Done\n");
}
