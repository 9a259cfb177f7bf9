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
    int position = 0;       // on its medium, from 1; 0 for the hidden track before track 1
    std::string title;
    std::string artist;     // the artist credit as the service shows it ("A feat. B")
    std::string artist_sort;  // the same credit with each artist's sort name
    std::vector<std::string> artist_ids;
    std::vector<std::string> isrcs;
    int length_ms = 0;      // 0 when the service does not know it
};

// A label of the release and the catalogue number it gave the release
// (either may be empty).
struct MusicBrainzLabel {
    std::string name;
    std::string catalog_number;
};

struct MusicBrainzRelease {
    std::string id;  // the release's MBID
    std::string title;
    std::string artist;  // the album artist credit, joined
    std::string artist_sort;  // the same with each artist's sort name
    std::vector<std::string> artist_ids;
    std::string date;     // "YYYY", "YYYY-MM" or "YYYY-MM-DD"; may be empty
    std::string country;  // e.g. "GB", "XW"; may be empty
    std::string status;   // "Official", "Promotion"...
    std::string barcode;
    std::string script;   // of the text representation, ISO 15924 ("Latn")
    std::vector<MusicBrainzLabel> labels;
    std::string release_group_id;
    std::string primary_type;                  // of the release group ("Album")
    std::vector<std::string> secondary_types;  // ("Compilation", "Live"...)
    std::string original_date;                 // the release group's first release date
    // The release's genres and its release group's, the most voted first
    // (ties in the order given), each name once.
    std::vector<std::string> genres;
    int disc_number = 0;  // position of the medium holding the disc, from 1
    int disc_count = 0;   // media on the release
    std::string format;   // of that medium ("CD", "Enhanced CD"...)
    std::string disc_title;  // of that medium; empty when it has none
    std::vector<MusicBrainzTrack> tracks;  // of that medium
    // The medium's hidden track (the audio before track 1), when it has one.
    std::optional<MusicBrainzTrack> hidden_track;

    // A release by several artists: "Various Artists" as its artist, or a
    // release group of the secondary type "Compilation".
    bool compilation() const;
};

// The MBID of the artist MusicBrainz credits a release by several artists to.
inline constexpr const char* kVariousArtistsId = "89ad4ac3-39f7-470e-963a-56509c546377";

// Reads the answer to `<server>ws/2/discid/<disc_id>?inc=...&fmt=json`
// (musicbrainz_discid_url).
// Keeps each release with a medium whose discs include `disc_id`; releases
// without one, and releases whose id is no MusicBrainz id (a UUID), are left
// out. nullopt for an answer that is too long, is no
// JSON, or is no object with a "releases" array; fields of the wrong type
// read as empty. Never throws.
std::optional<std::vector<MusicBrainzRelease>> parse_musicbrainz_answer(std::string_view json,
                                                                        std::string_view disc_id);

}  // namespace quillon
