/*
 * A flag guarded by a mutex, with a condition variable waking waiters; an auto-reset event wakes
 * one waiter and clears the flag inside wait under the lock, so one set releases at most one
 * waiter.
 */
#include "platform/sync/event.h"

namespace quillon {

void Event::set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    if (manual_reset_) {
        cv_.notify_all();
    } else {
        cv_.notify_one();
    }
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::is_set() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

bool Event::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    if (!manual_reset_) signalled_ = false;
    return true;
}

}  // namespace quillon
