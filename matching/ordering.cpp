#include "matching/ordering.h"

#include <vector>

#include "matching/status.h"

bool candidate_better(const CandidateKey &x, const CandidateKey &y) {
    if (x.altsectscore != y.altsectscore)
        return x.altsectscore > y.altsectscore;
    if (x.score != y.score)
        return x.score < y.score;
    if (x.date && y.date) {
        int d = cmpdate(x.date, y.date);
        if (d != 0)
            return d > 0;
    }
    if (x.decorscore != y.decorscore)
        return x.decorscore > y.decorscore;
    if (x.markerscore != y.markerscore)
        return x.markerscore > y.markerscore;
    int sx = x.status & ~STATUS_DUP, sy = y.status & ~STATUS_DUP;
    return sx > sy;
}

void device_display_order(std::vector<int> &order, size_t n, const std::function<bool(int)> &missing,
                          const std::function<bool(int)> &has_candidates,
                          const std::function<int(int, int)> &pack_cmp) {
    order.resize(n);
    // Each device's two facts once, not once per comparison: the exchange sort compares n*n/2 pairs.
    std::vector<char> is_missing(n), has(n);
    for (size_t i = 0; i < n; i++) {
        order[i] = int(i);
        is_missing[i] = missing(int(i));
        has[i] = has_candidates(int(i));
    }
    for (size_t i = 0; i + 1 < n; i++) {
        for (size_t j = i + 1; j < n; j++) {
            int a = order[i], b = order[j];
            bool ma = is_missing[size_t(a)], mb = is_missing[size_t(b)];
            bool swap = false;
            if (ma != mb) {
                swap = mb;
            } else {
                bool ca = has[size_t(a)], cb = has[size_t(b)];
                if (ca != cb)
                    swap = cb;
                else if (ca && cb)
                    swap = pack_cmp(a, b) > 0;
            }
            if (swap)
                std::swap(order[i], order[j]);
        }
    }
}
