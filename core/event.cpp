#include "core/event.h"

#include <condition_variable>
#include <mutex>

namespace {

class EventImp : public Event {
public:
    explicit EventImp(bool manual) : manual_(manual) {}
    void wait() override {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return signalled_; });
        if (!manual_)
            signalled_ = false;
    }
    bool isRaised() override {
        std::lock_guard<std::mutex> lock(m_);
        bool was = signalled_;
        if (was && !manual_)
            signalled_ = false;
        return was;
    }
    void raise() override {
        {
            std::lock_guard<std::mutex> lock(m_);
            signalled_ = true;
        }
        // An auto-reset event releases one waiter, a manual-reset one all of them.
        if (manual_) {
            cv_.notify_all();
        } else {
            cv_.notify_one();
        }
    }
    void reset() override {
        std::lock_guard<std::mutex> lock(m_);
        signalled_ = false;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool manual_;
    bool signalled_ = false;
};

} // namespace

Event *create_event(bool manual_reset) {
    return new EventImp(manual_reset);
}
