#include "database/lzma86.h"

#include "core/thread.h"
#include "database/lzma_decoder.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kDictSize = 8388608;
// Properties of level 0: lc 3, lp 0, pb 2.
constexpr uint32_t kLc = 3, kLp = 0, kPb = 2;

void put_le(uint8_t *p, uint64_t v, int n) {
    for (int i = 0; i < n; i++)
        p[i] = uint8_t(v >> (8 * i));
}

uint64_t get_le(const uint8_t *p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

lzma_options_lzma encoder_options() {
    lzma_options_lzma opt{};
    opt.dict_size = kDictSize;
    opt.lc = kLc;
    opt.lp = kLp;
    opt.pb = kPb;
    opt.mode = LZMA_MODE_FAST;
    opt.nice_len = 32;
    opt.mf = LZMA_MF_HC4;
    opt.depth = 16;
    opt.ext_flags = 0; // no end marker: the header carries the size
    return opt;
}

// Encoders running in this process, whoever started them: a second packing gets a thread of its own
// only while that leaves no more encoders than cores.
std::atomic<int> g_encoders{0};

struct EncoderCount {
    EncoderCount() { g_encoders.fetch_add(1); }
    ~EncoderCount() { g_encoders.fetch_sub(1); }
};

// The encoder's zeroed tables (the match finder's hash) come from calloc by default: fresh pages that
// are read before they are written, so each one is mapped twice, and the second mapping stops every
// other thread of the process to flush its address cache. With an allocator of its own the encoder
// clears them with writes, which maps each page once. The hash and chain tables are read at random;
// malloc puts those of 4 MiB and more in large pages. The hash is cleared whole anyway and the chain
// table is written in order, so no more than one large page of it is mapped ahead of its use.
void *table_alloc(void *, size_t nmemb, size_t size) {
    if (size && nmemb > SIZE_MAX / size)
        return nullptr;
    const size_t bytes = nmemb * size;
    return malloc(bytes);
}
void table_free(void *, void *p) {
    free(p);
}
const lzma_allocator kWrittenTables = {table_alloc, table_free, nullptr};

// Raw LZMA1 without end marker, optionally behind the x86 branch filter, of the chunks one after the
// other, appended to out; stops early (false) once out would exceed limit bytes.
bool encode_raw(std::string &out, const std::vector<Lzma86Chunk> &chunks, bool x86, size_t limit) {
    EncoderCount counted;
    lzma_options_lzma opt = encoder_options();
    size_t total = 0;
    for (const Lzma86Chunk &c : chunks)
        total += c.size;
    // No match reaches further back than the body is long, so a window of the body's size finds every
    // match the 8 MiB one would; the match finder's tables are sized from the window, which keeps them
    // to the body's size. The header still says 8 MiB, which every reader can use.
    opt.dict_size = uint32_t(std::clamp<size_t>(total, LZMA_DICT_SIZE_MIN, kDictSize));
    lzma_filter filters[3];
    int n = 0;
    if (x86)
        filters[n++] = {LZMA_FILTER_X86, nullptr};
    filters[n++] = {LZMA_FILTER_LZMA1EXT, &opt};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
    lzma_stream strm = LZMA_STREAM_INIT;
    strm.allocator = &kWrittenTables;
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK)
        return false;
    size_t have = out.size();
    try {
        out.resize(have + std::min(limit, total / 3 + 4096));
    } catch (const std::bad_alloc &) {
        lzma_end(&strm);
        return false;
    }
    bool ok = true;
    size_t next = 0;
    strm.next_out = reinterpret_cast<uint8_t *>(out.data()) + have;
    strm.avail_out = out.size() - have;
    for (;;) {
        if (strm.avail_in == 0 && next < chunks.size()) {
            strm.next_in = chunks[next].data;
            strm.avail_in = chunks[next].size;
            next++;
            continue;
        }
        lzma_ret r = lzma_code(&strm, next < chunks.size() ? LZMA_RUN : LZMA_FINISH);
        if (r == LZMA_STREAM_END)
            break;
        if (r != LZMA_OK) {
            ok = false;
            break;
        }
        if (strm.avail_out == 0) {
            size_t used = out.size() - have;
            if (used >= limit) {
                ok = false;
                break;
            }
            try {
                out.resize(have + std::min(limit, used * 2));
            } catch (const std::bad_alloc &) {
                ok = false;
                break;
            }
            strm.next_out = reinterpret_cast<uint8_t *>(out.data()) + have + used;
            strm.avail_out = out.size() - have - used;
        }
    }
    size_t written = size_t(strm.total_out);
    lzma_end(&strm);
    out.resize(have + (ok ? written : 0));
    return ok;
}

