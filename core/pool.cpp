/*
 * Keeps texts in one growing byte array addressed by offsets, and maps 32-bit keys to 32-bit
 * values in chained buckets that can be saved and loaded as one block. TextPool's adders all go
 * through append, which returns the old size as the new item's offset; strcpy_dedup first looks in
 * an in-memory table and appends only texts it has not stored. HashTable tests a bit filter before
 * it walks a chain, and adding keeps filter, chain ends and stamp in step. Loading checks the
 * block before taking it over, then rebuilds the filter, which is not saved. findnext depends on
 * the cursor left by a successful find.
 */
#include "core/pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the flat forms are little-endian");

// Copies each character with memcpy because p may be odd. Null gives an empty string; otherwise a
// zero character must exist, since nothing else ends the loop.
std::u16string wide_at(const void *p) {
    std::u16string out;
    if (!p)
        return out;
    const char *b = static_cast<const char *>(p);
    for (;; b += 2) {
        char16_t c;
        memcpy(&c, b, 2);
        if (!c)
            break;
        out += c;
    }
    return out;
}

std::u16string wide_at(const void *p, size_t max_bytes) {
    std::u16string out;
    if (!p)
        return out;
    const char *b = static_cast<const char *>(p);
    // A trailing odd byte is never read: with max_bytes 5 the characters at 0 and 2 are taken and
    // byte 4 is ignored.
    for (size_t i = 0; i + 2 <= max_bytes; i += 2) {
        char16_t c;
        memcpy(&c, b + i, 2);
        if (!c)
            break;
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------- TextPool

TextPool::TextPool() {
    text_.reserve(kInitialCapacity);
    // Two zero bytes make offset 0 an empty text in both 8-bit and wide form, so the first item
    // added gets offset 2.
    text_.assign(2, 0);
}

void TextPool::move_to(size_t capacity) {
    Bytes next;
    next.reserve(capacity);
    next.resize(text_.size()); // leaves the bytes as they are
    if (!text_.empty())
        memcpy(next.data(), text_.data(), text_.size());
    text_.swap(next);
}

// The one place where the pool grows by content: writes n bytes and then the given number of
// zeros, and returns the offset of the first byte. Any pointer obtained earlier may be stale
// afterwards.
int TextPool::append(const void *data, size_t n, size_t zeros) {
    size_t at = text_.size();
    const char *d = static_cast<const char *>(data);
    // The bytes may come from this pool itself, which the growth below can move.
    const bool inside = n && d >= text_.data() && d < text_.data() + text_.size();
    const size_t from = inside ? size_t(d - text_.data()) : 0;
    // At least doubling keeps repeated small appends cheap: a full pool of 2097152 bytes that
    // needs one more moves to 4194304.
    if (at + n + zeros > text_.capacity())
        move_to(std::max(at + n + zeros, text_.capacity() * 2));
    // The resize leaves the new bytes unwritten, so the copy and the zero fill below must together
    // cover all of them.
    text_.resize(at + n + zeros);
    if (n)
        memcpy(text_.data() + at, inside ? text_.data() + from : d, n);
    if (zeros)
        memset(text_.data() + at + n, 0, zeros);
    return int(at);
}

int TextPool::add_text(const char *s) {
    if (!s)
        s = "";
    return append(s, strlen(s), 1);
}

// The length is counted in characters and stored as twice as many bytes plus a two-byte
// terminator. Null stores just the terminator.
int TextPool::strcpyw(const char16_t *s) {
    size_t n = 0;
    if (s)
        while (s[n])
            n++;
    return append(s, n * 2, 2);
}

int TextPool::add_block(const void *data, size_t n) {
    return append(data, n, 0);
}

int TextPool::memcpyz(const void *data, size_t n) {
    return append(data, n, 1);
}

int TextPool::alloc(size_t n) {
    return append(nullptr, 0, n);
}

// Expects a text that is not in the table yet and at least one free slot, or the probe would not
// end. The mask works because table sizes are powers of two: 4096, then times four.
void TextPool::dedup_insert(const DedupSlot &slot) {
    size_t mask = dedup_.size() - 1;
    for (size_t i = slot.hash & mask;; i = (i + 1) & mask)
        if (!dedup_tags_[i]) {
            dedup_tags_[i] = dedup_tag(slot.hash);
            dedup_[i] = slot;
            return;
        }
}

// Rehashes from the stored hashes without reading the texts. dedup_used_ stays as it is, since the
// same entries are put back.
void TextPool::dedup_grow() {
    decltype(dedup_) old;
    old.swap(dedup_);
    std::vector<uint8_t> old_tags;
    old_tags.swap(dedup_tags_);
    // Four times larger each time: a pack's table is rebuilt a few times, not a dozen.
    const size_t n = old.empty() ? 4096 : old.size() * 4;
    dedup_.resize(n);
    dedup_tags_.assign(n, 0);
    for (size_t i = 0; i < old.size(); i++)
        if (old_tags[i])
            dedup_insert(old[i]);
}

int TextPool::strcpy_dedup(const char *s, size_t n) {
    if (!s)
        s = "", n = 0;
    // At most half full, so that probe runs stay short.
    if ((dedup_used_ + 1) * 2 > dedup_.size())
        dedup_grow();
    const uint32_t h = text_hash(s, n);
    const uint8_t tag = dedup_tag(h);
    const size_t mask = dedup_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const uint8_t t = dedup_tags_[i];
        // Slots are never freed one by one, so a free tag ends the run and proves the text is new.
        if (!t) {
            int at = append(s, n, 1);
            dedup_tags_[i] = tag;
            dedup_[i] = DedupSlot{h, uint32_t(at) + 1, uint32_t(n)};
            dedup_used_++;
            return at;
        }
        if (t != tag)
            continue;
        const DedupSlot &slot = dedup_[i];
        // The tag holds just seven hash bits, so full hash, length and bytes must all agree before
        // an offset is shared. pos is the offset plus one.
        if (slot.hash == h && slot.length == n && memcmp(text_.data() + slot.pos - 1, s, n) == 0)
            return int(slot.pos - 1);
    }
}

// Swapping with empty vectors gives the memory back, which clear() would not do.
void TextPool::release_dedup() {
    decltype(dedup_)().swap(dedup_);
    std::vector<uint8_t>().swap(dedup_tags_);
    dedup_used_ = 0;
}

// Cuts or extends the pool to n bytes, with added bytes zeroed. The de-duplication table is
// rebuilt rather than thinned out, because a hole in a probe run would hide the entries behind it.
void TextPool::reset(size_t n) {
    const size_t had = text_.size();
    text_.resize(n);
    if (n > had)
        memset(text_.data() + had, 0, n - had);
    if (text_.capacity() < kInitialCapacity)
        text_.reserve(kInitialCapacity);
    // Offsets past the new end are gone, and so are their de-duplication entries.
    decltype(dedup_) old;
    old.swap(dedup_);
    std::vector<uint8_t> old_tags;
    old_tags.swap(dedup_tags_);
    dedup_used_ = 0;
    for (size_t i = 0; i < old.size(); i++)
        if (const DedupSlot &slot = old[i]; old_tags[i] && size_t(slot.pos - 1) + slot.length + 1 <= n) {
            if ((dedup_used_ + 1) * 2 > dedup_.size())
                dedup_grow();
            dedup_insert(slot);
            dedup_used_++;
        }
}

void TextPool::shrink() {
    if (text_.capacity() > text_.size())
        move_to(text_.size());
}

std::u16string TextPool::getw(int offset) const {
    if (offset < 0 || size_t(offset) >= text_.size())
        return std::u16string();
    return wide_at(text_.data() + offset, text_.size() - size_t(offset));
}

const char *TextPool::get_checked(int offset) const {
    if (offset < 0 || size_t(offset) >= text_.size())
        return "";
    const char *p = text_.data() + offset;
    // Without a zero byte before the pool's end, a caller treating the result as a C string would
    // read past it.
    if (!memchr(p, 0, text_.size() - size_t(offset)))
        return "";
    return p;
}

// The data must lie outside this pool, whose content is dropped before the copy. Loaded texts are
// not entered in the de-duplication table, so strcpy_dedup may store one of them again.
void TextPool::assign(const void *data, size_t n) {
    dedup_.clear();
    dedup_tags_.clear();
    dedup_used_ = 0;
    text_.clear();
    if (text_.capacity() < kInitialCapacity)
        text_.reserve(kInitialCapacity);
    append(data, n, 0);
}

void TextPool::adopt(Bytes &&text) {
    dedup_.clear();
    dedup_tags_.clear();
    dedup_used_ = 0;
    text_ = std::move(text);
}

// ---------------------------------------------------------------- aphash

uint32_t aphash(const void *data, size_t len) {
    const signed char *s = static_cast<const signed char *>(data);
    uint32_t h = 0xAAAAAAAAu;
    for (size_t i = 0; i < len; i++) {
        // Sign extension is part of the hash: byte 0xE9 enters as 0xFFFFFFE9. Bucket positions in
        // saved tables depend on this result.
        uint32_t c = uint32_t(int32_t(s[i]));
        if ((i & 1) == 0)
            h ^= (h << 7) ^ (c * (h >> 3));
        else
            h ^= ~((h << 11) + (c ^ (h >> 5)));
    }
    return h;
}

namespace {

// One step of aphash at index i.
inline uint32_t aphash_step(uint32_t h, size_t i, signed char byte) {
    uint32_t c = uint32_t(int32_t(byte));
    if ((i & 1) == 0)
        return h ^ ((h << 7) ^ (c * (h >> 3)));
    return h ^ ~((h << 11) + (c ^ (h >> 5)));
}

} // namespace

void aphash_texts(const char *const *texts, size_t n, uint32_t *out) {
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const signed char *s[4];
        size_t len[4];
        uint32_t h[4];
        size_t common = SIZE_MAX;
        for (int j = 0; j < 4; j++) {
            s[j] = reinterpret_cast<const signed char *>(texts[k + size_t(j)]);
            len[j] = strlen(texts[k + size_t(j)]);
            h[j] = 0xAAAAAAAAu;
            common = std::min(common, len[j]);
        }
        size_t i = 0;
        // Runs the four chains together up to the shortest text, in pairs so that i stays even.
        // For lengths 5, 8, 9 and 7 this covers bytes 0 to 3, and the loop below finishes each
        // text from byte 4.
        for (; i + 2 <= common; i += 2)
            for (int j = 0; j < 4; j++)
                h[j] = aphash_step(aphash_step(h[j], i, s[j][i]), i + 1, s[j][i + 1]);
        for (int j = 0; j < 4; j++) {
            for (size_t x = i; x < len[j]; x++)
                h[j] = aphash_step(h[j], x, s[j][x]);
            out[k + size_t(j)] = h[j];
        }
    }
    for (; k < n; k++)
        out[k] = aphash(texts[k], strlen(texts[k]));
}

