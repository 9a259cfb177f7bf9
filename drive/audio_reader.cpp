// READ CD and the reading loop over a range of sectors.
#include "drive/audio_reader.h"

#include "drive/commands.h"

namespace quillon {

ScsiResult read_cd_sectors(const DriveAddress& address, int lba, int count, std::span<uint8_t> buffer,
                           const BufferOwner& owner) {
    // Refused before anything is sent: count must be 1 to 10 and the buffer at least count × 2352
    // bytes, e.g. 23520 for 10 sectors.
    if (count < 1 || count > kSectorsPerBlock || buffer.size() < static_cast<size_t>(count) * kBytesPerFrame) {
        return {op::kReadCd, kScsiStatusInvalidRequest};
    }
    return mmc::read_cd(address, static_cast<uint32_t>(lba), static_cast<uint8_t>(count), buffer, owner);
}

// Example for count 25: done 0 and 10 leave 25 and 15, so 10 each; done 20 leaves 5, so 1 at a
// time until 25.
int block_sectors_at(int count, int done) { return count - done < kSectorsPerBlock ? 1 : kSectorsPerBlock; }

RangeReadResult read_sector_range(const DriveAddress& address, int first_lba, int count, ReadFailureRule rule,
                                  const RangeReadCallbacks& callbacks) {
    RangeReadResult result;
    // An empty or negative range returns outcome done with zero sectors and sends no request.
    if (count <= 0) return result;
    // Allocated at most once per range, not per request.
    PinnedBuffer own;
    int done = 0;
    int lba = first_lba;
    while (done < count) {
        if (callbacks.stop_requested && callbacks.stop_requested()) {
            result.outcome = ReadOutcome::stopped;
            return result;
        }
        // Once fewer than 10 sectors remain, read one at a time to the end.
        const int sectors = block_sectors_at(count, done);
        const size_t bytes = static_cast<size_t>(sectors) * kBytesPerFrame;
        ReadTarget target = callbacks.block_buffer ? callbacks.block_buffer(bytes) : ReadTarget{};
        // Without a block_buffer callback, or when it offers no memory, the loop's own
        // PinnedBuffer, sized for a full 10-sector block, takes this block.
        if (!target.data) {
            own.renew(kBlockBytes);
            target = {own.data(), own.owner()};
        }
        const std::span<uint8_t> buffer(target.data, bytes);
        const ScsiResult read = callbacks.read ? callbacks.read(lba, sectors, buffer, target.owner)
                                               : read_cd_sectors(address, lba, sectors, buffer, target.owner);
        if (!read.ok()) {
            if (callbacks.read_failed) callbacks.read_failed(lba, read);
            if (rule == ReadFailureRule::end) {
                result.outcome = ReadOutcome::failed;
                result.failed_lba = lba;
                result.failure = read;
                return result;
            }
            // lba and done stay put, so under the retry rule this block is requested again until
            // it reads or stop_requested says stop.
            continue;  // the same block again
        }
        done += sectors;
        lba += sectors;
        // Counted before consume runs, so a block the consumer refuses is still included in
        // sectors_done.
        result.sectors_done = done;
        // lba has already moved past the block, so lba - sectors is its first LBA: from 1000 with
        // 10 sectors, consume gets 1000.
        if (callbacks.consume && !callbacks.consume(buffer, lba - sectors, sectors)) {
            result.outcome = ReadOutcome::stopped;
            return result;
        }
    }
    return result;
}

}  // namespace quillon
