#pragma once
// Events: wait, test with a zero-time wait, raise, reset. Made by create_event, owned by the creator.

class Event {
public:
    virtual ~Event() = default;
    virtual void wait() = 0;
    // A zero-time wait: true when the event was raised; on an auto-reset event this takes the signal.
    virtual bool isRaised() = 0;
    virtual void raise() = 0;
    virtual void reset() = 0;
};

Event *create_event(bool manual_reset);