// ---------------------------------------------------------------- HashTable

HashTable::HashTable() {
    reset(1);
}

// Hashes the key's bytes lowest first. Saved entries sit in the buckets chosen here, so another
// formula would no longer find keys in loaded tables.
uint32_t HashTable::bucket_of(int key) const {
    unsigned char b[4];
    uint32_t k = uint32_t(key);
    for (int i = 0; i < 4; i++)
        b[i] = uint8_t(k >> (8 * i));
    return aphash(b, 4) % uint32_t(size_);
}

// The counter starts at 1 because 0 means that no current stamp exists; being atomic, it gives
// tables on different threads distinct values.
void HashTable::restamp() const {
    static std::atomic<uint64_t> next{1};
    stamp_ = next.fetch_add(1);
}

void HashTable::filter_size(size_t keys) {
    // About eight bits per key: one key in nine that is not held passes.
    int bits = 6;
    // For 1000 keys the loop stops at 13 bits: 8192 slots, a shift of 19 and 128 words of 64 bits.
    // The minimum of 6 bits is exactly one word.
    while (bits < 30 && (size_t(1) << bits) < keys * 8)
        bits++;
    filter_shift_ = 32 - bits;
    filter_.assign(size_t(1) << (bits - 6), 0);
}

void HashTable::filter_build() {
    restamp();
    tails_.clear();
    filter_size(entries_.size());
    // A bucket head whose next is 0 is empty, and its key field must not enter the filter. Entries
    // past the buckets are always in use.
    for (size_t i = 0; i < entries_.size(); i++)
        if (i >= size_t(size_) || entries_[i].next != 0)
            filter_set(entries_[i].key);
}

