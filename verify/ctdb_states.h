// The prefix CRC states one track's reading keeps for the CUETools
// database's windows (ctdb.h): small enough to keep for every track of a rip.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quillon {

// The prefix CRC states of one track at the positions the database's windows
// need: state k is the CRC-32 (zlib's) of the track's first k samples. Fed
// by TrackChecksums in its reading pass.
class CtdbTrackStates {
public:
    struct Range {
        int64_t from = 0;  // first and last position kept (inclusive), in
        int64_t to = 0;    // samples from the track's start
        std::vector<uint32_t> states;
    };

    CtdbTrackStates() = default;
    // Keeps the positions of `ranges` (each [from, to]) within [0, length].
    CtdbTrackStates(int64_t length, const std::vector<std::pair<int64_t, int64_t>>& ranges);

    bool empty() const { return ranges_.empty(); }
    int64_t length() const { return length_; }
    const std::vector<Range>& ranges() const { return ranges_; }
    // The track's next `count` samples (whole 4-byte samples) after `crc`,
    // the CRC of those before them: returns the CRC after them, keeping the
    // states at the kept positions on the way.
    uint32_t feed(uint32_t crc, const uint8_t* samples, int64_t count);
    // The state at k; nullopt when k is not kept or was not reached.
    std::optional<uint32_t> at(int64_t k) const;
    // Samples fed so far.
    int64_t fed() const { return fed_; }

private:
    int64_t length_ = 0;
    int64_t fed_ = 0;
    std::vector<Range> ranges_;
};

}  // namespace quillon
