#include "database/driverpack_index.h"

#include "core/log.h"
#include "core/pool.h"
#include "core/settings.h"
#include "database/driverpack.h"
#include "database/index_file.h"
#include "platform/fs.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

const char16_t *index_dir_of(const Driverpack *drp) {
    return drp->col && drp->col->index_bin_dir ? drp->col->index_bin_dir : u"";
}

// The index file's own name, not any folder of its path, decides whether it is an online index.
bool online_index_name(const std::u16string &path) {
    size_t slash = path.find_last_of(u"\\/");
    size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    return start < path.size() && path[start] == u'_';
}

} // namespace

std::u16string driverpack_indexname(const Driverpack *drp, const char16_t *folder, const char16_t *ext) {
    const char16_t *drp_dir = drp->col && drp->col->driverpack_dir ? drp->col->driverpack_dir : u"";
    return index_file_name(drp->getPath(), drp->getFilename(), drp_dir, folder ? folder : u"", ext);
}

bool driverpack_saveindex(Driverpack *drp, Lzma86Crew *crew) {
    std::u16string path = driverpack_indexname(drp, index_dir_of(drp), u"bin");
    IndexSections s;
    s.inf = reinterpret_cast<const uint8_t *>(drp->inffile.data());
    s.inf_count = int32_t(drp->inffile.size());
    s.manuf = reinterpret_cast<const uint8_t *>(drp->manufacturer_list.data());
    s.manuf_count = int32_t(drp->manufacturer_list.size());
    s.desc = reinterpret_cast<const uint8_t *>(drp->desc_list.data());
    s.desc_count = int32_t(drp->desc_list.size());
    s.hwid = reinterpret_cast<const uint8_t *>(drp->hwid_list.data());
    s.hwid_count = int32_t(drp->hwid_list.size());
    s.pool = reinterpret_cast<const uint8_t *>(drp->text.data());
    s.pool_size = int32_t(drp->text.size());
    s.buckets = drp->indexes.bucket_count();
    s.entries = reinterpret_cast<const uint8_t *>(drp->indexes.entries().data());
    s.entry_count = int32_t(drp->indexes.entry_count());

    std::string image = index_image_build(s, (g_settings.flags & FLAG_PACKEDINDEX) != 0, crew);
    if (image.empty()) {
        log_error("ERROR in driverpack_saveindex(): packing failed,'%S'\n", path.c_str());
        return false;
    }
    if (path.empty()) {
        log_error("ERROR in driverpack_saveindex(): Write-protected,'%S'\n", path.c_str());
        return false;
    }
    if (!index_file_write(path, image)) {
        log_error("ERROR in driverpack_saveindex(): failed to write '%S': %S\n", path.c_str(), errno_text());
        return false;
    }
    drp->type = DRIVERPACK_TYPE_INDEXED;
    return true;
}

namespace {

// The loaded sections go straight into the vectors the pack keeps.
struct PackStorage : IndexStorage {
    std::vector<InfFileRecord> inf;
    std::vector<ManufacturerRecord> manuf;
    std::vector<DescRecord> desc;
    std::vector<HwidRecord> hwid;
    TextPool::Bytes pool;
    std::vector<HashTable::Entry> entries;
    template <class T, class A> static uint8_t *room(std::vector<T, A> &v, size_t bytes) {
        v.resize(bytes / sizeof(T));
        return reinterpret_cast<uint8_t *>(v.data());
    }
    uint8_t *section(int k, size_t bytes) override {
        try {
            switch (k) {
            case 0:
                return room(inf, bytes);
            case 1:
                return room(manuf, bytes);
            case 2:
                return room(desc, bytes);
            case 3:
                return room(hwid, bytes);
            case 4:
                // Room for this run's folder and name behind the texts, should the pack have moved:
                // the largest part of an index is then not copied to grow.
                pool.reserve(bytes + 4096);
                return room(pool, bytes);
            case 5:
                return room(entries, bytes);
            }
        } catch (const std::bad_alloc &) {
        }
        return nullptr;
    }
};

} // namespace

bool driverpack_loadindex(Driverpack *drp) {
    std::u16string path = driverpack_indexname(drp, index_dir_of(drp), u"bin");
    if (path.empty())
        return false;
    std::string raw;
    if (!read_file(path, raw))
        return false;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(raw.data());
    if (!index_header_ok(data, raw.size()))
        return false;
    if (g_settings.drpext_dir[0])
        return false;
    PackStorage store;
    IndexSections sec;
    const char *why = "";
    if (index_image_read_into(data, raw.size(), store, sec, &why) != IndexRead::ok) {
        log_error("ERROR in driverpack_loadindex(): %s,'%S'\n", why ? why : "", path.c_str());
        return false;
    }
    raw.clear();
    raw.shrink_to_fit();
    // The pack's folder and name as this run knows them: the file holds the ones of the run that wrote
    // it, which may be another folder of another length.
    std::u16string folder = drp->getPath(), name = drp->getFilename();
    int32_t f = 0, n = 0;
    index_pool_names(sec, f, n);
    // Offsets are read 2 bytes lower when the pool lacks its leading empty text.
    int32_t shift = sec.pool[0] != 0 ? 2 : 0;
    bool same_place = wide_at(sec.pool + f, size_t(sec.pool_size - f)) == folder &&
                      wide_at(sec.pool + n, size_t(sec.pool_size - n)) == name;

    drp->inffile = std::move(store.inf);
    drp->manufacturer_list = std::move(store.manuf);
    drp->desc_list = std::move(store.desc);
    drp->hwid_list = std::move(store.hwid);
    drp->text.adopt(std::move(store.pool));
    drp->indexes.adopt(sec.buckets, std::move(store.entries));
    drp->cat_list.clear();
    if (same_place) {
        drp->drppath = f + shift;
        drp->drpfilename = n + shift;
    } else {
        // Wide texts are read in place: keep them on an even offset. The pool is the largest part of
        // an index: grow it once, exactly, instead of moving it to grow and again to shrink.
        drp->text.reserve_more(1 + (folder.size() + 1 + name.size() + 1) * sizeof(char16_t));
        if (drp->text.size() % 2)
            drp->text.alloc(1);
        drp->drppath = drp->text.strcpyw(folder.c_str()) + shift;
        drp->drpfilename = drp->text.strcpyw(name.c_str()) + shift;
    }
    drp->type = online_index_name(path) ? DRIVERPACK_TYPE_ONLINE : DRIVERPACK_TYPE_INDEXED;
    return true;
}

bool driverpack_checkindex(const Driverpack *drp) {
    std::u16string path = driverpack_indexname(drp, index_dir_of(drp), u"bin");
    return !path.empty() && index_file_check(path);
}

bool driverpack_hasindex(const Driverpack *drp) {
    if (g_settings.drpext_dir[0])
        return false;
    return driverpack_checkindex(drp);
}

void Collection::print_driverpacks() {
    if (!(g_log.verbose & LOG_VERBOSE_DRP))
        return;
    log_write("Driverpacks\n");
    int sum = 0;
    for (Driverpack &drp : driverpack_list) {
        int n = int(drp.hwid_list.size());
        log_write("  %6d  %S\\%S\n", n, drp.getPath(), drp.getFilename());
        if (!n) {
            std::u16string path = driverpack_indexname(&drp, index_bin_dir, u"bin");
            if (path.find(u"unpacked.bin") == std::u16string::npos)
                log_info("Index corrupted %S\n", path.c_str());
        }
        sum += n;
    }
    log_write("  Sum: %d\n\n", sum);
}
