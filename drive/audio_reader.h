// Reading digital audio from a disc: READ CD of raw 2352-byte sectors, and
// the one reading loop over a range of sectors that rip jobs, the image
// creation and any later reader call: blocks of 10 sectors, then single
// sectors once fewer than 10 remain (tail mode), each block handed to the
// caller's consumer in order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "drive/disc_model.h"
#include "drive/pinned_buffer.h"
#include "drive/scsi.h"

namespace quillon {

inline constexpr int kSectorsPerBlock = 10;
inline constexpr int kBlockBytes = kSectorsPerBlock * kBytesPerFrame;  // 23520

// One READ CD request of `count` (1 to 10) sectors from `lba` into `buffer`,
// which must hold count × 2352 bytes. ok() when the buffer holds the audio.
// A buffer too small for the count is refused with kScsiStatusInvalidRequest
// and nothing is sent. With the owner of shared memory (PinnedBuffer) the
// drive writes straight into `buffer`.
ScsiResult read_cd_sectors(const DriveAddress& address, int lba, int count, std::span<uint8_t> buffer,
                           const BufferOwner& owner = {});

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
    ScsiResult failure;    // the failed request, with its sense data (outcome failed)
};

struct RangeReadCallbacks {
    // Asked before every request, including a repeated one; true ends the
    // read with ReadOutcome::stopped. May show a question and return false to
    // carry on. Empty: never stops.
    std::function<bool()> stop_requested;
    // Where the next block of `bytes` bytes is read to, or nullptr for the
    // loop's own buffer. A consumer that gathers blocks offers the free room
    // of its gathering buffer, so that the drive's data land there without a
    // copy; consume() then gets that same memory. Data read there are not
    // handed on when the read fails. Memory with an owner (a PinnedBuffer's)
    // is filled by the drive directly; other memory through the transport's
    // own buffer. Empty: always the loop's own buffer.
    std::function<ReadTarget(size_t bytes)> block_buffer;
    // Receives each block that read, in order: the audio bytes (sectors ×
    // 2352), the block's first LBA and its sector count. Returning false ends
    // the read with ReadOutcome::stopped (the consumer could not take it, e.g.
    // a write failed).
    std::function<bool(std::span<const uint8_t> audio, int lba, int sectors)> consume;
    // Called after every failed request with its LBA and result (optional).
    std::function<void(int lba, const ScsiResult& result)> read_failed;
    // The request that reads one block into `buffer` (sectors × 2352 bytes),
    // whose memory `owner` shares when it is not empty. Empty: READ CD
    // (read_cd_sectors) on the drive at the range's address; a job that
    // carries its own read service puts it here.
    std::function<ScsiResult(int lba, int sectors, std::span<uint8_t> buffer, const BufferOwner& owner)> read;
    // Secure reading (track_reader.h): called before each re-read of a
    // sector with its LBA, the attempt (1 to retries) and the retry limit,
    // and with lba -1 once the re-reads of a stretch are over (optional).
    std::function<void(int lba, int attempt, int retries)> rereading;
};

// Reads `count` sectors from `first_lba` on the drive at `address`. The
// loop's own buffer (23520 bytes, shared so the drive fills it directly) is
// allocated once per call, and only when a block is not read into the
// consumer's memory; again only after a read given up while pending. A count of 0 or below reads
// nothing and is done.
RangeReadResult read_sector_range(const DriveAddress& address, int first_lba, int count, ReadFailureRule rule,
                                  const RangeReadCallbacks& callbacks);

// The stop test as a plain flag (set by another thread).
inline std::function<bool()> stop_when(const std::atomic<bool>& flag) {
    return [&flag] { return flag.load(std::memory_order_acquire); };
}

// The block size the stepping uses after `done` of `count` sectors: 10 while
// 10 or more remain, then 1 to the end (10, 10, 1, 1, ... for 25). For tests
// and progress estimates.
int block_sectors_at(int count, int done);

}  // namespace quillon
