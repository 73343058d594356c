#include "database/lzma_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBits = 11;
constexpr uint32_t kOne = 1u << kBits;
constexpr int kMove = 5;
constexpr uint32_t kTop = 1u << 24;

// Where each group of probabilities starts.
constexpr uint32_t kIsMatch = 0;                 // 12 states x 16 position states
constexpr uint32_t kIsRep = kIsMatch + 192;      // 12
constexpr uint32_t kIsRepG0 = kIsRep + 12;       // 12
constexpr uint32_t kIsRepG1 = kIsRepG0 + 12;     // 12
constexpr uint32_t kIsRepG2 = kIsRepG1 + 12;     // 12
constexpr uint32_t kIsRep0Long = kIsRepG2 + 12;  // 12 x 16
constexpr uint32_t kPosSlot = kIsRep0Long + 192; // 4 length states x 64
constexpr uint32_t kSpecPos = kPosSlot + 256;    // reverse trees of the slots 4..13
constexpr uint32_t kAlign = kSpecPos + 115;      // 16
// A length coder: two choices, 16 x 8 low, 16 x 8 middle, 256 high.
constexpr uint32_t kLenSize = 2 + 128 + 128 + 256;
constexpr uint32_t kLen = kAlign + 16;
constexpr uint32_t kRepLen = kLen + kLenSize;
constexpr uint32_t kLiteral = kRepLen + kLenSize;

constexpr size_t kSmallRead = 64;
// The most input one step of the decoder can read (a match with a long length and far distance).
constexpr size_t kMaxStep = 64;

} // namespace

bool LzmaDecoder::open(uint8_t props, uint32_t dict, uint64_t size, const uint8_t *src, size_t srclen) {
    failed_ = true;
    segs_.clear();
    own_.clear();
    pos_ = 0;
    pending_ = 0;
    state_ = 0;
    rep_[0] = rep_[1] = rep_[2] = rep_[3] = 0;
    if (props >= 9 * 5 * 5)
        return false;
    lc_ = props % 9;
    lp_ = (props / 9) % 5;
    pb_ = props / 45;
    if (lc_ + lp_ > 4 || !src || srclen < 5 || src[0] != 0)
        return false;
    dict_ = std::max<uint32_t>(dict, 4096);
    size_ = size;
    probs_.assign(kLiteral + (0x300u << (lc_ + lp_)), uint16_t(kOne / 2));
    range_ = 0xFFFFFFFFu;
    code_ = 0;
    for (int i = 1; i < 5; i++)
        code_ = (code_ << 8) | src[i];
    in_ = src + 5;
    in_end_ = src + srclen;
    tail_.reset();
    tail_end_ = nullptr;
    failed_ = false;
    return true;
}

uint8_t LzmaDecoder::byte_before(uint64_t at) const {
    // The last segment is the one being written; earlier ones are looked up by their start.
    auto it = std::upper_bound(segs_.begin(), segs_.end() - 1, at,
                               [](uint64_t v, const Segment &s) { return v < s.start; });
    const Segment &s = *(it - 1);
    return s.data[at - s.start];
}

bool LzmaDecoder::read(uint8_t *dst, size_t n) {
    if (failed_)
        return false;
    if (n == 0)
        return true;
    if (n > size_ - pos_) {
        failed_ = true;
        return false;
    }
    // Small pieces usually land in the caller's temporaries: they are decoded into memory of our own,
    // which stays as window.
    uint8_t *to = dst;
    if (n < kSmallRead) {
        own_.push_back(std::make_unique<uint8_t[]>(n));
        to = own_.back().get();
    }
    segs_.push_back({pos_, to, n});
    if (!run(to, n)) {
        failed_ = true;
        return false;
    }
    if (to != dst)
        memcpy(dst, to, n);
    pos_ += n;
    return true;
}

bool LzmaDecoder::finished() const {
    return !failed_ && pos_ == size_ && pending_ == 0 && code_ == 0;
}

