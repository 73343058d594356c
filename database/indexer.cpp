/*
 * Reads the 8-bit text of an INF in four passes and appends the results to a driverpack's tables,
 * where file, manufacturer, models-line and hwid records refer to one another by index. The first
 * pass maps lower-cased section names to ranges of the text. The later passes look their sections
 * up in that map and read them with parsers that share one table of strings, so the passes must
 * run in order. For a models line an install section is picked from several candidate names, and
 * its feature score may be kept in the map for later lines. Buffers are reused per thread from one
 * INF to the next. Catalogue files bypass all this: a path and an attribute go straight into the
 * pack.
 */
#include "database/indexer.h"

#include "core/log.h"
#include "core/text.h"
#include "database/decoration.h"
#include "database/driverpack.h"
#include "database/parser.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t TEXT_MAX = 1023;         // folder and file names, "$" lists
constexpr int SECTION_NAMES_MAX = 64;     // names on one [Manufacturer] line
constexpr size_t MODELS_NAME_MAX = 255;   // models-section name, NUL excluded
constexpr size_t INSTALL_NAME_MAX = 4095; // install-section name with its suffixes
constexpr size_t INSTALL_LIST_MAX = 4095; // list of decorated install sections

std::string cut(std::string s, size_t n) {
    if (s.size() > n)
        s.resize(n);
    return s;
}

// A null pointer gives an empty string, so callers may pass a folder or file name that is absent.
std::string narrow(const char16_t *s) {
    return u16_to_ansi(s ? std::u16string_view(s) : std::u16string_view());
}

// Half-open range [begin, end) of a section's lines inside the INF text; it owns nothing and is
// valid only while that text is.
struct Body {
    char *begin;
    char *end;
};

// Lower-case section name -> bodies; the names are views of the INF text (lower-cased there), so
// building the map allocates nothing once its arrays have grown. Of several sections with one name
// the last in the file is found first.
class SectionMap {
public:
    struct Section {
        // Points into the text without a terminating NUL, so it is meaningful only together with
        // len.
        const char *name;
        uint32_t len;
        uint32_t hash;
        Body body;
        int32_t prev; // the earlier section of the same name, -1 none
        // The FeatureScore read from the sections of this name, for the last one of a name.
        enum : uint8_t {
            FEATURE_UNREAD,
            FEATURE_KEPT,
            FEATURE_READ_EACH_TIME
        } feature_state = FEATURE_UNREAD;
        int feature = 0xFF;
    };

    // Empties the map but keeps the capacity of list_. The slot table goes back to 64 entries, so
    // one INF with many sections does not make later clears slow.
    void clear() {
        list_.clear();
        if (slots_.size() != kInitialSlots)
            slots_.assign(kInitialSlots, -1);
        else
            std::fill(slots_.begin(), slots_.end(), -1);
        names_ = 0;
    }
    // Enters a section; returns its index.
    int32_t add(const char *name, size_t len, Body body) {
        const uint32_t h = text_hash(name, len);
        // This reference points into slots_ and must be used up before grow() replaces that array.
        // Its old value becomes prev of the new section, then the slot is turned to the new one.
        // With [strings] at indexes 0 and 3 the slot holds 3, at(3).prev is 0 and at(0).prev is
        // -1.
        int32_t &slot = slot_of(name, len, h);
        const int32_t index = int32_t(list_.size());
        const bool new_name = slot < 0;
        list_.push_back({name, uint32_t(len), h, body, slot, Section::FEATURE_UNREAD, 0xFF});
        slot = index;
        // A repeated name takes no new slot, so distinct names are what counts. At most half the
        // slots are in use: the 33rd name makes 66 > 64 and doubles the table to 128. The free
        // slots are what ends the probing loops.
        if (new_name && ++names_ * 2 > slots_.size())
            grow();
        return index;
    }
    // The last section of the name, -1 none; at(i).prev leads to the earlier ones.
    int32_t find(std::string_view name) const {
        const uint32_t h = text_hash(name.data(), name.size());
        // Works as a modulus because the table size is a power of two: 64, then doubled.
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            int32_t at = slots_[i];
            if (at < 0)
                return -1;
            const Section &s = list_[size_t(at)];
            if (s.hash == h && s.len == name.size() && std::memcmp(s.name, name.data(), name.size()) == 0)
                return at;
        }
    }
    bool exists(std::string_view name) const { return find(name) >= 0; }
    // Whether some section name begins with the text.
    bool any_with_prefix(std::string_view prefix) const {
        // The hash table cannot answer a prefix question, so this walks the whole list. An empty
        // prefix matches as soon as there is one section.
        for (const Section &s : list_)
            if (s.len >= prefix.size() && std::memcmp(s.name, prefix.data(), prefix.size()) == 0)
                return true;
        return false;
    }
    Section &at(int32_t i) { return list_[size_t(i)]; }
    const Section &at(int32_t i) const { return list_[size_t(i)]; }