void HashTable::reset(int n) {
    if (n <= 0)
        n = 1;
    size_ = n;
    cursor_index_ = 0;
    cursor_key_ = 0;
    // Clearing first makes the resize write every bucket as empty; otherwise old entries would
    // remain.
    entries_.clear();
    entries_.reserve(size_t(n) * 4);
    entries_.resize(size_t(n), Entry{0, 0, 0, 0});
    tails_.assign(size_t(n), 0);
    for (int i = 0; i < n; i++)
        tails_[size_t(i)] = i;
    filter_size(size_t(n) * 2);
    restamp();
}

void HashTable::add(int key, int value) {
    filter_set(key);
    // Marks the stamp as outdated; stamp() draws a new one when next asked, so a long fill does
    // not touch the shared counter for each key.
    stamp_ = 0;
    uint32_t b = bucket_of(key);
    // The chain ends are remembered while a table is filled, so adding never walks a chain; a table
    // that was loaded finds them once.
    if (tails_.size() != size_t(size_))
        find_tails();
    append(b, key, value);
}

// A link of 0 marks an empty bucket, -1 the last entry, and a positive number the index of the
// next one. The first key of a bucket goes into the head itself, later ones to the array's end:
// with 4 buckets and no overflow yet, a second key in bucket 2 becomes entry 4. Equal keys are
// kept, in the order added.
void HashTable::append(uint32_t b, int key, int value) {
    Entry &head = entries_[b];
    if (head.next == 0) {
        head = Entry{key, value, -1, 0};
        tails_[b] = int32_t(b);
        return;
    }
    size_t last = size_t(tails_[b]);
    int index = int(entries_.size());
    entries_.push_back(Entry{key, value, -1, 0});
    // Links by index, because push_back may have moved the array and left the head reference
    // invalid.
    entries_[last].next = index;
    tails_[b] = index;
}

