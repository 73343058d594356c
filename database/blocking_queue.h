#pragma once
// The queue between the worker threads of index loading and saving: producers push at the back,
// consumers pop from the front and wait while it is empty.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

template <class T> class BlockingQueue {
public:
    void push(T item) {
        // Woken under the lock: a consumer that pops the last item may delete the queue at once, and
        // must not find the producer still signalling it.
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
        ready_.notify_one();
    }
    T pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !items_.empty(); });
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
};
