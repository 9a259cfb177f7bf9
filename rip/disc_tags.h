// What the window knows of the disc beyond the fields a rip reads one by one:
// the release the user chose (MusicBrainz ids, disc number), what the disc
// says of itself (catalogue number, ISRCs) and the front cover. Plain data,
// handed to a rip job as one copy (RipWindow::disc_tags); every field may be
// empty, and a tag is written only for a field that is not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon {

// A front cover as downloaded: JPEG or PNG bytes, told apart by their magic
// bytes, never by what a server said.
struct CoverPicture {
    std::vector<uint8_t> bytes;
    std::string mime;  // "image/jpeg" or "image/png"
    // "jpg" or "png": the extension of the album folder's cover file.
    std::string extension() const { return mime == "image/png" ? "png" : "jpg"; }
};

struct TrackTags {
    std::string isrc;  // 12 characters, from the disc or the release
    std::string musicbrainz_recording_id;  // MUSICBRAINZ_TRACKID, ID3 UFID
    std::string musicbrainz_track_id;      // MUSICBRAINZ_RELEASETRACKID
    std::vector<std::string> musicbrainz_artist_ids;
    std::string artist;       // the source's credit of the track ("" where none)
    std::string artist_sort;  // ARTISTSORT / TSOP: that credit by sort names
};

struct DiscTags {
    int disc_number = 0;  // 0: unknown (a single disc writes no disc number)
    int disc_count = 0;
    std::string catalog;  // the disc's 13-digit catalogue number
    std::string musicbrainz_disc_id;
    std::string musicbrainz_album_id;  // the release's MBID
    std::vector<std::string> musicbrainz_album_artist_ids;
    std::string date;  // the release's "YYYY[-MM[-DD]]"; the year field wins where it differs in year
    // Of the release, as the common taggers name them (empty: not given).
    std::string album_artist;          // the source's album artist credit
    std::string album_artist_sort;     // ALBUMARTISTSORT / TSO2: that credit by sort names
    std::string release_country;       // RELEASECOUNTRY
    std::string barcode;               // BARCODE
    std::vector<std::string> labels;   // LABEL / TPUB
    std::vector<std::string> catalog_numbers;  // CATALOGNUMBER
    std::string musicbrainz_release_group_id;
    std::vector<std::string> release_types;  // RELEASETYPE: "album", "compilation"...
    std::string release_status;        // RELEASESTATUS: "official"...
    std::string original_date;         // ORIGINALDATE / TDOR
    std::string disc_subtitle;         // DISCSUBTITLE / TSST: the medium's own title
    std::string media;                 // MEDIA / TMED: "CD"...
    std::string script;                // SCRIPT: "Latn"...
    // The source's genres, the most voted first: tagged when the window's
    // genre is the first of them (the user picked no other).
    std::vector<std::string> genres;
    // The medium's hidden track (the audio before track 1), when the release
    // names one.
    bool has_hidden_track = false;
    std::string hidden_track_title;
    std::string hidden_track_artist;
    TrackTags hidden_track;
    std::vector<TrackTags> tracks;  // by position in the track table; may be shorter
    std::shared_ptr<const CoverPicture> cover;  // null: none

    const TrackTags* track(int index) const {
        return index >= 0 && static_cast<size_t>(index) < tracks.size() ? &tracks[static_cast<size_t>(index)]
                                                                          : nullptr;
    }
};

}  // namespace quillon
