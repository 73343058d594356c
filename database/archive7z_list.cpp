#include "database/archive7z_list.h"

#include "database/lzma_decoder.h"

#include <lzma.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace {

// Property ids of the 7z header.
enum : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnPackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnPackSize = 0x0C,
    kNumUnPackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kCTime = 0x12,
    kATime = 0x13,
    kMTime = 0x14,
    kAttributes = 0x15,
    kEncodedHeader = 0x17,
};

constexpr uint64_t kMaxCount = 100000000;  // the archive reader's own limit on any count
constexpr uint64_t kMaxHeader = 64u << 20; // unpacked header
constexpr uint64_t kMaxCoderStreams = 32;
constexpr uint64_t kCodecCopy = 0, kCodecLzma = 0x030101;

uint32_t le32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t *p) {
    return le32(p) | uint64_t(le32(p + 4)) << 32;
}
uint32_t crc32(const uint8_t *p, size_t n) {
    return lzma_crc32(p, n, 0);
}
bool bit(const uint8_t *bits, uint64_t i) {
    return (bits[i / 8] >> (7 - i % 8)) & 1;
}

// Header bytes read with bounds checks; a read past the end fails.
class Reader {
public:
    Reader(const uint8_t *p, size_t n) : p_(p), end_(p + n) {}
    size_t left() const { return size_t(end_ - p_); }
    const uint8_t *pos() const { return p_; }
    bool byte(uint8_t &v) {
        if (p_ == end_)
            return false;
        v = *p_++;
        return true;
    }
    bool id(uint8_t want) {
        uint8_t b;
        return byte(b) && b == want;
    }
    bool bytes(uint64_t n, const uint8_t *&at) {
        if (n > left())
            return false;
        at = p_;
        p_ += n;
        return true;
    }
    bool skip(uint64_t n) {
        const uint8_t *at;
        return bytes(n, at);
    }
    // The 7z number: the leading one bits of the first byte count the little-endian bytes that follow,
    // the rest of the first byte gives the high bits.
    bool number(uint64_t &v) {
        uint8_t first, b;
        if (!byte(first))
            return false;
        v = 0;
        int i = 0;
        for (uint8_t mask = 0x80; i < 8 && (first & mask); mask >>= 1, i++) {
            if (!byte(b))
                return false;
            v |= uint64_t(b) << (8 * i);
        }
        if (i < 8)
            v |= uint64_t(first & (0xFF >> (i + 1))) << (8 * i);
        return v <= uint64_t(INT64_MAX);
    }
    bool count(uint64_t &v) { return number(v) && v <= kMaxCount; }

private:
    const uint8_t *p_, *end_;
};

// A list of n CRCs: an all-defined byte or a bit vector, then a CRC for each defined item. on_crc gets
// (item, crc) of each.
template <class F> bool read_digests(Reader &r, uint64_t n, F &&on_crc) {
    uint8_t all;
    const uint8_t *bits = nullptr, *crcs;
    if (n == 0 || !r.byte(all) || (!all && !r.bytes((n + 7) / 8, bits)))
        return false;
    uint64_t defined = all ? n : 0;
    for (uint64_t i = 0; !all && i < n; i++)
        defined += bit(bits, i);
    if (defined > r.left() / 4 || !r.bytes(defined * 4, crcs))
        return false;
    for (uint64_t i = 0, k = 0; i < n; i++)
        if (all || bit(bits, i))
            on_crc(i, le32(crcs + 4 * k++));
    return true;
}

// What the listing needs of a folder. The first folder's coder is kept apart, for the packed header.
struct Folder {
    uint64_t unpack_size = 0; // of its final output
    uint32_t substreams = 0;  // files in it, as the substreams list says
    uint8_t outs = 0;
    uint8_t final_out = 0; // the output not bound to another coder, outs when there is none
    uint8_t packed = 0;
    bool crc_defined = false;
};

struct Streams {
    uint64_t pack_pos = 0, packs = 0, first_pack_size = 0;
    bool first_pack_crc_defined = false;
    uint32_t first_pack_crc = 0;
    std::vector<Folder> folders;
    uint64_t coders = 0, codec = 0; // of the first folder, and its first coder
    bool simple = false;
    const uint8_t *props = nullptr;
    uint64_t props_size = 0;
    uint32_t first_folder_crc = 0;
    uint64_t unpack_streams = 0;
    bool first_stream_crc_defined = false;
    uint32_t first_stream_crc = 0;
};

