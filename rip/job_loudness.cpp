/*
 * Connects loudness measurement to the rip job. job_writes_loudness decides whether it runs, and
 * LoudnessTap wraps a lane's output, feeding each block to its meter before passing it on. take()
 * hands the finished track's meter over to a MeasuredTrack. write_job_loudness then computes the
 * album loudness from all those meters, records album and per-track values in the report, and
 * rewrites each file's gain tags.
 */
#include "rip/job_loudness.h"

#include <cerrno>
#include <cstring>

#include "rip/compression_settings.h"
#include "rip/gain_tags.h"

namespace quillon {

bool job_writes_loudness(const RipJobContext& ctx) {
    // A job with a settings reader gets its answer only from there; the in-memory compression
    // settings are used just when no reader is set.
    if (ctx.services.read_setting) return compression_word_flag_on(ctx.services.read_setting("ReplayGain", "Enabled"));
    return compression_settings().replaygain;
}

std::unique_ptr<TrackLoudness> LoudnessTap::take() {
    // The meter is handed over, not shared, and a fresh one replaces it. take() must therefore
    // come after the track's last consume and before the next open.
    std::unique_ptr<TrackLoudness> done = std::move(meter_);
    meter_ = std::make_unique<TrackLoudness>();
    return done;
}

OpenResult LoudnessTap::open(const RipTrack& track) {
    // Clears samples left over from a track that was opened but whose meter was never taken.
    meter_->reset();
    return inner_.open(track);
}

void LoudnessTap::consume(const uint8_t* data, size_t size) {
    // Measured before the encoder takes the block: an output may reuse the
    // memory.
    meter_->add(data, size);
    inner_.consume(data, size);
}

void write_job_loudness(const RipJobContext& ctx, std::vector<MeasuredTrack>& tracks, int disc_tracks,
                        RipReport& report) {
    if (tracks.empty()) return;
    std::vector<const TrackLoudness*> meters;
    for (const MeasuredTrack& t : tracks) meters.push_back(t.meter.get());
    GainTags gains;
    gains.album = album_loudness(meters);

    RipAlbumLoudness& album = report.album_loudness.emplace();
    album.lufs = gains.album.lufs;
    album.gain = replaygain_gain(gains.album);
    album.peak = gains.album.peak;
    // Fewer measured tracks than the disc has marks a partial album: 5 of 12 tracks gives false.
    album.whole_disc = static_cast<int>(tracks.size()) >= disc_tracks;
    for (const MeasuredTrack& t : tracks) album.tracks.push_back(t.index);

    for (MeasuredTrack& t : tracks) {
        gains.track = t.meter->result();
        RipTrackLoudness measured;
        measured.lufs = gains.track.lufs;
        measured.gain = replaygain_gain(gains.track);
        measured.peak = gains.track.peak;
        measured.tagged = write_gain_tags(t.path, gains);
        // A job that failed has said so already; the log names the file.
        if (!measured.tagged && report.end == RipEnd::complete) {
            // errno is copied at once, before building the message can change it; 0 leaves the
            // message without a reason.
            const int error = errno;
            ctx.window->message_box("The loudness tags could not be written into the file \"" + t.path + "\"" +
                                        (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) +
                                        ". The file stays as it was, without them.",
                                    "Quillon", RipIcon::error, RipButtons::ok);
        }
        // A report index past the report's tracks gets no loudness entry, although the file was
        // still tagged.
        if (t.report < report.tracks.size()) report.tracks[t.report].loudness = measured;
    }
}

}  // namespace quillon