bool LzmaDecoder::run(uint8_t *dst, size_t n) {
    uint16_t *const p = probs_.data();
    uint32_t range = range_, code = code_;
    const uint8_t *ip = in_;
    const uint8_t *const iend = in_end_;
    const uint8_t *limit = tail_ ? tail_end_ : iend;
    auto to_tail = [&] {
        size_t left = size_t(iend - ip);
        tail_ = std::make_unique<uint8_t[]>(3 * kMaxStep);
        memcpy(tail_.get(), ip, left);
        ip = tail_.get();
        limit = tail_end_ = ip + left;
    };
    if (!tail_) {
        if (size_t(iend - ip) < kMaxStep)
            to_tail();
        else
            limit = iend - kMaxStep;
    }
    uint32_t state = state_, rep0 = rep_[0], rep1 = rep_[1], rep2 = rep_[2], rep3 = rep_[3];
    const uint64_t start = pos_;
    const uint32_t pbmask = (1u << pb_) - 1, lpmask = (1u << lp_) - 1, lc = lc_;
    size_t o = 0;

    // Unchecked: a step reads at most kMaxStep bytes, and the last ones come from a padded copy.
    auto normalize = [&] {
        if (range < kTop) {
            range <<= 8;
            code = (code << 8) | *ip++;
        }
    };
    auto bit = [&](uint16_t &pr) -> uint32_t {
        uint32_t bound = (range >> kBits) * pr;
        uint32_t b;
        if (code < bound) {
            range = bound;
            pr = uint16_t(pr + ((kOne - pr) >> kMove));
            b = 0;
        } else {
            range -= bound;
            code -= bound;
            pr = uint16_t(pr - (pr >> kMove));
            b = 1;
        }
        normalize();
        return b;
    };
    // The same without branches, for the bits of literals, which are hard to predict.
    auto bit_nb = [&](uint16_t &pr) -> uint32_t {
        const uint32_t p0 = pr;
        const uint32_t bound = (range >> kBits) * p0;
        const uint32_t b = code >= bound;
        const uint32_t m = 0u - b;
        code -= bound & m;
        range = (bound & ~m) | ((range - bound) & m);
        pr = uint16_t(p0 + (((kOne - p0) >> kMove) & ~m) - ((p0 >> kMove) & m));
        normalize();
        return b;
    };
    auto tree = [&](uint16_t *probs, int bits) {
        uint32_t m = 1;
        for (int i = 0; i < bits; i++)
            m = (m << 1) + bit(probs[m]);
        return m - (1u << bits);
    };
    auto reverse_tree = [&](uint16_t *probs, uint32_t bits) {
        uint32_t m = 1, s = 0;
        for (uint32_t i = 0; i < bits; i++) {
            uint32_t b = bit(probs[m]);
            m = (m << 1) + b;
            s |= b << i;
        }
        return s;
    };
    auto length = [&](uint16_t *lp, uint32_t ps) -> uint32_t {
        if (!bit(lp[0]))
            return tree(lp + 2 + ps * 8, 3);
        if (!bit(lp[1]))
            return 8 + tree(lp + 130 + ps * 8, 3);
        return 16 + tree(lp + 258, 8);
    };
    // The byte d + 1 positions before the one being written.
    auto back = [&](uint32_t d) -> uint8_t {
        return o > d ? dst[o - d - 1] : byte_before(start + o - d - 1);
    };

    bool ok = true;
    // A match cut off by the end of the previous read goes on first.
    while (pending_ && o < n) {
        dst[o] = back(rep0);
        o++;
        pending_--;
    }
    while (o < n) {
        if (ip > limit) {
            if (tail_) {
                ok = false; // read past the end of the data
                break;
            }
            to_tail();
        }
        const uint64_t at = start + o;
        const uint32_t ps = uint32_t(at) & pbmask;
        if (!bit(p[kIsMatch + (state << 4) + ps])) {
            uint32_t prev = o ? dst[o - 1] : at ? byte_before(at - 1) : 0;
            uint16_t *lit = p + kLiteral + 0x300 * (((uint32_t(at) & lpmask) << lc) + (prev >> (8 - lc)));
            uint32_t sym = 1;
            if (state >= 7) {
                uint32_t mb = back(rep0);
                do {
                    uint32_t mbit = (mb >> 7) & 1;
                    mb <<= 1;
                    uint32_t b = bit_nb(lit[((1 + mbit) << 8) + sym]);
                    sym = (sym << 1) | b;
                    if (mbit != b)
                        break;
                } while (sym < 0x100);
            }
            if (sym == 1) {
                // The common case, unrolled.
                sym = 2 | bit_nb(lit[1]);
                sym = (sym << 1) | bit_nb(lit[sym]);
                sym = (sym << 1) | bit_nb(lit[sym]);
                sym = (sym << 1) | bit_nb(lit[sym]);
                sym = (sym << 1) | bit_nb(lit[sym]);
                sym = (sym << 1) | bit_nb(lit[sym]);
                sym = (sym << 1) | bit_nb(lit[sym]);
                sym = (sym << 1) | bit_nb(lit[sym]);
            } else {
                while (sym < 0x100)
                    sym = (sym << 1) | bit_nb(lit[sym]);
            }
            dst[o++] = uint8_t(sym);
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }
        uint32_t len;
        if (bit(p[kIsRep + state])) {
            if (at == 0) {
                ok = false;
                break;
            }
            if (!bit(p[kIsRepG0 + state])) {
                if (!bit(p[kIsRep0Long + (state << 4) + ps])) {
                    state = state < 7 ? 9 : 11;
                    dst[o] = back(rep0);
                    o++;
                    continue;
                }
            } else {
                uint32_t d;
                if (!bit(p[kIsRepG1 + state])) {
                    d = rep1;
                } else {
                    if (!bit(p[kIsRepG2 + state])) {
                        d = rep2;
                    } else {
                        d = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = d;
            }
            len = length(p + kRepLen, ps);
            state = state < 7 ? 8 : 11;
        } else {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            len = length(p + kLen, ps);
            state = state < 7 ? 7 : 10;
            uint32_t slot = tree(p + kPosSlot + (std::min<uint32_t>(len, 3) << 6), 6);
            uint32_t d = slot;
            if (slot >= 4) {
                uint32_t bits = (slot >> 1) - 1;
                d = (2 | (slot & 1)) << bits;
                if (slot < 14) {
                    d += reverse_tree(p + kSpecPos + d - slot, bits);
                } else {
                    uint32_t direct = 0;
                    for (uint32_t i = bits - 4; i; i--) {
                        range >>= 1;
                        code -= range;
                        uint32_t t = 0 - (code >> 31);
                        code += range & t;
                        normalize();
                        direct = (direct << 1) + (t + 1);
                    }
                    d += direct << 4;
                    d += reverse_tree(p + kAlign, 4);
                }
            }
            rep0 = d;
            // The end marker (all ones) is not part of this format; a distance must stay inside what was
            // produced and inside the window the header names.
            if (d >= dict_ || d >= at) {
                ok = false;
                break;
            }
        }
        len += 2;
        if (len > size_ - at) {
            ok = false;
            break;
        }
        const size_t room = n - o;
        const uint32_t now = len <= room ? len : uint32_t(room);
        pending_ = len - now;
        const size_t dist = size_t(rep0) + 1;
        if (o >= dist) {
            uint8_t *to = dst + o;
            const uint8_t *from = to - dist;
            if (dist >= 8 && n - o >= size_t(now) + 8) {
                // Eight bytes at a time: each word lies wholly before the place it goes to, and the last
                // word may run over the match into room that is ours and written later anyway.
                for (uint32_t i = 0; i < now; i += 8)
                    memcpy(to + i, from + i, 8);
            } else if (dist >= now)
                memcpy(to, from, now);
            else if (dist == 1)
                memset(to, *from, now);
            else
                for (uint32_t i = 0; i < now; i++)
                    to[i] = from[i];
            o += now;
        } else {
            for (uint32_t i = 0; i < now; i++, o++)
                dst[o] = back(rep0);
        }
    }
    range_ = range;
    code_ = code;
    in_ = ip;
    if (tail_ && ip > tail_end_)
        ok = false;
    state_ = state;
    rep_[0] = rep0;
    rep_[1] = rep1;
    rep_[2] = rep2;
    rep_[3] = rep3;
    return ok;
}