private:
    static constexpr size_t kInitialSlots = 64;

    // Probes as find() does, but returns the slot itself: the one that holds the name, or the free
    // one where it belongs. The caller can then write to it without a second search.
    int32_t &slot_of(const char *name, size_t len, uint32_t h) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            int32_t &at = slots_[i];
            if (at < 0)
                return at;
            const Section &s = list_[size_t(at)];
            if (s.hash == h && s.len == len && std::memcmp(s.name, name, len) == 0)
                return at;
        }
    }
    void grow() {
        std::vector<int32_t> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, -1);
        const size_t mask = slots_.size() - 1;
        // Only the slots are moved. They hold the last section of each name, all different, so no
        // names need comparing, and the earlier sections stay reachable through prev.
        for (int32_t at : old) {
            if (at < 0)
                continue;
            size_t i = list_[size_t(at)].hash & mask;
            while (slots_[i] >= 0)
                i = (i + 1) & mask;
            slots_[i] = at;
        }
    }

    std::vector<Section> list_;
    std::vector<int32_t> slots_ = std::vector<int32_t>(kInitialSlots, -1);
    size_t names_ = 0;
};

// The first CR or LF from p on (or end); with Sum, the signed byte sum of the bytes before it is
// added to sum. The whole text passes through here once, so it goes 16 bytes at a time.
template <bool Sum> const char *line_end(const char *p, const char *end, uint32_t &sum) {
#if defined(__SSE2__)
    alignas(16) static const unsigned char first_n[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi8(char(0x80));
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // One bit per byte that is CR or LF; the lowest set bit is the position of the first.
        // Without one, all 16 bytes belong to the line.
        unsigned stop =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        unsigned n = stop ? unsigned(__builtin_ctz(stop)) : 16;
        // Loading at offset 16 - n gives n bytes of 0xFF and then zeros. For n = 3 the load starts
        // at offset 13 and keeps just the first three bytes, so the line break and what follows it
        // add nothing to the sum.
        __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first_n + 16 - n));
        p += n;
        if (Sum) {
            // A signed byte plus 128 is its value with the top bit flipped: sum those, less 128 each.
            __m128i flipped = _mm_and_si128(_mm_xor_si128(v, top), mask);
            // Adds up each half of 8 bytes separately, at most 8 * 255 = 2040, hence the two
            // extractions below. Example: bytes 0x41 (65) and 0xE9 (-23) flip to 193 and 105,
            // together 298; less 128 * 2 that is 42, which is 65 - 23.
            __m128i s = _mm_sad_epu8(flipped, zero);
            sum += uint32_t(_mm_cvtsi128_si32(s)) + uint32_t(_mm_extract_epi16(s, 4)) - 128u * n;
        }
        if (stop)
            return p;
    }
#endif
    // Takes the last bytes, fewer than 16, or the whole line when SSE2 is absent. It must yield
    // the same sum as the block loop, so the cast to signed char matters where plain char is
    // unsigned.
    for (; p < end && *p != '\r' && *p != '\n'; p++)
        if (Sum)
            sum += uint32_t(int32_t(static_cast<signed char>(*p)));
    return p;
}

