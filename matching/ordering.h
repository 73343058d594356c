#pragma once
// Ordering procedures of the matcher: the candidates of one device (best first), the duplicate marking
// and the display order of the devices. The exchange procedures are kept exactly, because callers
// rely on where equal elements end up.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/version.h"

// What decides between two candidates of one device.
struct CandidateKey {
    int altsectscore = 0;
    uint32_t score = 0;
    const Version *date = nullptr; // the INF's DriverVer
    int decorscore = 0;
    int markerscore = 0;
    int status = 0;
};

// True when x ranks strictly before y: higher altsectscore, lower score, later date, higher
// decorscore, higher markerscore, higher status (STATUS_DUP ignored), in this order.
bool candidate_better(const CandidateKey &x, const CandidateKey &y);

// Selection sort in place: for each position the strictly best of the rest is swapped in; a later
// element replaces the current best only when better(later, best).
template <class T, class Better> void selection_sort(T *first, size_t n, Better better) {
    if (n < 2)
        return;
    for (size_t p = 0; p + 1 < n; p++) {
        size_t best = p;
        for (size_t k = p + 1; k < n; k++)
            if (better(first[k], first[best]))
                best = k;
        if (best != p)
            std::swap(first[p], first[best]);
    }
}

// Marks every element that repeats an earlier one (same(earlier, later)) with the bit; the first
// of each group is never marked and an element is marked once.
template <class T, class Same> void mark_duplicates(T *first, size_t n, int T::*status, int bit, Same same) {
    for (size_t y = 1; y < n; y++)
        for (size_t x = 0; x < y; x++)
            if (same(first[x], first[y])) {
                first[y].*status |= bit;
                break;
            }
}

// Display order of n devices: the exchange sort over positions i < j that swaps when device j
// comes before device i. missing(d), has_candidates(d); pack_cmp(a, b) compares the first
// candidates' packs of devices a and b (negative, zero or positive).
void device_display_order(std::vector<int> &order, size_t n, const std::function<bool(int)> &missing,
                          const std::function<bool(int)> &has_candidates,
                          const std::function<int(int, int)> &pack_cmp);
