#include "core/log.h"
#include "core/text.h"
#include "core/thread.h"
#include "database/driverpack.h"
#include "database/hwidmatch.h"

#include <algorithm>
#include <atomic>
#include <cstring>

Driverpack::Driverpack(const char16_t *folder, const char16_t *filename, Collection *collection)
    : col(collection) {
    cat_list.max_load_factor(1.0f);
    drppath = text.strcpyw(folder ? folder : u"");
    drpfilename = text.strcpyw(filename ? filename : u"");
    indexes.reset(1);
}

Driverpack::Driverpack(const Driverpack &other) = default;
Driverpack::~Driverpack() = default;

int32_t Driverpack::wide_offset(int32_t ofs) const {
    // A pool loaded from an index file that lacks the leading empty text is shifted by 2 bytes.
    if (text.size() > 0 && *text.get(0) != 0)
        ofs -= 2;
    if (ofs < 0 || size_t(ofs) + 2 > text.size())
        return -1;
    return ofs;
}

const char16_t *Driverpack::getPath() const {
    int32_t ofs = wide_offset(drppath);
    return ofs < 0 ? u"" : reinterpret_cast<const char16_t *>(text.get(ofs));
}

const char16_t *Driverpack::getFilename() const {
    int32_t ofs = wide_offset(drpfilename);
    return ofs < 0 ? u"" : reinterpret_cast<const char16_t *>(text.get(ofs));
}

const char *Driverpack::get_text(int32_t offset) const {
    if (offset < 0 || size_t(offset) >= text.size())
        return "";
    return text.get(offset);
}

int32_t Driverpack::get_section_name_entry(const ManufacturerRecord &m, int k) const {
    if (k < 0 || k >= m.section_count || m.section_names < 0)
        return 0;
    size_t at = size_t(m.section_names) + size_t(k) * 4;
    if (at + 4 > text.size())
        return 0;
    int32_t v;
    std::memcpy(&v, text.get(int32_t(at)), 4);
    return v;
}

Collection::Collection(const char16_t *drp_dir, const char16_t *bin_dir, const char16_t *linear_dir)
    : index_bin_dir(bin_dir), index_linear_dir(linear_dir), driverpack_dir(drp_dir) {}

namespace {

// Drops the packs. A large library's indexes are hundreds of MB in blocks of their own, and handing
// them back to the system page by page takes a while on one thread: the packs' arrays are let go on
// several threads first.
void release_packs(std::deque<Driverpack> &packs) {
    if (packs.size() > 2) {
        std::atomic<size_t> next{0};
        run_on_threads(std::min(packs.size(), hardware_threads()), [&] {
            for (size_t i; (i = next.fetch_add(1)) < packs.size();) {
                Driverpack &p = packs[i];
                TextPool text = std::move(p.text);
                HashTable indexes = std::move(p.indexes);
                auto cats = std::move(p.cat_list);
                auto inf = std::move(p.inffile);
                auto manuf = std::move(p.manufacturer_list);
                auto desc = std::move(p.desc_list);
                auto hwid = std::move(p.hwid_list);
            }
        });
    }
    packs.clear();
}

} // namespace

Collection::~Collection() {
    release_packs(driverpack_list);
}

void Collection::init(const char16_t *drp_dir, const char16_t *bin_dir, const char16_t *linear_dir) {
    driverpack_dir = drp_dir;
    index_bin_dir = bin_dir;
    index_linear_dir = linear_dir;
    release_packs(driverpack_list);
}

const PackKeyFilter &Collection::key_filter() {
    if (!pack_filter_.current(driverpack_list))
        pack_filter_.build(driverpack_list);
    return pack_filter_;
}

const char16_t *Collection::find_newest_driverpack(const char16_t *name) const {
    const char16_t *best = nullptr;
    long long best_num = 0;
    if (!name)
        return nullptr;
    for (const Driverpack &drp : driverpack_list) {
        if (drp.getType() == DRIVERPACK_TYPE_ONLINE)
            continue;
        const char16_t *fn = drp.getFilename();
        if (!str16_istr(fn, name))
            continue;
        const char16_t *p = fn;
        while (*p && !(p[0] == u'_' && p[1] >= u'0' && p[1] <= u'9'))
            p++;
        if (!*p)
            continue;
        long long num = 0;
        for (p++; *p >= u'0' && *p <= u'9'; p++)
            if (num < (1LL << 40))
                num = num * 10 + (*p - u'0');
        if (num > best_num) {
            best_num = num;
            best = fn;
        }
    }
    return best;
}

