/*
 * Packs and unpacks byte bodies and checks the header, the size bound, the refusal of bad input
 * and packing by several threads. The bodies come from three repeatable generators: text on which
 * the branch filter gains nothing, x86 calls on which it does, and random bytes that hardly
 * compress. The one-call encoding from pack is the reference that the chunked and the crew
 * encodings must equal byte for byte. Encoder and decoder report failure as a count of 0, which is
 * also the count for decoding an empty body.
 */
#include "database/lzma86.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns an empty vector when encoding fails, since the count is then 0; several callers test for
// that before they read the header.
std::vector<uint8_t> pack(const std::vector<uint8_t> &src) {
    std::vector<uint8_t> out(lzma86_bound(src.size()));
    size_t n = lzma_encode(out.data(), out.size(), src.data(), src.size());
    out.resize(n);
    return out;
}

std::vector<uint8_t> text_body(size_t n) {
    std::string s;
    std::mt19937 rng(7);
    while (s.size() < n)
        s += "PCI\\VEN_8086&DEV_" + std::to_string(rng() % 10000) + "&SUBSYS_00000000\r\n";
    s.resize(n);
    return {s.begin(), s.end()};
}

// Relative call instructions to a few targets: the branch filter turns them into repeated absolute
// addresses, so the filtered stream is the smaller one.
std::vector<uint8_t> x86_body(size_t n) {
    std::vector<uint8_t> v(n, 0x90);
    for (size_t pos = 0; pos + 8 <= n; pos += 8) {
        uint32_t target = 0x40000 + uint32_t((pos / 8) % 3) * 0x100;
        // The operand counts from the end of the 5-byte call: at pos 8 the target is 0x40100 and
        // rel is 0x40100 - 13 = 0x400F3. Past the target the subtraction wraps, which is the two's
        // complement form of a backward call.
        uint32_t rel = target - uint32_t(pos + 5);
        v[pos] = 0xE8;
        memcpy(&v[pos + 1], &rel, 4);
    }
    return v;
}

std::vector<uint8_t> random_body(size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(1);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

} // namespace

TEST(Lzma86, RoundTripsBodiesOfEveryKindAndSize) {
    std::vector<std::vector<uint8_t>> bodies = {
        {},           {0x41},           text_body(100), text_body(300000),  text_body(4095), text_body(4097),
        x86_body(64), x86_body(200000), random_body(1), random_body(70000), x86_body(4096)};
    for (const auto &body : bodies) {
        auto packed = pack(body);
        ASSERT_GE(packed.size(), LZMA86_HEADER_SIZE) << body.size();
        uint64_t size = 0;
        ASSERT_TRUE(lzma86_unpacked_size(packed.data(), packed.size(), &size));
        ASSERT_EQ(size, body.size());
        // The spare byte keeps the buffer non-empty for the empty body, and 0xCC makes bytes left
        // unwritten show in the comparison.
        std::vector<uint8_t> out(size + 1, 0xCC);
        EXPECT_EQ(lzma_decode(out.data(), size, packed.data(), packed.size()), body.empty() ? 0u : size);
        out.resize(size);
        EXPECT_EQ(out, body) << body.size();
    }
}

TEST(Lzma86, HeaderCarriesFilterPropertiesDictionaryAndSize) {
    auto body = text_body(5000);
    auto packed = pack(body);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(packed[0], 0);    // text does not gain from the branch filter
    EXPECT_EQ(packed[1], 0x5D); // (pb 2 * 5 + lp 0) * 9 + lc 3
    uint32_t dict;
    // The dictionary size is in bytes 2 to 5 and the unpacked size in bytes 6 to 13; 8388608 is 1
    // << 23, or 8 MiB.
    memcpy(&dict, &packed[2], 4);
    EXPECT_EQ(dict, 8388608u);
    uint64_t size;
    memcpy(&size, &packed[6], 8);
    EXPECT_EQ(size, 5000u);
    EXPECT_LT(packed.size(), body.size());
}

TEST(Lzma86, AutomaticFilterKeepsTheSmallerEncoding) {
    auto packed = pack(x86_body(100000));
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(packed[0], 1);
}

TEST(Lzma86, IncompressibleBodyFitsTheBound) {
    auto body = random_body(1 << 20);
    auto packed = pack(body);
    ASSERT_FALSE(packed.empty());
    EXPECT_LE(packed.size(), lzma86_bound(body.size()));
}

TEST(Lzma86, EncodeIntoTooSmallBufferFails) {
    auto body = random_body(4000);
    std::vector<uint8_t> out(200);
    EXPECT_EQ(lzma_encode(out.data(), out.size(), body.data(), body.size()), 0u);
    // Too small even for the header, whose fields take 1 + 1 + 4 + 8 = 14 bytes.
    EXPECT_EQ(lzma_encode(out.data(), 10, body.data(), body.size()), 0u);
}

TEST(Lzma86, MalformedHeadersAreRefused) {
    auto packed = pack(text_body(1000));
    std::vector<uint8_t> out(1000);
    // The largest valid property byte is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first one out of
    // range. 39 is within range but must be refused for its sum lc + lp = 7.
    struct Case {
        size_t at;
        uint8_t value;
    } cases[] = {{0, 2}, {0, 0xFF}, {1, 225}, {1, 0xFF}, {1, 4 * 9 + 3 /* lc 3 + lp 4 */}};
    for (auto c : cases) {
        auto bad = packed;
        bad[c.at] = c.value;
        EXPECT_FALSE(lzma86_unpacked_size(bad.data(), bad.size(), nullptr)) << c.at << "=" << int(c.value);
        EXPECT_EQ(lzma_decode(out.data(), out.size(), bad.data(), bad.size()), 0u);
    }
    uint64_t s;
    EXPECT_FALSE(lzma86_unpacked_size(packed.data(), LZMA86_HEADER_SIZE - 1, &s));
    // The destination must be exactly the recorded size.
    EXPECT_EQ(lzma_decode(out.data(), 999, packed.data(), packed.size()), 0u);
}