// Packed streams, which must all end before the next header (offsets count from the end of the
// signature header).
bool read_pack_info(Reader &r, Streams &s, uint64_t header_offset) {
    if (!r.number(s.pack_pos) || !r.count(s.packs) || s.packs == 0 || !r.id(kSize))
        return false;
    uint64_t end = s.pack_pos;
    for (uint64_t i = 0; i < s.packs; i++) {
        uint64_t size;
        if (!r.number(size) || size > uint64_t(INT64_MAX) - end)
            return false;
        if (i == 0)
            s.first_pack_size = size;
        end += size;
        if (end > header_offset)
            return false;
    }
    uint8_t id;
    if (!r.byte(id))
        return false;
    if (id == kEnd)
        return true;
    return id == kCRC &&
           read_digests(r, s.packs,
                        [&](uint64_t i, uint32_t crc) {
                            if (i == 0) {
                                s.first_pack_crc_defined = true;
                                s.first_pack_crc = crc;
                            }
                        }) &&
           r.id(kEnd);
}

// One folder's coders and the bindings between them.
bool read_folder(Reader &r, Folder &f, Streams &s, bool first) {
    uint64_t coders, ins = 0, outs = 0;
    if (!r.count(coders) || coders == 0 || coders > 4)
        return false;
    for (uint64_t c = 0; c < coders; c++) {
        uint8_t flags;
        const uint8_t *id, *props = nullptr;
        uint64_t n_in = 1, n_out = 1, props_size = 0;
        if (!r.byte(flags) || (flags & 0xC0) || (flags & 0x0F) > 8 || !r.bytes(flags & 0x0F, id))
            return false;
        if ((flags & 0x10) &&
            (!r.count(n_in) || !r.count(n_out) || n_in > kMaxCoderStreams || n_out > kMaxCoderStreams))
            return false;
        if ((flags & 0x20) && (!r.count(props_size) || !r.bytes(props_size, props)))
            return false;
        if (first && c == 0) {
            s.coders = coders;
            for (int i = 0; i < (flags & 0x0F); i++)
                s.codec = s.codec << 8 | id[i];
            s.simple = !(flags & 0x10);
            s.props = props;
            s.props_size = props_size;
        }
        ins += n_in;
        outs += n_out;
    }
    if (outs == 0 || ins < outs - 1)
        return false;
    const uint64_t pairs = outs - 1;
    bool in_bound[4 * kMaxCoderStreams] = {}, out_bound[4 * kMaxCoderStreams] = {};
    for (uint64_t i = 0; i < pairs; i++) {
        uint64_t in, out;
        if (!r.count(in) || !r.count(out))
            return false;
        if (in < ins)
            in_bound[in] = true;
        if (out < outs)
            out_bound[out] = true;
    }
    const uint64_t packed = ins - pairs;
    if (packed == 1) {
        bool unbound = false;
        for (uint64_t i = 0; i < ins; i++)
            unbound = unbound || !in_bound[i];
        if (!unbound)
            return false;
    } else {
        for (uint64_t i = 0; i < packed; i++) {
            uint64_t index;
            if (!r.count(index))
                return false;
        }
    }
    f.outs = uint8_t(outs);
    f.packed = uint8_t(packed);
    f.final_out = f.outs;
    for (uint64_t n = outs; n-- > 0;)
        if (!out_bound[n]) {
            f.final_out = uint8_t(n);
            break;
        }
    return true;
}

bool read_coders_info(Reader &r, Streams &s) {
    uint64_t n;
    uint8_t external, id;
    // Every folder takes bytes of the header: the list grows only with what is there.
    if (!r.id(kFolder) || !r.count(n) || n > r.left() || !r.byte(external) || external != 0)
        return false;
    for (uint64_t i = 0; i < n; i++) {
        s.folders.emplace_back();
        if (!read_folder(r, s.folders.back(), s, i == 0))
            return false;
    }
    if (!r.id(kCodersUnPackSize))
        return false;
    for (Folder &f : s.folders)
        for (unsigned j = 0; j < f.outs; j++) {
            uint64_t size;
            if (!r.number(size))
                return false;
            if (j == f.final_out)
                f.unpack_size = size;
        }
    if (!r.byte(id))
        return false;
    if (id == kEnd)
        return true;
    return id == kCRC &&
           read_digests(r, n,
                        [&](uint64_t i, uint32_t crc) {
                            s.folders[i].crc_defined = true;
                            if (i == 0)
                                s.first_folder_crc = crc;
                        }) &&
           r.id(kEnd);
}

