// What the MP3, Ogg Vorbis and FLAC outputs share: the track's fields read
// from the window for its tags, the ID3v1 record built from them, and the
// failure that ends a job with a message naming the file.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "rip/compression_settings.h"
#include "rip/id3.h"
#include "rip/rip_job_context.h"
#include "rip/track_fields.h"
#include "rip/track_output.h"

namespace quillon {

// The fields of `track` as the window shows them now, with what the track's
// DiscTags say.
TrackFields read_track_fields(RipWindow& window, const RipTrack& track);

// The ID3v1 record of a finished track: marker "TAG", the title cut to
// `title_max` bytes, artist and album to 29, year to 4, `comment`, the track
// number and the genre's number (255, no genre, for an empty text or one in
// no row).
TagRecord make_tag_record(const TrackFields& fields, size_t title_max, const char* comment);

// The settings a job uses, as effective_compression_settings resolves them:
// with `reload` read again through the job's settings reader (the Ogg Vorbis
// and FLAC jobs, which also refresh the values in memory), else the values in
// memory (the MP3 job).
CompressionSettings job_compression_settings(const RipJobContext& ctx, bool reload);

// Base of the encoded outputs: remembers the first failure of a track and
// shows it once, naming the file, as an error box captioned "Quillon".
// consume() may run on an encoder thread (pipelined_output.h), so it only
// records a failure; the job thread shows it through fail().
class EncodedOutput : public TrackOutput {
public:
    explicit EncodedOutput(const RipJobContext& ctx) : ctx_(ctx) {}
    bool ok() const override { return !failed_.load(); }
    // Releases the encoder and closes the file (what was written stays a
    // valid stream), then shows the failure. The track keeps its mark.
    void fail() override;

protected:
    // Marks the output failed with the message for `failure` of the file at
    // `path` (or `detail`, a sentence of its own, when given); the first
    // failure of a track wins.
    void record_failure(OutputFailure failure, const std::string& path, const std::string& detail = {});
    // Shows the recorded failure, once.
    void show_failure();
    // record_failure and show_failure, for the job thread.
    void report_failure(OutputFailure failure, const std::string& path, const std::string& detail = {}) {
        record_failure(failure, path, detail);
        show_failure();
    }
    // Called at the start of each track.
    void reset_failure() {
        failed_ = false;
        message_.clear();
    }
    // Ends the encoder and closes the file after a failure.
    virtual void close_after_failure() = 0;

    const RipJobContext& ctx_;

private:
    std::atomic<bool> failed_{false};
    std::string message_;
};

}  // namespace quillon
