// What a CDDB server sends back and what the cache holds: the query answer
// (status and matches) and the disc record. Both readers are pure functions
// of the bytes, so they take any input: empty, binary, huge, without line
// ends, with NUL bytes or CR-only line ends.
//
// Lines end in LF, CR LF or a lone CR; a line's text ends at its first NUL.
// Texts that come out are UTF-8: each value is read as UTF-8 when it is valid
// UTF-8, else as Windows-1252.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Statuses of a query answer.
inline constexpr std::string_view kCddbExactMatch = "200";
inline constexpr std::string_view kCddbNoMatch = "202";
inline constexpr std::string_view kCddbExactMatches = "210";
inline constexpr std::string_view kCddbInexactMatches = "211";
// A disc record (a read answer or a record file) begins with this status.
inline constexpr std::string_view kCddbRecordStatus = "210";

inline constexpr size_t kMaxCddbMatches = 999;
// The album artist of a compilation.
inline constexpr const char* kVariousArtists = "Various Artists";
// DTITLE's artist of a disc by several artists: "Various" or "Various
// Artists", in any case.
bool is_various_artists(std::string_view artist);
// Limits of the texts kept, in bytes (never splitting a UTF-8 sequence).
inline constexpr size_t kMaxMatchField = 254;   // category, disc identifier
inline constexpr size_t kMaxMatchTitle = 261;
inline constexpr size_t kMaxRecordValue = 259;
inline constexpr size_t kMaxAlbum = 256;
inline constexpr size_t kMaxTrackTitle = 255;

// One disc a query answer offers. Category and disc identifier are as the
// server wrote them, without the blank that followed them on the line; they
// are checked (cache.h) before they go into a URL or a file name.
struct CddbMatch {
    int number = 0;  // from 1
    std::string category;
    std::string disc_id;
    std::string title;  // normally "artist / album"
};

struct QueryAnswer {
    std::string status;       // the first three characters of the first line
    std::string status_line;  // the first line, UTF-8, without its line end
    std::vector<CddbMatch> matches;
};

// The lines of a text (LF, CR LF or lone CR end a line; a last line without a
// line end counts; each line is cut at its first NUL).
std::vector<std::string_view> cddb_split_lines(std::string_view text);

// Reads a query answer. "200": one match from the status line (category,
// disc identifier, title). "210"/"211": one match per line after the status
// line, up to the closing "." line or the end, empty lines skipped, at most
// kMaxCddbMatches. Other statuses give no matches.
QueryAnswer cddb_read_query_answer(std::string_view answer);

// The category and disc identifier of a read answer's status line
// ("210 rock 1502ce03 ..."): pieces 2 and 3 of the first line cut at blanks.
// nullopt when the answer has no first line.
std::optional<CddbMatch> cddb_read_answer_match(std::string_view answer);

// A disc record as it goes into the main window.
struct DiscRecord {
    std::string artist;
    std::string album;
    std::string year;
    // The genre line was there; genre_index is then the genre list entry that
    // the list prefix search found for its value (nullopt: no selection).
    // A value that no entry matches is kept in genre_text; an empty value
    // is no genre (no entry, no text).
    bool has_genre = false;
    std::optional<int> genre_index;
    std::string genre_text;
    // titles[i]: the title of track i + 1, when the record has one.
    std::vector<std::optional<std::string>> titles;
    // A compilation (DTITLE's artist "Various" or "Various Artists", which
    // becomes artist "Various Artists"): track_artists[i] is the artist of
    // track i + 1 from its "Artist / Title" (empty when its title has no
    // " / "); the same size as titles. Empty for other discs.
    std::vector<std::string> track_artists;
};

// Reads a disc record by key. nullopt (nothing changes) when the first line
// does not begin with "210" or there is no "DTITLE" line. A line's value is
// everything after its first "=". Lines of the same key that follow each
// other are joined (long values are continued that way); a later repeat of a
// key already read, comment lines and unknown keys are skipped.
// Every value has its escapes decoded (decode_cddb_escapes).
//  - DTITLE: cut at the first " / " into artist and album; without " / " both
//    get the whole value ("AC/DC" is self-titled). Line feeds and tabs become
//    blanks. The album is passed through normalize_spaces and cut to
//    kMaxAlbum bytes.
//  - DYEAR: normalize_spaces; empty when missing.
//  - DGENRE: normalize_spaces; when not empty, the list prefix search over
//    the 148 genre names, and the text itself when none matches.
//  - TTITLEn: line feeds and tabs become blanks; on a compilation cut at the
//    first " / " into the track's artist and title; cut to kMaxTrackTitle bytes.
//    Titles keep every character: a file name made from one is made
//    file-safe where it is built.
std::optional<DiscRecord> cddb_parse_record(std::string_view record);

}  // namespace quillon