// How many files each folder holds, their sizes and CRCs.
bool read_substreams(Reader &r, Streams &s) {
    uint8_t type;
    uint64_t total = s.folders.size();
    for (Folder &f : s.folders)
        f.substreams = 1;
    if (!r.byte(type))
        return false;
    if (type == kNumUnPackStream) {
        total = 0;
        for (Folder &f : s.folders) {
            uint64_t n;
            if (!r.count(n))
                return false;
            f.substreams = uint32_t(n);
            total += n;
        }
        if (!r.byte(type))
            return false;
    }
    if (total > kMaxCount)
        return false;
    for (Folder &f : s.folders) {
        if (f.substreams > 1 && type != kSize)
            return false;
        // The sizes of all but the last file; the last one has the rest of the folder.
        uint64_t sum = 0;
        for (uint64_t k = 1; k < f.substreams; k++) {
            uint64_t size;
            if (!r.number(size) || size > uint64_t(INT64_MAX) - sum)
                return false;
            sum += size;
        }
        if (f.substreams > 0 && f.unpack_size < sum)
            return false;
    }
    if (type == kSize && !r.byte(type))
        return false;
    uint64_t digests = 0;
    for (const Folder &f : s.folders)
        if (f.substreams != 1 || !f.crc_defined)
            digests += f.substreams;
    if (type == kCRC) {
        if (!read_digests(r, digests,
                          [&](uint64_t i, uint32_t crc) {
                              if (i == 0) {
                                  s.first_stream_crc_defined = true;
                                  s.first_stream_crc = crc;
                              }
                          }) ||
            !r.byte(type))
            return false;
    }
    s.unpack_streams = total;
    return type == kEnd;
}

bool read_streams(Reader &r, Streams &s, uint64_t header_offset) {
    uint8_t id;
    if (!r.byte(id))
        return false;
    if (id == kPackInfo && (!read_pack_info(r, s, header_offset) || !r.byte(id)))
        return false;
    if (id == kUnPackInfo) {
        if (!read_coders_info(r, s))
            return false;
        uint64_t packed = 0;
        for (const Folder &f : s.folders)
            if ((packed += f.packed) > s.packs)
                return false;
        if (!r.byte(id))
            return false;
    }
    if (id == kSubStreamsInfo && (!read_substreams(r, s) || !r.byte(id)))
        return false;
    return id == kEnd;
}

bool read_times(Reader &r, uint64_t files) {
    uint8_t all, external;
    const uint8_t *bits = nullptr;
    if (!r.byte(all) || (!all && !r.bytes((files + 7) / 8, bits)) || !r.byte(external) || external)
        return false;
    uint64_t defined = all ? files : 0;
    for (uint64_t i = 0; !all && i < files; i++)
        defined += bit(bits, i);
    return defined <= r.left() / 8 && r.skip(defined * 8);
}

// A character the archive reader certainly passes through unchanged: it normalises names to NFC, so a
// character that might combine with the one before it (combining marks, Hangul jamo, some vowel signs
// and so on) or a surrogate is left to it. Taken: everything below the combining diacritics, the
// Cyrillic letters, the CJK ideographs.
bool plain_char(char16_t c) {
    return c < 0x300 || (c >= 0x400 && c <= 0x482) || (c >= 0x48A && c <= 0x52F) ||
           (c >= 0x4E00 && c <= 0x9FFF);
}