// A name built from pieces, cut at a fixed length as the fixed buffers of the format do.
class NameBuf {
public:
    // Reserving the full length up front means that appending never reallocates.
    explicit NameBuf(size_t max) : max_(max) { buf_.reserve(max); }
    void clear() { buf_.clear(); }
    NameBuf &operator+=(std::string_view s) {
        // Cannot wrap as long as size() stays within max_; resize() does not check this, so use it
        // only to shorten.
        size_t room = max_ - buf_.size();
        buf_.append(s.data(), s.size() < room ? s.size() : room);
        return *this;
    }
    NameBuf &operator+=(char c) {
        if (buf_.size() < max_)
            buf_.push_back(c);
        return *this;
    }
    void resize(size_t n) { buf_.resize(n); }
    char *data() { return buf_.data(); }
    void pop_back() { buf_.pop_back(); }
    size_t size() const { return buf_.size(); }
    bool empty() const { return buf_.empty(); }
    std::string_view view() const { return buf_; }
    const std::string &str() const { return buf_; }

private:
    size_t max_;
    std::string buf_;
};

// What one thread reuses from INF to INF, so that indexing allocates little per file.
struct Scratch {
    SectionMap sections;
    StringMap strings;
    // The first four buffers belong to pick_install: the lower-cased install name, the candidate
    // being tried, the list of decorated names found, and the result, which read_models reads
    // after the call.
    NameBuf lname{INSTALL_NAME_MAX};
    NameBuf cand{INSTALL_NAME_MAX};
    NameBuf list{INSTALL_LIST_MAX};
    NameBuf picked{INSTALL_NAME_MAX};
    // Name of the models section being read; read_manufacturers builds it and read_models compares
    // the picked install name with it.
    NameBuf secname{MODELS_NAME_MAX};
    NameBuf base{MODELS_NAME_MAX};
    // Suffix of the current models section, empty for the undecorated one. read_manufacturers sets
    // it before read_models runs, and pick_install relies on it.
    std::string decoration;
    std::string key;
};

// Indexes one INF: construct it, then call run() once. Construction already adds the file record
// and empties the scratch, so two of these must not use one Scratch at the same time.
class InfIndexer {
public:
    InfIndexer(Driverpack *drp, const char16_t *folder, const char16_t *filename, char *text, size_t len,
               Scratch &scratch)
        : drp_(drp), text_(text), len_(len), sc_(scratch), sections_(scratch.sections),
          strings_(scratch.strings) {
        inf_path_ = folder ? folder : u"";
        inf_path_ += filename ? filename : u"";
        // Three parsers because the readings nest: a [Manufacturer] line is still being read while
        // its models sections are, and a models line while its install sections are. Each keeps a
        // range and position of its own.
        p_main_ = std::make_unique<Parser>(drp, strings_, inf_path_.c_str());
        p_models_ = std::make_unique<Parser>(drp, strings_, inf_path_.c_str());
        p_install_ = std::make_unique<Parser>(drp, strings_, inf_path_.c_str());

        // Taken before the push_back below, so it is the index the new record will get.
        inf_index_ = int32_t(drp->inffile.size());
        InfFileRecord rec{};
        rec.inf_folder = drp->text.add_text(cut(narrow(folder), TEXT_MAX).c_str());
        rec.inf_name = drp->text.add_text(cut(narrow(filename), TEXT_MAX).c_str());
        rec.inf_size = int32_t(len);
        reset_version(rec.driver_version);
        drp->inffile.push_back(rec);
        // The map still points into the text of the previous INF, which may be gone by now, so it
        // must be emptied before any lookup.
        sections_.clear();
        strings_.clear();
    }

    void run() {
        scan_sections();
        read_strings();
        read_version();
        read_manufacturers();
    }

private:
    // Looked up by index on each use, so no reference into inffile is held while the pack's tables
    // grow.
    InfFileRecord &inf() { return drp_->inffile[inf_index_]; }

    static void reset_version(Version &v) {
        v = Version{};
        v.year = -1;
        v.ver1 = -1;
    }

    // Calls f(body) for every section of the name, the last in the file first.
    template <class F> void for_sections(std::string_view name, F f) {
        for_sections_from(sections_.find(name), f);
    }
    // The same from the last section of a name as SectionMap::find gives it.
    template <class F> void for_sections_from(int32_t last, F f) {
        // prev is lower than the section's own index, so the walk ends. No section may be added
        // meanwhile, since f gets a reference into the map's list; after pass 1 none is.
        for (int32_t i = last; i >= 0; i = sections_.at(i).prev)
            f(sections_.at(i).body);
    }

