// READ CD and the stepping over a range of sectors.
#include "drive/audio_reader.h"

#include <vector>

#include "drive/commands.h"

namespace quillon {

uint8_t read_cd_sectors(const DriveAddress& address, int lba, int count, std::span<uint8_t> buffer) {
    if (count < 1 || count > kSectorsPerBlock || buffer.size() < static_cast<size_t>(count) * kBytesPerFrame) {
        return kScsiStatusInvalidRequest;
    }
    return mmc::read_cd(address, static_cast<uint32_t>(lba), static_cast<uint8_t>(count), buffer);
}

int block_sectors_at(int count, int done) { return count - done < kSectorsPerBlock ? 1 : kSectorsPerBlock; }

RangeReadResult read_sector_range(const DriveAddress& address, int first_lba, int count, ReadFailureRule rule,
                                  const RangeReadCallbacks& callbacks) {
    RangeReadResult result;
    if (count <= 0) return result;
    // Allocated once per range, not per request.
    std::vector<uint8_t> block(kBlockBytes);
    std::vector<uint8_t> tail(kBytesPerFrame);
    int done = 0;
    int lba = first_lba;
    while (done < count) {
        if (callbacks.stop_requested && callbacks.stop_requested()) {
            result.outcome = ReadOutcome::stopped;
            return result;
        }
        // Once fewer than 10 sectors remain, read one at a time to the end.
        const int sectors = block_sectors_at(count, done);
        std::vector<uint8_t>& buffer = sectors == 1 ? tail : block;
        const uint8_t status = read_cd_sectors(address, lba, sectors, buffer);
        if (status != kScsiStatusOk) {
            if (callbacks.read_failed) callbacks.read_failed(lba, status);
            if (rule == ReadFailureRule::end) {
                result.outcome = ReadOutcome::failed;
                result.failed_lba = lba;
                result.status = status;
                return result;
            }
            continue;  // the same block again
        }
        done += sectors;
        lba += sectors;
        result.sectors_done = done;
        if (callbacks.consume &&
            !callbacks.consume(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(sectors) * kBytesPerFrame),
                               lba - sectors, sectors)) {
            result.outcome = ReadOutcome::stopped;
            return result;
        }
    }
    return result;
}

}  // namespace quillon
