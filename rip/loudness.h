// Loudness of ripped tracks (EBU R128 integrated loudness and sample peak,
// measured by libebur128 from the samples the encoder gets) and the gain
// values the players read from it: ReplayGain 2.0 (reference -18 LUFS) and,
// in Opus files, R128 gains (reference -23 LUFS, RFC 7845).
#pragma once

#include <ebur128.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quillon {

// The loudness a measurement found.
struct Loudness {
    double lufs = 0;  // integrated loudness, LUFS (kLoudnessFloor at the least)
    double peak = 0;  // sample peak as a ratio of full scale (0 to 1)
};

// The quietest loudness reported: the measurement's absolute gate. A silent
// track reads as this, so that its gain stays a finite number.
inline constexpr double kLoudnessFloor = -70.0;

// ReplayGain 2.0's reference loudness and Opus's (RFC 7845).
inline constexpr double kReplayGainReference = -18.0;
inline constexpr double kR128Reference = -23.0;

// One track's measurement, fed with raw CD-DA (interleaved 16-bit
// little-endian stereo at 44100 Hz).
class TrackLoudness {
public:
    TrackLoudness();
    ~TrackLoudness();
    TrackLoudness(const TrackLoudness&) = delete;
    TrackLoudness& operator=(const TrackLoudness&) = delete;

    // Adds whole frames of `size` bytes of CD-DA.
    void add(const uint8_t* data, size_t size);
    // Starts over (a track read again).
    void reset();
    Loudness result() const;
    // Frames measured since the start.
    uint64_t frames() const { return frames_; }
    ebur128_state* state() const { return state_; }

private:
    ebur128_state* state_ = nullptr;
    uint64_t frames_ = 0;
};

// The loudness of the tracks together (the album): its integrated loudness
// over all their blocks, its peak the greatest. The tracks' own values when
// none is given.
Loudness album_loudness(std::span<const TrackLoudness* const> tracks);

// The ReplayGain 2.0 gain of a loudness in dB: -18 LUFS less the loudness.
// A track that could not be measured (shorter than one 400 ms block, or
// silent) gets no more gain than brings its peak to full scale.
double replaygain_gain(const Loudness& loudness);
// "+1.23 dB", "-4.50 dB": REPLAYGAIN_*_GAIN.
std::string replaygain_gain_text(double gain_db);
// "0.912345": REPLAYGAIN_*_PEAK.
std::string replaygain_peak_text(double peak);
// R128_TRACK_GAIN / R128_ALBUM_GAIN: the gain to -23 LUFS in Q7.8 (1/256
// dB steps), limited as above, within the range of a signed 16-bit number.
int r128_gain_q78(const Loudness& loudness);

}  // namespace quillon
