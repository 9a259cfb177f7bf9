// Keeps the requests to one CDDB server apart: public servers ask their
// clients to leave at least a second between two requests. One pacer serves
// the whole process, so every lookup (automatic or asked for) waits its turn.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace quillon {

// The least time between two requests to one server.
inline constexpr std::chrono::milliseconds kCddbRequestGap{1000};

class RequestPacer {
public:
    using Clock = std::chrono::steady_clock;

    // Waits on the calling thread until a request to `server` ("host:port")
    // may start: `gap` after the previous request to it started and after it
    // ended. `cancel`, when given, is polled about every 20 ms; false when it
    // was set before the turn came.
    bool wait_turn(const std::string& server, std::chrono::milliseconds gap, const std::atomic<bool>* cancel);

    // The request that took its turn on `server` has ended (answered, failed
    // or dropped): the next one starts `gap` from now at the earliest.
    void request_ended(const std::string& server, std::chrono::milliseconds gap);

private:
    std::mutex mutex_;
    std::map<std::string, Clock::time_point> next_;  // earliest start per server
};

// The pacer of every CDDB download of the process.
RequestPacer& cddb_request_pacer();

}  // namespace quillon
