/*
 * Keeps the running CRC-32 of one track at chosen sample positions while the track's samples
 * stream through feed. The constructor clips, sorts and merges the requested ranges so that feed
 * can walk them once in order. at reads a stored state back once feeding has passed its position.
 */
#include "verify/ctdb_states.h"

#include <algorithm>

#include "verify/pcm_sums.h"

namespace quillon {

// Ranges are clipped to [0, length] and dropped when they are left empty. Ranges that overlap or
// touch are merged: [5, 10] and [11, 20] become one range [5, 20] holding 16 states.
CtdbTrackStates::CtdbTrackStates(int64_t length, const std::vector<std::pair<int64_t, int64_t>>& ranges)
    : length_(std::max<int64_t>(length, 0)) {
    std::vector<std::pair<int64_t, int64_t>> clipped;
    for (auto [from, to] : ranges) {
        from = std::max<int64_t>(from, 0);
        to = std::min(to, length_);
        if (from <= to) clipped.emplace_back(from, to);
    }
    std::sort(clipped.begin(), clipped.end());
    for (const auto& [from, to] : clipped) {
        if (!ranges_.empty() && from <= ranges_.back().to + 1) {
            ranges_.back().to = std::max(ranges_.back().to, to);
        } else {
            ranges_.push_back(Range{from, to, {}});
        }
    }
    for (Range& r : ranges_) r.states.assign(static_cast<size_t>(r.to - r.from + 1), 0);
}

std::optional<uint32_t> CtdbTrackStates::at(int64_t k) const {
    if (k == 0) return 0u;  // the CRC of no bytes
    if (k > fed_) return std::nullopt;
    for (const Range& r : ranges_) {
        if (k >= r.from && k <= r.to) return r.states[static_cast<size_t>(k - r.from)];
    }
    return std::nullopt;
}

// Example: fed_ 0, count 10, one range [3, 5]. The CRC of samples 0-2 is stored at 3, then one
// sample is added for each kept position up to 5, and samples 5-9 are folded in at the end. A
// position equal to the previous call's end is stored again with the same value.
uint32_t CtdbTrackStates::feed(uint32_t crc, const uint8_t* p, int64_t count) {
    const int64_t first = fed_;
    const int64_t end = fed_ + count;
    int64_t pos = first;  // samples before `pos` are in `crc`
    auto advance = [&](int64_t to) {
        if (to > pos) crc = pcm_sums::crc32(crc, p + 4 * (pos - first), static_cast<size_t>(to - pos) * 4);
        pos = to;
    };
    for (Range& r : ranges_) {
        if (r.to < first || r.from > end) continue;
        advance(std::max(r.from, first));
        for (;;) {
            r.states[static_cast<size_t>(pos - r.from)] = crc;
            if (pos == std::min(r.to, end)) break;
            advance(pos + 1);
        }
    }
    advance(end);
    fed_ = end;
    return crc;
}

}  // namespace quillon
