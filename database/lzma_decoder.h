#pragma once
// Raw LZMA data (known size, no end marker) unpacked straight into the caller's memory. The bytes handed
// out are also the window that later matches copy from, so no window of its own is kept: a decoder
// holds a few kilobytes besides its output.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class LzmaDecoder {
public:
    // props is the properties byte ((pb * 5 + lp) * 9 + lc), dict the header's dictionary size, size the
    // unpacked size; src stays readable until the last read. False on malformed properties or a stream
    // that does not start like one.
    bool open(uint8_t props, uint32_t dict, uint64_t size, const uint8_t *src, size_t srclen);
    // The next n unpacked bytes into dst. What was handed out earlier must stay where it is, unchanged,
    // until the stream has been read to its end. False (and every later call false) when the data is
    // corrupt, ends early, or n runs past the unpacked size.
    bool read(uint8_t *dst, size_t n);
    // Every byte produced and the range coder ended cleanly.
    bool finished() const;

private:
    struct Segment {
        uint64_t start;
        uint8_t *data;
        size_t size;
    };
    bool run(uint8_t *dst, size_t n);
    uint8_t byte_before(uint64_t at) const; // the byte at absolute position at, in an earlier segment

    std::vector<uint16_t> probs_;
    std::vector<Segment> segs_;
    std::vector<std::unique_ptr<uint8_t[]>> own_; // small reads, kept as window
    const uint8_t *in_ = nullptr, *in_end_ = nullptr;
    std::unique_ptr<uint8_t[]> tail_; // the last bytes of the input, padded
    const uint8_t *tail_end_ = nullptr;
    uint64_t size_ = 0, pos_ = 0;
    uint32_t dict_ = 0, range_ = 0, code_ = 0;
    uint32_t rep_[4] = {};
    uint32_t state_ = 0, pending_ = 0;
    unsigned lc_ = 0, lp_ = 0, pb_ = 0;
    bool failed_ = true;
};
