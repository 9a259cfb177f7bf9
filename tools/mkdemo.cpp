// quillon-mkdemo <folder>: makes the folder when needed and writes <folder>/demo.bin and <folder>/demo.cue, a
// short audio disc of six tracks of soft chords (track 2 has a two-second
// pre-gap) for the demo virtual drive.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "vdrive/disc_image.h"
#include "vdrive/mmc.h"

namespace {

using quillon::vdrive::kFramesPerSecond;
using quillon::vdrive::kRawSectorBytes;

constexpr int kRate = 44100;

struct Piece {
    int seconds;
    std::vector<double> notes;  // frequencies in Hz
    int pregap_seconds = 0;
};

// Chords of C, A minor, F, G, E minor and C again, each a different length.
const std::vector<Piece> kPieces = {
    {14, {261.63, 329.63, 392.00}},
    {21, {220.00, 261.63, 329.63}, 2},
    {12, {174.61, 220.00, 261.63, 349.23}},
    {27, {196.00, 246.94, 293.66}},
    {18, {164.81, 196.00, 246.94, 329.63}},
    {33, {130.81, 261.63, 329.63, 392.00, 523.25}},
};

int16_t sample_value(const Piece& piece, int64_t index, int channel) {
    const double t = static_cast<double>(index) / kRate;
    const double length = piece.seconds;
    // Soft attack and a long release, a slow tremolo, a little stereo spread.
    const double attack = std::min(1.0, t / 0.4);
    const double release = std::min(1.0, (length - t) / 2.5);
    const double envelope = std::max(0.0, std::min(attack, release)) * (0.85 + 0.15 * std::sin(2 * std::numbers::pi * 0.5 * t));
    double v = 0;
    for (size_t n = 0; n < piece.notes.size(); ++n) {
        const double f = piece.notes[n] * (channel == 0 ? 1.0 : 1.0015);
        const double w = 2 * std::numbers::pi * f * t;
        v += std::sin(w) + 0.3 * std::sin(2 * w) + 0.1 * std::sin(3 * w);
    }
    v = v / (1.4 * static_cast<double>(piece.notes.size())) * envelope * 0.5;
    return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::vector<quillon::vdrive::AudioTrackSpec> tracks;
    for (const Piece& p : kPieces)
        tracks.push_back({p.seconds * kFramesPerSecond, p.pregap_seconds * kFramesPerSecond});
    // Each stereo sample is asked for byte by byte: keep the last one.
    int cached_track = -1;
    int64_t cached_index = -1;
    uint16_t cached[2] = {0, 0};
    auto sample = [=](int track, size_t offset) mutable -> uint8_t {
        const Piece& p = kPieces[static_cast<size_t>(track)];
        const size_t pregap_bytes = static_cast<size_t>(p.pregap_seconds) * kFramesPerSecond * kRawSectorBytes;
        if (offset < pregap_bytes) return 0;  // silence in the pre-gap
        offset -= pregap_bytes;
        const int64_t index = static_cast<int64_t>(offset / 4);
        const int channel = static_cast<int>(offset / 2 % 2);
        if (track != cached_track || index != cached_index) {
            cached_track = track;
            cached_index = index;
            cached[0] = static_cast<uint16_t>(sample_value(p, index, 0));
            cached[1] = static_cast<uint16_t>(sample_value(p, index, 1));
        }
        const uint16_t v = cached[channel];
        return static_cast<uint8_t>(offset % 2 == 0 ? v & 0xFF : v >> 8);
    };
    try {
        std::filesystem::create_directories(argv[1]);
        const std::string cue = quillon::vdrive::write_audio_disc(argv[1], "demo", tracks, sample);
        std::printf("%s\n", cue.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillon-mkdemo: %s\n", e.what());
        return 1;
    }
    return 0;
}
