#pragma once
// Threads: start a procedure with an argument, join it. Made by create_thread, owned by the creator.
#include <cstddef>
#include <functional>

using ThreadProc = unsigned (*)(void *arg);

class ThreadAbs {
public:
    virtual ~ThreadAbs() = default;
    virtual void start(ThreadProc proc, void *arg) = 0;
    // Waits for the thread to end; nothing when it was never started.
    virtual void join() = 0;
};

ThreadAbs *create_thread();

// The number of threads the hardware runs at once (at least 1).
size_t hardware_threads();

// Runs work on this thread and on threads - 1 more at once, and returns when all are done. The work
// shares out its items itself; when no more threads can be made, the ones there do it all.
void run_on_threads(size_t threads, const std::function<void()> &work);
