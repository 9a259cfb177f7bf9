/*
 * Holds the ID3v1 genre name table and three lookups over it: find_genre scans it for an exact
 * match, genre_number turns a miss into kNoGenreNumber, and genre_name maps a number back to its
 * entry. It returns an empty view for any number outside the table.
 */
#include "rip/genres.h"

namespace quillon {

// Spellings are the program's own and compared exactly.
const std::array<std::string_view, kGenreCount> kGenreNames = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "Alternative Rock", "Bass", "Soul",
    "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta Rap", "Top 40", "Christian Rap", "Pop/Punk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Phychedelic", "Rave", "Showtunes",
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical",
    "Rock & Roll", "Hard Rock", "Folk", "Folk/Rock", "National Folk", "Swing", "Fast-Fusion",
    "Bebob", "Latin", "Revival", "Celtic", "Blue Grass", "Avantegarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music",
    "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
    "Tango", "Samba", "Folklore", "Ballad", "power Ballad", "Rhythmic Soul", "Freestyle", "Duet",
    "Punk Rock", "Drum Solo", "A Capella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass",
    "Club-House", "Hardcore", "Terror", "indie", "Brit Pop", "Negerpunk", "Polsk Punk", "Beat",
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Comteporary Christian",
    "Christian Rock", "Merengue", "Salsa", "Trash Metal", "Anime", "JPop", "Synth Pop"
};

// A linear scan from position 0, so the first equal entry wins; the comparison is byte for byte
// and case-sensitive, e.g. "Rock" gives 17.
std::optional<int> find_genre(std::string_view name) {
    for (int i = 0; i < kGenreCount; ++i) {
        if (kGenreNames[static_cast<size_t>(i)] == name) return i;
    }
    // No entry is empty, so an empty name also ends here.
    return std::nullopt;
}

// An empty name and an unknown name both miss in find_genre and so both give 255.
int genre_number(std::string_view name) { return find_genre(name).value_or(kNoGenreNumber); }

std::string_view genre_name(int number) {
    // Negative numbers and 148 through 255 give an empty view, such as a genre byte of 255 read
    // back from a tag.
    if (number < 0 || number >= kGenreCount) return {};
    return kGenreNames[static_cast<size_t>(number)];
}

}  // namespace quillon
