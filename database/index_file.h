#pragma once
// The driverpack index file (".bin"): "CRW", version 517, then the body, plain or one LZMA86 stream.
// Index files also arrive by download, so the reader checks every count, size and offset before any
// of it is used; a file that fails a check is no index at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int32_t INDEX_VERSION = 517;
constexpr int32_t INDEX_VERSION_OLD = 516;
constexpr size_t INDEX_HEADER_SIZE = 7;
constexpr size_t INDEX_INF_SIZE = 132;
constexpr size_t INDEX_MANUF_SIZE = 16;
constexpr size_t INDEX_DESC_SIZE = 24;
constexpr size_t INDEX_HWID_SIZE = 12;
constexpr size_t INDEX_HASH_ENTRY_SIZE = 16;

// The index file name of a pack: out_dir "\" name, where name is the pack's file name with its last three
// characters replaced by the pack folder's part below the driverpack folder, "." and the extension,
// with every "\" and blank turned into "_". Empty when the file name or folder is over 260 characters.
std::u16string index_file_name(std::u16string_view pack_folder, std::u16string_view pack_name,
                               std::u16string_view drp_dir, std::u16string_view out_dir,
                               std::u16string_view ext);

// "CRW" with 517, or 516 whatever the three bytes hold.
bool index_header_ok(const uint8_t *p, size_t n);
void index_header_write(uint8_t *p);

// The parts of a plain body; the pointers point into the body they were parsed from.
struct IndexSections {
    const uint8_t *inf = nullptr;
    int32_t inf_count = 0;
    const uint8_t *manuf = nullptr;
    int32_t manuf_count = 0;
    const uint8_t *desc = nullptr;
    int32_t desc_count = 0;
    const uint8_t *hwid = nullptr;
    int32_t hwid_count = 0;
    const uint8_t *pool = nullptr;
    int32_t pool_size = 0;
    int32_t buckets = 0;
    const uint8_t *entries = nullptr; // hash entries: key, value, next, reserved
    int32_t entry_count = 0;
};

// Checks a plain body completely: section byte counts are record size x count, the pool's two sizes
// agree, every section lies inside the body and the body ends with the hash table, every record index
// and text offset is in range, texts end inside the pool, and the hash chains only move forward to
// entries that exist, with values that are HWID record indices. On failure why names the first fault.
bool index_body_parse(const uint8_t *body, size_t size, IndexSections &out, const char **why = nullptr);

// Offsets of the pack's wide folder and file name in a parsed pool: the first two wide texts after the
// empty one (or from the start when the pool lacks the empty text).
bool index_pool_names(const IndexSections &s, int32_t &folder, int32_t &name);

// Appends a plain body built from the given sections (same layout as parsed).
void index_body_build(std::string &out, const IndexSections &s);

enum class IndexRead { ok, missing, bad_header, bad_body };

// Reads and checks an index file. Whether the body is packed is read from the body itself: a body that
// checks as plain is plain, else it must be one LZMA86 stream that unpacks, to exactly the size its
// header gives, into a plain body that checks. body holds the plain body that sec points into.
IndexRead index_file_read(std::u16string_view path, std::vector<uint8_t> &body, IndexSections &sec,
                          const char **why = nullptr);
// The same on bytes already in memory (header included).
IndexRead index_image_read(const uint8_t *data, size_t size, std::vector<uint8_t> &body, IndexSections &sec,
                           const char **why = nullptr);
// Where index_image_read_into puts each section: section k (0 INF, 1 manufacturer, 2 description,
// 3 HWID records, 4 text pool, 5 hash entries) gets room for bytes bytes; nullptr refuses it.
class IndexStorage {
public:
    virtual ~IndexStorage() = default;
    virtual uint8_t *section(int k, size_t bytes) = 0;
};
// The same reading and checks as index_image_read, with every section unpacked straight into the
// caller's storage (no whole plain body in between); sec points into that storage.
IndexRead index_image_read_into(const uint8_t *data, size_t size, IndexStorage &store, IndexSections &sec,
                                const char **why = nullptr);

// Header only; true when the file exists and its header is accepted.
bool index_file_check(std::u16string_view path);

class Lzma86Crew;
// Builds the whole file image: header, then the plain or packed body. Empty on a packing failure. The
// save threads pack together through their crew.
std::string index_image_build(const IndexSections &s, bool packed, Lzma86Crew *crew = nullptr);
// Writes the image through a temporary name in the same folder, renamed into place.
bool index_file_write(std::u16string_view path, const std::string &image);
