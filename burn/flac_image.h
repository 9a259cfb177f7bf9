// The whole disc as one FLAC file: the image's samples from sector 0 to the
// end of the audio, encoded at a FLAC compression level, with the disc's
// track layout in a CUESHEET metadata block (tracks, index points, ISRCs,
// catalogue number, lead-out), the album's Vorbis comments and its front
// cover; and the cue file beside it, naming the FLAC file as WAVE.
#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "burn/cue_file.h"
#include "rip/disc_tags.h"
#include "rip/track_fields.h"

namespace quillon::burn {

// What the FLAC image carries besides the samples.
struct FlacImageTags {
    std::vector<std::pair<std::string, std::string>> comments;  // Vorbis comments, in order
    std::shared_ptr<const CoverPicture> cover;                  // null: none
};

// True when the chosen name ends in ".flac" (any case): the image is a FLAC
// file with a cue file beside it rather than a Bin/Cue pair.
bool is_flac_image_path(const std::string& chosen_path);

// image_names() with the FILE line naming "<stem>flac".
ImageNames flac_image_names(const std::string& chosen_path);

// The cue file beside a FLAC image: the Bin/Cue image's cue text (the same
// CATALOG, CD-Text, FLAGS, ISRC and INDEX lines) with the FILE line naming
// `image_name` as WAVE, since a reader decodes it to PCM.
std::string flac_cue_text(const std::string& image_name, const std::vector<ImageTrack>& tracks,
                          const ImageDisc& disc);

// The album's comments from the fields a track rip tags its first track
// with: what belongs to the whole disc (album, album artist or artist, date,
// genre, track total, disc number, the release's and the disc's ids), never
// a track's title, number or ids.
FlacImageTags album_tags(const TrackFields& fields);

// The CUESHEET block of an image of `sector_total` sectors starting at
// sector 0: each track's offset at its first index point (INDEX 00 where it
// has one), its INDEX 01 and later points relative to it, its ISRC and
// pre-emphasis flag, a data track marked as not audio, the catalogue number,
// and the lead-out track (170) at the end. Null when libFLAC refuses it.
FLAC__StreamMetadata* make_cuesheet_block(const std::vector<ImageTrack>& tracks, const ImageDisc& disc,
                                          int sector_total);

// Encodes the image's samples (16-bit little-endian stereo, as read) into a
// FLAC file.
class FlacImageWriter {
public:
    FlacImageWriter() = default;
    ~FlacImageWriter();
    FlacImageWriter(const FlacImageWriter&) = delete;
    FlacImageWriter& operator=(const FlacImageWriter&) = delete;

    // Starts the stream in `path` at the level named `level` (a name of the
    // FLAC settings' list), with its metadata blocks. False when libFLAC
    // cannot start it.
    bool open(const std::string& path, const std::string& level, const FlacImageTags& tags,
              const std::vector<ImageTrack>& tracks, const ImageDisc& disc, int sector_total);
    // Encodes whole sample frames (4 bytes each); false on a write failure.
    bool write(const uint8_t* data, size_t size);
    // Ends the stream (STREAMINFO rewritten); false when it could not be
    // completed.
    bool finish();

private:
    void release();

    FLAC__StreamEncoder* encoder_ = nullptr;
    std::vector<FLAC__StreamMetadata*> blocks_;
    std::array<std::vector<int32_t>, 2> channel_data_;
};

}  // namespace quillon::burn
