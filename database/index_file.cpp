#include "database/index_file.h"

#include "database/lzma86.h"
#include "platform/fs.h"

#include <cstdio>
#include <cstring>

namespace {

int32_t rd32(const uint8_t *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

void put32(std::string &out, int32_t v) {
    out.append(reinterpret_cast<const char *>(&v), 4);
}

struct Reader {
    const uint8_t *p;
    size_t size;
    size_t pos = 0;
    const char *why = nullptr;
    bool fail(const char *w) {
        if (!why)
            why = w;
        return false;
    }
    bool int32(int32_t &v) {
        if (size - pos < 4)
            return fail("body ends inside a count");
        v = rd32(p + pos);
        pos += 4;
        return true;
    }
    // One section: byte count, count, data.
    bool section(size_t record, const uint8_t *&data, int32_t &count) {
        int32_t bytes;
        if (!int32(bytes) || !int32(count))
            return false;
        if (bytes < 0 || count < 0 || uint64_t(bytes) != uint64_t(count) * record)
            return fail("section byte count is not record size x count");
        if (size - pos < size_t(bytes))
            return fail("section runs past the body");
        data = p + pos;
        pos += size_t(bytes);
        return true;
    }
};

// A text offset is good when it lies inside the pool; the pool ends with a zero byte (checked once), so
// every such text ends inside it.
bool text_ok(const IndexSections &s, int32_t off) {
    return off >= 0 && off < s.pool_size;
}

bool wide_text_ok(const IndexSections &s, int32_t off) {
    if (off < 0)
        return false;
    for (int64_t i = off; i + 1 < s.pool_size; i += 2)
        if (s.pool[i] == 0 && s.pool[i + 1] == 0)
            return true;
    return false;
}

bool check_records(const IndexSections &s, const char *&why) {
    if (s.pool_size < 2 || s.pool[s.pool_size - 1] != 0)
        return why = "text pool does not end with a terminated text", false;
    int32_t folder, name;
    if (!index_pool_names(s, folder, name))
        return why = "pool lacks the driverpack folder and file name", false;
    for (int32_t i = 0; i < s.inf_count; i++) {
        const uint8_t *r = s.inf + size_t(i) * INDEX_INF_SIZE;
        // inf_folder, inf_name, 11 version values and 11 pairs: 24 offsets from the start.
        for (int k = 0; k < 24; k++)
            if (!text_ok(s, rd32(r + 4 * k)))
                return why = "INF record text offset out of range", false;
    }
    for (int32_t i = 0; i < s.manuf_count; i++) {
        const uint8_t *r = s.manuf + size_t(i) * INDEX_MANUF_SIZE;
        int32_t inf = rd32(r), name = rd32(r + 4), names = rd32(r + 8), count = rd32(r + 12);
        if (inf < 0 || inf >= s.inf_count)
            return why = "manufacturer record names a missing INF", false;
        if (!text_ok(s, name))
            return why = "manufacturer name offset out of range", false;
        if (count < 0 || names < 0 || int64_t(names) + 4 * int64_t(count) > s.pool_size)
            return why = "section-name array outside the pool", false;
        for (int32_t k = 0; k < count; k++)
            if (!text_ok(s, rd32(s.pool + names + 4 * k)))
                return why = "section name offset out of range", false;
    }
    for (int32_t i = 0; i < s.desc_count; i++) {
        const uint8_t *r = s.desc + size_t(i) * INDEX_DESC_SIZE;
        int32_t m = rd32(r), decor = rd32(r + 4);
        if (m < 0 || m >= s.manuf_count)
            return why = "description record names a missing manufacturer", false;
        int32_t sections = rd32(s.manuf + size_t(m) * INDEX_MANUF_SIZE + 12);
        // Entry 0 is the base name; a manufacturer without names reads it as empty.
        if (decor < 0 || (decor > 0 && decor >= sections))
            return why = "description record names a missing models section", false;
        for (int k = 2; k < 5; k++)
            if (!text_ok(s, rd32(r + 4 * k)))
                return why = "description text offset out of range", false;
    }
    for (int32_t i = 0; i < s.hwid_count; i++) {
        const uint8_t *r = s.hwid + size_t(i) * INDEX_HWID_SIZE;
        int32_t d = rd32(r);
        if (d < 0 || d >= s.desc_count)
            return why = "HWID record names a missing description", false;
        if (rd32(r + 4) < 0)
            return why = "HWID position below 0", false;
        if (!text_ok(s, rd32(r + 8)))
            return why = "HWID text offset out of range", false;
    }
    if (s.buckets < 1 || s.entry_count < s.buckets)
        return why = "hash table has fewer entries than buckets", false;
    for (int32_t i = 0; i < s.entry_count; i++) {
        const uint8_t *e = s.entries + size_t(i) * INDEX_HASH_ENTRY_SIZE;
        int32_t value = rd32(e + 4), next = rd32(e + 8);
        bool bucket = i < s.buckets;
        if (bucket && next == 0)
            continue; // empty bucket
        // Chains grow by appending, so a link always points further on; that also rules out loops.
        if (next != -1 && (next <= i || next < s.buckets || next >= s.entry_count))
            return why = "hash chain link out of range", false;
        if (value < 0 || value >= s.hwid_count)
            return why = "hash entry names a missing HWID record", false;
    }
    return true;
}

void rebase(IndexSections &s, const uint8_t *from, const uint8_t *to) {
    auto move = [&](const uint8_t *&q) {
        if (q)
            q = to + (q - from);
    };
    move(s.inf);
    move(s.manuf);
    move(s.desc);
    move(s.hwid);
    move(s.pool);
    move(s.entries);
}

} // namespace

bool index_pool_names(const IndexSections &s, int32_t &folder, int32_t &name) {
    if (s.pool_size < 2)
        return false;
    folder = s.pool[0] == 0 && s.pool[1] == 0 ? 2 : 0;
    int64_t i = folder;
    while (i + 1 < s.pool_size && (s.pool[i] || s.pool[i + 1]))
        i += 2;
    if (i + 1 >= s.pool_size)
        return false;
    name = int32_t(i + 2);
    return wide_text_ok(s, name);
}

std::u16string index_file_name(std::u16string_view pack_folder, std::u16string_view pack_name,
                               std::u16string_view drp_dir, std::u16string_view out_dir,
                               std::u16string_view ext) {
    if (pack_name.size() > 260 || pack_folder.size() > 260)
        return std::u16string();
    std::u16string name(pack_name.substr(0, pack_name.size() >= 3 ? pack_name.size() - 3 : 0));
    if (!pack_folder.empty() && pack_folder.size() > drp_dir.size())
        name += pack_folder.substr(drp_dir.size());
    name += u'.';
    name += ext;
    for (auto &c : name)
        if (c == u'\\' || c == u' ')
            c = u'_';
    std::u16string out(out_dir);
    out += u'\\';
    out += name;
    return out;
}

bool index_header_ok(const uint8_t *p, size_t n) {
    if (!p || n < INDEX_HEADER_SIZE)
        return false;
    int32_t version = rd32(p + 3);
    if (version == INDEX_VERSION_OLD)
        return true;
    return version == INDEX_VERSION && memcmp(p, "CRW", 3) == 0;
}

void index_header_write(uint8_t *p) {
    memcpy(p, "CRW", 3);
    int32_t v = INDEX_VERSION;
    memcpy(p + 3, &v, 4);
}

bool index_body_parse(const uint8_t *body, size_t size, IndexSections &s, const char **why) {
    Reader r{body, size};
    s = IndexSections{};
    int32_t entry_bytes = 0;
    bool ok = r.section(INDEX_INF_SIZE, s.inf, s.inf_count) &&
              r.section(INDEX_MANUF_SIZE, s.manuf, s.manuf_count) &&
              r.section(INDEX_DESC_SIZE, s.desc, s.desc_count) &&
              r.section(INDEX_HWID_SIZE, s.hwid, s.hwid_count) && r.section(1, s.pool, s.pool_size);
    ok = ok && r.int32(s.buckets) && r.int32(entry_bytes) && r.int32(s.entry_count);
    if (ok && (entry_bytes < 0 || s.entry_count < 0 ||
               uint64_t(entry_bytes) != uint64_t(s.entry_count) * INDEX_HASH_ENTRY_SIZE))
        ok = r.fail("hash table byte count is not 16 x entry count");
    if (ok && size - r.pos != size_t(entry_bytes))
        ok = r.fail(size - r.pos < size_t(entry_bytes) ? "hash table runs past the body"
                                                       : "bytes after the hash table");
    if (ok) {
        s.entries = body + r.pos;
        const char *w = nullptr;
        if (!check_records(s, w))
            ok = r.fail(w);
    }
    if (why)
        *why = r.why;
    if (!ok)
        s = IndexSections{};
    return ok;
}

void index_body_build(std::string &out, const IndexSections &s) {
    auto section = [&](const uint8_t *data, int32_t count, size_t record) {
        put32(out, int32_t(size_t(count) * record));
        put32(out, count);
        if (count)
            out.append(reinterpret_cast<const char *>(data), size_t(count) * record);
    };
    out.reserve(out.size() + 52 + size_t(s.inf_count) * INDEX_INF_SIZE +
                size_t(s.manuf_count) * INDEX_MANUF_SIZE + size_t(s.desc_count) * INDEX_DESC_SIZE +
                size_t(s.hwid_count) * INDEX_HWID_SIZE + size_t(s.pool_size) +
                size_t(s.entry_count) * INDEX_HASH_ENTRY_SIZE);
    section(s.inf, s.inf_count, INDEX_INF_SIZE);
    section(s.manuf, s.manuf_count, INDEX_MANUF_SIZE);
    section(s.desc, s.desc_count, INDEX_DESC_SIZE);
    section(s.hwid, s.hwid_count, INDEX_HWID_SIZE);
    section(s.pool, s.pool_size, 1);
    put32(out, s.buckets);
    section(s.entries, s.entry_count, INDEX_HASH_ENTRY_SIZE);
}

IndexRead index_image_read(const uint8_t *data, size_t size, std::vector<uint8_t> &body, IndexSections &sec,
                           const char **why) {
    body.clear();
    sec = IndexSections{};
    if (!index_header_ok(data, size)) {
        if (why)
            *why = "header refused";
        return IndexRead::bad_header;
    }
    const uint8_t *p = data + INDEX_HEADER_SIZE;
    size_t n = size - INDEX_HEADER_SIZE;
    const char *plain_why = nullptr;
    if (index_body_parse(p, n, sec, &plain_why)) {
        body.assign(p, p + n);
        rebase(sec, p, body.data());
        return IndexRead::ok;
    }
    uint64_t unpacked = 0;
    // An LZMA stream cannot grow its data by more than a few thousand times; a header that claims more
    // is not believed (it would only make us allocate).
    if (!lzma86_unpacked_size(p, n, &unpacked) || unpacked > 0x7FFFFFFF || unpacked / 8192 > n) {
        if (why)
            *why = plain_why;
        return IndexRead::bad_body;
    }
    body.resize(size_t(unpacked));
    if (lzma_decode(body.data(), body.size(), p, n) != body.size() || body.empty()) {
        body.clear();
        if (why)
            *why = "packed body does not unpack";
        return IndexRead::bad_body;
    }
    if (!index_body_parse(body.data(), body.size(), sec, why)) {
        body.clear();
        return IndexRead::bad_body;
    }
    return IndexRead::ok;
}

namespace {

// Section by section from a packed body into the caller's storage.
struct StreamReader {
    Lzma86Reader &rd;
    IndexStorage &store;
    const char *why = nullptr;
    bool fail(const char *w) {
        if (!why)
            why = w;
        return false;
    }
    bool int32(int32_t &v) {
        if (rd.size() - rd.produced() < 4)
            return fail("body ends inside a count");
        return rd.read(&v, 4) || fail("packed body does not unpack");
    }
    bool section(int k, size_t record, const uint8_t *&data, int32_t &count) {
        int32_t bytes;
        if (!int32(bytes) || !int32(count))
            return false;
        if (bytes < 0 || count < 0 || uint64_t(bytes) != uint64_t(count) * record)
            return fail("section byte count is not record size x count");
        if (rd.size() - rd.produced() < uint64_t(bytes))
            return fail("section runs past the body");
        uint8_t *dst = store.section(k, size_t(bytes));
        if (!dst && bytes)
            return fail("no memory for a section");
        data = dst;
        return rd.read(dst, size_t(bytes)) || fail("packed body does not unpack");
    }
};

} // namespace

IndexRead index_image_read_into(const uint8_t *data, size_t size, IndexStorage &store, IndexSections &sec,
                                const char **why) {
    sec = IndexSections{};
    if (!index_header_ok(data, size)) {
        if (why)
            *why = "header refused";
        return IndexRead::bad_header;
    }
    const uint8_t *p = data + INDEX_HEADER_SIZE;
    size_t n = size - INDEX_HEADER_SIZE;
    const char *plain_why = nullptr;
    IndexSections plain;
    if (index_body_parse(p, n, plain, &plain_why)) {
        // A plain body is checked where it lies and copied once.
        struct Part {
            const uint8_t *IndexSections::*ptr;
            int32_t IndexSections::*count;
            size_t record;
        } parts[] = {{&IndexSections::inf, &IndexSections::inf_count, INDEX_INF_SIZE},
                     {&IndexSections::manuf, &IndexSections::manuf_count, INDEX_MANUF_SIZE},
                     {&IndexSections::desc, &IndexSections::desc_count, INDEX_DESC_SIZE},
                     {&IndexSections::hwid, &IndexSections::hwid_count, INDEX_HWID_SIZE},
                     {&IndexSections::pool, &IndexSections::pool_size, 1},
                     {&IndexSections::entries, &IndexSections::entry_count, INDEX_HASH_ENTRY_SIZE}};
        sec = plain;
        for (int k = 0; k < 6; k++) {
            size_t bytes = size_t(plain.*parts[k].count) * parts[k].record;
            uint8_t *dst = store.section(k, bytes);
            if (!dst && bytes) {
                sec = IndexSections{};
                if (why)
                    *why = "no memory for a section";
                return IndexRead::bad_body;
            }
            if (bytes)
                memcpy(dst, plain.*parts[k].ptr, bytes);
            sec.*parts[k].ptr = dst;
        }
        return IndexRead::ok;
    }
    uint64_t unpacked = 0;
    if (!lzma86_unpacked_size(p, n, &unpacked) || unpacked > 0x7FFFFFFF || unpacked / 8192 > n) {
        if (why)
            *why = plain_why;
        return IndexRead::bad_body;
    }
    Lzma86Reader rd;
    StreamReader r{rd, store};
    bool ok = rd.open(p, n) || r.fail("packed body does not unpack");
    ok = ok && r.section(0, INDEX_INF_SIZE, sec.inf, sec.inf_count) &&
         r.section(1, INDEX_MANUF_SIZE, sec.manuf, sec.manuf_count) &&
         r.section(2, INDEX_DESC_SIZE, sec.desc, sec.desc_count) &&
         r.section(3, INDEX_HWID_SIZE, sec.hwid, sec.hwid_count) &&
         r.section(4, 1, sec.pool, sec.pool_size) && r.int32(sec.buckets) &&
         r.section(5, INDEX_HASH_ENTRY_SIZE, sec.entries, sec.entry_count);
    if (ok && rd.produced() != rd.size())
        ok = r.fail("bytes after the hash table");
    if (ok && !rd.at_end())
        ok = r.fail("packed body does not unpack");
    const char *w = nullptr;
    if (ok && !check_records(sec, w))
        ok = r.fail(w);
    if (why)
        *why = r.why;
    if (!ok) {
        sec = IndexSections{};
        return IndexRead::bad_body;
    }
    return IndexRead::ok;
}

IndexRead index_file_read(std::u16string_view path, std::vector<uint8_t> &body, IndexSections &sec,
                          const char **why) {
    std::string raw;
    if (!read_file(path, raw)) {
        body.clear();
        sec = IndexSections{};
        if (why)
            *why = "cannot be read";
        return IndexRead::missing;
    }
    return index_image_read(reinterpret_cast<const uint8_t *>(raw.data()), raw.size(), body, sec, why);
}

bool index_file_check(std::u16string_view path) {
    FILE *f = crvn_fopen(path, "rb");
    if (!f)
        return false;
    uint8_t h[INDEX_HEADER_SIZE];
    bool ok = fread(h, 1, sizeof h, f) == sizeof h && index_header_ok(h, sizeof h);
    fclose(f);
    return ok;
}

std::string index_image_build(const IndexSections &s, bool packed, Lzma86Crew *crew) {
    std::string image(INDEX_HEADER_SIZE, '\0');
    index_header_write(reinterpret_cast<uint8_t *>(image.data()));
    if (!packed) {
        index_body_build(image, s);
        return image;
    }
    // The body is packed straight from the records: the counts go through a small side buffer, the
    // sections are read where they lie.
    int32_t heads[16];
    std::vector<Lzma86Chunk> chunks;
    int h = 0;
    auto section = [&](const uint8_t *data, int32_t count, size_t record) {
        heads[h] = int32_t(size_t(count) * record);
        heads[h + 1] = count;
        chunks.push_back({reinterpret_cast<const uint8_t *>(heads + h), 8});
        h += 2;
        if (count)
            chunks.push_back({data, size_t(count) * record});
    };
    section(s.inf, s.inf_count, INDEX_INF_SIZE);
    section(s.manuf, s.manuf_count, INDEX_MANUF_SIZE);
    section(s.desc, s.desc_count, INDEX_DESC_SIZE);
    section(s.hwid, s.hwid_count, INDEX_HWID_SIZE);
    section(s.pool, s.pool_size, 1);
    heads[h] = s.buckets;
    chunks.push_back({reinterpret_cast<const uint8_t *>(heads + h), 4});
    h++;
    section(s.entries, s.entry_count, INDEX_HASH_ENTRY_SIZE);
    if (!lzma86_encode_chunks(image, chunks, SIZE_MAX, crew))
        return std::string();
    return image;
}

bool index_file_write(std::u16string_view path, const std::string &image) {
    return !image.empty() && write_file_replace(path, image.data(), image.size());
}