// The names block: one NUL-terminated UTF-16LE name per file, filling it exactly.
bool read_names(const uint8_t *p, size_t size, std::vector<Archive7zListed> &out) {
    if (size % 2)
        return false;
    size_t at = 0;
    for (Archive7zListed &m : out) {
        size_t end = at;
        while (end + 2 <= size && (p[end] | p[end + 1]))
            end += 2;
        if (end + 2 > size || end == at)
            return false;
        // At most three bytes for each character.
        m.utf8.resize((end - at) / 2 * 3);
        char *o = m.utf8.data();
        for (; at < end; at += 2) {
            const char16_t c = char16_t(p[at] | p[at + 1] << 8);
            if (c < 0x80) {
                *o++ = char(c);
            } else if (!plain_char(c)) {
                return false;
            } else if (c < 0x800) {
                *o++ = char(0xC0 | c >> 6);
                *o++ = char(0x80 | (c & 0x3F));
            } else {
                *o++ = char(0xE0 | c >> 12);
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
                *o++ = char(0x80 | (c & 0x3F));
            }
        }
        m.utf8.resize(size_t(o - m.utf8.data()));
        at += 2;
    }
    return at == size;
}

constexpr uint32_t kAttrDirectory = 0x10, kAttrUnixMode = 0x8000;
constexpr unsigned kTypeMask = 0170000, kTypeDir = 0040000, kTypeLink = 0120000;

// The file list, and from it each member's kind, as the archive reader decides it.
bool read_files(Reader &r, const Streams &s, std::vector<Archive7zListed> &out) {
    uint64_t files;
    // Each file needs at least one character and a terminator of name.
    if (!r.count(files) || files > r.left() / 4)
        return false;
    out.assign(files, {});
    const uint8_t *empty_stream = nullptr, *empty_file = nullptr, *names = nullptr, *attrs = nullptr;
    uint64_t empties = 0, names_size = 0;
    for (;;) {
        uint8_t type;
        uint64_t size;
        if (!r.byte(type))
            return false;
        if (type == kEnd)
            break;
        if (type >= 0x80 || !r.number(size) || size > r.left())
            return false;
        Reader p(r.pos(), size);
        r.skip(size);
        uint8_t all, external;
        switch (type) {
        case kEmptyStream:
            if (empty_stream || !p.bytes((files + 7) / 8, empty_stream))
                return false;
            for (uint64_t i = 0; i < files; i++)
                empties += bit(empty_stream, i);
            break;
        case kEmptyFile:
            if (empty_file || empties == 0 || !p.bytes((empties + 7) / 8, empty_file))
                return false;
            break;
        case kAnti:
            return false;
        case kCTime:
        case kATime:
        case kMTime:
            if (!read_times(p, files))
                return false;
            break;
        case kName:
            if (names || !p.byte(external) || external)
                return false;
            names_size = p.left();
            p.bytes(names_size, names);
            break;
        case kAttributes:
            // Attributes of only some files are read differently by the reader's versions.
            if (attrs || !p.byte(all) || !all || !p.byte(external) || external || !p.bytes(files * 4, attrs))
                return false;
            break;
        default: // padding and properties that do not change the list
            p.skip(size);
        }
        if (p.left() != 0)
            return false;
    }
    if (!names || !read_names(names, names_size, out))
        return false;

    uint64_t stream = 0, empty = 0, folder = 0, in_folder = 0;
    for (uint64_t i = 0; i < files; i++) {
        const bool has_stream = !empty_stream || !bit(empty_stream, i);
        const uint32_t attr = attrs ? le32(attrs + 4 * i) : 0;
        unsigned mode = 0;
        if (attr & kAttrUnixMode)
            mode = attr >> 16;
        else if (attr >> 16)
            return false; // a mode without its flag: the reader's versions differ
        if (has_stream) {
            if (stream++ >= s.unpack_streams)
                return false;
            if (!(attr & kAttrUnixMode) && (attr & kAttrDirectory))
                return false; // a folder with data: the reader's versions differ
        } else {
            const bool dir = !empty_file || !bit(empty_file, empty++);
            if (!(attr & kAttrUnixMode) && (attr & kAttrDirectory) && !dir)
                return false;
            if (mode == 0)
                mode = dir ? kTypeDir : 0100000;
            else if (dir)
                mode = (mode & ~kTypeMask) | kTypeDir;
        }
        // The reader reads a link's target while listing, which may fail where the listing does not.
        if ((mode & kTypeMask) == kTypeLink)
            return false;
        Archive7zListed &m = out[i];
        m.is_dir = (mode & kTypeMask) == kTypeDir;
        if (m.is_dir && m.utf8.back() == '/')
            m.utf8.pop_back();
        // Files with data are dealt out to the folders in order; the reader fails when they run out.
        if (!has_stream && in_folder == 0)
            continue;
        if (in_folder == 0) {
            while (folder < s.folders.size() && s.folders[folder].substreams == 0)
                folder++;
            if (folder >= s.folders.size())
                return false;
        }
        if (has_stream && ++in_folder >= s.folders[folder].substreams) {
            folder++;
            in_folder = 0;
        }
    }
    return true;
}