void HashTable::find_tails() {
    tails_.assign(size_t(size_), 0);
    for (int i = 0; i < size_; i++) {
        int last = i;
        if (entries_[size_t(i)].next != 0)
            while (entries_[size_t(last)].next > 0)
                last = entries_[size_t(last)].next;
        tails_[size_t(i)] = last;
    }
}

void HashTable::add_sequence(const int32_t *keys, size_t n) {
    if (!n)
        return;
    stamp_ = 0;
    if (tails_.size() != size_t(size_))
        find_tails();
    std::vector<uint32_t> bucket(n);
    for (size_t i = 0; i < n; i++)
        bucket[i] = bucket_of(keys[i]);
    // The buckets are spread over the whole table: fetch a few adds ahead.
    constexpr size_t ahead = 16;
    for (size_t i = 0; i < n; i++) {
        if (i + ahead < n) {
            const uint32_t b = bucket[i + ahead];
            __builtin_prefetch(&entries_[b], 1);
            __builtin_prefetch(&tails_[b], 1);
            __builtin_prefetch(&filter_[((uint32_t(keys[i + ahead]) * 0x9E3779B1u) >> filter_shift_) >> 6],
                               1);
        }
        const int key = keys[i], value = int(i);
        filter_set(key);
        append(bucket[i], key, value);
    }
}

