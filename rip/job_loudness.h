// Loudness in a rip job: each encoder lane measures the samples its encoder
// gets (LoudnessTap, on the lane's encoder thread, so the measurement shares
// the encoders' cores and needs no second pass), and once the job's tracks
// are done the album's loudness is computed over them and every finished
// file gets its track and album gains (gain_tags.h), with the values in the
// rip log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rip/loudness.h"
#include "rip/rip_job_context.h"
#include "rip/track_output.h"
#include "verify/rip_report.h"

namespace quillon {

// Whether the job writes loudness tags: "ReplayGain"/"Enabled" through the
// job's settings reader, else the value in memory.
bool job_writes_loudness(const RipJobContext& ctx);

// An output that measures every block before handing it to `inner`; the
// measurement starts over whenever a track is opened.
class LoudnessTap : public TrackOutput {
public:
    explicit LoudnessTap(TrackOutput& inner) : inner_(inner), meter_(std::make_unique<TrackLoudness>()) {}

    // The measurement of the track just ended; a fresh one takes its place.
    std::unique_ptr<TrackLoudness> take();

    std::string extension() const override { return inner_.extension(); }
    void begin_job() override { inner_.begin_job(); }
    OpenResult prepare(const RipTrack& track) override { return inner_.prepare(track); }
    void abandon() override { inner_.abandon(); }
    OpenResult open(const RipTrack& track) override;
    ReadTarget block_buffer(size_t size) override { return inner_.block_buffer(size); }
    void consume(const uint8_t* data, size_t size) override;
    bool ok() const override { return inner_.ok(); }
    void fail() override { inner_.fail(); }
    void finish(const MarkDone& mark_done) override { inner_.finish(mark_done); }
    void stop(const MarkDone& mark_done) override { inner_.stop(mark_done); }
    void read_error() override { inner_.read_error(); }

private:
    TrackOutput& inner_;
    std::unique_ptr<TrackLoudness> meter_;
};

// A finished track's measurement, kept until the album is done.
struct MeasuredTrack {
    int index = 0;          // position in the track table
    std::string path;       // the file under its final name
    size_t report = 0;      // its entry in the report's tracks
    std::unique_ptr<TrackLoudness> meter;
};

// The album's loudness over `tracks` (in track order), the gains written
// into each file and the values put into `report` for the log. `disc_tracks`
// is the disc's audio track count: fewer tracks measured is a part of the
// disc, which the log says. A file whose tags cannot be rewritten stays as
// it was; the log names it, and so does an error box unless the job ended
// by a failure (which it has shown).
void write_job_loudness(const RipJobContext& ctx, std::vector<MeasuredTrack>& tracks, int disc_tracks,
                        RipReport& report);

}  // namespace quillon
