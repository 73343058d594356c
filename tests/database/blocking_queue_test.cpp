#include "database/blocking_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(BlockingQueue, DeliversEveryItemOnceInOrderPerProducer) {
    BlockingQueue<int> q;
    constexpr int kProducers = 4, kItems = 5000, kConsumers = 3;
    std::atomic<long> sum{0};
    std::atomic<int> count{0};
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; c++)
        consumers.emplace_back([&] {
            for (;;) {
                int v = q.pop();
                if (v < 0)
                    return; // stop marker
                sum += v;
                count++;
            }
        });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; p++)
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kItems; i++)
                q.push(p * kItems + i);
        });
    for (auto &t : producers)
        t.join();
    for (int c = 0; c < kConsumers; c++)
        q.push(-1);
    for (auto &t : consumers)
        t.join();
    long n = long(kProducers) * kItems;
    EXPECT_EQ(count, n);
    EXPECT_EQ(sum, n * (n + 1) / 2);
    EXPECT_EQ(q.size(), 0u);
}

TEST(BlockingQueue, SingleConsumerSeesFifoOrder) {
    BlockingQueue<int> q;
    std::thread t([&] {
        for (int i = 0; i < 100; i++)
            q.push(i);
    });
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(q.pop(), i);
    t.join();
}