// A missing key and a stored 0 both return 0, so only found tells them apart. A miss leaves the
// cursor where an earlier find put it.
int HashTable::find(int key, int *found) {
    *found = 0;
    if (size_ <= 0 || entries_.empty() || !filter_has(key))
        return 0;
    uint32_t b = bucket_of(key);
    if (entries_[b].next == 0)
        return 0;
    int i = int(b);
    for (;;) {
        const Entry &e = entries_[size_t(i)];
        if (e.key == key) {
            cursor_index_ = e.next;
            cursor_key_ = key;
            *found = 1;
            return e.value;
        }
        if (e.next <= 0)
            return 0;
        i = e.next;
    }
}

int HashTable::findnext(int *found) {
    *found = 0;
    int i = cursor_index_;
    // Skips other keys that share the chain. An end link of -1 or a cleared cursor of 0 fails this
    // test, so further calls keep reporting nothing found.
    while (i >= 1 && size_t(i) < entries_.size()) {
        const Entry &e = entries_[size_t(i)];
        if (e.key == cursor_key_) {
            cursor_index_ = e.next;
            *found = 1;
            return e.value;
        }
        i = e.next;
    }
    cursor_index_ = 0;
    return 0;
}

// Checks only the sizes; links must already be valid, as nothing here follows or tests them. A bad
// size leaves an empty table.
void HashTable::adopt(int n, std::vector<Entry> &&entries) {
    if (n < 1 || entries.size() < size_t(n)) {
        reset(1);
        return;
    }
    size_ = n;
    cursor_index_ = 0;
    cursor_key_ = 0;
    entries_ = std::move(entries);
    filter_build();
}

char *HashTable::save(char *buf) const {
    int32_t head[3] = {size_, int32_t(entries_.size() * sizeof(Entry)), int32_t(entries_.size())};
    memcpy(buf, head, sizeof head);
    buf += sizeof head;
    if (!entries_.empty())
        memcpy(buf, entries_.data(), entries_.size() * sizeof(Entry));
    return buf + entries_.size() * sizeof(Entry);
}

const char *HashTable::load(const char *buf, size_t avail) {
    reset(1);
    if (!buf || avail < 12)
        return nullptr;
    int32_t head[3];
    memcpy(head, buf, sizeof head);
    const int32_t n = head[0], bytes = head[1], count = head[2];
    // Every bucket is an entry of the array, and the array must fit in what the caller has.
    if (n < 1 || count < n || bytes < 0 || int64_t(bytes) != int64_t(count) * 16)
        return nullptr;
    if (uint64_t(bytes) > avail - 12)
        return nullptr;
    std::vector<Entry> entries(static_cast<size_t>(count));
    memcpy(entries.data(), buf + 12, size_t(bytes));
    for (int32_t i = 0; i < count; i++) {
        int32_t next = entries[size_t(i)].next;
        if (next == -1)
            continue;
        if (next == 0 && i < n)
            continue; // empty bucket
        // A link may only lead to an entry past the buckets, and 0 is accepted only for a bucket
        // head.
        if (next < n || next >= count)
            return nullptr;
    }
    // Chains must end: 0 not seen, 1 on the chain being walked, 2 known to end.
    std::vector<uint8_t> state(size_t(count), 0);
    std::vector<int32_t> path;
    // Entries known to end are not walked again, so the work stays linear in count. With one
    // bucket and links 0 to 1, 1 to 2 and 2 to 1, the walk meets entry 1 in state 1 and rejects
    // the block.
    for (int32_t b = 0; b < n; b++) {
        if (entries[size_t(b)].next == 0)
            continue;
        path.clear();
        int32_t i = b;
        for (;;) {
            if (state[size_t(i)] == 2)
                break;
            if (state[size_t(i)] == 1)
                return nullptr; // a cycle
            state[size_t(i)] = 1;
            path.push_back(i);
            int32_t next = entries[size_t(i)].next;
            if (next <= 0)
                break;
            i = next;
        }
        for (int32_t k : path)
            state[size_t(k)] = 2;
    }
    // The table is replaced only after all checks have passed, so every failure above leaves the
    // empty one made by reset(1).
    size_ = n;
    entries_ = std::move(entries);
    filter_build();
    return buf + 12 + bytes;
}
