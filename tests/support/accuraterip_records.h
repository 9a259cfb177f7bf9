// dBAR records built from a disc's own audio, as the AccurateRip database
// would hold them after rips of that disc: one record of v1 sums and one of
// v2 sums.
#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "verify/accuraterip.h"
#include "verify/rip_report.h"

namespace quillon::test {

// The v1 record and the v2 record of a disc whose image `bin` starts at
// LBA 0 (a virtual drive's bin file), each entry with `confidence`. Data
// tracks get empty entries; a data track first takes the first entry and the
// last audio track then has none, as the database does.
inline std::vector<DbarRecord> dbar_records_from_image(const DiscLayout& disc, std::span<const uint8_t> bin,
                                                       int confidence = 5) {
    const DiscIds ids = accuraterip_ids(disc);
    DbarRecord v1{ids, {}};
    DbarRecord v2{ids, {}};
    for (int i = 0; i < static_cast<int>(disc.tracks.size()) && static_cast<int>(v1.tracks.size()) < ids.audio_tracks;
         ++i) {
        const DiscLayout::Track& t = disc.tracks[static_cast<size_t>(i)];
        if (t.data) {
            v1.tracks.push_back({});
            v2.tracks.push_back({});
            continue;
        }
        const int end = i + 1 < static_cast<int>(disc.tracks.size()) ? disc.tracks[static_cast<size_t>(i) + 1].start
                                                                      : disc.leadout;
        const size_t from = static_cast<size_t>(t.start) * kBytesPerFrame;
        const size_t to = std::min(bin.size(), static_cast<size_t>(end) * kBytesPerFrame);
        const auto pcm = bin.subspan(from, to - from);
        TrackChecksums sums(static_cast<int64_t>(pcm.size() / 4), audio_position(disc, i));
        sums.add(pcm);
        const uint32_t f450 = sums.frame450().value_or(0);
        const auto c = static_cast<uint8_t>(confidence);
        v1.tracks.push_back({c, sums.v1(), f450});
        v2.tracks.push_back({c, sums.v2(), f450});
    }
    return {v1, v2};
}

// The dBAR file of those records.
inline std::vector<uint8_t> dbar_from_image(const DiscLayout& disc, std::span<const uint8_t> bin,
                                            int confidence = 5) {
    std::vector<uint8_t> body;
    for (const DbarRecord& r : dbar_records_from_image(disc, bin, confidence)) {
        const auto bytes = encode_dbar_record(r);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    return body;
}

}  // namespace quillon::test
