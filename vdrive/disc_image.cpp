/*
 * Writes a one-file audio disc image as a bin and a cue sheet, plus the deterministic byte pattern
 * used when no sample source is given. Each track's sectors (pre-gap first) are written to the
 * bin. Its TRACK and INDEX lines are added to the cue text, which is written only after the bin
 * closes without error.
 */
#include "vdrive/disc_image.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "vdrive/mmc.h"

namespace quillon::vdrive {

uint8_t default_sample(int track_index, size_t byte_offset_in_track) {
    const uint32_t sector = static_cast<uint32_t>(byte_offset_in_track / kRawSectorBytes);
    const uint32_t in_sector = static_cast<uint32_t>(byte_offset_in_track % kRawSectorBytes);
    // Adding one keeps track 0 and sector 0 from becoming a zero factor.
    uint32_t h = static_cast<uint32_t>(track_index + 1) * 0x9E3779B1u ^ (sector + 1) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    // The byte is picked from h by in_sector % 4, then in_sector is added, so bytes differ within
    // a sector. For in_sector 5, h is shifted by 8 and 5 is added.
    return static_cast<uint8_t>((h >> ((in_sector % 4) * 8)) + in_sector);
}

std::string write_audio_disc(const std::string& dir, const std::string& name,
                             const std::vector<AudioTrackSpec>& tracks,
                             std::function<uint8_t(int, size_t)> sample) {
    if (tracks.empty() || tracks.size() > 99) throw std::invalid_argument("write_audio_disc: 1 to 99 tracks");
    if (!sample) sample = default_sample;
    const std::string bin_path = dir + "/" + name + ".bin";
    const std::string cue_path = dir + "/" + name + ".cue";
    std::ofstream bin(bin_path, std::ios::binary | std::ios::trunc);
    if (!bin) throw std::runtime_error("cannot create " + bin_path);
    std::string cue = "FILE \"" + name + ".bin\" BINARY\n";
    // INDEX times count from the start of the single bin. If track 1 has 100 frames and track 2
    // has a 150-frame pre-gap, track 2's INDEX 00 is at frame 100 and its INDEX 01 is at frame
    // 250.
    int position = 0;  // frames written so far
    std::vector<char> sector(kRawSectorBytes);
    for (size_t t = 0; t < tracks.size(); ++t) {
        const AudioTrackSpec& spec = tracks[t];
        if (spec.frames < 1 || spec.pregap_frames < 0)
            throw std::invalid_argument("write_audio_disc: a track needs at least one frame");
        char number[8];
        std::snprintf(number, sizeof number, "%02d", static_cast<int>(t + 1));
        cue += std::string("  TRACK ") + number + " AUDIO\n";
        if (spec.pregap_frames > 0) cue += "    INDEX 00 " + msf_text(position) + "\n";
        cue += "    INDEX 01 " + msf_text(position + spec.pregap_frames) + "\n";
        const int total = spec.pregap_frames + spec.frames;
        for (int f = 0; f < total; ++f) {
            // The offset counts from the track's first written sector, which is its INDEX 00 when
            // it has a pre-gap.
            const size_t base = static_cast<size_t>(f) * kRawSectorBytes;
            for (int i = 0; i < kRawSectorBytes; ++i)
                sector[static_cast<size_t>(i)] = static_cast<char>(sample(static_cast<int>(t), base + static_cast<size_t>(i)));
            bin.write(sector.data(), kRawSectorBytes);
        }
        position += total;
    }
    bin.close();
    // Write errors show only in the stream state, so it is checked after close.
    if (!bin) throw std::runtime_error("cannot write " + bin_path);
    std::ofstream out(cue_path, std::ios::binary | std::ios::trunc);
    out << cue;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + cue_path);
    return cue_path;
}

}  // namespace quillon::vdrive
