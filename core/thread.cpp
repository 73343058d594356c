#include "core/thread.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log.h"

namespace {

class ThreadImp : public ThreadAbs {
public:
    ~ThreadImp() override {
        // Closing the handle of a running thread leaves it running on its own.
        if (thread_.joinable())
            thread_.detach();
    }
    void start(ThreadProc proc, void *arg) override {
        if (thread_.joinable()) {
            log_error("ERROR in ThreadImp::start(): already started\n");
            return;
        }
        try {
            thread_ = std::thread([proc, arg] { proc(arg); });
        } catch (const std::system_error &e) {
            log_error("ERROR in ThreadImp::start(): failed to start a thread (%s)\n", e.what());
        }
    }
    void join() override {
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
            thread_.join();
    }

private:
    std::thread thread_;
};

} // namespace

ThreadAbs *create_thread() {
    return new ThreadImp();
}

size_t hardware_threads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

void run_on_threads(size_t threads, const std::function<void()> &work) {
    std::vector<std::thread> pool;
    try {
        for (size_t k = 1; k < threads; k++)
            pool.emplace_back(work);
    } catch (const std::system_error &) {
        // fewer helpers: the threads there do the rest
    }
    work();
    for (auto &t : pool)
        t.join();
}
