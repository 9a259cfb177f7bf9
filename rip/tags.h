// Tags beyond ID3v1: the ID3v2.4 tag in front of an MP3 stream (written and
// edited through TagLib), the Vorbis comments of FLAC and Ogg Vorbis files,
// the front cover as a FLAC picture block, and the cover file in the album's
// folder. Texts are UTF-8 throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rip/disc_tags.h"
#include "rip/track_fields.h"

namespace quillon {

// DATE and TDRC: the release date ("YYYY[-MM[-DD]]") where its year is the
// year field, else the year field as it is. No year field, no date: the
// field the user sees wins.
std::string tag_date(const std::string& year, const std::string& release_date);

// The Vorbis comments of a track in the order they are written, with the
// names the common taggers use (MUSICBRAINZ_TRACKID is the recording). Only
// fields that are not empty; an artist id list gives one comment per id.
std::vector<std::pair<std::string, std::string>> vorbis_comments(const TrackFields& fields);

// What a FLAC picture block says of a picture beside its bytes, read from
// the picture's own header (PNG IHDR and PLTE, JPEG start of frame): pixels,
// bits per pixel, palette colours (0 unless indexed). All 0 where the bytes
// say nothing usable; the bytes are outside input.
struct PictureGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t colors = 0;
};
PictureGeometry picture_geometry(const CoverPicture& cover);

// The FLAC picture block of a front cover (picture type 3), without its
// metadata block header, base64-encoded: the value of an Ogg Vorbis file's
// METADATA_BLOCK_PICTURE comment.
std::string metadata_block_picture(const CoverPicture& cover);

// Puts the ID3v2.4 tag of `fields` in front of the finished MP3 stream at
// `path`; TagLib moves the stream behind it, so its first frame (the
// Info/Xing frame) stays the first MPEG frame. An ID3v1 tag at the end is
// left alone. False when the file could not be rewritten.
bool write_id3v2_tag(const std::string& path, const TrackFields& fields);

// The fields the tag editor shows, as an MP3 file's ID3v2 tag holds them;
// nullopt for a field whose frame the tag lacks. A genre given as an ID3v1
// number ("17", "(17)") reads as that genre's name.
struct Id3v2Fields {
    std::optional<std::string> title, artist, album, year, comment, genre;
    int track = 0;  // TRCK's number, 0 when none
    // update_id3v2_fields only: the TRCK text to write ("" removes it).
    std::optional<std::string> track_text;
};
// nullopt when the file has no ID3v2 tag (or cannot be read).
std::optional<Id3v2Fields> read_id3v2_fields(const std::string& path);
// Writes the fields of `changes` that hold a value into the file's ID3v2
// tag (an empty text removes the frame); every other frame (covers,
// MusicBrainz ids, TRCK) stays. The tag keeps its version: ID3v2.4 texts in
// UTF-8, an ID3v2.3 tag stays ID3v2.3 (texts in UTF-16 where they need it). False when the file has no ID3v2
// tag or cannot be rewritten.
bool update_id3v2_fields(const std::string& path, const Id3v2Fields& changes);

// Writes `cover` as "cover.jpg" or "cover.png" into `folder` (ending in
// "/"), under a temporary name renamed over any file of that name once
// complete. False, with errno set, when it cannot.
bool write_cover_file(const std::string& folder, const CoverPicture& cover);

}  // namespace quillon
