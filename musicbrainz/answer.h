// The web service's answer to a disc id request (ws/2, JSON), read into
// plain structs: the releases that hold the disc, and on each the medium that
// holds it with its tracks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Answers longer than this are refused unread.
inline constexpr std::size_t kMusicBrainzMaxAnswerBytes = 1024 * 1024;

struct MusicBrainzTrack {
    std::string id;         // the track's MBID
    std::string recording;  // the recording's MBID
    int position = 0;       // on its medium, from 1
    std::string title;
    std::string artist;     // the artist credit as the service shows it ("A feat. B")
    std::vector<std::string> artist_ids;
    std::vector<std::string> isrcs;
    int length_ms = 0;      // 0 when the service does not know it
};

struct MusicBrainzRelease {
    std::string id;  // the release's MBID
    std::string title;
    std::string artist;  // the album artist credit, joined
    std::vector<std::string> artist_ids;
    std::string date;     // "YYYY", "YYYY-MM" or "YYYY-MM-DD"; may be empty
    std::string country;  // e.g. "GB", "XW"; may be empty
    int disc_number = 0;  // position of the medium holding the disc, from 1
    int disc_count = 0;   // media on the release
    std::string format;   // of that medium ("CD", "Enhanced CD"...)
    std::vector<MusicBrainzTrack> tracks;  // of that medium
};

// Reads the answer to `<server>ws/2/discid/<disc_id>?inc=artist-credits+recordings+isrcs&fmt=json`.
// Keeps each release with a medium whose discs include `disc_id`; releases
// without one, and releases whose id is no MusicBrainz id (a UUID), are left
// out. nullopt for an answer that is too long, is no
// JSON, or is no object with a "releases" array; fields of the wrong type
// read as empty. Never throws.
std::optional<std::vector<MusicBrainzRelease>> parse_musicbrainz_answer(std::string_view json,
                                                                        std::string_view disc_id);

}  // namespace quillon
