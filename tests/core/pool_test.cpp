#include "core/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

TEST(TextPool, NewPoolHoldsTheEmptyText) {
    TextPool p;
    EXPECT_EQ(p.size(), 2u);
    EXPECT_GE(p.capacity(), TextPool::kInitialCapacity);
    EXPECT_STREQ(p.get(0), "");
    EXPECT_EQ(p.getw(0), u"");
}

TEST(TextPool, AppendsReturnTheOffsetBeforeThem) {
    TextPool p;
    EXPECT_EQ(p.add_text("abc"), 2);
    EXPECT_EQ(p.size(), 6u);
    int w = p.strcpyw(u"\u00e9x");
    EXPECT_EQ(w, 6);
    EXPECT_EQ(p.size(), 12u);
    EXPECT_EQ(p.memcpyz("q", 1), 12);
    EXPECT_EQ(p.strcpyw(u"next"), 14);
    EXPECT_EQ(p.getw(w), u"\u00e9x");
    EXPECT_EQ(p.add_block("zz", 0), int(p.size()));
    int at = p.alloc(5);
    EXPECT_EQ(p.size(), size_t(at) + 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(p.get(at)[i], 0);
    EXPECT_STREQ(p.get(2), "abc");
    EXPECT_STREQ(p.get(12), "q");
}

TEST(TextPool, WideTextAtOddOffset) {
    TextPool p;
    p.add_text(""); // size 3: the next text starts at an odd offset
    int off = p.strcpyw(u"Ger\u00e4t");
    ASSERT_EQ(off % 2, 1);
    EXPECT_EQ(p.getw(off), u"Ger\u00e4t");
    EXPECT_EQ(wide_at(p.data() + off), u"Ger\u00e4t");
    EXPECT_EQ(wide_at(p.data() + off, 6), u"Ger");
}

TEST(TextPool, CheckedReadsOfOffsetsFromFiles) {
    TextPool p;
    const char raw[] = {'a', 'b', 0, 'c', 'd'}; // the last text has no terminator
    p.assign(raw, sizeof raw);
    EXPECT_EQ(p.size(), 5u);
    EXPECT_STREQ(p.get_checked(0), "ab");
    EXPECT_STREQ(p.get_checked(3), "");
    EXPECT_STREQ(p.get_checked(5), "");
    EXPECT_STREQ(p.get_checked(-1), "");
    EXPECT_EQ(p.getw(3).size(), 1u); // unterminated: stops at the end of the pool
    EXPECT_EQ(p.getw(4), u"");       // an odd byte at the end is no character
    EXPECT_EQ(p.getw(99), u"");
    EXPECT_GE(p.capacity(), TextPool::kInitialCapacity);
}

TEST(TextPool, DedupStoresEachTextOnce) {
    TextPool p;
    p.add_text("Intel"); // not in the map
    int a = p.strcpy_dedup("Intel", 5);
    EXPECT_NE(a, 2);
    size_t after = p.size();
    EXPECT_EQ(p.strcpy_dedup("Intel", 5), a);
    EXPECT_EQ(p.size(), after);
    EXPECT_NE(p.strcpy_dedup("intel", 5), a);        // case matters
    EXPECT_EQ(p.strcpy_dedup("Intel inside", 5), a); // only n bytes count
    EXPECT_STREQ(p.get(a), "Intel");
}

// Many texts, so the de-duplication table grows several times; texts that share a prefix, differ only
// in length or hold a zero byte stay apart; a text copied from the pool itself survives the pool moving.
TEST(TextPool, DedupKeepsEveryTextApartAcrossGrowth) {
    TextPool p;
    std::vector<int> at;
    for (int i = 0; i < 20000; i++)
        at.push_back(p.strcpy_dedup(("PCI\\VEN_8086&DEV_" + std::to_string(i)).c_str(),
                                    ("PCI\\VEN_8086&DEV_" + std::to_string(i)).size()));
    size_t size = p.size();
    for (int i = 0; i < 20000; i++) {
        std::string t = "PCI\\VEN_8086&DEV_" + std::to_string(i);
        ASSERT_EQ(p.strcpy_dedup(t.c_str(), t.size()), at[size_t(i)]) << i;
        ASSERT_STREQ(p.get(at[size_t(i)]), t.c_str());
    }
    EXPECT_EQ(p.size(), size);
    int a = p.strcpy_dedup("ab", 2), b = p.strcpy_dedup("ab\0c", 4), c = p.strcpy_dedup("a", 1);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(p.strcpy_dedup("ab\0c", 4), b);
    EXPECT_EQ(p.strcpy_dedup("", 0), p.strcpy_dedup(nullptr, 0));
    // A copy of a text that is already in the pool, while the pool has to grow.
    TextPool q;
    int big = q.add_text(std::string(TextPool::kInitialCapacity - 8, 'x').c_str());
    int copy = q.strcpy_dedup(q.get(big), 100);
    EXPECT_EQ(std::string(q.get(copy)), std::string(100, 'x'));
    // After a reset to the start, the old texts are stored anew; one reset keeps the texts before it.
    q.reset(2);
    EXPECT_EQ(q.strcpy_dedup("k", 1), 2);
    EXPECT_EQ(q.strcpy_dedup("k", 1), 2);
}

// A built index lets its table go: the texts stay where they are, later texts are stored anew.
TEST(TextPool, ReleasedDedupKeepsTheTextsAndStoresAnew) {
    TextPool p;
    int a = p.strcpy_dedup("abc", 3);
    p.release_dedup();
    EXPECT_STREQ(p.get(a), "abc");
    int b = p.strcpy_dedup("abc", 3);
    EXPECT_NE(a, b);
    EXPECT_EQ(p.strcpy_dedup("abc", 3), b);
}

TEST(TextPool, ResetAndShrink) {
    TextPool p;
    int a = p.strcpy_dedup("abc", 3);
    p.add_text(std::string(100, 'x').c_str());
    p.reset(2);
    EXPECT_EQ(p.size(), 2u);
    EXPECT_GE(p.capacity(), TextPool::kInitialCapacity);
    // The old text is gone: adding it again stores it again instead of answering a stale offset.
    EXPECT_EQ(p.strcpy_dedup("abc", 3), a);
    EXPECT_EQ(p.size(), 6u);
    EXPECT_STREQ(p.get(a), "abc");
    p.reset(10);
    EXPECT_EQ(p.size(), 10u);
    p.shrink();
    EXPECT_EQ(p.capacity(), 10u);
}

TEST(ApHash, KnownValues) {
    EXPECT_EQ(aphash("", 0), 0xAAAAAAAAu);
    // By hand: one even step with c = 'a'.
    uint32_t h = 0xAAAAAAAAu;
    h ^= (h << 7) ^ (uint32_t('a') * (h >> 3));
    EXPECT_EQ(aphash("a", 1), h);
    uint32_t c = uint32_t(int32_t(-1)); // 0xFF as a signed byte
    uint32_t h2 = h ^ ~((h << 11) + (c ^ (h >> 5)));
    EXPECT_EQ(aphash("a\xff", 2), h2);
    EXPECT_NE(aphash("\x80", 1), aphash("\x7f", 1));
    // Values worked out independently of this code.
    EXPECT_EQ(aphash("PCI\\VEN_8086&DEV_1237", 21), 0x001ad9dcu);
    EXPECT_EQ(aphash("\x80\xff\x01", 3), 0x4eacc714u);
    EXPECT_EQ(aphash("usb\\vid_046d", 12), 0xee275dfau);
}

TEST(HashTable, KeysLandInTheirApHashBucket) {
    // The flat form is shared with the Windows program: the bucket of a key must match exactly.
    struct Case {
        int key, bucket;
    };
    const Case cases[] = {{0, 4}, {1, 5}, {-1, 2}, {0x12345678, 5}, {1000, 6}};
    for (const auto &c : cases) {
        HashTable t;
        t.reset(7);
        t.add(c.key, 99);
        const auto &e = t.entries()[size_t(c.bucket)];
        EXPECT_EQ(e.key, c.key);
        EXPECT_EQ(e.value, 99);
        EXPECT_EQ(e.next, -1);
        EXPECT_EQ(e.reserved, 0);
    }
    HashTable t;
    t.reset(7);
    t.add(1, 10);
    t.add(0x12345678, 20); // same bucket 5: appended after the buckets
    ASSERT_EQ(t.entry_count(), 8u);
    EXPECT_EQ(t.entries()[5].next, 7);
    EXPECT_EQ(t.entries()[7].key, 0x12345678);
    std::vector<char> buf(t.save_size());
    t.save(buf.data());
    int32_t head[3];
    memcpy(head, buf.data(), 12);
    EXPECT_EQ(head[0], 7);
    EXPECT_EQ(head[1], 8 * 16);
    EXPECT_EQ(head[2], 8);
}

TEST(HashTable, ResetZeroGivesOneBucket) {
    HashTable t;
    t.reset(0);
    EXPECT_EQ(t.bucket_count(), 1);
    EXPECT_EQ(t.entry_count(), 1u);
    int found = 1;
    EXPECT_EQ(t.find(5, &found), 0);
    EXPECT_EQ(found, 0);
    t.add(5, 50);
    t.add(6, 60);
    EXPECT_EQ(t.find(6, &found), 60);
    EXPECT_EQ(found, 1);
}

TEST(HashTable, DuplicateKeysFoundInOrder) {
    HashTable t;
    t.reset(4);
    t.add(42, 1);
    t.add(42, 2);
    t.add(43, 3);
    int found;
    EXPECT_EQ(t.find(42, &found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(t.findnext(&found), 2);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(t.findnext(&found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(t.find(44, &found), 0);
    EXPECT_EQ(found, 0);
}

TEST(HashTable, SaveLoadRoundTripAndEveryWalkAgrees) {
    HashTable t;
    t.reset(7);
    std::mt19937 rng(1);
    std::multimap<int, int> want;
    for (int i = 0; i < 200; i++) {
        int k = int(rng() % 50) - 25;
        t.add(k, i);
        want.emplace(k, i);
    }
    std::vector<char> buf(t.save_size() + 3);
    char *end = t.save(buf.data());
    ASSERT_EQ(size_t(end - buf.data()), t.save_size());
    HashTable u;
    ASSERT_EQ(u.load(buf.data(), buf.size()), end);
    for (int k = -30; k < 30; k++) {
        std::vector<int> a, b;
        int found;
        for (int v = t.find(k, &found); found; v = t.findnext(&found))
            a.push_back(v);
        for (int v = u.find(k, &found); found; v = u.findnext(&found))
            b.push_back(v);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a.size(), want.count(k));
        // The cursor-free walk that concurrent readers use gives the same values in the same order.
        std::vector<int> c, d;
        t.for_each_value(k, [&](int v) { c.push_back(v); });
        u.for_each_value(k, [&](int v) { d.push_back(v); });
        EXPECT_EQ(c, a);
        EXPECT_EQ(d, a);
    }
}

std::vector<char> flat(int n, int bytes, int count, const std::vector<HashTable::Entry> &e) {
    std::vector<char> out(12 + e.size() * 16);
    int32_t head[3] = {n, bytes, count};
    memcpy(out.data(), head, 12);
    if (!e.empty())
        memcpy(out.data() + 12, e.data(), e.size() * 16);
    return out;
}

TEST(HashTable, LoadRefusesMalformedFlatForms) {
    using E = HashTable::Entry;
    const std::vector<E> ok = {{1, 10, 2, 0}, {0, 0, 0, 0}, {9, 90, -1, 0}};
    struct Case {
        const char *what;
        std::vector<char> data;
        size_t avail;
    };
    auto whole = [](const std::vector<char> &d) { return d.size(); };
    std::vector<Case> cases;
    auto add = [&](const char *what, std::vector<char> d, size_t avail = size_t(-1)) {
        size_t a = avail == size_t(-1) ? whole(d) : avail;
        cases.push_back({what, std::move(d), a});
    };
    add("no buckets", flat(0, 48, 3, ok));
    add("negative buckets", flat(-3, 48, 3, ok));
    add("fewer entries than buckets", flat(4, 48, 3, ok));
    add("length not 16 x count", flat(2, 40, 3, ok));
    add("negative count", flat(2, -16, -1, ok));
    add("array past the buffer", flat(2, 48, 3, ok), 12 + 47);
    add("header cut", flat(2, 48, 3, ok), 11);
    add("huge count", flat(2, int(0x7FFFFFF0), 0x7FFFFFF, ok));
    add("next past the array", flat(2, 48, 3, {{1, 10, 3, 0}, {0, 0, 0, 0}, {9, 90, -1, 0}}));
    add("next into the buckets", flat(2, 48, 3, {{1, 10, 1, 0}, {0, 0, 0, 0}, {9, 90, -1, 0}}));
    add("next below -1", flat(2, 48, 3, {{1, 10, -5, 0}, {0, 0, 0, 0}, {9, 90, -1, 0}}));
    add("overflow entry with next 0", flat(2, 48, 3, {{1, 10, 2, 0}, {0, 0, 0, 0}, {9, 90, 0, 0}}));
    add("cycle", flat(2, 64, 4, {{1, 10, 2, 0}, {0, 0, 0, 0}, {9, 90, 3, 0}, {8, 80, 2, 0}}));
    add("self loop", flat(1, 32, 2, {{1, 10, 1, 0}, {9, 90, 1, 0}}));
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        HashTable t;
        t.reset(3);
        t.add(1, 1);
        EXPECT_EQ(t.load(c.data.data(), c.avail), nullptr);
        EXPECT_EQ(t.bucket_count(), 1);
        EXPECT_EQ(t.entry_count(), 1u);
        int found = 1;
        EXPECT_EQ(t.find(9, &found), 0);
        EXPECT_EQ(found, 0);
    }
    // The sound form is taken, and two chains may end in the same way.
    std::vector<char> good = flat(2, 48, 3, ok);
    HashTable t;
    EXPECT_EQ(t.load(good.data(), good.size()), good.data() + good.size());
    EXPECT_EQ(t.bucket_count(), 2);
    EXPECT_EQ(t.entry_count(), 3u);
}

TEST(HashTable, LoadNeverTrustsCountOverAvail) {
    // A fuzz of random blocks: load either refuses or gives a table whose lookups stay in bounds.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; round++) {
        int count = int(rng() % 6) + 1;
        int n = int(rng() % 4);
        std::vector<HashTable::Entry> e(static_cast<size_t>(count));
        for (auto &x : e)
            x = {int32_t(rng() % 4), int32_t(rng()), int32_t(rng() % 9) - 2, 0};
        std::vector<char> d = flat(n, count * 16, count, e);
        HashTable t;
        if (t.load(d.data(), d.size()) == nullptr)
            continue;
        for (int k = 0; k < 4; k++) {
            int found;
            int guard = 0;
            for (t.find(k, &found); found && guard < 100; t.findnext(&found))
                guard++;
            EXPECT_LT(guard, 100);
        }
    }
}

} // namespace
// Hashing several texts side by side gives each text's own hash, whatever the mix of lengths.
TEST(ApHash, ManyTextsAtOnceMatchOneByOne) {
    std::vector<std::string> texts;
    for (int len = 0; len < 38; len++) {
        std::string t;
        for (int i = 0; i < len; i++)
            t += char(1 + (len * 37 + i * 11) % 255); // bytes of the whole range, no zero
        texts.push_back(t);
    }
    texts.push_back("PCI\\VEN_8086&DEV_1237");
    std::vector<const char *> ptrs;
    for (const std::string &t : texts)
        ptrs.push_back(t.c_str());
    // Every start, so that each text is hashed beside shorter and longer ones.
    for (size_t from = 0; from < 4; from++) {
        std::vector<uint32_t> out(ptrs.size() - from);
        aphash_texts(ptrs.data() + from, out.size(), out.data());
        for (size_t i = 0; i < out.size(); i++)
            EXPECT_EQ(out[i], aphash(texts[from + i].data(), texts[from + i].size())) << from + i;
    }
}

// Adding a run of keys in one call builds the same table as adding them one by one, on a fresh
// table and on a loaded one.
TEST(HashTable, AddingASequenceBuildsTheSameTable) {
    std::mt19937 rng(7);
    std::vector<int32_t> keys(5000);
    for (int32_t &k : keys)
        k = int32_t(rng() % 1500) * 7919; // many keys more than once
    auto flat = [](const HashTable &t) {
        std::vector<char> out(t.save_size());
        t.save(out.data());
        return out;
    };
    HashTable one, all;
    one.reset(1000);
    all.reset(1000);
    for (size_t i = 0; i < keys.size(); i++)
        one.add(keys[i], int(i));
    all.add_sequence(keys.data(), keys.size());
    EXPECT_EQ(flat(one), flat(all));

    std::vector<char> saved = flat(one);
    HashTable loaded;
    ASSERT_TRUE(loaded.load(saved.data(), saved.size()));
    for (size_t i = 0; i < 300; i++)
        one.add(keys[i], int(i));
    loaded.add_sequence(keys.data(), 300);
    EXPECT_EQ(flat(one), flat(loaded));
}

// Adding goes to the end of the key's chain whether the table was filled here or loaded: the flat
// forms of both come out byte for byte the same.
TEST(HashTable, AddingAfterLoadKeepsTheChainOrder) {
    HashTable a;
    a.reset(7);
    for (int k = 0; k < 60; k++)
        a.add(k % 13, k);
    std::vector<char> flat(a.save_size());
    a.save(flat.data());
    HashTable b;
    ASSERT_TRUE(b.load(flat.data(), flat.size()));
    for (int k = 60; k < 90; k++) {
        a.add(k % 17, k);
        b.add(k % 17, k);
    }
    std::vector<char> fa(a.save_size()), fb(b.save_size());
    a.save(fa.data());
    b.save(fb.data());
    EXPECT_EQ(fa, fb);
    int found = 0, n = 0;
    for (int v = b.find(3, &found); found; v = b.findnext(&found)) {
        EXPECT_TRUE(v % 13 == 3 || v % 17 == 3) << v;
        n++;
    }
    EXPECT_GT(n, 4);
}
