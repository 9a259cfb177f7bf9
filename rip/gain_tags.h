// The loudness tags of a finished track file, added after the album is done:
// REPLAYGAIN_TRACK_GAIN/PEAK and REPLAYGAIN_ALBUM_GAIN/PEAK as Vorbis
// comments (FLAC, Ogg Vorbis) or ID3v2 TXXX frames (MP3), R128_TRACK_GAIN and
// R128_ALBUM_GAIN in Opus files. The audio is not touched, and the comments
// already there keep their order: libFLAC rewrites the VORBIS_COMMENT block
// in the room of the PADDING block, the Ogg comment header is made again
// (ogg_comments.h), TagLib rewrites the ID3v2 tag in its padding. The new
// file is made under a temporary name and renamed over the old one, so a
// crash leaves either the old file or the new one.
#pragma once

#include <string>
#include <string_view>

#include "rip/loudness.h"

namespace quillon {

struct GainTags {
    Loudness track;
    Loudness album;
};

// Writes `gains` into the file at `path`, chosen by its extension (".flac",
// ".ogg", ".opus", ".mp3"); tags of the same names already there are
// replaced, every other tag stays. False, with errno set where the system
// gave a reason, when the file could not be rewritten (it is then as it
// was).
bool write_gain_tags(const std::string& path, const GainTags& gains);

// Whether files of this extension get gain tags.
bool gain_tags_supported(std::string_view extension);

}  // namespace quillon