void write_header(uint8_t *dst, bool x86, uint64_t size) {
    dst[0] = x86 ? 1 : 0;
    dst[1] = uint8_t((kPb * 5 + kLp) * 9 + kLc);
    put_le(dst + 2, kDictSize, 4);
    put_le(dst + 6, size, 8);
}

} // namespace

size_t lzma86_bound(size_t srclen) {
    // Incompressible input grows by a few per cent under LZMA; keep a wide margin for small bodies.
    return LZMA86_HEADER_SIZE + srclen + srclen / 4 + 1024;
}

struct Lzma86Crew::Offer {
    Offer(const std::vector<Lzma86Chunk> &c, size_t limit) : chunks(&c), cap(limit) {}
    const std::vector<Lzma86Chunk> *chunks;
    size_t cap;
    std::string out;
    bool ok = false;
    bool done = false;
};

void Lzma86Crew::offer(Offer *o) {
    std::lock_guard<std::mutex> lock(mutex_);
    offers_.push_back(o);
    cv_.notify_all();
}

bool Lzma86Crew::take_back(Offer *o) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = std::find(offers_.begin(), offers_.end(), o);
    if (it != offers_.end()) {
        offers_.erase(it);
        return true;
    }
    cv_.wait(lock, [o] { return o->done; });
    return false;
}

void Lzma86Crew::help() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_++;
    for (;;) {
        if (!offers_.empty()) {
            // The newest offer first: its owner has the longest way to go before it would start it.
            Offer *o = offers_.back();
            offers_.pop_back();
            lock.unlock();
            o->ok = encode_raw(o->out, *o->chunks, true, o->cap);
            lock.lock();
            o->done = true;
            cv_.notify_all();
            continue;
        }
        if (idle_ >= members_) {
            cv_.notify_all(); // nobody can offer any more
            return;
        }
        cv_.wait(lock);
    }
}

bool lzma86_encode_chunks(std::string &out, const std::vector<Lzma86Chunk> &chunks, size_t limit,
                          Lzma86Crew *crew) {
    size_t total = 0;
    for (const Lzma86Chunk &c : chunks)
        total += c.size;
    if (limit < LZMA86_HEADER_SIZE)
        return false;
    const size_t cap = limit - LZMA86_HEADER_SIZE;
    static const int cores = int(hardware_threads());
    // Both ways, each read from the caller's memory; the smaller one wins (plain on ties). The plain
    // one is packed straight behind its header in out.
    Lzma86Crew::Offer second(chunks, cap);
    std::thread helper;
    if (crew) {
        crew->offer(&second);
    } else if (g_encoders.load() + 2 <= cores) {
        try {
            helper = std::thread([&] { second.ok = encode_raw(second.out, chunks, true, cap); });
        } catch (const std::system_error &) {
        }
    }
    const size_t at = out.size();
    bool plain_ok = false;
    try {
        out.resize(at + LZMA86_HEADER_SIZE);
        plain_ok = encode_raw(out, chunks, false, cap);
    } catch (const std::bad_alloc &) {
    }
    if (helper.joinable())
        helper.join();
    else if (!crew || crew->take_back(&second))
        second.ok = encode_raw(second.out, chunks, true, cap);
    const size_t plain_size = out.size() - std::min(out.size(), at + LZMA86_HEADER_SIZE);
    const bool use_x86 = second.ok && (!plain_ok || second.out.size() < plain_size);
    if (!use_x86 && !plain_ok) {
        out.resize(at);
        return false;
    }
    if (use_x86) {
        try {
            out.resize(at + LZMA86_HEADER_SIZE);
            out += second.out;
        } catch (const std::bad_alloc &) {
            out.resize(at);
            return false;
        }
    }
    write_header(reinterpret_cast<uint8_t *>(out.data()) + at, use_x86, total);
    return true;
}

size_t lzma_encode(uint8_t *dst, size_t dstcap, const uint8_t *src, size_t srclen) {
    if (!dst || dstcap < LZMA86_HEADER_SIZE || (!src && srclen))
        return 0;
    static const uint8_t empty = 0;
    std::string out;
    if (!lzma86_encode_chunks(out, {{src ? src : &empty, srclen}}, dstcap))
        return 0;
    memcpy(dst, out.data(), out.size());
    return out.size();
}

bool lzma86_unpacked_size(const uint8_t *src, size_t srclen, uint64_t *size) {
    if (!src || srclen < LZMA86_HEADER_SIZE)
        return false;
    if (src[0] > 1)
        return false;
    unsigned props = src[1];
    if (props >= 9 * 5 * 5)
        return false;
    unsigned lc = props % 9, lp = (props / 9) % 5;
    if (lc + lp > LZMA_LCLP_MAX)
        return false;
    uint64_t s = get_le(src + 6, 8);
    if (s == UINT64_MAX)
        return false; // "unknown size" would need an end marker, which this format never has
    if (size)
        *size = s;
    return true;
}

