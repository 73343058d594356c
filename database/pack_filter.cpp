#include "database/pack_filter.h"

#include "core/thread.h"
#include "database/driverpack.h"

#include <algorithm>
#include <atomic>

void PackKeyFilter::build(const std::deque<Driverpack> &packs) {
    size_t most = 0;
    stamps_.clear();
    for (const Driverpack &p : packs) {
        most = std::max(most, p.indexes.entry_count());
        stamps_.push_back(p.indexes.stamp());
    }
    // About eight cells per key of the largest pack: about one pack in fifty that does not hold a key
    // is named for it.
    int bits = 10;
    while (bits < 26 && (size_t(1) << bits) < most * 8)
        bits++;
    shift_ = 32 - (bits - 3);
    per_slot_ = (packs.size() + 63) / 64;
    words_.assign((size_t(1) << bits) * per_slot_, 0);
    // The tables are cut into runs of entries spread over all cores (a library may have fewer packs
    // than cores); two runs may set bits of one word, hence the atomic OR.
    struct Run {
        const HashTable *table;
        size_t pack, begin, end;
    };
    constexpr size_t kRunEntries = 1 << 15;
    std::vector<Run> runs;
    size_t index = 0;
    for (const Driverpack &p : packs) {
        const size_t n = p.indexes.entry_count();
        for (size_t at = 0; at < n; at += kRunEntries)
            runs.push_back({&p.indexes, index, at, std::min(n, at + kRunEntries)});
        index++;
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t r; (r = next.fetch_add(1)) < runs.size();) {
            const Run &run = runs[r];
            const std::vector<HashTable::Entry> &e = run.table->entries();
            const size_t buckets = size_t(run.table->bucket_count());
            const uint64_t bit = uint64_t(1) << (run.pack % 64);
            const size_t word = run.pack / 64;
            for (size_t i = run.begin; i < run.end; i++)
                if (i >= buckets || e[i].next != 0) {
                    size_t a, b;
                    cells_of(e[i].key, a, b);
                    std::atomic_ref<uint64_t>(words_[a * per_slot_ + word])
                        .fetch_or(bit, std::memory_order_relaxed);
                    std::atomic_ref<uint64_t>(words_[b * per_slot_ + word])
                        .fetch_or(bit, std::memory_order_relaxed);
                }
        }
    };
    run_on_threads(std::min(runs.size(), hardware_threads()), work);
}

bool PackKeyFilter::current(const std::deque<Driverpack> &packs) const {
    if (packs.size() != stamps_.size() || words_.empty())
        return false;
    size_t i = 0;
    for (const Driverpack &p : packs)
        if (p.indexes.stamp() != stamps_[i++])
            return false;
    return true;
}
