// The per-format work of a rip job, behind one small interface, so that every
// output format runs under the same job skeleton (rip_skeleton.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "drive/pinned_buffer.h"
#include "rip/disc_tags.h"

namespace quillon {

// The track being ripped, as the skeleton hands it to the format.
struct RipTrack {
    int index = 0;      // position in the track table
    int number = 1;     // index + 1
    int length = 0;     // frames (2352-byte sectors)
    std::string title;
    // Where the format writes: a temporary in the folder of final_path,
    // renamed to final_path by the job once the track is complete (the
    // encoder done, tags written, the file closed), removed otherwise.
    std::string path;
    std::string final_path;  // from build_output_path
    // The disc's audio track count (the number of its last audio track; a
    // CD-Extra's data track is no track of the album), 0 when unknown.
    int track_total = 0;
    // What the window knows of the disc beyond its fields, read once per
    // job and shared by its tracks; null when the job has none.
    std::shared_ptr<const DiscTags> disc;
};

enum class OpenResult {
    ok,          // go on with the track
    skip_track,  // leave this track (its mark stays) and take the next one
    end_job,     // end the job (the format has shown any message itself)
};

// Clears the track's selection mark and redraws its row; each format calls it
// at the point of its finish (or stop) where the track counts as done.
using MarkDone = std::function<void()>;

// Why an output gave up on a track.
enum class OutputFailure {
    create,  // the file cannot be created
    write,   // a write failed (disk full, device error)
    setup,   // the encoder refused its settings
};

// The message every output shows for a failure of the file at `path`, with
// the system's reason when `error` (an errno value) is given.
std::string output_failure_text(OutputFailure failure, const std::string& path, int error = 0);

class TrackOutput {
public:
    virtual ~TrackOutput() = default;

    // File name extension, without the dot.
    virtual std::string extension() const = 0;

    // Once per job, before the first track (after the output folder is known).
    virtual void begin_job() {}

    // Opening happens in two steps with the job's stop test between them:
    // prepare() before it, open() after it. When the stop test ends the job
    // between the two, abandon() releases what prepare() made.
    virtual OpenResult prepare(const RipTrack&) { return OpenResult::ok; }
    virtual void abandon() {}
    virtual OpenResult open(const RipTrack& track) = 0;

    // Where the next block of `size` bytes may be read to, or nullptr (the
    // default) for the job's own buffers. An output that gathers blocks
    // before writing them offers the free room of its gathering buffer, so
    // that the drive's data land there; consume() is then called with that
    // same pointer. Memory handed with its owner (a PinnedBuffer's) is
    // filled by the drive without any copy. Data read there are ignored
    // unless consume() follows (a failed read leaves nothing behind).
    virtual ReadTarget block_buffer(size_t /*size*/) { return nullptr; }

    // One block of raw CD-DA just read: whole 2352-byte sectors, 23520 bytes
    // normally, 2352 in tail mode.
    virtual void consume(const uint8_t* data, size_t size) = 0;

    // False once the output cannot go on with the track (a write failed).
    // The skeleton asks after every consume() and after finish(): after a
    // consume() it calls fail() and ends the job; after finish() (which has
    // reported its own failure) it ends the job.
    virtual bool ok() const { return true; }
    // Ends the track after ok() turned false: the file is closed as a valid,
    // shorter file and the failure reported; the track keeps its mark.
    virtual void fail() {}

    // The whole track was read (or the read loop's guard gave up on it).
    virtual void finish(const MarkDone& mark_done) = 0;
    // The user confirmed the stop question during the track; the job ends.
    virtual void stop(const MarkDone& mark_done) = 0;
    // A read failed (the skeleton has shown the read error); the job ends.
    virtual void read_error() = 0;
};

}  // namespace quillon