namespace {

// The decoder options of a checked header for a body of size bytes (no end marker).
lzma_options_lzma header_options(const uint8_t *src, uint64_t size) {
    lzma_options_lzma opt{};
    (void)lzma_lzma_preset(&opt, 0); // defaults; every field that matters is set below
    unsigned props = src[1];
    opt.lc = props % 9;
    opt.lp = (props / 9) % 5;
    opt.pb = props / 45;
    uint64_t dict = get_le(src + 2, 4);
    // A window larger than the output is never used: keep a hostile header from allocating gigabytes.
    if (dict > size)
        dict = size;
    if (dict < LZMA_DICT_SIZE_MIN)
        dict = LZMA_DICT_SIZE_MIN;
    opt.dict_size = uint32_t(dict);
    opt.preset_dict = nullptr;
    opt.ext_flags = 0; // the end marker is not allowed
    lzma_set_ext_size(opt, size);
    return opt;
}

} // namespace

size_t lzma_decode(uint8_t *dst, size_t dstsize, const uint8_t *src, size_t srclen) {
    uint64_t size = 0;
    if (!dst || dstsize == 0 || !lzma86_unpacked_size(src, srclen, &size) || size != dstsize)
        return 0;
    Lzma86Reader rd;
    if (!rd.open(src, srclen) || !rd.read(dst, dstsize) || !rd.at_end())
        return 0; // never report a failed stream as complete
    return dstsize;
}

// Plain streams go through the decoder that uses the caller's memory as window; filtered ones through
// liblzma, which keeps a window of its own: the branch filter rewrites what was decoded, so that output
// cannot serve as the window.
struct Lzma86Reader::State {
    LzmaDecoder own;
    bool use_own = false;
    lzma_stream strm = LZMA_STREAM_INIT;
    bool ended = false, failed = false;
    ~State() { lzma_end(&strm); }
};

Lzma86Reader::Lzma86Reader() = default;

Lzma86Reader::~Lzma86Reader() {
    delete st_;
}

bool Lzma86Reader::open(const uint8_t *src, size_t srclen) {
    delete st_;
    st_ = nullptr;
    produced_ = 0;
    if (!lzma86_unpacked_size(src, srclen, &size_))
        return false;
    st_ = new State;
    if (src[0] == 0) {
        st_->use_own = true;
        if (!st_->own.open(src[1], uint32_t(get_le(src + 2, 4)), size_, src + LZMA86_HEADER_SIZE,
                           srclen - LZMA86_HEADER_SIZE)) {
            st_->failed = true;
            return false;
        }
        return true;
    }
    lzma_options_lzma opt = header_options(src, size_);
    lzma_filter filters[3];
    filters[0] = {LZMA_FILTER_X86, nullptr};
    filters[1] = {LZMA_FILTER_LZMA1EXT, &opt};
    filters[2] = {LZMA_VLI_UNKNOWN, nullptr};
    if (lzma_raw_decoder(&st_->strm, filters) != LZMA_OK) {
        st_->failed = true;
        return false;
    }
    st_->strm.next_in = src + LZMA86_HEADER_SIZE;
    st_->strm.avail_in = srclen - LZMA86_HEADER_SIZE;
    return true;
}

bool Lzma86Reader::read(void *dst, size_t n) {
    if (!st_ || st_->failed)
        return false;
    if (n == 0)
        return true;
    if (n > size_ - produced_)
        return false;
    if (st_->use_own) {
        if (!st_->own.read(static_cast<uint8_t *>(dst), n)) {
            st_->failed = true;
            return false;
        }
        produced_ += n;
        return true;
    }
    lzma_stream &s = st_->strm;
    s.next_out = static_cast<uint8_t *>(dst);
    s.avail_out = n;
    while (s.avail_out) {
        if (st_->ended) {
            st_->failed = true;
            return false;
        }
        size_t before_in = s.avail_in, before_out = s.avail_out;
        lzma_ret r = lzma_code(&s, LZMA_RUN);
        if (r == LZMA_STREAM_END)
            st_->ended = true;
        else if (r != LZMA_OK || (s.avail_in == 0 && before_in == 0 && before_out == s.avail_out)) {
            st_->failed = true; // corrupt, or the input ran out
            return false;
        }
    }
    produced_ += n;
    return true;
}

bool Lzma86Reader::at_end() {
    if (!st_ || st_->failed || produced_ != size_)
        return false;
    if (st_->use_own)
        return st_->own.finished();
    if (st_->ended)
        return true;
    // The decoder may report the end only when asked once more.
    uint8_t spare;
    lzma_stream &s = st_->strm;
    s.next_out = &spare;
    s.avail_out = 1;
    lzma_ret r = lzma_code(&s, LZMA_RUN);
    st_->ended = r == LZMA_STREAM_END && s.avail_out == 1;
    return st_->ended;
}
