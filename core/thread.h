#pragma once
// Threads: start a procedure with an argument, join it. Made by create_thread, owned by the creator.

using ThreadProc = unsigned (*)(void *arg);

class ThreadAbs {
public:
    virtual ~ThreadAbs() = default;
    virtual void start(ThreadProc proc, void *arg) = 0;
    // Waits for the thread to end; nothing when it was never started.
    virtual void join() = 0;
};

ThreadAbs *create_thread();
