/*
 * Measures the EBU R128 integrated loudness and sample peak of CD-DA tracks with libebur128, and
 * turns the results into ReplayGain text and Opus R128 gain values. Each TrackLoudness owns one
 * ebur128 state, created at construction and again by reset, fed by add and read by result.
 * album_loudness reads those states together without taking them over, so the tracks must outlive
 * the call. A state that failed to initialise is null, and every function then reports the floor
 * loudness and no peak.
 */
#include "rip/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

namespace quillon {

namespace {

constexpr unsigned kChannels = 2;
constexpr unsigned long kDiscRate = 44100;
constexpr int kMode = EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK;

double floor_lufs(double lufs) { return std::isfinite(lufs) ? std::max(lufs, kLoudnessFloor) : kLoudnessFloor; }

double state_peak(ebur128_state* state) {
    double peak = 0;
    for (unsigned c = 0; c < kChannels; ++c) {
        double p = 0;
        // A channel whose peak cannot be read is skipped; the peak stays 0 when no channel can be
        // read.
        if (ebur128_sample_peak(state, c, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    }
    return peak;
}

}  // namespace

// ebur128_init may return null, which is why every member checks state_ before using it.
TrackLoudness::TrackLoudness() : state_(ebur128_init(kChannels, kDiscRate, kMode)) {}

TrackLoudness::~TrackLoudness() {
    if (state_) ebur128_destroy(&state_);
}

void TrackLoudness::add(const uint8_t* data, size_t size) {
    if (!state_) return;
    // A frame is two channels of two bytes, so 2352 bytes give 588 frames; any trailing partial
    // frame is dropped.
    const size_t frames = size / 4;
    // CD-DA is little-endian; on such a host the bytes are the samples.
    if constexpr (std::endian::native == std::endian::little) {
        // Reading the bytes as shorts needs 2-byte alignment; an unaligned buffer takes the
        // copying path below.
        if (reinterpret_cast<uintptr_t>(data) % alignof(int16_t) == 0) {
            ebur128_add_frames_short(state_, reinterpret_cast<const short*>(data), frames);
            frames_ += frames;
            return;
        }
    }
    // Each sample is built low byte first: the bytes 0x34, 0x12 give 0x1234, and values above
    // 0x7FFF become negative shorts.
    std::vector<short> samples(frames * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8));
    ebur128_add_frames_short(state_, samples.data(), frames);
    frames_ += frames;
}

void TrackLoudness::reset() {
    if (state_) ebur128_destroy(&state_);
    // A fresh state drops every block and peak measured so far; if init fails here, later calls
    // measure nothing.
    state_ = ebur128_init(kChannels, kDiscRate, kMode);
    frames_ = 0;
}

Loudness TrackLoudness::result() const {
    Loudness l;
    l.lufs = kLoudnessFloor;
    if (!state_) return l;
    double lufs = -HUGE_VAL;
    // When the global loudness cannot be computed, lufs keeps the floor set above.
    if (ebur128_loudness_global(state_, &lufs) == EBUR128_SUCCESS) l.lufs = floor_lufs(lufs);
    l.peak = state_peak(state_);
    return l;
}

// Null entries and tracks without a state are skipped, and the loudness is gated over all
// remaining blocks together rather than averaged from track values. With no track left, the result
// is the floor loudness and a peak of 0.
Loudness album_loudness(std::span<const TrackLoudness* const> tracks) {
    std::vector<ebur128_state*> states;
    Loudness album;
    album.lufs = kLoudnessFloor;
    for (const TrackLoudness* t : tracks) {
        if (!t || !t->state()) continue;
        states.push_back(t->state());
        album.peak = std::max(album.peak, state_peak(t->state()));
    }
    if (states.empty()) return album;
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) == EBUR128_SUCCESS)
        album.lufs = floor_lufs(lufs);
    return album;
}

namespace {

// The gain from `reference`; for a track too short or too quiet to be
// measured, no more than brings its peak to full scale (a player must not
// raise a short loud sound by the 50 dB its unmeasured loudness asks for).
double gain_to(double reference, const Loudness& l) {
    // Example: a floor reading of -70 with a peak of 0.5 asks for -18 - (-70) = 52 dB, but is
    // limited to -20·log10(0.5) ≈ 6.02 dB. A zero peak leaves the gain uncapped.
    double gain = reference - l.lufs;
    if (l.lufs <= kLoudnessFloor && l.peak > 0) gain = std::min(gain, -20.0 * std::log10(l.peak));
    return gain;
}

}  // namespace

double replaygain_gain(const Loudness& loudness) { return gain_to(kReplayGainReference, loudness); }

std::string replaygain_gain_text(double gain_db) {
    char text[32];
    // No "-0.00": a gain that rounds to nothing is "+0.00 dB".
    const double rounded = std::round(gain_db * 100.0) / 100.0;
    std::snprintf(text, sizeof text, "%+.2f dB", rounded == 0.0 ? 0.0 : rounded);
    return text;
}

std::string replaygain_peak_text(double peak) {
    char text[32];
    // A peak above full scale prints as 1.000000, and a negative peak prints as 0.000000.
    std::snprintf(text, sizeof text, "%.6f", std::clamp(peak, 0.0, 1.0));
    return text;
}

int r128_gain_q78(const Loudness& loudness) {
    // Q7.8 counts steps of 1/256 dB: a -14 LUFS track gets -23 - (-14) = -9 dB, stored as -2304.
    const double q = std::round(gain_to(kR128Reference, loudness) * 256.0);
    return static_cast<int>(std::clamp(q, -32768.0, 32767.0));
}

}  // namespace quillon
