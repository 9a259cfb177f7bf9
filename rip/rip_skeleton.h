// The job skeleton shared by all output formats: which tracks, in which
// order, the reading through the drive layer's track reader
// (read_audio_range: the drive's offset corrected and secure mode over the
// one reading loop, ten sectors at a time with the one-sector tail), progress, the stop question, the read error, and the window lock around it
// all.
#pragma once

#include <string>

#include "rip/rip_job_context.h"
#include "rip/track_output.h"

namespace quillon {

struct RipJobOptions {
    // Guard each read-and-write pass: an exception escaping it shows
    // "Catched" and finishes the track as if it were complete (WAV/MP3 job).
    bool catch_guard = false;
};

// Runs a whole job on the calling thread with `output` as the per-track work;
// returns 0.
int run_rip_job(const RipJobContext& ctx, TrackOutput& output, const RipJobOptions& options);

// Progress after a successful read: p = done / length * 100 in single
// precision, truncated; compared as min(p, 99) with the stored percentage and,
// when they differ, p itself is stored. Returns true when it stored p.
bool update_progress(std::atomic<int>& progress, int done, int length);

}  // namespace quillon
