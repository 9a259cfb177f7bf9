// Writing small audio disc images (bin + cue) for tests and the demo disc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillon::vdrive {

// One audio track: its length from INDEX 01 in frames (2352-byte sectors), and an
// optional pre-gap (INDEX 00) before it, stored in the bin.
struct AudioTrackSpec {
    int frames;
    int pregap_frames = 0;
};

// Writes <dir>/<name>.bin and <dir>/<name>.cue (FILE "<name>.bin" BINARY; TRACK nn
// AUDIO; INDEX 00/01 mm:ss:ff). Sample bytes come from `sample(track_index,
// byte_offset_in_track)` (offset counted from the track's INDEX 00, or INDEX 01 if
// it has no pre-gap), or from a deterministic pattern that differs per track and
// per sector when `sample` is empty. Returns the cue path; throws
// std::runtime_error when a file cannot be written.
std::string write_audio_disc(const std::string& dir, const std::string& name,
                             const std::vector<AudioTrackSpec>& tracks,
                             std::function<uint8_t(int, size_t)> sample = {});

// The byte the default pattern puts at `byte_offset_in_track` of track `track_index`.
uint8_t default_sample(int track_index, size_t byte_offset_in_track);

}  // namespace quillon::vdrive
