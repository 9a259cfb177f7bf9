/*
 * Spaces out requests to each server. wait_turn reserves the server's next start slot while
 * holding the mutex, then sleeps without it. request_ended moves that server's next start to at
 * least a gap after a request ends. cddb_request_pacer returns the one instance the whole process
 * shares.
 */
#include "cddb/pacing.h"

#include <algorithm>
#include <thread>

namespace quillon {
namespace {

constexpr std::chrono::milliseconds kPoll{20};

}  // namespace

bool RequestPacer::wait_turn(const std::string& server, std::chrono::milliseconds gap,
                             const std::atomic<bool>* cancel) {
    Clock::time_point slot;
    {
        std::lock_guard lock(mutex_);
        // The slot is reserved before the wait. With a gap of 1000 ms, calls at 0 and 200 ms get
        // slots 0 and 1000, and next becomes 2000. A cancelled wait keeps its slot.
        Clock::time_point& next = next_[server];
        slot = std::max(Clock::now(), next);
        next = slot + gap;
    }
    for (;;) {
        if (cancel && cancel->load()) return false;
        const Clock::time_point now = Clock::now();
        if (now >= slot) return true;
        // Sleeps at most kPoll at a time so that the cancel flag is checked about every 20 ms.
        std::this_thread::sleep_for(std::min<Clock::duration>(slot - now, kPoll));
    }
}

void RequestPacer::request_ended(const std::string& server, std::chrono::milliseconds gap) {
    std::lock_guard lock(mutex_);
    Clock::time_point& next = next_[server];
    next = std::max(next, Clock::now() + gap);
}

RequestPacer& cddb_request_pacer() {
    // Never destroyed: a lookup thread may still end while the program exits.
    static auto* pacer = new RequestPacer;
    return *pacer;
}

}  // namespace quillon