TEST(Lzma86, TruncatedStreamsNeverReportSuccess) {
    auto body = text_body(20000);
    auto packed = pack(body);
    std::vector<uint8_t> out(body.size());
    // Tries each of the first 64 lengths, which covers the header and the start of the stream,
    // then steps by 37.
    for (size_t len = 0; len < packed.size(); len += (len < 64 ? 1 : 37)) {
        // A copy of exactly len bytes, so the sanitizer sees any read past the end.
        std::vector<uint8_t> cut(packed.begin(), packed.begin() + len);
        EXPECT_NE(lzma_decode(out.data(), out.size(), cut.data(), cut.size()), body.size()) << len;
    }
}

TEST(Lzma86, CorruptStreamsStayInBounds) {
    auto body = x86_body(30000);
    auto packed = pack(body);
    std::mt19937 rng(3);
    std::vector<uint8_t> out(body.size());
    for (int i = 0; i < 300; i++) {
        auto bad = packed;
        size_t at = LZMA86_HEADER_SIZE + rng() % (bad.size() - LZMA86_HEADER_SIZE);
        // The xor value is 1 to 255, so the byte does change; the position starts after the
        // header, which stays intact.
        bad[at] ^= uint8_t(1 + rng() % 255);
        size_t n = lzma_decode(out.data(), out.size(), bad.data(), bad.size());
        // A damaged stream may still decode to the full length with wrong bytes, so the content is
        // not compared.
        EXPECT_TRUE(n == 0 || n == body.size());
    }
}

TEST(Lzma86, HugeDictionaryInHeaderDoesNotMatter) {
    auto body = text_body(3000);
    auto packed = pack(body);
    packed[2] = packed[3] = packed[4] = packed[5] = 0xFF;
    std::vector<uint8_t> out(body.size());
    EXPECT_EQ(lzma_decode(out.data(), out.size(), packed.data(), packed.size()), body.size());
    EXPECT_EQ(out, body);
}

// A body handed over in pieces packs to the very bytes of the body in one piece, whichever filter wins.
TEST(Lzma86, PiecesPackLikeTheWholeBody) {
    for (const std::vector<uint8_t> &body : {text_body(300000), x86_body(300000)}) {
        std::vector<uint8_t> whole = pack(body);
        std::vector<Lzma86Chunk> pieces;
        // Pieces of 1, 4, 13, 40 bytes and so on, the last one trimmed to the end of the body.
        for (size_t at = 0, k = 1; at < body.size(); at += k, k = k * 3 + 1)
            pieces.push_back({body.data() + at, std::min(k, body.size() - at)});
        // An empty piece must add nothing to the output.
        pieces.push_back({body.data(), 0});
        std::string out = "prefix";
        ASSERT_TRUE(lzma86_encode_chunks(out, pieces));
        EXPECT_EQ(out.substr(0, 6), "prefix");
        EXPECT_EQ(std::string(out.begin() + 6, out.end()), std::string(whole.begin(), whole.end()));
        // Too little room: refused, and nothing is appended.
        std::string small = "p";
        EXPECT_FALSE(lzma86_encode_chunks(small, pieces, whole.size() - 1));
        EXPECT_EQ(small, "p");
    }
}

// Members of a crew pack their bodies to the very bytes of a packing on its own, however the second
// packings are shared out: more bodies than members, fewer, and one member alone. Every member's help
// returns once all are done.
TEST(Lzma86, CrewPacksLikeOneThreadAndEveryMemberReturns) {
    std::vector<std::vector<uint8_t>> bodies = {x86_body(150000),  text_body(200000), x86_body(5000),
                                                text_body(120000), random_body(3000), x86_body(90000)};
    std::vector<std::vector<uint8_t>> alone;
    for (const auto &b : bodies)
        alone.push_back(pack(b));
    for (int members : {1, 3, 9}) {
        Lzma86Crew crew(members);
        std::vector<std::string> out(bodies.size());
        // Threads write neighbouring elements at the same time, which vector<char> allows and
        // vector<bool>, with several elements packed into one byte, does not.
        std::vector<char> ok(bodies.size());
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (int m = 0; m < members; m++)
            threads.emplace_back([&] {
                // fetch_add hands each index to one thread, so no body is packed twice. Both
                // result vectors have their final size before the threads start, so no element
                // moves.
                for (size_t i; (i = next.fetch_add(1)) < bodies.size();) {
                    std::vector<Lzma86Chunk> chunks = {{bodies[i].data(), bodies[i].size()}};
                    ok[i] = lzma86_encode_chunks(out[i], chunks, SIZE_MAX, &crew);
                }
                // A member that finds no body left goes on to help the others; the crew is built
                // for exactly as many members as there are threads.
                crew.help();
            });
        for (auto &t : threads)
            t.join();
        for (size_t i = 0; i < bodies.size(); i++) {
            ASSERT_TRUE(ok[i]) << members << " " << i;
            EXPECT_EQ(out[i], std::string(alone[i].begin(), alone[i].end())) << members << " " << i;
        }
    }
}
