#pragma once
// LZMA86 bodies of index and snapshot files: 14-byte header (filter byte, properties, dictionary size,
// unpacked size) followed by raw LZMA data without an end marker.
#include <cstddef>
#include <cstdint>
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
// Appends the LZMA86 stream (header included) of the pieces to out, packing them with and without the
// x86 filter (at the same time while cores are free) and keeping the smaller. False, out unchanged,
// when the stream would need more than limit bytes or the encoder fails.
bool lzma86_encode_chunks(std::string &out, const std::vector<Lzma86Chunk> &chunks, size_t limit = SIZE_MAX);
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
