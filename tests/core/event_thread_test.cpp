// Events and threads.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "core/event.h"
#include "core/thread.h"

namespace {

TEST(Event, AutoResetIsRaisedOnce) {
    std::unique_ptr<Event> e(create_event(false));
    EXPECT_FALSE(e->isRaised());
    e->raise();
    EXPECT_TRUE(e->isRaised());
    EXPECT_FALSE(e->isRaised());
}

TEST(Event, ManualResetStaysRaisedUntilReset) {
    std::unique_ptr<Event> e(create_event(true));
    e->raise();
    EXPECT_TRUE(e->isRaised());
    EXPECT_TRUE(e->isRaised());
    e->wait();
    EXPECT_TRUE(e->isRaised());
    e->reset();
    EXPECT_FALSE(e->isRaised());
}

TEST(Event, RaiseBeforeWaitLetsTheWaitPass) {
    std::unique_ptr<Event> e(create_event(false));
    e->raise();
    e->wait(); // returns at once
    EXPECT_FALSE(e->isRaised());
}

struct PingPong {
    Event *ping;
    Event *pong;
    std::atomic<int> rounds{0};
    std::atomic<bool> stop{false};
};

unsigned pong_proc(void *arg) {
    auto *p = static_cast<PingPong *>(arg);
    while (true) {
        p->ping->wait();
        if (p->stop)
            break;
        p->rounds++;
        p->pong->raise();
    }
    return 0;
}

TEST(Thread, StartsJoinsAndTradesEvents) {
    std::unique_ptr<Event> ping(create_event(false)), pong(create_event(false));
    PingPong pp{ping.get(), pong.get()};
    std::unique_ptr<ThreadAbs> t(create_thread());
    t->start(pong_proc, &pp);
    for (int i = 0; i < 200; i++) {
        ping->raise();
        pong->wait();
    }
    pp.stop = true;
    ping->raise();
    t->join();
    EXPECT_EQ(pp.rounds.load(), 200);
}

TEST(Thread, JoinWithoutStartReturnsAndManualEventWakesAll) {
    std::unique_ptr<ThreadAbs> idle(create_thread());
    idle->join();
    std::unique_ptr<Event> gate(create_event(true));
    std::atomic<int> passed{0};
    struct Arg {
        Event *gate;
        std::atomic<int> *passed;
    } arg{gate.get(), &passed};
    auto proc = [](void *a) -> unsigned {
        auto *x = static_cast<Arg *>(a);
        x->gate->wait();
        (*x->passed)++;
        return 0;
    };
    std::unique_ptr<ThreadAbs> t[4];
    for (auto &th : t) {
        th.reset(create_thread());
        th->start(proc, &arg);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(passed.load(), 0);
    gate->raise();
    for (auto &th : t)
        th->join();
    EXPECT_EQ(passed.load(), 4);
}

} // namespace
