// The texts and ids that tag one track, gathered from the window's fields,
// the track and the job's DiscTags; every format writes its tags from them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rip/disc_tags.h"

namespace quillon {

// The texts that tag a track: the window's fields at the moment of use, the
// track's own title and number, and what the job's DiscTags say of the disc
// and the track (empty where they say nothing).
struct TrackFields {
    std::string title;
    std::string artist;        // the track's own where it has one, else the artist field
    std::string album_artist;  // the artist field, on every track
    std::string album;
    std::string year;
    std::string date;   // DATE / TDRC: the year field, or the release date of that year (tag_date)
    std::string genre;  // the genre a source or the user gave; empty when none
    std::vector<std::string> more_genres;  // the source's further genres, after `genre`
    int number = 1;
    int total = 0;  // the disc's track count (TRACKTOTAL), 0 when unknown
    int disc_number = 0;  // 0: unknown, no disc number written
    int disc_count = 0;
    TrackTags track_ids;  // ISRC and the MusicBrainz ids of the track
    std::string musicbrainz_album_id;
    std::string musicbrainz_disc_id;
    std::vector<std::string> musicbrainz_album_artist_ids;
    std::string album_artist_sort;
    std::string release_country;
    std::string barcode;
    std::vector<std::string> labels;
    std::vector<std::string> catalog_numbers;
    std::string musicbrainz_release_group_id;
    std::vector<std::string> release_types;
    std::string release_status;
    std::string original_date;
    std::string disc_subtitle;
    std::string media;
    std::string script;
    std::shared_ptr<const CoverPicture> cover;  // null: none
};

}  // namespace quillon
