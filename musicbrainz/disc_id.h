// The MusicBrainz disc id of the loaded disc, computed by libdiscid from the
// table of contents. Plain data in, plain text out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drive/disc_model.h"

namespace quillon {

// The table of contents as libdiscid takes it: the first and last track
// numbers, offsets[0] the lead-out and offsets[i] the start of track i, all
// absolute frames (logical block address + 150).
struct MusicBrainzToc {
    int first = 1;
    int last = 0;
    std::vector<int> offsets;
};

// The table as MusicBrainz counts it. Data tracks ahead of or between audio
// tracks stay; on a CD-Extra (audio tracks, then a data track that opens the
// next session) the data track is left out and the lead-out is where the
// audio session ends: kSessionGapFrames before the data track. nullopt for an
// empty table or one without an audio track.
std::optional<MusicBrainzToc> musicbrainz_toc(const TrackTable& table);

// The 28-character disc id of a table ("" when libdiscid refuses it).
std::string musicbrainz_disc_id(const MusicBrainzToc& toc);
// Of the loaded disc's table; "" when musicbrainz_toc refuses it.
std::string musicbrainz_disc_id(const TrackTable& table);

// Whether a text has the shape of a disc id: 28 characters of A-Z, a-z,
// 0-9, '.', '_' and '-'. Only such ids go into a request or a file name.
bool is_musicbrainz_disc_id(const std::string& id);

}  // namespace quillon
