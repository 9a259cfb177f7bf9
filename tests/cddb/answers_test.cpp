// Query answers and disc records, as servers and the cache deliver them,
// including what a hostile or broken server sends.
#include <gtest/gtest.h>

#include "cddb/answers.h"
#include "cddb/text.h"
#include "rip/genres.h"

namespace quillon {
namespace {

using namespace std::string_literals;

// split_keep_separator leaves each separator on the end of the piece it closes, so joining the
// pieces gives back the input; a trailing separator adds one empty last piece, and empty input
// gives one empty piece.
TEST(CddbText, SplitNormalizeAndFileSafe) {
    // Splitting at each blank gives six pieces, and the last keeps its line feed because only the
    // blank cuts.
    const std::vector<std::string> pieces = split_keep_separator("200 rock 1502ce03 Artist / Title\n", ' ');
    EXPECT_EQ(pieces, (std::vector<std::string>{"200 ", "rock ", "1502ce03 ", "Artist ", "/ ", "Title\n"}));
    EXPECT_EQ(split_keep_separator("a ", ' '), (std::vector<std::string>{"a ", ""}));
    EXPECT_EQ(split_keep_separator("", ' '), (std::vector<std::string>{""}));

    // normalize_spaces trims the ends and turns each inner run of space, tab, vertical tab or form
    // feed into one blank; the 0xA0 byte is not counted as white space and stays.
    const std::pair<std::string, std::string> spaces[] = {
        {"  1999 \r\n", "1999"}, {"a \t\v\f b", "a b"}, {"", ""}, {" \n ", ""}, {"\xa0x\xa0", "\xa0x\xa0"}};
    // The result is compared with the expected text, and s is a separate non-const copy of the
    // case's input.
    for (auto [in, out] : spaces) {
        std::string s = in;
        EXPECT_EQ(normalize_spaces(s), out) << in;
    }
    // The slash, colon and question mark each become one underscore, and the blank stays: "A/B:
    // C?" gives "A_B_ C_".
    EXPECT_EQ(make_title_file_safe("A/B: C?"), "A_B_ C_");
    // Backslash, star, angle brackets and bar are replaced too, while double quotes and blanks
    // pass through unchanged.
    EXPECT_EQ(make_title_file_safe("a\\b*c<d>e|f \"x\""), "a_b_c_d_e_f \"x\"");
}

TEST(CddbQueryAnswer, StatusAndMatches) {
    struct Case {
        const char* what;
        std::string answer;
        std::string status;
        // Each match is flattened to one string so that a whole row can be compared at once.
        std::vector<std::string> lines;  // "category|disc id|title" per match
    };
    // There are 1200 match lines, more than the reader keeps, so the cap on matches is exercised.
    std::string many = "210 Found exact matches\r\n";
    for (int i = 0; i < 1200; ++i) many += "rock 0000" + std::to_string(1000 + i) + " Disc " + std::to_string(i) + "\r\n";
    many += ".\r\n";
    // Status 200 takes its match from the status line itself, and 210 and 211 take theirs from the
    // following lines up to a lone dot. The dot may be missing, empty lines are skipped, and
    // Windows-1252 bytes are turned into UTF-8 (0xE9 becomes C3 A9). In the binary case the status
    // stops at the NUL, so only two bytes come back.
    const Case cases[] = {
        {"one exact match", "200 rock 1502ce03 Artist / Title\r\n", "200", {"rock|1502ce03|Artist / Title"}},
        {"exact match without a title", "200 rock 1502ce03", "200", {"rock|1502ce03|"}},
        {"three matches", "210 Found\nrock 11111111 A / B\njazz 22222222 C / D\nmisc 33333333 E\n.\n", "210",
         {"rock|11111111|A / B", "jazz|22222222|C / D", "misc|33333333|E"}},
        {"inexact, CR-only line ends", "211 close\rfolk 44444444 F / G\r.\r", "211", {"folk|44444444|F / G"}},
        {"no closing line", "210 x\nrock 11111111 A\n", "210", {"rock|11111111|A"}},
        {"empty lines skipped, nothing after the dot", "210 x\n\nrock 11111111 A\n.\njazz 2 B\n", "210",
         {"rock|11111111|A"}},
        {"status line only", "210 Found exact matches\r\n", "210", {}},
        {"no match", "202 No match for disc ID 1502ce03.\r\n", "202", {}},
        {"server error", "500 Command syntax error\r\n", "500", {}},
        {"two-character status", "20", "20", {}},
        {"empty", "", "", {}},
        {"NUL cuts the line", "210 x\nrock 11111111 A\0B\n.\n"s, "210", {"rock|11111111|A"}},
        {"Windows-1252 title", "200 rock 1502ce03 Caf\xe9\r\n", "200", {"rock|1502ce03|Caf\xc3\xa9"}},
        {"UTF-8 title", "200 rock 1502ce03 \xe6\x97\xa5\xe6\x9c\xac\n", "200", {"rock|1502ce03|\xe6\x97\xa5\xe6\x9c\xac"}},
        {"binary", "\x01\xff\x00\x80garbage"s, "\x01\xff"s, {}},
    };
    for (const Case& c : cases) {
        const QueryAnswer a = cddb_read_query_answer(c.answer);
        EXPECT_EQ(a.status, c.status) << c.what;
        ASSERT_EQ(a.matches.size(), c.lines.size()) << c.what;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const CddbMatch& m = a.matches[i];
            EXPECT_EQ(m.category + "|" + m.disc_id + "|" + m.title, c.lines[i]) << c.what;
            // Matches are numbered from 1 in the order they appear in the answer.
            EXPECT_EQ(m.number, static_cast<int>(i) + 1) << c.what;
        }
    }
    const QueryAnswer big = cddb_read_query_answer(many);
    ASSERT_EQ(big.matches.size(), kMaxCddbMatches);
    // Match i has the title "Disc i", so a last kept title of "Disc 998" together with the size
    // check pins kMaxCddbMatches at 999.
    EXPECT_EQ(big.matches.back().title, "Disc 998");
    // A long title is cut, never in the middle of a UTF-8 sequence.
    std::string long_title = "200 rock 1502ce03 ";
    // The title is 300 two-byte sequences, 600 bytes, which is more than the cut allows.
    for (int i = 0; i < 300; ++i) long_title += "\xc3\xa9";
    const QueryAnswer cut = cddb_read_query_answer(long_title);
    EXPECT_LE(cut.matches[0].title.size(), kMaxMatchTitle);
    // An even length shows the cut fell between two-byte sequences, never inside one.
    EXPECT_EQ(cut.matches[0].title.size() % 2, 0u);
}

struct RecordCase {
    const char* what;
    std::string record;
    std::string artist, album, year;
    std::optional<int> genre;  // -1: no genre line; -2: a genre line that matches nothing
    // std::nullopt stands for a track with no TTITLE line, or with a line that has no equals sign;
    // an empty string means the line was there with an empty value.
    std::vector<std::optional<std::string>> titles;
};

constexpr int kNoGenreLine = -1;
constexpr int kNoGenreMatch = -2;

// The record has the header, comment lines and DISCID, then the DTITLE value, then rest and a
// closing dot; the default rest gives year 1999, genre rock and one track title.
std::string rec(const std::string& dtitle, const std::string& rest = "DYEAR=1999\nDGENRE=rock\nTTITLE0=One\n") {
    return "210 rock 1502ce03 CD database entry follows\n# xmcd\n#\nDISCID=1502ce03\nDTITLE=" + dtitle + "\n" + rest +
           ".\n";
}

// DTITLE splits only at the first slash with blanks on both sides, and with no such slash the
// whole value is both artist and album. Lines that repeat a key in a row are joined before the
// split, so "Long Art", "ist / Long Al" and "bum" give Long Artist and Long Album. A repeat after
// other keys is ignored. Genre names match without regard to case, so "Rock" and "rock" both give
// 17.
TEST(CddbRecord, ReadByKeyWithTheMends) {
    // This is longer than kMaxTrackTitle, so the title comes back cut to exactly that many bytes.
    const std::string long_title(3000, 'x');
    const RecordCase cases[] = {
        {"well-formed",
         "210 rock 1502ce03\r\nDISCID=1502ce03\r\nDTITLE=Artist / Album\r\nDYEAR=1999\r\nDGENRE=Rock\r\n"
         "TTITLE0=A/B: C?\r\nTTITLE1=Song=Remix\r\nEXTD=\r\nEXTT0=\r\nPLAYORDER=\r\n.\r\n",
         "Artist", "Album", "1999", 17, {"A/B: C?", "Song=Remix"}},
        {"slash between blanks divides", rec("AC/DC / Back in Black"), "AC/DC", "Back in Black", "1999", 17, {"One"}},
        {"a slash without blanks is part of the name: self-titled", rec("AC/DC"), "AC/DC", "AC/DC", "1999", 17,
         {"One"}},
        {"escapes decoded, line feeds and tabs shown as blanks",
         rec("Back\\\\slash / Two\\nlines\\tand tab", "TTITLE0=Wait\\, what\\\\\\nnow?\n"), "Back\\slash",
         "Two lines and tab", "", kNoGenreLine, {"Wait\\, what\\ now?"}},
        {"no slash: self-titled", rec("Queen"), "Queen", "Queen", "1999", 17, {"One"}},
        {"empty artist", rec(" / Album"), "", "Album", "1999", 17, {"One"}},
        {"further separators stay in the album", rec("Artist / A / B"), "Artist", "A / B", "1999", 17, {"One"}},
        {"equals sign in the value", rec("X / Y=Z"), "X", "Y=Z", "1999", 17, {"One"}},
        {"album white space", rec("Artist /   Many \t spaces  "), "Artist", "Many spaces", "1999", 17, {"One"}},
        {"year trimmed, genre case ignored", rec("A / B", "DYEAR= 1999 \nDGENRE=jazz\n"), "A", "B", "1999", 8, {}},
        {"empty year and genre: no genre", rec("A / B", "DYEAR=\nDGENRE=\n"), "A", "B", "", kNoGenreMatch, {}},
        {"blank genre: no genre", rec("A / B", "DGENRE=  \n"), "A", "B", "", kNoGenreMatch, {}},
        {"Blues is reached last", rec("A / B", "DGENRE=Blues\n"), "A", "B", "", 0, {}},
        {"unknown genre", rec("A / B", "DGENRE=Zydeco\n"), "A", "B", "", kNoGenreMatch, {}},
        {"no year or genre line", rec("A / B", "TTITLE0=One\n"), "A", "B", "", kNoGenreLine, {"One"}},
        {"continued lines are joined",
         rec("Long Art", "DTITLE=ist / Long Al\nDTITLE=bum\nDYEAR=2001\nTTITLE0=Part \nTTITLE0=one\nTTITLE1=Two\n"),
         "Long Artist", "Long Album", "2001", kNoGenreLine, {"Part one", "Two"}},
        {"a later repeat is not read", rec("A / B", "TTITLE0=One\nTTITLE1=Two\nTTITLE0=Again\nDTITLE=C / D\n"), "A",
         "B", "", kNoGenreLine, {"One", "Two"}},
        {"keys in any order, comments and unknown keys skipped",
         "210 misc 12345678\n#TTITLE0=comment\nTTITLE1=Second\nFOO=bar\nDGENRE=Pop\nDTITLE=P / Q\nTTITLE0=First\n",
         "P", "Q", "", 13, {"First", "Second"}},
        {"gaps in the titles", rec("A / B", "TTITLE2=Three\n"), "A", "B", "", kNoGenreLine,
         {std::nullopt, std::nullopt, "Three"}},
        {"Windows-1252 bytes", rec("Bj\xf6rk / D\xe9" "but"), "Bj\xc3\xb6rk", "D\xc3\xa9" "but", "1999", 17, {"One"}},
        {"UTF-8 bytes", rec("\xe5\xae\x87\xe5\xa4\x9a\xe7\x94\xb0 / \xe5\x88\x9d"), "\xe5\xae\x87\xe5\xa4\x9a\xe7\x94\xb0",
         "\xe5\x88\x9d", "1999", 17, {"One"}},
        {"UTF-8 sequence split by a continuation", rec("A / Caf\xc3", "DTITLE=\xa9\n"), "A", "Caf\xc3\xa9", "",
         kNoGenreLine, {}},
        {"CR-only line ends", "210 x\rDTITLE=A / B\rDYEAR=1980\rTTITLE0=T\r", "A", "B", "1980", kNoGenreLine, {"T"}},
        {"NUL ends a value", "210 x\nDTITLE=A / B\0hidden\nTTITLE0=T\0x\n"s, "A", "B", "", kNoGenreLine, {"T"}},
        {"long line cut to the title limit", rec("A / B", "TTITLE0=" + long_title + "\n"), "A", "B", "", kNoGenreLine,
         {std::string(kMaxTrackTitle, 'x')}},
        {"a title line without a value", rec("A / B", "TTITLE0\nTTITLE1=\n"), "A", "B", "", kNoGenreLine,
         {std::nullopt, ""}},
    };
    for (const RecordCase& c : cases) {
        const std::optional<DiscRecord> r = cddb_parse_record(c.record);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->artist, c.artist) << c.what;
        EXPECT_EQ(r->album, c.album) << c.what;
        EXPECT_EQ(r->year, c.year) << c.what;
        // has_genre is true whenever a DGENRE line exists, even when its value is empty or blank.
        EXPECT_EQ(r->has_genre, c.genre != kNoGenreLine) << c.what;
        if (c.genre == kNoGenreMatch) {
            EXPECT_FALSE(r->genre_index) << c.what;
            // A text no entry matches is kept; an empty one is no genre.
            EXPECT_EQ(r->genre_text, c.what == std::string("unknown genre") ? "Zydeco" : "") << c.what;
        } else if (c.genre != kNoGenreLine) {
            EXPECT_EQ(r->genre_index, c.genre) << c.what;
        }
        EXPECT_EQ(r->titles, c.titles) << c.what;
    }
}

