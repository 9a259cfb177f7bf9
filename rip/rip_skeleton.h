// The job skeleton shared by all output formats: which tracks, in which
// order, the reading through the drive layer's track reader
// (read_audio_range: the drive's offset corrected and secure mode over the
// one reading loop, ten sectors at a time with the one-sector tail), progress, the stop question, the read error, and the window lock around it
// all.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "rip/rip_job_context.h"
#include "rip/track_output.h"

namespace quillon {

struct RipJobOptions {
    // Guard each read-and-write pass: an exception escaping it shows
    // "Catched" and finishes the track as if it were complete (WAV/MP3 job).
    bool catch_guard = false;
};

// Runs a whole job on the calling thread with `output` as the per-track work,
// one track at a time; returns 0.
int run_rip_job(const RipJobContext& ctx, TrackOutput& output, const RipJobOptions& options);

// Makes one output of a job; the job hands it its own context (`ctx`), which
// the output keeps for the job's length.
using TrackOutputFactory = std::function<std::unique_ptr<TrackOutput>(const RipJobContext& ctx)>;

// Runs a whole job whose tracks are encoded on up to `lanes` encoder lanes,
// each with its own output from `make_output`, behind its own bounded queue
// (pipelined_output.h); returns 0. The drive is read by one track at a time
// and in track order, except that while the tracks under way all wait for
// their encoders (reading outpaces them) the next track starts reading on a
// free lane. Tracks are finished in track order whatever the order their
// encoders end in: a track's mark, the rename to its final name, the cover
// file, its report entry, and the messages with only Ok its reading or its
// output showed (held until then). A track that does not end finished ends
// the job there: the later tracks under way stop and leave no file and no
// message. The window is called by one of the job's threads at a time.
int run_rip_job(const RipJobContext& ctx, const TrackOutputFactory& make_output, const RipJobOptions& options,
                int lanes);

// The encoder lanes of a job: the machine's cores (at least 1, at most 16).
int encoder_lanes();

// Progress after a successful read: p = done / length * 100 in single
// precision, truncated; compared as min(p, 99) with the stored percentage and,
// when they differ, p itself is stored. Returns true when it stored p.
bool update_progress(std::atomic<int>& progress, int done, int length);

}  // namespace quillon
