#pragma once
// TextPool: every text of an index or a scanned system in one growable byte array, addressed by offsets.
// HashTable: 32-bit keys to 32-bit values, chained buckets kept inside one array, saved as one block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// A wide text stored at any byte address (pool and file data are not aligned), copied out safely.
std::u16string wide_at(const void *p);
// The same, reading at most max_bytes bytes (stops at the terminator or the end).
std::u16string wide_at(const void *p, size_t max_bytes);

class TextPool {
public:
    static constexpr size_t kInitialCapacity = 2097152;

    TextPool();

    int add_text(const char *s);               // 8-bit text and its zero byte
    int strcpyw(const char16_t *s);            // wide text and its zero character
    int add_block(const void *data, size_t n); // raw bytes
    int memcpyz(const void *data, size_t n);   // raw bytes and one zero byte
    int alloc(size_t n);                       // n zero bytes
    int strcpy_dedup(const char *s, size_t n); // 8-bit text stored once
    void reset(size_t n);
    void shrink();
    // Forgets which texts strcpy_dedup stored (their memory goes back): for an index that is complete,
    // where no text is added any more. Later calls store every text anew.
    void release_dedup();
    // Room for n more bytes, so that the appends that follow do not move the pool.
    void reserve_more(size_t n) {
        if (text_.size() + n > text_.capacity())
            move_to(text_.size() + n);
    }

    // Pointers are valid until the next append.
    const char *get(int offset) const { return text_.data() + offset; }
    char *get_mutable(int offset) { return text_.data() + offset; }
    std::u16string getw(int offset) const;
    // For offsets that came from a file: "" unless a terminated 8-bit text starts there.
    const char *get_checked(int offset) const;
    size_t size() const { return text_.size(); }
    size_t capacity() const { return text_.capacity(); }
    const char *data() const { return text_.data(); }
    char *data() { return text_.data(); }
    // Replaces the whole content (a pool loaded from a file); keeps at least the initial capacity.
    void assign(const void *data, size_t n);
    // Bytes that a resize leaves as they are: a loaded pool is written over whole right after it is
    // sized, so zeroing it first would be a second pass over the largest part of every index.
    template <class T> struct UninitAllocator : std::allocator<T> {
        template <class U> struct rebind { using other = UninitAllocator<U>; };
        UninitAllocator() = default;
        template <class U> UninitAllocator(const UninitAllocator<U> &) {}
        template <class U> void construct(U *p) { ::new (static_cast<void *>(p)) U; }
        template <class U, class... A> void construct(U *p, A &&...a) {
            ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
        }
    };
    using Bytes = std::vector<char, UninitAllocator<char>>;
    // Takes over a loaded pool's bytes as they are, without copying.
    void adopt(Bytes &&text);

private:
    int append(const void *data, size_t n, size_t zeros);
    // Moves the bytes into a block of the given capacity (one copy, not byte by byte).
    void move_to(size_t capacity);
    // De-duplication: an open-addressing table over the offsets of texts added by strcpy_dedup, so a
    // lookup neither builds a string nor allocates; it lives and is cleared with the pool. Beside each
    // slot a byte of its hash is kept in an array of its own: a text seen for the first time (most
    // of them) is told from the stored ones by that array alone, which stays in the core's cache
    // where the slots and the texts do not.
    struct DedupSlot {
        uint32_t hash;
        uint32_t pos; // offset + 1; 0: free
        uint32_t length;
    };
    static uint8_t dedup_tag(uint32_t hash) { return uint8_t(0x80 | (hash >> 25)); } // 0: free
    void dedup_grow();
    void dedup_insert(const DedupSlot &slot);

    std::vector<uint8_t> dedup_tags_;
    std::vector<DedupSlot> dedup_; // a slot is read only where its tag is set
    size_t dedup_used_ = 0;
    Bytes text_; // every byte the pool hands out is written by the pool (appends zero their zeros)
};

