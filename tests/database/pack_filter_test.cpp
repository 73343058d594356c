#include "database/driverpack.h"
#include "database/pack_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

std::vector<size_t> packs_for(const PackKeyFilter &f, int key) {
    std::vector<size_t> out;
    f.for_packs(key, [&](size_t i) { out.push_back(i); });
    return out;
}

} // namespace

// Every pack that holds a key is named for it, in list order, with more packs than one word of bits
// holds; a pack whose table changed makes the filter out of date until it is built again.
TEST(PackKeyFilter, NamesEveryPackThatHoldsAKey) {
    Collection col(u"d", u"i", u"t");
    std::mt19937 rng(5);
    std::vector<std::set<int>> held(70);
    for (size_t p = 0; p < held.size(); p++) {
        col.driverpack_list.emplace_back(u"d", u"p.7z", &col);
        HashTable &t = col.driverpack_list.back().indexes;
        t.reset(50);
        for (int k = 0; k < 100; k++) {
            int key = int(rng() % 3000); // keys shared between packs, some twice in one pack
            t.add(key, k);
            held[p].insert(key);
        }
    }
    const PackKeyFilter &f = col.key_filter();
    EXPECT_TRUE(f.current(col.driverpack_list));
    size_t extra = 0;
    for (int key = 0; key < 3000; key++) {
        std::vector<size_t> got = packs_for(f, key);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        size_t named = 0;
        for (size_t p = 0; p < held.size(); p++) {
            bool in = std::find(got.begin(), got.end(), p) != got.end();
            if (held[p].count(key)) {
                EXPECT_TRUE(in) << key << " " << p;
            }
            named += in;
        }
        size_t holders = 0;
        for (auto &h : held)
            holders += h.count(key);
        extra += named - holders;
    }
    EXPECT_LT(extra, 3000u * 70 / 10); // a filter: few packs named that do not hold the key

    col.driverpack_list[65].indexes.add(123456, 1);
    EXPECT_FALSE(f.current(col.driverpack_list));
    std::vector<size_t> got = packs_for(col.key_filter(), 123456);
    EXPECT_NE(std::find(got.begin(), got.end(), 65u), got.end());
    col.driverpack_list.emplace_back(u"d", u"q.7z", &col);
    EXPECT_FALSE(f.current(col.driverpack_list));
}

// Tables of several runs each, built on several threads at once: still every holder is named.
TEST(PackKeyFilter, NamesEveryHolderOfLargeTables) {
    Collection col(u"d", u"i", u"t");
    std::mt19937 rng(9);
    std::vector<std::vector<int>> held(5);
    for (auto &h : held) {
        col.driverpack_list.emplace_back(u"d", u"p.7z", &col);
        HashTable &t = col.driverpack_list.back().indexes;
        t.reset(40000);
        for (int k = 0; k < 60000; k++) {
            h.push_back(int(rng()));
            t.add(h.back(), k);
        }
    }
    const PackKeyFilter &f = col.key_filter();
    for (size_t p = 0; p < held.size(); p++)
        for (int key : held[p]) {
            std::vector<size_t> got = packs_for(f, key);
            ASSERT_NE(std::find(got.begin(), got.end(), p), got.end()) << key << " " << p;
        }
    size_t extra = 0;
    for (int i = 0; i < 10000; i++)
        extra += packs_for(f, int(rng())).size();
    EXPECT_LT(extra, 10000u * 5 / 10);
}
