// Finding a drive's read offset with a disc the AccurateRip database knows:
// the database keeps, per track, the sum of the track's sector 450
// (frame450_sum). The finder reads the drive's sectors around sector 450 of
// each track with no correction, slides a window of 588 samples one sample at
// a time over ±2940 samples, and takes the shift whose sums match the
// database's; that shift is the drive's read offset. It must hold on at least
// two tracks (on every checked track of a disc with fewer).
#pragma once

#include <atomic>
#include <optional>
#include <span>

#include "drive/audio_reader.h"
#include "verify/accuraterip.h"

namespace quillon {

enum class OffsetFinderStatus {
    found,
    no_records,     // the database has no records for the disc
    no_tracks,      // no track long enough with a sector-450 sum in the database
    no_match,       // no shift matched, or matches disagree or are too few
    read_failed,    // the drive did not read the sectors
    cancelled,
};

struct OffsetFinding {
    OffsetFinderStatus status = OffsetFinderStatus::no_match;
    int offset = 0;          // found
    int tracks_checked = 0;  // tracks read whose sector-450 sum the database has
    int tracks_matched = 0;  // of those, the tracks the offset matched
};

// `records`: the disc's dBAR records (record track i is disc track i, a data
// track first having an empty entry). Reads through the one reading loop on
// the drive at `address`.
OffsetFinding find_read_offset(const DriveAddress& address, const DiscLayout& disc,
                               std::span<const DbarRecord> records, const std::atomic<bool>* cancel = nullptr);

// The finder with the disc's records from the AccurateRip database (the
// "AccurateRip" settings: server, and whether lookups are on). no_records
// when the disc is not there or the lookup failed.
OffsetFinding find_offset_with_database(const DriveAddress& address, const DiscLayout& disc,
                                        const std::atomic<bool>* cancel = nullptr);

}  // namespace quillon
