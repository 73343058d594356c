#pragma once
// LZMA86 bodies of index and snapshot files: 14-byte header (filter byte, properties, dictionary size,
// unpacked size) followed by raw LZMA data without an end marker.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

constexpr size_t LZMA86_HEADER_SIZE = 14;

// Packs src into dst; returns the bytes written (header included), 0 on failure (dst too small, encoder
// error). A destination of lzma86_bound(srclen) bytes is always large enough.
size_t lzma_encode(uint8_t *dst, size_t dstcap, const uint8_t *src, size_t srclen);
size_t lzma86_bound(size_t srclen);
// One piece of the input: the pieces are packed as one stream, one after the other.
struct Lzma86Chunk {
    const uint8_t *data;
    size_t size;
};

// Threads that pack several streams at once (the index save threads). A member packing a stream offers
// its packing with the x86 filter to the crew while it packs the stream without; members that have no
// stream of their own left take such offers. So no more encoders run than there are members (each holds
// tens of MB), and yet no member idles while a second packing still waits.
class Lzma86Crew {
public:
    explicit Lzma86Crew(int members) : members_(members) {}
    Lzma86Crew(const Lzma86Crew &) = delete;
    Lzma86Crew &operator=(const Lzma86Crew &) = delete;

    // Called by a member once it packs no more streams of its own: runs offered packings until every
    // member has called it.
    void help();

    struct Offer; // one packing waiting for a member (lzma86.cpp)
    void offer(Offer *o);
    // Takes an offer back that no member has started (true), else waits until it is done (false).
    bool take_back(Offer *o);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Offer *> offers_;
    int members_;
    int idle_ = 0;
};

// Appends the LZMA86 stream (header included) of the pieces to out, packing them with and without the
// x86 filter and keeping the smaller. The second packing goes to the crew when one is given, else to a
// thread of its own while cores are free. False, out unchanged, when the stream would need more than
// limit bytes or the encoder fails.
bool lzma86_encode_chunks(std::string &out, const std::vector<Lzma86Chunk> &chunks, size_t limit = SIZE_MAX,
                          Lzma86Crew *crew = nullptr);
// Reads the unpacked size from the header; false when the header is short or malformed.
bool lzma86_unpacked_size(const uint8_t *src, size_t srclen, uint64_t *size);
// Unpacks into dst of exactly dstsize bytes (the header's unpacked size); returns the bytes produced,
// which equals dstsize on success and is anything else on failure (corrupt or truncated data).
size_t lzma_decode(uint8_t *dst, size_t dstsize, const uint8_t *src, size_t srclen);

// Unpacks an LZMA86 stream piece by piece into memory the caller hands out, so that a body made of
// sections can go straight where each section belongs. What read() filled serves as the window for what
// follows: it must stay where it is, unchanged, until the stream has been read to its end.
class Lzma86Reader {
public:
    Lzma86Reader();
    ~Lzma86Reader();
    Lzma86Reader(const Lzma86Reader &) = delete;
    Lzma86Reader &operator=(const Lzma86Reader &) = delete;

    // Starts on a whole stream (header included); false on a malformed header or a decoder failure.
    bool open(const uint8_t *src, size_t srclen);
    uint64_t size() const { return size_; } // unpacked size from the header
    uint64_t produced() const { return produced_; }
    // The next n unpacked bytes into dst; false when the stream is corrupt or ends before them.
    bool read(void *dst, size_t n);
    // Whether the stream ended exactly after the bytes read so far.
    bool at_end();

private:
    struct State;
    State *st_ = nullptr;
    uint64_t size_ = 0, produced_ = 0;
};