    // Pass 1: section map and check value.
    void scan_sections() {
        // Sum of signed bytes, wrapping at 32 bits. Brackets, line breaks, blanks at the start of
        // a line and lines starting with ";" are left out; a comment after other text on a line is
        // counted.
        uint32_t crc = 0;
        int32_t open = -1;
        char *p = text_;
        char *const end = text_ + len_;
        while (p < end) {
            char c = *p;
            if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
                p++;
            } else if (c == ';') {
                p = const_cast<char *>(line_end<false>(p, end, crc));
            } else if (c == '[') {
                // A section ends where the next one begins. A "[" counts only as the first
                // non-blank character of a line or right after a header, because other lines are
                // skipped whole.
                if (open >= 0)
                    sections_.at(open).body.end = p;
                char *s = p + 1;
                char *q = s < end ? static_cast<char *>(std::memchr(s, ']', size_t(end - s))) : nullptr;
                // Without a "]" the name takes the rest of the text and the body is empty.
                if (!q)
                    q = end;
                // Has to come before the lower-casing, since the sum is over the bytes as they
                // stood: [AB] adds 65 + 66 = 131, while "ab" would add 195.
                for (const char *b = s; b < q; b++)
                    crc += uint32_t(int32_t(static_cast<signed char>(*b)));
                str_tolower(s, size_t(q - s));
                char *body = q < end ? q + 1 : end;
                // The end is provisional: the next header moves it back, and the last section
                // keeps the end of the text.
                open = sections_.add(s, size_t(q - s), {body, end});
                p = body;
            } else {
                p = const_cast<char *>(line_end<true>(p, end, crc));
            }
        }
        inf().infcrc = int32_t(crc);
    }

    // Pass 2: [Strings]; of several sections the last in the file wins, within one the first line.
    void read_strings() {
        if (!sections_.exists("strings")) {
            log_silent("ERROR: missing [strings] in %S\n", inf_path_.c_str());
            return;
        }
        Parser &p = *p_main_;
        std::string &key = sc_.key;
        for_sections("strings", [&](const Body &b) {
            p.set_range(b.begin, b.end);
            while (p.read_key()) {
                p.token_tolower();
                // Copied because token() gives the value once read_value() has run.
                key.assign(p.token());
                if (!p.read_value())
                    continue;
                // An existing key is left alone, and sections come last first. If an earlier
                // section says x = 1 and a later one x = 2, then 2 is entered first and stays.
                strings_.try_emplace(key, p.token());
            }
        });
    }

    // Pass 3: [Version].
    void read_version() {
        static const struct {
            const char *key;
            int slot;
        } keys[] = {
            {"classguid", VER_CLASSGUID},
            {"class", VER_CLASS},
            {"provider", VER_PROVIDER},
            {"catalogfile", VER_CATALOGFILE},
            {"catalogfile.nt", VER_CATALOGFILE_NT},
            {"catalogfile.ntx86", VER_CATALOGFILE_NTX86},
            {"catalogfile.ntia64", VER_CATALOGFILE_NTIA64},
            {"catalogfile.ntamd64", VER_CATALOGFILE_NTAMD64},
            {"driverpackagedisplayname", VER_DRIVERPACKAGEDISPLAYNAME},
            {"driverpackagetype", VER_DRIVERPACKAGETYPE},
        };
        reset_version(inf().driver_version);
        if (!sections_.exists("version")) {
            log_silent("ERROR: missing [version] in %S\n", inf_path_.c_str());
            return;
        }
        Parser &p = *p_main_;
        for_sections("version", [&](const Body &b) {
            p.set_range(b.begin, b.end);
            while (p.read_key()) {
                p.token_tolower();
                std::string_view key = p.token();
                if (key == "driverver") {
                    if (p.read_value()) {
                        // The first value is the date and the second the version, as in DriverVer
                        // = 06/21/2006,6.1.0.0. With no second value, read_version is not called.
                        p.read_date(&inf().driver_version);
                        if (p.read_value())
                            p.read_version(&inf().driver_version);
                    }
                } else {
                    for (const auto &k : keys) {
                        if (key != k.key)
                            continue;
                        if (p.read_value()) {
                            std::string_view v = p.token();
                            // Unlike in [Strings], a repeated key overwrites: within one section
                            // the last line wins, and of several sections the first in the file,
                            // as it is visited last.
                            inf().version_value[k.slot] = drp_->text.memcpyz(v.data(), v.size());
                        }
                        break;
                    }
                }
                // Passes over the values that the branches above left unread, including all those
                // of an unknown key.
                while (p.read_value()) {
                }
            }
        });
    }

    // Pass 4: [Manufacturer] and the models sections its lines name.
    void read_manufacturers() {
        if (!sections_.exists("manufacturer")) {
            log_silent("ERROR: missing [manufacturer] in %S\n", inf_path_.c_str());
            return;
        }
        Parser &p = *p_main_;
        for_sections("manufacturer", [&](const Body &b) {
            p.set_range(b.begin, b.end);
            while (p.read_key()) {
                // Index of the record pushed below; the models lines store it. The section names
                // are filled in at the end, when all values of the line have been read.
                int32_t manuf_index = int32_t(drp_->manufacturer_list.size());
                std::string_view name = p.token();
                ManufacturerRecord rec{};
                rec.inf_index = inf_index_;
                rec.manuf_name = drp_->text.memcpyz(name.data(), name.size());
                drp_->manufacturer_list.push_back(rec);

                int32_t names[SECTION_NAMES_MAX];
                int count = 0;
                NameBuf &base = sc_.base;
                NameBuf &secname = sc_.secname;
                base.clear();
                while (p.read_value()) {
                    if (count == SECTION_NAMES_MAX)
                        continue; // the rest of an overlong line is dropped
                    p.token_tolower();
                    std::string_view v = p.token();
                    names[count] = drp_->text.memcpyz(v.data(), v.size());
                    // Only the first MODELS_NAME_MAX bytes of the base name can be part of a name.
                    if (count == 0)
                        base += v;
                    // The first value is a section name itself, and each later one is a suffix to
                    // it. "models, NTamd64, NTx86" gives "models", "models.ntamd64" and
                    // "models.ntx86", with decorations "", "ntamd64" and "ntx86" and decor_index
                    // 0, 1 and 2.
                    secname.clear();
                    secname += base.view();
                    if (count) {
                        secname += '.';
                        secname += v;
                    }
                    str_tolower(secname.data(), secname.size());
                    sc_.decoration.assign(count ? v : std::string_view());
                    int decor_index = count;
                    // Counted before the lookup, so a name without a section keeps its place and
                    // decor_index stays the position in the stored names.
                    count++;

                    int32_t models = sections_.find(secname.view());
                    if (models < 0) {
                        log_silent("ERROR: missing [%s] in %S\n", secname.str().c_str(), inf_path_.c_str());
                        continue;
                    }
                    for_sections_from(models,
                                      [&](const Body &m) { read_models(m, manuf_index, decor_index); });
                }
                ManufacturerRecord &r = drp_->manufacturer_list[manuf_index];
                // Stored as raw 32-bit text offsets, so three names take 12 bytes; section_count
                // is needed to read them back.
                r.section_names = drp_->text.memcpyz(names, size_t(count) * sizeof(int32_t));
                r.section_count = count;
            }
        });
    }

    // Picks the install section of a models line into sc_.picked; returns the last section of the name
    // whose sections to read (-1: none; a name found empty is not read either).
    int32_t pick_install(std::string_view install) {
        NameBuf &lname = sc_.lname, &cand = sc_.cand, &picked = sc_.picked;
        const std::string &decoration = sc_.decoration;
        lname.clear();
        lname += install;
        str_tolower(lname.data(), lname.size());
        auto take = [&](const NameBuf &name, int32_t found) {
            picked.clear();
            picked += name.view();
            return name.empty() ? -1 : found;
        };

        // Candidates are tried from here on in a fixed order and the first hit wins: the name with
        // ".nt", the bare name, the name with the models section's decoration cut shorter step by
        // step, and last the decoration table. If both "foo.nt" and "foo" exist, "foo.nt" is
        // taken.
        cand.clear();
        cand += lname.view();
        cand += ".nt";
        if (int32_t found = sections_.find(cand.view()); found >= 0)
            return take(cand, found);
        if (int32_t found = sections_.find(lname.view()); found >= 0)
            return take(lname, found);

        // Every later candidate begins with the install name: without a section of that kind there
        // is nothing to find.
        if (sections_.any_with_prefix(lname.view())) {
            cand.clear();
            cand += lname.view();
            if (!decoration.empty()) {
                cand += '.';
                cand += decoration;
            }
            // Drops one character at a time: with decoration "ntx86.6" it tries "foo.ntx86.6",
            // "foo.ntx86.", "foo.ntx86", "foo.ntx8" and so on, down to "foo".
            while (cand.size() >= lname.size()) {
                if (int32_t found = sections_.find(cand.view()); found >= 0)
                    return take(cand, found);
                // With an empty install name the loop condition holds even at size 0, so this
                // stops before pop_back() on an empty string.
                if (cand.empty())
                    break;
                cand.pop_back();
            }

            NameBuf &list = sc_.list;
            list.clear();
            int32_t last = -1;
            // Here all hits are gathered instead of stopping at the first. If table entries x and
            // y both have sections, picked becomes "$foo.x,foo.y," with the trailing comma, and
            // the sections of foo.y, the later hit, are the ones returned for reading.
            for (const Decoration &d : decoration_table) {
                cand.clear();
                cand += lname.view();
                cand += '.';
                cand += d.name;
                int32_t found = sections_.find(cand.view());
                if (found < 0)
                    continue;
                last = found;
                list += cand.view();
                list += ',';
            }
            if (last >= 0) {
                picked.clear();
                picked += '$';
                picked += list.view();
                if (picked.size() > TEXT_MAX)
                    picked.resize(TEXT_MAX);
                return last;
            }
        }
        picked.clear();
        // Stored as the picked name of the models line; the -1 leaves its feature at 0xFF.
        picked += "{missing}";
        return -1;
    }

    // FeatureScore of the install sections of a name (the last of them given), 0xFF when absent.
    // Reading them folds their keys where they stand, and nothing else when they hold no "%" and no
    // double quote: a second reading then gives the same and changes nothing, so the first one's
    // result is kept for the other models lines that name them.
    int install_feature(int32_t last) {
        // The state sits on the last section of the name, which is the one find() returns, so
        // other lines that pick this name reach the same entry.
        SectionMap::Section &named = sections_.at(last);
        if (named.feature_state == SectionMap::Section::FEATURE_KEPT)
            return named.feature;
        int feature = 0xFF;
        bool plain = true;
        Parser &q = *p_install_;
        for_sections_from(last, [&](const Body &s) {
            const size_t n = size_t(s.end - s.begin);
            // All sections of the name must pass for the result to be kept; after one fails, the
            // rest need no search.
            if (plain && (std::memchr(s.begin, '%', n) || std::memchr(s.begin, '"', n)))
                plain = false;
            q.set_range(s.begin, s.end);
            while (q.read_key()) {
                q.token_tolower();
                if (q.token() != "featurescore")
                    continue;
                // A key without a value counts as 0, not as absent. Where the key is repeated, the
                // one read last decides, which is in the section nearest the start of the file.
                feature = 0;
                if (q.read_value())
                    feature = q.read_hex();
            }
        });
        named.feature_state =
            plain ? SectionMap::Section::FEATURE_KEPT : SectionMap::Section::FEATURE_READ_EACH_TIME;
        named.feature = feature;
        return feature;
    }

    void read_models(const Body &body, int32_t manuf_index, int decor_index) {
        Parser &p = *p_models_;
        p.set_range(body.begin, body.end);
        while (p.read_key()) {
            std::string_view key = p.token();
            int32_t desc = drp_->text.strcpy_dedup(key.data(), key.size());
            std::string_view install;
            if (p.read_value())
                install = p.token();
            // Must be stored, and pick_install called, before the next read_value(), because
            // install is a view of the parser's current token.
            int32_t install_ofs = drp_->text.strcpy_dedup(install.data(), install.size());

            int32_t chosen = pick_install(install);
            std::string_view picked = sc_.picked.view();
            int32_t picked_ofs = drp_->text.strcpy_dedup(picked.data(), picked.size());

            int feature = 0xFF;
            if (chosen >= 0) {
                // Reading this section for its score would fold keys in the very text that p is
                // walking through, so it is skipped. The line still gets its record, with feature
                // 0xFF.
                if (picked == sc_.secname.view()) {
                    log_silent("ERROR: [%s] refers to itself in %S\n", sc_.secname.str().c_str(),
                               inf_path_.c_str());
                } else {
                    feature = install_feature(chosen);
                }
            }

            // Taken before the push_back, so the hwid records below can refer to the line's
            // record.
            int32_t desc_index = int32_t(drp_->desc_list.size());
            drp_->desc_list.push_back({manuf_index, decor_index, desc, install_ofs, picked_ofs, feature});

            // Counts only the ids that are stored: for "inst, A, , B" A gets position 0 and B gets
            // 1, as the blank value is skipped without using a number.
            int pos = 0;
            while (p.read_value()) {
                if (p.token().empty())
                    continue;
                p.token_toupper();
                std::string_view id = p.token();
                drp_->hwid_list.push_back({desc_index, pos++, drp_->text.strcpy_dedup(id.data(), id.size())});
            }
        }
    }

    Driverpack *drp_;
    char *text_;
    size_t len_;
    Scratch &sc_;
    SectionMap &sections_;
    std::u16string inf_path_;
    int32_t inf_index_ = 0;
    StringMap &strings_;
    std::unique_ptr<Parser> p_main_, p_models_, p_install_;
};

} // namespace