bool driverpack_records_valid(const Driverpack *drp) {
    const size_t pool = drp->text.size();
    if (pool == 0 || drp->text.data()[pool - 1] != 0)
        return false;
    auto text_ok = [pool](int32_t ofs) { return ofs >= 0 && size_t(ofs) < pool; };
    auto index_ok = [](int32_t i, size_t n) { return i >= 0 && size_t(i) < n; };
    auto wide_ok = [&](int32_t ofs) {
        ofs = drp->wide_offset(ofs);
        if (ofs < 0 || ofs % 2)
            return false;
        for (size_t i = size_t(ofs); i + 1 < pool; i += 2)
            if (!drp->text.data()[i] && !drp->text.data()[i + 1])
                return true;
        return false;
    };
    if (!wide_ok(drp->drppath) || !wide_ok(drp->drpfilename))
        return false;

    for (const InfFileRecord &inf : drp->inffile) {
        if (!text_ok(inf.inf_folder) || !text_ok(inf.inf_name))
            return false;
        for (int i = 0; i < NUM_VERSIONS; i++)
            if (!text_ok(inf.version_value[i]) || !text_ok(inf.version_pair[i]))
                return false;
    }
    for (const ManufacturerRecord &m : drp->manufacturer_list) {
        if (!index_ok(m.inf_index, drp->inffile.size()) || !text_ok(m.manuf_name))
            return false;
        if (m.section_count < 0 || m.section_names < 0)
            return false;
        if (size_t(m.section_names) + size_t(m.section_count) * 4 > pool)
            return false;
        for (int k = 0; k < m.section_count; k++)
            if (!text_ok(drp->get_section_name_entry(m, k)))
                return false;
    }
    for (const DescRecord &d : drp->desc_list) {
        if (!index_ok(d.manuf_index, drp->manufacturer_list.size()))
            return false;
        if (d.decor_index < 0 ||
            (d.decor_index > 0 && d.decor_index >= drp->manufacturer_list[d.manuf_index].section_count))
            return false;
        if (!text_ok(d.desc) || !text_ok(d.install) || !text_ok(d.install_picked))
            return false;
    }
    for (const HwidRecord &h : drp->hwid_list)
        if (!index_ok(h.desc_index, drp->desc_list.size()) || !text_ok(h.hwid_text))
            return false;
    for (const HashTable::Entry &e : drp->indexes.entries())
        if (e.next != 0 && !index_ok(e.value, drp->hwid_list.size()))
            return false;
    return true;
}

void genhashes(Driverpack *drp) {
    for (InfFileRecord &inf : drp->inffile) {
        for (int slot = VER_CATALOGFILE; slot <= VER_CATALOGFILE_NTAMD64; slot++) {
            if (!inf.version_value[slot])
                continue;
            std::string key = drp->get_text(inf.inf_folder);
            key += drp->get_text(inf.version_value[slot]);
            str_tolower(key.data(), key.size());
            auto it = drp->cat_list.find(key);
            if (it != drp->cat_list.end())
                inf.version_pair[slot] = it->second;
        }
    }
    const size_t n = drp->hwid_list.size();
    std::vector<const char *> ids(n);
    for (size_t i = 0; i < n; i++)
        ids[i] = drp->get_text(drp->hwid_list[i].hwid_text);
    std::vector<uint32_t> keys(n);
    aphash_texts(ids.data(), n, keys.data());
    drp->indexes.reset(int(n / 2));
    drp->indexes.add_sequence(reinterpret_cast<const int32_t *>(keys.data()), n);
}

void driverpack_sectionname(const Driverpack *drp, char *buf, int k, int m) {
    buf[0] = 0;
    if (m < 0 || size_t(m) >= drp->manufacturer_list.size())
        return;
    const ManufacturerRecord &rec = drp->manufacturer_list[m];
    std::string name = drp->get_text(drp->get_section_name_entry(rec, 0));
    if (k) {
        name += '.';
        name += drp->get_text(drp->get_section_name_entry(rec, k));
    }
    str_copy(buf, SECTIONNAME_BUFFER, name.c_str());
}

bool driverpack_findinstalled(Driverpack *drp, const char *section, const char *hwid, int first, int *pos,
                              int32_t *cat, int *catalogbits, int *feature, int end) {
    *pos = -1;
    bool taken = false;
    if (first < 0)
        first = 0;
    size_t last = drp->hwid_list.size();
    if (end >= 0 && size_t(end) < last)
        last = size_t(end);
    for (size_t i = size_t(first); i < last; i++) {
        const HwidRecord &h = drp->hwid_list[i];
        if (str_icmp(drp->get_text(h.hwid_text), hwid))
            continue;
        if (h.desc_index < 0 || size_t(h.desc_index) >= drp->desc_list.size())
            continue;
        const DescRecord &d = drp->desc_list[h.desc_index];
        if (str_icmp(drp->get_text(d.install_picked), section) &&
            !str_istr(drp->get_text(d.install), section))
            continue;
        if (taken && h.hwid_pos >= *pos)
            continue;
        taken = true;
        HwidMatch hm(drp, i);
        *feature = hm.get_feature();
        *catalogbits = hm.catalog_bits();
        *pos = h.hwid_pos;
    }
    if (!taken) {
        *pos = 0;
        *cat = 0;
        *feature = 0xFF;
        log_error("ERROR: sect not found '%s'\n", section);
    }
    return taken;
}
