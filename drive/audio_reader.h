// Reading digital audio from a disc: READ CD of raw 2352-byte sectors, and
// the stepping over a range of sectors that rip jobs and the image creation
// use: blocks of 10 sectors, then single sectors once fewer than 10 remain
// (tail mode), each block handed to the caller's consumer in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "drive/disc_model.h"

namespace quillon {

inline constexpr int kSectorsPerBlock = 10;
inline constexpr int kBlockBytes = kSectorsPerBlock * kBytesPerFrame;  // 23520

// One READ CD request of `count` (1 to 10) sectors from `lba` into `buffer`,
// which must hold count × 2352 bytes. Returns the status byte (1: the buffer
// holds the audio). A buffer too small for the count is refused with
// kScsiStatusInvalidRequest and nothing is sent.
uint8_t read_cd_sectors(const DriveAddress& address, int lba, int count, std::span<uint8_t> buffer);

// What a caller does when a block cannot be read.
enum class ReadFailureRule {
    end,    // rip jobs: the read ends with ReadOutcome::failed
    retry,  // image creation: the same block is requested again until it
            // reads or the stop test says stop
};

enum class ReadOutcome { done, stopped, failed };

struct RangeReadResult {
    ReadOutcome outcome = ReadOutcome::done;
    int sectors_done = 0;  // sectors handed to the consumer
    int failed_lba = -1;   // first LBA of the block that failed (outcome failed)
    uint8_t status = 1;    // status of the failed request
};

struct RangeReadCallbacks {
    // Asked before every request, including a repeated one; true ends the
    // read with ReadOutcome::stopped. May show a question and return false to
    // carry on. Empty: never stops.
    std::function<bool()> stop_requested;
    // Receives each block that read, in order: the audio bytes (sectors ×
    // 2352), the block's first LBA and its sector count. Returning false ends
    // the read with ReadOutcome::stopped (the consumer could not take it, e.g.
    // a write failed).
    std::function<bool(std::span<const uint8_t> audio, int lba, int sectors)> consume;
    // Called after every failed request with its LBA and status (optional).
    std::function<void(int lba, uint8_t status)> read_failed;
};

// Reads `count` sectors from `first_lba` on the drive at `address`. Two
// buffers (23520 and 2352 bytes) are allocated once per call. A count of 0 or
// below reads nothing and is done.
RangeReadResult read_sector_range(const DriveAddress& address, int first_lba, int count, ReadFailureRule rule,
                                  const RangeReadCallbacks& callbacks);

// The stop test as a plain flag (set by another thread).
inline std::function<bool()> stop_when(const std::atomic<bool>& flag) {
    return [&flag] { return flag.load(std::memory_order_acquire); };
}

// The block sizes the stepping uses for a range of `count` sectors, in
// order (10, 10, 1, 1, ... for 25): for tests and progress estimates.
int block_sectors_at(int count, int done);

}  // namespace quillon