// The header proper, after its kHeader id: the main streams and the file list, ending the buffer.
bool read_header(Reader &r, uint64_t header_offset, std::vector<Archive7zListed> &out) {
    Streams s;
    uint8_t id;
    if (!r.byte(id))
        return false;
    if (id == kMainStreamsInfo && (!read_streams(r, s, header_offset) || !r.byte(id)))
        return false;
    return id == kFilesInfo && read_files(r, s, out) && r.id(kEnd) && r.left() == 0;
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

bool read_at(int fd, uint64_t offset, uint8_t *dst, size_t n) {
    while (n > 0) {
        ssize_t got = pread(fd, dst, n, off_t(offset));
        if (got <= 0)
            return false;
        dst += got;
        n -= size_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// The packed header that the next header describes, unpacked into header and checked.
bool unpack_header(Reader &r, int fd, uint64_t header_offset, std::vector<uint8_t> &header) {
    Streams s;
    if (!read_streams(r, s, header_offset) || r.left() != 0 || s.packs != 1 || s.folders.size() != 1)
        return false;
    const Folder &f = s.folders[0];
    const uint64_t packed = s.first_pack_size, size = f.unpack_size;
    if (s.coders != 1 || !s.simple || f.substreams > 1 || size == 0 || packed > kMaxHeader ||
        size > kMaxHeader || size > packed * 256 + 65536)
        return false;
    std::vector<uint8_t> in(packed);
    if (!read_at(fd, 32 + s.pack_pos, in.data(), in.size()))
        return false;
    if (s.first_pack_crc_defined && crc32(in.data(), in.size()) != s.first_pack_crc)
        return false;
    if (s.codec == kCodecLzma) {
        if (s.props_size != 5)
            return false;
        header.resize(size);
        LzmaDecoder dec;
        if (!dec.open(s.props[0], le32(s.props + 1), size, in.data(), in.size()) ||
            !dec.read(header.data(), header.size()) || !dec.finished())
            return false;
    } else if (s.codec == kCodecCopy && size == packed) {
        header = std::move(in);
    } else {
        return false;
    }
    if (f.crc_defined)
        return crc32(header.data(), header.size()) == s.first_folder_crc;
    return !s.first_stream_crc_defined || crc32(header.data(), header.size()) == s.first_stream_crc;
}

} // namespace

bool archive7z_list(const std::string &native_path, std::vector<Archive7zListed> &out) {
    out.clear();
    Fd f{open(native_path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st;
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 32)
        return false;
    static const uint8_t signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    uint8_t start[32];
    if (!read_at(f.fd, 0, start, sizeof start) || memcmp(start, signature, 6) != 0 ||
        crc32(start + 12, 20) != le32(start + 8))
        return false;
    const uint64_t offset = le64(start + 12), size = le64(start + 20), body = uint64_t(st.st_size) - 32;
    if (offset > uint64_t(INT64_MAX) || size > uint64_t(INT64_MAX))
        return false;
    if (size == 0)
        return true; // an archive without members
    if (offset > body || size > body - offset || size > kMaxHeader)
        return false;
    std::vector<uint8_t> next(size);
    if (!read_at(f.fd, 32 + offset, next.data(), next.size()) ||
        crc32(next.data(), next.size()) != le32(start + 28))
        return false;
    Reader r(next.data(), next.size());
    uint8_t id;
    if (!r.byte(id))
        return false;
    if (id == kHeader)
        return read_header(r, offset, out);
    std::vector<uint8_t> header;
    if (id != kEncodedHeader || !unpack_header(r, f.fd, offset, header))
        return false;
    Reader h(header.data(), header.size());
    return h.id(kHeader) && read_header(h, offset, out);
}
