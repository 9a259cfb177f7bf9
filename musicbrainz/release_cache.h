// The MusicBrainz cache: the web service's answer for a disc, kept as it came
// (JSON) in a folder beside the CDDB folder, and the release the user chose
// of it. Files are named only after checked disc ids
// (<folder>/<disc id>.json, <folder>/<disc id>.release); an answer is read
// back through the same parser as a fresh one. Only answers that found the
// disc are stored: "no answer" is asked again next time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "musicbrainz/answer.h"

namespace quillon {

inline constexpr const char* kMusicBrainzCacheFolderName = "MusicBrainz";

// "<parent of the CDDB folder>/MusicBrainz"; "" for an empty CDDB folder.
std::string musicbrainz_cache_folder(const std::string& cddb_folder);

struct CachedReleases {
    std::vector<MusicBrainzRelease> releases;  // never empty
    std::string chosen;  // the MBID of the release chosen last; may be ""
};

// The disc's stored answer, read again. nullopt when the id is no disc id,
// nothing is stored, or the file is unreadable or no longer parses.
std::optional<CachedReleases> musicbrainz_cache_read(const std::string& folder, const std::string& disc_id);

// Stores an answer (written to a temporary file, then renamed into place;
// the folder is made when missing). False when the id is no disc id, the
// answer holds no release of the disc, or the file cannot be written.
bool musicbrainz_cache_store(const std::string& folder, const std::string& disc_id, const std::string& answer);

// Remembers the chosen release (a checked MBID) for the disc.
bool musicbrainz_cache_store_choice(const std::string& folder, const std::string& disc_id,
                                    const std::string& release_id);

// Where the titles of a disc came from last, kept beside its answer
// (<folder>/<disc id>.titles) for every disc, whichever source gave them:
// the source a lookup or a choice took last, and whether the user edited the
// titles since (the custom CDDB record then holds the edits).
inline constexpr const char* kTitleSourceMusicBrainz = "musicbrainz";
inline constexpr const char* kTitleSourceCddb = "cddb";
struct TitleChoice {
    std::string source;  // kTitleSourceMusicBrainz, kTitleSourceCddb, or "" for none
    bool edited = false;
    friend bool operator==(const TitleChoice&, const TitleChoice&) = default;
};
// Nothing stored (or unreadable, or an unknown source) reads as none.
TitleChoice musicbrainz_cache_read_titles_choice(const std::string& folder, const std::string& disc_id);
bool musicbrainz_cache_store_titles_choice(const std::string& folder, const std::string& disc_id,
                                           const TitleChoice& choice);

}  // namespace quillon
