// A small event object: set, reset, wait with a time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quillon {

class Event {
public:
    // A manual-reset event stays set until reset(); an auto-reset event is
    // cleared by the one wait() that sees it set.
    explicit Event(bool manual_reset = true) : manual_reset_(manual_reset) {}

    void set();
    void reset();
    bool is_set() const;

    // True when the event was (or became) set within `timeout`.
    bool wait(std::chrono::milliseconds timeout);

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool manual_reset_;
    bool signalled_ = false;
};

}  // namespace quillon
