#include "database/lzma_decoder.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Props {
    uint32_t lc, lp, pb, preset;
};

// Raw LZMA without end marker, made by liblzma.
Bytes encode(const Bytes &body, Props p) {
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, p.preset);
    opt.lc = p.lc;
    opt.lp = p.lp;
    opt.pb = p.pb;
    opt.ext_flags = 0;
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes out(body.size() + body.size() / 2 + 4096);
    size_t pos = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(f, nullptr, body.data(), body.size(), out.data(), &pos, out.size()),
              LZMA_OK);
    out.resize(pos);
    return out;
}

// What liblzma makes of a stream: the bytes, or nothing when it refuses it.
bool reference(const Bytes &in, Props p, uint32_t dict, Bytes &out) {
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, 0);
    opt.lc = p.lc;
    opt.lp = p.lp;
    opt.pb = p.pb;
    opt.dict_size = std::max<uint32_t>(dict, LZMA_DICT_SIZE_MIN);
    opt.ext_flags = 0;
    lzma_set_ext_size(opt, out.size());
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    size_t ip = 0, op = 0;
    return lzma_raw_buffer_decode(f, nullptr, in.data(), &ip, in.size(), out.data(), &op, out.size()) ==
               LZMA_OK &&
           op == out.size();
}

uint8_t props_byte(Props p) {
    return uint8_t((p.pb * 5 + p.lp) * 9 + p.lc);
}

// Decodes in reads of the given sizes (cycled); true when every read succeeded and the stream finished.
bool decode(const Bytes &in, Props p, uint32_t dict, Bytes &out, const std::vector<size_t> &reads) {
    LzmaDecoder dec;
    if (!dec.open(props_byte(p), dict, out.size(), in.data(), in.size()))
        return false;
    size_t at = 0;
    for (size_t k = 0; at < out.size(); k++) {
        size_t n = std::min(reads[k % reads.size()], out.size() - at);
        if (!dec.read(out.data() + at, n))
            return false;
        at += n;
    }
    return dec.finished();
}

Bytes text(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n)
        s += "PCI\\VEN_" + std::to_string(rng() % 9000 + 1000) + "&DEV_" + std::to_string(rng() % 50) + '\0';
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

// Random blocks, runs and copies from far back, so that every kind of match and distance shows up.
Bytes mixed(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v;
    while (v.size() < n) {
        switch (rng() % 4) {
        case 0:
            for (int i = 0, k = int(rng() % 300); i < k; i++)
                v.push_back(uint8_t(rng()));
            break;
        case 1:
            v.insert(v.end(), rng() % 1000, uint8_t(rng()));
            break;
        default:
            if (!v.empty()) {
                size_t from = rng() % v.size(), len = rng() % 400;
                for (size_t i = 0; i < len; i++)
                    v.push_back(v[from + i % (v.size() - from)]);
            }
        }
    }
    v.resize(n);
    return v;
}

} // namespace

// Every stream liblzma makes, with every property set and in reads of any size, comes out as it went in.
TEST(LzmaDecoder, UnpacksWhatLiblzmaPacksInAnyPieces) {
    const Props props[] = {{3, 0, 2, 0}, {3, 0, 2, 6}, {0, 0, 0, 1},
                           {4, 0, 4, 6}, {0, 4, 2, 2}, {1, 2, 1, 6}};
    const std::vector<std::vector<size_t>> reads = {{SIZE_MAX}, {1}, {4, 4, 8, 63, 64, 5000}, {100000, 3}};
    const Bytes bodies[] = {{}, {0x41}, text(200000, 1), mixed(3000000, 2), Bytes(100000, 0), mixed(777, 3)};
    for (const Props &p : props)
        for (const Bytes &body : bodies) {
            Bytes packed = encode(body, p);
            for (const auto &r : reads) {
                if (r[0] == 1 && body.size() > 300000)
                    continue; // byte by byte over megabytes adds nothing but time
                Bytes out(body.size(), 0xCC);
                ASSERT_TRUE(decode(packed, p, 8 << 20, out, r)) << p.lc << p.lp << p.pb << " " << body.size();
                ASSERT_EQ(out, body);
            }
        }
}

// Damaged, cut and padded streams: the decoder succeeds exactly when liblzma does, with the same bytes,
// and never reads or writes outside what it was given.
TEST(LzmaDecoder, AgreesWithLiblzmaOnDamagedStreams) {
    const Props p{3, 0, 2, 0};
    const Bytes body = mixed(40000, 9);
    const Bytes packed = encode(body, p);
    std::mt19937 rng(5);
    auto check = [&](const Bytes &in, uint32_t dict, size_t size, const std::string &what) {
        Bytes want(size), got(size);
        bool ref = reference(in, p, dict, want);
        bool ours = decode(in, p, dict, got, {1000, 7});
        ASSERT_EQ(ours, ref) << what;
        if (ref) {
            ASSERT_EQ(got, want) << what;
        }
    };
    for (int i = 0; i < 400; i++) {
        Bytes bad = packed;
        bad[rng() % bad.size()] ^= uint8_t(1 + rng() % 255);
        check(bad, 8 << 20, body.size(), "flip " + std::to_string(i));
    }
    for (size_t len = 0; len < packed.size(); len += len < 40 ? 1 : 97)
        check(Bytes(packed.begin(), packed.begin() + len), 8 << 20, body.size(),
              "cut " + std::to_string(len));
    Bytes padded = packed;
    padded.insert(padded.end(), 50, 0x5A);
    check(padded, 8 << 20, body.size(), "padded");
    check(packed, 8 << 20, body.size() - 1, "one byte short");
    check(packed, 8 << 20, body.size() + 1, "one byte long");
    // Matches further back than the header's window are refused.
    const Bytes far = mixed(300000, 4);
    check(encode(far, {3, 0, 2, 6}), 4096, far.size(), "small window");
}

TEST(LzmaDecoder, RefusesBadStartsAndReadsPastTheEnd) {
    const Props p{3, 0, 2, 0};
    Bytes body = text(5000, 2), packed = encode(body, p);
    LzmaDecoder dec;
    EXPECT_FALSE(dec.open(225, 1 << 20, body.size(), packed.data(), packed.size()));            // properties
    EXPECT_FALSE(dec.open(4 * 9 + 3 + 45, 1 << 20, body.size(), packed.data(), packed.size())); // lc + lp > 4
    EXPECT_FALSE(
        dec.open(props_byte(p), 1 << 20, body.size(), packed.data(), 4)); // shorter than the coder's start
    Bytes wrong = packed;
    wrong[0] = 1;
    EXPECT_FALSE(
        dec.open(props_byte(p), 1 << 20, body.size(), wrong.data(), wrong.size())); // first byte not 0
    ASSERT_TRUE(dec.open(props_byte(p), 1 << 20, body.size(), packed.data(), packed.size()));
    Bytes out(body.size() + 1);
    EXPECT_FALSE(dec.read(out.data(), body.size() + 1));
    EXPECT_FALSE(dec.read(out.data(), 1)); // stays failed
    EXPECT_FALSE(dec.finished());
}
