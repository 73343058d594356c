#include "matching/ordering.h"

#include "matching/status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Version date(int d, int m, int y) {
    Version v;
    v.day = d;
    v.month = m;
    v.year = y;
    return v;
}

struct Cand {
    char name;
    CandidateKey key;
};

std::string names(const std::vector<Cand> &v) {
    std::string s;
    for (const Cand &c : v)
        s += c.name;
    return s;
}

void sort(std::vector<Cand> &v) {
    selection_sort(v.data(), v.size(),
                   [](const Cand &x, const Cand &y) { return candidate_better(x.key, y.key); });
}

TEST(CandidateBetter, KeysInOrder) {
    Version d1 = date(1, 1, 2020), d2 = date(2, 1, 2020);
    CandidateKey a{2, 10, &d1, 1, 1, 1}, b = a;
    EXPECT_FALSE(candidate_better(a, b));
    b.altsectscore = 1;
    b.score = 0; // lower score does not make up for lower validity
    EXPECT_TRUE(candidate_better(a, b));
    b = a;
    b.score = 9;
    EXPECT_TRUE(candidate_better(b, a));
    b = a;
    b.score = 0x80000000u; // unsigned comparison
    EXPECT_TRUE(candidate_better(a, b));
    b = a;
    b.date = &d2;
    b.decorscore = 0;
    EXPECT_TRUE(candidate_better(b, a)) << "newer date wins before decorscore";
    b = a;
    b.decorscore = 2;
    b.markerscore = 0;
    EXPECT_TRUE(candidate_better(b, a));
    b = a;
    b.markerscore = 2;
    b.status = 0;
    EXPECT_TRUE(candidate_better(b, a));
    b = a;
    b.status = STATUS_DUP | 1; // the duplicate bit is ignored
    EXPECT_FALSE(candidate_better(b, a));
    EXPECT_FALSE(candidate_better(a, b));
    b.status = 2;
    EXPECT_TRUE(candidate_better(b, a));
}

TEST(SelectionSort, MovesEqualCandidatesTheProceduresWay) {
    Version d = date(1, 1, 2020);
    CandidateKey low{1, 5, &d, 1, 1, 1}, high{2, 5, &d, 1, 1, 1};
    // p = 0 swaps z into front and x1 to the back; the equal x2, x1 then stay as they are.
    std::vector<Cand> v = {{'1', low}, {'2', low}, {'z', high}};
    sort(v);
    EXPECT_EQ(names(v), "z21");
    // No swap when the first is already strictly best; equal ones keep their places.
    v = {{'z', high}, {'1', low}, {'2', low}};
    sort(v);
    EXPECT_EQ(names(v), "z12");
    // A later equal candidate never replaces the current best.
    v = {{'a', high}, {'b', high}, {'c', low}};
    sort(v);
    EXPECT_EQ(names(v), "abc");
}

TEST(SelectionSort, OrdersByEveryKey) {
    Version old = date(1, 1, 2019), mid = date(1, 1, 2020), fresh = date(1, 1, 2021);
    std::vector<Cand> v = {
        {'a', {1, 0x10, &fresh, 164, 0, 1}}, // valid, unsigned
        {'b', {2, 0x20, &old, 164, 0, 1}},   // signed, worse score
        {'c', {2, 0x10, &old, 100, 0, 1}},   // signed, best score, old
        {'d', {2, 0x10, &mid, 100, 0, 1}},   // signed, best score, newer than c
        {'e', {0, 0x00, &fresh, 200, 9, 1}}, // invalid
        {'f', {2, 0x10, &mid, 164, 0, 1}},   // like d with a better decoration
    };
    sort(v);
    EXPECT_EQ(names(v), "fdcbae");
}

TEST(MarkDuplicates, MarksEachRepeatOnce) {
    struct Item {
        int group;
        int status;
    };
    std::vector<Item> v = {{1, 0}, {2, STATUS_BETTER}, {1, 0}, {1, STATUS_WORSE}, {3, 0}, {2, 0}};
    mark_duplicates(v.data(), v.size(), &Item::status, STATUS_DUP,
                    [](const Item &x, const Item &y) { return x.group == y.group; });
    EXPECT_EQ(v[0].status, 0);
    EXPECT_EQ(v[1].status, STATUS_BETTER);
    EXPECT_EQ(v[2].status, STATUS_DUP);
    EXPECT_EQ(v[3].status, STATUS_WORSE | STATUS_DUP);
    EXPECT_EQ(v[4].status, 0);
    EXPECT_EQ(v[5].status, STATUS_DUP);
}

TEST(DeviceDisplayOrder, ExchangeSortOverMissingCandidatesAndPacks) {
    // Devices: 0 pack "b", 1 no candidates, 2 missing pack "c", 3 pack "a", 4 pack "b".
    const bool missing[] = {false, false, true, false, false};
    const bool cands[] = {true, false, true, true, true};
    const char pack[] = {'b', 0, 'c', 'a', 'b'};
    std::vector<int> order;
    device_display_order(
        order, 5, [&](int d) { return missing[d]; }, [&](int d) { return cands[d]; },
        [&](int a, int b) { return pack[a] - pack[b]; });
    // Worked through by hand:
    // i=0: [0 1 2 3 4] j=2 missing -> [2 1 0 3 4]
    // i=1: j=2 (0 has cands) -> [2 0 1 3 4]; j=3 a<b -> [2 3 1 0 4]; j=4 none
    // i=2: j=3 -> [2 3 0 1 4]; j=4 b==b stays
    // i=3: j=4 has cands -> [2 3 0 4 1]
    EXPECT_EQ(order, (std::vector<int>{2, 3, 0, 4, 1}));
    device_display_order(
        order, 0, [](int) { return false; }, [](int) { return false; }, [](int, int) { return 0; });
    EXPECT_TRUE(order.empty());
}

} // namespace