void driverpack_indexinf(Driverpack *drp, const char16_t *folder, const char16_t *filename, char *text,
                         size_t len) {
    // Null text is treated as an empty INF: the file record is still added, and the missing
    // sections are logged.
    if (!text)
        len = 0;
    // One per thread, so the buffers need no lock. The pack's tables are another matter: record
    // indexes are taken from size() before push_back, so two threads must not fill one pack at
    // once.
    thread_local Scratch scratch;
    InfIndexer(drp, folder, filename, text, len, scratch).run();
}

bool inf_is_utf16(const char *bytes, size_t len) {
    if (!bytes || len <= 4)
        return false;
    // A little-endian file with a byte-order mark that starts with "[" has bytes FF FE 5B 00, so
    // the first and the fourth decide. A leading zero byte also counts as UTF-16.
    return (static_cast<unsigned char>(bytes[0]) == 0xFF && bytes[3] == 0) || bytes[0] == 0;
}

std::string inf_utf16_to_ansi(const char *bytes, size_t len) {
    // An odd last byte is dropped: 7 bytes make 3 characters. The copy into a char16_t string also
    // provides the alignment that the raw bytes need not have.
    size_t chars = len / 2;
    std::u16string wide(chars, u'\0');
    std::memcpy(wide.data(), bytes, chars * 2);
    std::string out(len + 2, '\0');
    // The length passed is in bytes, not characters. A result of zero or less gives an empty
    // string.
    int n = unicode2ansi(wide.data(), out.data(), int(chars * 2));
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

void driverpack_indexinf_any(Driverpack *drp, const char16_t *folder, const char16_t *filename, char *bytes,
                             size_t len) {
    if (inf_is_utf16(bytes, len)) {
        std::string text = inf_utf16_to_ansi(bytes, len);
        // The converted copy is what gets case-folded here, so the caller's bytes stay unchanged,
        // and it lives only until this call returns.
        driverpack_indexinf(drp, folder, filename, text.data(), text.size());
    } else {
        driverpack_indexinf(drp, folder, filename, bytes, len);
    }
}

void driverpack_parsecat(Driverpack *drp, const char16_t *folder, const char16_t *filename, const char *bytes,
                         size_t len) {
    char osattr[CAT_OSATTR_BUFFER];
    cat_find_osattr(osattr, bytes, len);
    // An empty string means that no attribute was found; the catalogue is then logged and gets no
    // entry.
    if (!*osattr) {
        log_info("Not found signature in '%ws%ws'(%d)\n", folder, filename, int(len));
        return;
    }
    std::string key = narrow(folder) + narrow(filename);
    str_tolower(key.data(), key.size());
    int32_t ofs = drp->text.strcpy_dedup(osattr, std::strlen(osattr));
    // The first entry for a path stays; a second catalogue with the same lower-case path does not
    // replace it.
    drp->cat_list.try_emplace(std::move(key), ofs);
}
