/*
 * Parses text answers from a CDDB server: splitting them into lines, reading query answers and
 * their matches, reading the match line of a read answer, and turning a full record into a
 * DiscRecord. Outside text is converted to UTF-8 and cut to a byte limit; record values also have
 * their escapes decoded. A record is first read key by key into RawRecord, joining the consecutive
 * lines of one key, then split into artist and album, year, genre and track titles. An artist of
 * "Various" makes it a compilation whose titles each carry a track artist.
 */
#include "cddb/answers.h"

#include <strings.h>

#include <charconv>

#include "cddb/text.h"
#include "core/list_search.h"
#include "core/settings.h"
#include "core/text_encoding.h"
#include "drive/disc_model.h"
#include "rip/genres.h"

namespace quillon {
namespace {

// Only spaces are stripped: the pieces keep their separator, since titles are rejoined by plain
// concatenation.
std::string_view strip_trailing_blanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A text from outside as UTF-8, cut to `max` bytes.
std::string outside_text(std::string_view raw, size_t max) { return cut_utf8(to_utf8(raw), max); }

// A record value as UTF-8 with its escapes decoded.
std::string record_text(std::string_view raw) { return decode_cddb_escapes(outside_text(raw, kMaxRecordValue)); }

// A value shown on one line (an artist, a title): the line feeds and tabs
// that escapes gave become blanks.
std::string one_line(std::string text) {
    // Carriage returns also become blanks.
    for (char& c : text) {
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    }
    return text;
}

// "TTITLEn" with n a track index the program can hold.
std::optional<int> title_index(std::string_view key) {
    constexpr std::string_view kPrefix = "TTITLE";
    // A key no longer than the prefix, "TTITLE" alone, has no index.
    if (key.size() <= kPrefix.size() || key.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    const std::string_view digits = key.substr(kPrefix.size());
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole rest must be the number: "TTITLE12" gives 12, while "TTITLE3x", "TTITLE-1" and
    // indexes from kMaxTracks up give nullopt.
    if (ec != std::errc() || end != digits.data() + digits.size() || n < 0 || n >= kMaxTracks) return std::nullopt;
    return n;
}

// The record's values by key, each run of lines of one key joined.
struct RawRecord {
    // An empty optional means the key was never seen, which differs from a key given with an empty
    // value.
    std::optional<std::string> dtitle, dyear, dgenre;
    std::vector<std::optional<std::string>> titles;

    std::optional<std::string>* slot(std::string_view key) {
        if (key == "DTITLE") return &dtitle;
        if (key == "DYEAR") return &dyear;
        if (key == "DGENRE") return &dgenre;
        if (const std::optional<int> n = title_index(key)) {
            // Grows the list to reach the index: "TTITLE5" read first makes six entries, 0 to 4
            // still empty.
            if (titles.size() <= static_cast<size_t>(*n)) titles.resize(static_cast<size_t>(*n) + 1);
            return &titles[static_cast<size_t>(*n)];
        }
        return nullptr;
    }
};

RawRecord read_keys(const std::vector<std::string_view>& lines) {
    RawRecord raw;
    std::optional<std::string>* run = nullptr;  // the slot the previous line filled
    std::string_view run_key;
    // Starts at 1, skipping the status line.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t eq = line.find('=');
        // A comment, an empty line or a line without '=' ends the run, so a key after it does not
        // continue the previous value.
        if (line.empty() || line.front() == '#' || eq == std::string_view::npos) {
            run = nullptr;
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        // A line repeating the previous line's key continues its value: "TTITLE0=Long ti" then
        // "TTITLE0=tle" give "Long title".
        if (run && key == run_key) {
            **run += value;
            continue;
        }
        run = nullptr;
        std::optional<std::string>* slot = raw.slot(key);
        // Only the first run of a key counts: "DTITLE=A", a comment, then "DTITLE=B" keeps "A".
        if (!slot || slot->has_value()) continue;  // unknown, or a repeat of a key already read
        *slot = std::string(value);
        run = slot;
        run_key = key;
    }
    return raw;
}


void split_disc_title(const std::string& value, DiscRecord& record) {
    std::string album;
    // The first " / " splits: "A / B / C" gives artist "A" and album "B / C".
    if (const size_t sep = value.find(" / "); sep != std::string::npos) {
        record.artist = value.substr(0, sep);
        album = value.substr(sep + 3);
    } else {
        // Without " / " the disc is self-titled: "AC/DC" is artist and album.
        record.artist = value;
        album = value;
    }
    record.album = cut_utf8(normalize_spaces(album), kMaxAlbum);
}

}  // namespace

std::vector<std::string_view> cddb_split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.push_back(text.substr(start, i - start));
            // CR LF is one break, and a lone CR or LF each ends a line: "a\r\n\r\nb" gives "a", ""
            // and "b".
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // A last line without a line end is kept; a final line end adds no empty line.
    if (start < text.size()) lines.push_back(text.substr(start));
    for (std::string_view& line : lines) {
        // A NUL ends its line.
        if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    }
    return lines;
}

QueryAnswer cddb_read_query_answer(std::string_view answer) {
    QueryAnswer out;
    const std::vector<std::string_view> lines = cddb_split_lines(answer);
    if (lines.empty()) return out;
    const std::string_view first = lines.front();
    // substr keeps a first line shorter than three characters whole.
    out.status = std::string(first.substr(0, 3));
    out.status_line = outside_text(first, kMaxRecordValue);

    if (out.status == kCddbExactMatch) {
        // The match is on the status line: in "200 rock 1234abcd Artist / Title", piece 1 is the
        // category, piece 2 the disc id and the rest the title.
        const std::vector<std::string> pieces = split_keep_separator(first, ' ');
        CddbMatch m;
        m.number = 1;
        if (pieces.size() > 1) m.category = outside_text(strip_trailing_blanks(pieces[1]), kMaxMatchField);
        if (pieces.size() > 2) m.disc_id = outside_text(strip_trailing_blanks(pieces[2]), kMaxMatchField);
        std::string title;
        for (size_t p = 3; p < pieces.size(); ++p) title += pieces[p];
        m.title = outside_text(title, kMaxMatchTitle);
        out.matches.push_back(std::move(m));
    } else if (out.status == kCddbExactMatches || out.status == kCddbInexactMatches) {
        // Match lines run until "." or until kMaxCddbMatches are held, and are numbered from 1 in
        // order.
        for (size_t i = 1; i < lines.size() && out.matches.size() < kMaxCddbMatches; ++i) {
            const std::string_view line = lines[i];
            if (line == ".") break;
            if (line.empty()) continue;
            const std::vector<std::string> pieces = split_keep_separator(line, ' ');
            CddbMatch m;
            m.number = static_cast<int>(out.matches.size()) + 1;
            m.category = outside_text(strip_trailing_blanks(pieces[0]), kMaxMatchField);
            if (pieces.size() > 1) m.disc_id = outside_text(strip_trailing_blanks(pieces[1]), kMaxMatchField);
            std::string title;
            for (size_t p = 2; p < pieces.size(); ++p) title += pieces[p];
            m.title = outside_text(title, kMaxMatchTitle);
            out.matches.push_back(std::move(m));
        }
    }
    return out;
}

// Takes the category and disc id from the first line as the exact-match case does, leaving the
// title empty; the status is not checked.
std::optional<CddbMatch> cddb_read_answer_match(std::string_view answer) {
    const std::vector<std::string_view> lines = cddb_split_lines(answer);
    if (lines.empty()) return std::nullopt;
    const std::vector<std::string> pieces = split_keep_separator(lines.front(), ' ');
    CddbMatch m;
    m.number = 1;
    if (pieces.size() > 1) m.category = outside_text(strip_trailing_blanks(pieces[1]), kMaxMatchField);
    if (pieces.size() > 2) m.disc_id = outside_text(strip_trailing_blanks(pieces[2]), kMaxMatchField);
    return m;
}

std::optional<DiscRecord> cddb_parse_record(std::string_view record) {
    const std::vector<std::string_view> lines = cddb_split_lines(record);
    // Only text starting with the record status is a record.
    if (lines.empty() || lines.front().substr(0, 3) != kCddbRecordStatus) return std::nullopt;
    const RawRecord raw = read_keys(lines);
    // A record without DTITLE gives nothing.
    if (!raw.dtitle) return std::nullopt;

    DiscRecord out;
    split_disc_title(one_line(record_text(*raw.dtitle)), out);
    if (raw.dyear) {
        std::string year = record_text(*raw.dyear);
        out.year = normalize_spaces(year);
    }
    if (raw.dgenre) {
        out.has_genre = true;
        // An empty text would match the first name the search tries.
        std::string genre = record_text(*raw.dgenre);
        normalize_spaces(genre);
        if (!genre.empty()) {
            // A genre found among kGenreNames is kept as its index, any other as its text.
            const int index = list_prefix_search(kGenreNames, genre);
            if (index >= 0) out.genre_index = index;
            else out.genre_text = std::move(genre);
        }
    }
    const bool compilation = is_various_artists(out.artist);
    if (compilation) {
        out.artist = kVariousArtists;
        // Track artists are sized only for a compilation; otherwise the list stays empty.
        out.track_artists.resize(raw.titles.size());
    }
    out.titles.resize(raw.titles.size());
    for (size_t i = 0; i < raw.titles.size(); ++i) {
        if (!raw.titles[i]) continue;
        // The title as the record gives it: only where it becomes a file
        // name is it made file-safe (rip/naming), so tags keep ":", "?"...
        std::string title = one_line(record_text(*raw.titles[i]));
        // Only a compilation splits its titles: "Artist / Song" gives track artist "Artist" and
        // title "Song"; any other disc keeps the whole title.
        if (const size_t sep = title.find(" / "); compilation && sep != std::string::npos) {
            out.track_artists[i] = cut_utf8(title.substr(0, sep), kMaxTrackTitle);
            title.erase(0, sep + 3);
        }
        out.titles[i] = cut_utf8(title, kMaxTrackTitle);
    }
    return out;
}

bool is_various_artists(std::string_view artist) {
    const auto same = [](std::string_view a, std::string_view b) {
        // Equal length and a case-insensitive match, so "various" counts while "Various Band" does
        // not.
        return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
    };
    return same(artist, "Various") || same(artist, kVariousArtists);
}

}  // namespace quillon