TEST(CddbRecord, CompilationsSplitEachTrackIntoArtistAndTitle) {
    // Both spellings are recognised as a compilation and given the artist "Various Artists".
    for (const char* various : {"Various", "various artists"}) {
        const std::optional<DiscRecord> r = cddb_parse_record(
            rec(std::string(various) + " / Hits", "TTITLE0=Band A / Song: One\nTTITLE1=No separator\nTTITLE3=X/Y / Z\n"));
        ASSERT_TRUE(r) << various;
        EXPECT_EQ(r->artist, "Various Artists");
        EXPECT_EQ(r->album, "Hits");
        EXPECT_EQ(r->titles, (std::vector<std::optional<std::string>>{"Song: One", "No separator", std::nullopt, "Z"}));
        EXPECT_EQ(r->track_artists, (std::vector<std::string>{"Band A", "", "", "X/Y"}));
    }
    // A disc by one artist keeps its titles whole.
    const std::optional<DiscRecord> one = cddb_parse_record(rec("Band / Live", "TTITLE0=Medley / Reprise\n"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->titles, (std::vector<std::optional<std::string>>{"Medley / Reprise"}));
    // When the disc is not a compilation, track_artists stays empty rather than holding empty
    // strings.
    EXPECT_TRUE(one->track_artists.empty());
}

TEST(CddbRecord, LongValuesAreCut) {
    const std::optional<DiscRecord> r = cddb_parse_record(rec(std::string(200, 'a') + " / " + std::string(400, 'b')));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->artist, std::string(200, 'a'));
    // The value holds 259 bytes: 200 + 3 + 56 of the album.
    EXPECT_EQ(r->album, std::string(56, 'b'));
}

TEST(CddbRecord, WhatIsNoRecordChangesNothing) {
    // Each input gives no record: empty, blank, an error status, too short, DTITLE only on the
    // status line, no DTITLE line, DTITLE only in a comment, or only NUL bytes.
    const std::string bad[] = {
        "",
        "\n\n",
        "401 No such CD entry in database\r\n",
        "21",
        "200 rock 1502ce03 DTITLE=A / B\n",
        "210 rock 1502ce03\nDYEAR=1999\nTTITLE0=x\n",  // no DTITLE
        "210 x\n#DTITLE=A / B\n",
        std::string("\0\0\0", 3),
    };
    for (const std::string& b : bad) EXPECT_FALSE(cddb_parse_record(b)) << b;
    // Binary garbage after a valid start is read without harm.
    std::string noise = "210 x\nDTITLE=A / B\n";
    // The 100 000 appended bytes cycle through every byte value, including NUL, CR and LF, but the
    // DTITLE line has already been read before them.
    for (int i = 0; i < 100000; ++i) noise += static_cast<char>((i * 131) & 0xFF);
    EXPECT_TRUE(cddb_parse_record(noise));
}

}  // namespace
}  // namespace quillon
