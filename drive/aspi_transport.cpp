// Execute requests over the manager. Each request gets its own block on the
// heap. Data move through the caller's memory directly when the caller shares
// it (ScsiRequest::buffer_owner), else through a buffer of the request's own.
// A request that stays pending past its time limit is given up: its block,
// its buffer or the caller's shared memory, and its completion event stay
// alive, so that a late completion by the manager writes into memory that
// still belongs to the request rather than into freed storage or another
// descriptor. Given-up requests are released once the manager has completed
// them.
#include "drive/aspi_transport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon {

namespace {

struct PendingRequest {
    AspiExecuteCommand block{};
    std::vector<uint8_t> data;  // the request's own buffer (no shared memory)
    BufferOwner owner;          // the caller's shared memory the drive uses
    int event_fd = -1;

    ~PendingRequest() {
        if (event_fd >= 0) ::close(event_fd);
    }
};

uint8_t status_of(const AspiExecuteCommand& block) {
    return __atomic_load_n(&block.status, __ATOMIC_ACQUIRE);
}

bool valid_cdb_length(uint8_t length) { return length == 6 || length == 10 || length == 12 || length == 16; }

// Requests given up while the manager still held them, kept for the life of
// the process (never destroyed, so memory a manager may still write stays
// reachable) until the manager completes them.
class GivenUpRequests {
public:
    static GivenUpRequests& instance() {
        static auto* list = new GivenUpRequests;
        return *list;
    }
    void keep(std::unique_ptr<PendingRequest> request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        count_.store(requests_.size(), std::memory_order_relaxed);
    }
    // Frees the requests the manager has completed since.
    void release_completed() {
        if (count_.load(std::memory_order_relaxed) == 0) return;
        std::lock_guard lock(mutex_);
        std::erase_if(requests_, [](const std::unique_ptr<PendingRequest>& r) {
            return status_of(r->block) != ASPI_STATUS_PENDING;
        });
        count_.store(requests_.size(), std::memory_order_relaxed);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<PendingRequest>> requests_;
    std::atomic<size_t> count_{0};
};

}  // namespace

uint8_t AspiTransport::execute(ScsiRequest& request) {
    if (!send_ || !valid_cdb_length(request.cdb_length) || request.buffer_length > ASPI_MAX_TRANSFER ||
        (request.buffer_length > 0 && request.buffer == nullptr)) {
        request.status = kScsiStatusInvalidRequest;
        return request.status;
    }

    GivenUpRequests::instance().release_completed();

    // The block of the thread's previous request is reused when that request
    // completed: a rip sends tens of thousands of READ CD requests in a row.
    thread_local std::unique_ptr<PendingRequest> spare;
    std::unique_ptr<PendingRequest> pending = spare ? std::move(spare) : std::make_unique<PendingRequest>();
    if (pending->event_fd >= 0) {
        ::close(pending->event_fd);
        pending->event_fd = -1;
    }
    pending->block = AspiExecuteCommand{};
    AspiExecuteCommand& block = pending->block;
    block.command = ASPI_CMD_EXECUTE_SCSI;
    block.host_adapter = request.address.host_adapter;
    block.target = request.address.target;
    block.lun = request.address.lun;
    block.flags = request.aspi_flags;
    block.sense_length = ASPI_SENSE_LENGTH;
    block.cdb_length = request.cdb_length;
    std::copy(request.cdb.begin(), request.cdb.end(), block.cdb);
    block.timeout_ms = static_cast<uint32_t>(request.timeout.count());
    pending->owner.reset();
    const bool shared = request.buffer_length > 0 && request.buffer_owner;
    if (shared) {
        // The caller's memory outlives the request whatever happens to it.
        pending->owner = request.buffer_owner;
        block.buffer = request.buffer;
        block.buffer_length = request.buffer_length;
    } else if (request.buffer_length > 0) {
        // Data in: the drive fills the buffer; only a completed request's data
        // are handed to the caller. Data out: the caller's bytes.
        pending->data.resize(request.buffer_length);
        if (request.direction == DataDirection::out) {
            std::memcpy(pending->data.data(), request.buffer, request.buffer_length);
        }
        block.buffer = pending->data.data();
        block.buffer_length = request.buffer_length;
    }
    // Only requests whose flags ask for it are signalled by the manager; the
    // others (READ CD) wait in 1 ms steps without an event.
    if (request.completion == Completion::event && (request.aspi_flags & ASPI_FLAG_EVENT_NOTIFY) != 0) {
        pending->event_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (pending->event_fd > 0) block.completion_event = pending->event_fd;
    }

    const auto deadline = std::chrono::steady_clock::now() + request.timeout + grace_;
    send_(&block);

    uint8_t status = status_of(block);
    unsigned spins = 0;
    while (status == ASPI_STATUS_PENDING) {
        if (request.completion == Completion::event) {
            // Wait on the event for at most 1 ms, then test again; a request
            // whose flags do not ask for the event simply polls every 1 ms.
            if (pending->event_fd > 0) {
                pollfd fd{pending->event_fd, POLLIN, 0};
                if (::poll(&fd, 1, 1) > 0) {
                    uint64_t value = 0;
                    [[maybe_unused]] auto got = ::read(pending->event_fd, &value, sizeof value);
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } else {
            std::this_thread::yield();
        }
        status = status_of(block);
        if (status == ASPI_STATUS_PENDING && (request.completion == Completion::event || (++spins & 0x3FF) == 0) &&
            std::chrono::steady_clock::now() > deadline) {
            GivenUpRequests::instance().keep(std::move(pending));  // see the note at the top
            request.status = kScsiStatusTimeout;
            return request.status;
        }
    }

    if (!shared && status == ASPI_STATUS_COMPLETE && request.direction == DataDirection::in &&
        request.buffer_length > 0) {
        std::memcpy(request.buffer, pending->data.data(), request.buffer_length);
    }
    if (status != ASPI_STATUS_COMPLETE && (block.sense[0] & 0x70) == 0x70) {
        request.sense_key = block.sense[2] & 0x0F;
        request.asc = block.sense[12];
        request.ascq = block.sense[13];
    }
    request.status = status;
    pending->owner.reset();
    spare = std::move(pending);
    return status;
}

}  // namespace quillon