// A fast hash of bytes for tables kept in memory only (never stored). Two chains of 8-byte words
// side by side, and the last bytes read with overlapping loads rather than copied out one by one.
inline uint32_t text_hash(const void *data, size_t n) {
    const char *s = static_cast<const char *>(data);
    auto load64 = [](const char *p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    auto load32 = [](const char *p) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return uint64_t(w);
    };
    constexpr uint64_t k1 = 0xFF51AFD7ED558CCDull, k2 = 0xC4CEB9FE1A85EC53ull;
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n, g = 0x2545F4914F6CDD1Dull;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        h = (h ^ load64(s + i)) * k1;
        h ^= h >> 32;
        g = (g ^ load64(s + i + 8)) * k2;
        g ^= g >> 32;
    }
    const size_t r = n - i;
    uint64_t w = 0;
    if (r >= 8) {
        h = (h ^ load64(s + i)) * k1;
        h ^= h >> 32;
        w = load64(s + n - 8);
    } else if (r >= 4) {
        w = load32(s + i) | load32(s + n - 4) << 32;
    } else if (r) {
        w = uint64_t(uint8_t(s[i])) | uint64_t(uint8_t(s[i + r / 2])) << 8 |
            uint64_t(uint8_t(s[n - 1])) << 16;
    }
    h = (h ^ w ^ (g * k1)) * k2;
    h ^= h >> 29;
    h *= k1;
    return uint32_t(h ^ (h >> 32));
}

// The AP string hash; each byte is taken as a signed 8-bit value.
uint32_t aphash(const void *data, size_t len);
// aphash of n NUL-terminated texts into out: four hash chains are independent and run side by side.
void aphash_texts(const char *const *texts, size_t n, uint32_t *out);

class HashTable {
public:
    struct Entry {
        int32_t key;
        int32_t value;
        int32_t next;
        int32_t reserved;
    };
    static_assert(sizeof(Entry) == 16);

    HashTable();

    void reset(int n);
    void add(int key, int value);
    // add(keys[i], i) for every i in order, the same table, with the entries fetched ahead.
    void add_sequence(const int32_t *keys, size_t n);
    // Lets go of what only adding needs (the chain ends); adding later finds them again.
    void release_fill_state() { std::vector<int32_t>().swap(tails_); }
    int find(int key, int *found);
    int findnext(int *found);

    // Flat form: N, L = 16 x count, count, then the entries (32-bit little-endian).
    size_t save_size() const { return 12 + entries_.size() * sizeof(Entry); }
    char *save(char *buf) const;
    // Restores from the flat form; returns the position after it, or nullptr when the block is
    // malformed or does not fit in avail bytes (the table is then left empty).
    const char *load(const char *buf, size_t avail);
    // Takes over entries that were already checked (n buckets first, chains ending, links in range).
    void adopt(int n, std::vector<Entry> &&entries);

    // Calls f(value) for each entry of key, in the order find/findnext give them, without moving the
    // table's cursor: safe from several threads at once.
    template <class F> void for_each_value(int key, F f) const {
        if (size_ <= 0 || entries_.empty() || !filter_has(key))
            return;
        size_t i = bucket_of(key);
        if (entries_[i].next == 0)
            return;
        for (;;) {
            const Entry &e = entries_[i];
            if (e.key == key) {
                f(e.value);
                break;
            }
            if (e.next <= 0)
                return;
            i = size_t(e.next);
        }
        for (int j = entries_[i].next; j >= 1 && size_t(j) < entries_.size(); j = entries_[size_t(j)].next)
            if (entries_[size_t(j)].key == key)
                f(entries_[size_t(j)].value);
    }

    int bucket_count() const { return size_; }
    // Changes whenever the content may have changed (unique over the process): lets a structure built
    // from the table tell that it is out of date.
    uint64_t stamp() const {
        if (!stamp_)
            restamp();
        return stamp_;
    }
    size_t entry_count() const { return entries_.size(); }
    const std::vector<Entry> &entries() const { return entries_; }

private:
    uint32_t bucket_of(int key) const;
    // A one-bit-per-slot filter of the keys held (not saved): most keys looked up are in no table, and
    // this answers them without touching the entries.
    void filter_size(size_t keys);
    void filter_set(int key) {
        uint32_t b = (uint32_t(key) * 0x9E3779B1u) >> filter_shift_;
        filter_[b >> 6] |= uint64_t(1) << (b & 63);
    }
    bool filter_has(int key) const {
        uint32_t b = (uint32_t(key) * 0x9E3779B1u) >> filter_shift_;
        return (filter_[b >> 6] >> (b & 63)) & 1;
    }
    void filter_build();
    void find_tails();
    // Puts an entry at the end of bucket b's chain.
    void append(uint32_t b, int key, int value);

    int cursor_index_ = 0;
    int cursor_key_ = 0;
    int size_ = 1;
    std::vector<Entry> entries_;
    std::vector<uint64_t> filter_;
    int filter_shift_ = 26;
    mutable uint64_t stamp_ = 0; // 0: changed since the last stamp was handed out
    std::vector<int32_t> tails_; // while adding: the last entry of each bucket's chain (empty: unknown)
    void restamp() const;
};
