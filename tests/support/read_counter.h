// A transport between the rip and the drive-access manager that counts, by
// LBA, the sectors READ CD asks for their audio. The index search's reads,
// which ask for a sector's Q sub-channel to find its index points, are not
// counted: they are no reading of the track's samples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include "drive/scsi.h"

namespace quillon::test {

class CountingTransport final : public ScsiTransport {
public:
    explicit CountingTransport(std::shared_ptr<ScsiTransport> inner) : inner_(std::move(inner)) {}
    uint8_t execute(ScsiRequest& request) override {
        const bool audio_read = request.cdb[0] == 0xBE && request.cdb[10] == 0;
        if (audio_read) {
            const int lba = static_cast<int32_t>(uint32_t{request.cdb[2]} << 24 | uint32_t{request.cdb[3]} << 16 |
                                                 uint32_t{request.cdb[4]} << 8 | request.cdb[5]);
            const int count = request.cdb[6] << 16 | request.cdb[7] << 8 | request.cdb[8];
            std::lock_guard lock(mutex_);
            for (int i = 0; i < count; ++i) ++reads_[lba + i];
        }
        return inner_->execute(request);
    }
    // How often each sector of [first, end) was read: the smallest and largest count.
    std::pair<int, int> reads(int first, int end) const {
        std::lock_guard lock(mutex_);
        int lo = INT32_MAX, hi = 0;
        for (int lba = first; lba < end; ++lba) {
            const auto it = reads_.find(lba);
            const int n = it == reads_.end() ? 0 : it->second;
            lo = std::min(lo, n);
            hi = std::max(hi, n);
        }
        return {lo, hi};
    }
    int most_reads(int first, int end) const { return reads(first, end).second; }

private:
    std::shared_ptr<ScsiTransport> inner_;
    mutable std::mutex mutex_;
    std::map<int, int> reads_;
};

}  // namespace quillon::test
