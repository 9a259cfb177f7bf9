/*
 * Tests the ID3v1 tag code: the genre table and its lookups, writing a 128-byte block at the end
 * of a file and reading it back, the byte offset of each field, conversion of UTF-8 text into
 * ISO-8859-1 within field sizes, short and untagged files, paths that cannot be opened, and
 * whether outside tools read the result. Each test creates files in a fresh temporary folder with
 * make_file, acts on them through Id3TagFile, then checks the raw bytes with read_file. Records
 * come from make_record, which fills each text field through set_tag_text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "rip/genres.h"
#include "rip/id3.h"
#include "rip_fakes.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

using test::read_file;
using test::run_command;

// Opens the file in binary mode and truncates it, so reusing a name, as the short-file loop does,
// replaces the earlier content.
std::string make_file(const std::string& dir, const std::string& name, const std::string& content) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Fills the marker with "TAG" as a real tag block has. Every caller passes a track and genre from
// 0 to 255, which fit the single bytes the tests compare them against.
TagRecord make_record(const char* title, const char* artist, const char* album, const char* year,
                      const char* comment, int track, int genre) {
    TagRecord r;
    set_tag_text(r.marker, "TAG");
    set_tag_text(r.title, title);
    set_tag_text(r.artist, artist);
    set_tag_text(r.album, album);
    set_tag_text(r.year, year);
    set_tag_text(r.comment, comment);
    r.track = static_cast<uint16_t>(track);
    r.genre = static_cast<uint16_t>(genre);
    return r;
}

// The table holds 148 names, numbered 0 to 147. A name lookup that fails gives 255, and a number
// outside the table, above or below, gives an empty name.
TEST(Genres, TableAndLookup) {
    EXPECT_EQ(kGenreNames.size(), 148u);
    EXPECT_EQ(genre_number("Blues"), 0);
    EXPECT_EQ(genre_number("Other"), 12);
    EXPECT_EQ(genre_number("Rock"), 17);
    EXPECT_EQ(genre_number("Synth Pop"), 147);
    // The table's own spelling of entry 117 is "power Ballad", so only that exact casing finds it.
    EXPECT_EQ(genre_number("power Ballad"), 117);
    // Exact comparison; an empty name or one in no entry is no genre.
    EXPECT_EQ(genre_number("rock"), 255);
    EXPECT_EQ(genre_number("Polka Dots"), 255);
    EXPECT_EQ(genre_number(""), 255);
    EXPECT_FALSE(find_genre("").has_value());
    EXPECT_EQ(genre_name(147), "Synth Pop");
    EXPECT_EQ(genre_name(255), "");
    EXPECT_EQ(genre_name(-1), "");
}

TEST(Id3, WriteAppendsThenReplacesAndReadsBackByTable) {
    const std::string dir = test::make_temp_dir("id3");
    const std::string audio(1000, 'a');
    const std::string path = make_file(dir, "x.mp3", audio);

    // Full fields, all-empty fields, fields filled to their limit with track 99 and genre 255, and
    // a 29-character comment with no track.
    const TagRecord cases[] = {
        make_record("Intro", "AC/DC", "Live", "1991", "Created by Quillon !", 5, 17),
        make_record("", "", "", "", "", 0, 0),
        make_record("Thirty characters of title 123", "A", "B", "2024",
                    "twenty-nine characters here!!", 99, 255),
        make_record("No track", "", "", "", "twenty-nine characters here!!", 0, 1),
    };
    // All cases write to the same path, so the size check proves each later write overwrites the
    // trailing block instead of adding a second one.
    for (const TagRecord& rec : cases) {
        ASSERT_TRUE(Id3TagFile(path).write_tag(rec));
        const auto bytes = read_file(path);
        ASSERT_EQ(bytes.size(), audio.size() + 128) << "a second write replaces the tag";
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 1000), audio);
        EXPECT_EQ(bytes[1000 + 126], rec.track);
        EXPECT_EQ(bytes[1000 + 127], rec.genre);

        TagRecord back;
        ASSERT_TRUE(Id3TagFile(path).read_tag(back));
        EXPECT_EQ(tag_text(back.marker), "TAG");
        EXPECT_EQ(tag_text(back.title), tag_text(rec.title));
        EXPECT_EQ(tag_text(back.artist), tag_text(rec.artist));
        EXPECT_EQ(tag_text(back.album), tag_text(rec.album));
        EXPECT_EQ(tag_text(back.year), tag_text(rec.year));
        // With a track number the comment ends before byte 125, whose zero
        // tells readers that byte 126 is the track.
        const std::string comment = tag_text(rec.comment);
        // The 29-character comment "twenty-nine characters here!!" is cut to 28 when the track is
        // 99. With track 0 all 29 come back, and byte 125 holds its last '!'.
        EXPECT_EQ(tag_text(back.comment), rec.track ? comment.substr(0, 28) : comment);
        EXPECT_EQ(bytes[1000 + 125], rec.track ? '\0' : comment.size() > 28 ? comment[28] : '\0');
        EXPECT_EQ(back.track, rec.track);
        EXPECT_EQ(back.genre, rec.genre);
    }
    // An ID3v1.0 tag: a 30-byte comment, byte 126 is its text and no track.
    auto bytes = read_file(path);
    // The file still holds the last case (track 0, comment ending in '!'). A nonzero byte 126
    // behind a nonzero byte 125 must read as comment text, so the track is 0.
    bytes[1000 + 126] = 'x';
    const std::string v10 = make_file(dir, "v10.mp3", std::string(bytes.begin(), bytes.end()));
    TagRecord back;
    ASSERT_TRUE(Id3TagFile(v10).read_tag(back));
    EXPECT_EQ(back.track, 0);
}

// The extension plays no part, and an empty file becomes exactly one 128-byte block.
TEST(Id3, FieldLayoutOfTheBlock) {
    const std::string dir = test::make_temp_dir("id3");
    const std::string path = make_file(dir, "x.flac", "");
    ASSERT_TRUE(Id3TagFile(path).write_tag(make_record("T", "Ar", "Al", "1999", "C", 7, 12)));
    const auto b = read_file(path);
    ASSERT_EQ(b.size(), 128u);
    const std::string s(b.begin(), b.end());
    EXPECT_EQ(s.substr(0, 3), "TAG");
    // Title occupies bytes 3 to 32, artist 33 to 62, album 63 to 92 and year 93 to 96. The comment
    // starts at 97, and unused bytes are zero.
    EXPECT_EQ(s.substr(3, 2), std::string("T\0", 2));
    EXPECT_EQ(s.substr(33, 2), "Ar");
    EXPECT_EQ(s.substr(63, 2), "Al");
    EXPECT_EQ(s.substr(93, 4), "1999");
    EXPECT_EQ(s.substr(97, 1), "C");
    // With track 7 the comment ends at byte 124, and byte 125 stays zero as the track flag.
    EXPECT_EQ(s.substr(98, 28), std::string(28, '\0'));
    EXPECT_EQ(b[126], 7);
    EXPECT_EQ(b[127], 12);
}

TEST(Id3, TextsAreIso8859OneCutInBytesOfThatEncoding) {
    const struct {
        const char* utf8;
        size_t max;
        std::string stored;
    } cases[] = {
        {"A title that is much longer than thirty bytes", 28, "A title that is much longer "},
        {"Bj\xC3\xB6rk", 30, "Bj\xF6rk"},
        // Outside ISO-8859-1 (the euro sign too, which Windows-1252 has).
        {"\xE6\x97\xA5\xE6\x9C\xAC / \xE2\x82\xAC", 30, "?? / ?"},
        {"bad \xFF byte", 30, "bad ? byte"},
        // 30 characters of two UTF-8 bytes each: 28 bytes hold 28 of them.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         28, std::string(28, '\xE9')},
        {"x", 100, "x"},  // never more than the field holds
    };
    for (const auto& c : cases) {
        TagRecord r;
        // Each case gives its own byte limit. For example, "Bj\xC3\xB6rk" (6 UTF-8 bytes) is
        // stored as 5 bytes with 0xF6. Each character with no ISO-8859-1 form, and each invalid
        // byte, becomes one '?'.
        set_tag_text(r.title, c.utf8, c.max);
        EXPECT_EQ(tag_text(r.title), c.stored) << c.utf8;
    }
    TagRecord r;
    // Five UTF-8 bytes are four ISO-8859-1 characters, so they fit the 4-byte year field.
    // tag_text_utf8 turns the 0xE9 back into two UTF-8 bytes.
    set_tag_text(r.year, "abc\xC3\xA9");
    EXPECT_EQ(tag_text(r.year), "abc\xE9");
    EXPECT_EQ(tag_text_utf8(r.year), "abc\xC3\xA9");
    // Bytes a tag held go back as they are.
    set_tag_bytes(r.artist, "\xC3\xB6 kept");
    EXPECT_EQ(tag_text(r.artist), "\xC3\xB6 kept");
    EXPECT_EQ(tag_text_utf8(r.artist), "\xC3\x83\xC2\xB6 kept");
}

TEST(Id3, UntaggedAndShortFiles) {
    const std::string dir = test::make_temp_dir("id3");
    // Files shorter than 128 bytes hold no tag, even when they begin with
    // "TAG": reading gives the caller's record with the marker set, writing
    // appends after the existing bytes.
    for (const std::string& content : {std::string(), std::string("TAG"), std::string("TAGxyz") + std::string(90, 'q'),
                                      std::string(127, 'z')}) {
        const std::string path = make_file(dir, "short", content);
        TagRecord rec;
        set_tag_text(rec.title, "kept");
        // Reading succeeds but only sets the marker. The title the caller put in is left as it
        // was.
        ASSERT_TRUE(Id3TagFile(path).read_tag(rec));
        EXPECT_EQ(tag_text(rec.marker), "TAG");
        EXPECT_EQ(tag_text(rec.title), "kept");
        EXPECT_EQ(rec.genre, 0);

        // The new block starts right after the old bytes, even when those begin with "TAG".
        ASSERT_TRUE(Id3TagFile(path).write_tag(make_record("New", "", "", "", "", 1, 2)));
        const auto b = read_file(path);
        ASSERT_EQ(b.size(), content.size() + 128);
        EXPECT_EQ(std::string(b.begin(), b.begin() + static_cast<long>(content.size())), content);
        EXPECT_EQ(std::string(b.begin() + static_cast<long>(content.size()),
                              b.begin() + static_cast<long>(content.size()) + 6),
                  std::string("TAGNew"));
    }
    // Any file whose last 128 bytes begin with "TAG" counts as tagged.
    std::string fake = std::string(10, 'x') + "TAG" + std::string(125, '\0');
    fake[10 + 127] = static_cast<char>(255);
    const std::string path = make_file(dir, "notmp3.txt", fake);
    TagRecord rec;
    ASSERT_TRUE(Id3TagFile(path).read_tag(rec));
    EXPECT_EQ(rec.genre, 255);
    // The write overwrites those last 128 bytes in place, keeping the size at 138.
    ASSERT_TRUE(Id3TagFile(path).write_tag(make_record("t", "", "", "", "", 1, 1)));
    EXPECT_EQ(read_file(path).size(), fake.size());
}

TEST(Id3, FilesThatCannotBeOpenedForWriting) {
    const std::string dir = test::make_temp_dir("id3");
    TagRecord rec;
    // An empty path fails for both reading and writing.
    EXPECT_FALSE(Id3TagFile("").read_tag(rec));
    EXPECT_FALSE(Id3TagFile("").write_tag(rec));
    EXPECT_FALSE(Id3TagFile(dir + "/missing.mp3").read_tag(rec));
    EXPECT_FALSE(Id3TagFile(dir + "/missing.mp3").write_tag(make_record("t", "", "", "", "", 1, 1)));
    struct stat st {};
    // A failed write to a missing path must not leave a file behind.
    EXPECT_NE(::stat((dir + "/missing.mp3").c_str(), &st), 0) << "no file is created";
    EXPECT_FALSE(Id3TagFile(dir).read_tag(rec)) << "a folder";
    EXPECT_FALSE(Id3TagFile(dir).write_tag(rec));
    // A pipe named like an MP3 file neither blocks nor takes a tag.
    const std::string fifo = dir + "/pipe.mp3";
    // Nothing holds the other end of this pipe. Under POSIX, opening a FIFO waits for a peer, so
    // both calls must return false and not hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(Id3TagFile(fifo).read_tag(rec));
    EXPECT_FALSE(Id3TagFile(fifo).write_tag(make_record("t", "", "", "", "", 1, 1)));

    const std::string ro = make_file(dir, "ro.mp3", std::string(200, 'r'));
    ::chmod(ro.c_str(), 0444);
    // When the process can still write a 0444 file, the rest of the test would prove nothing, so
    // it is skipped.
    if (::access(ro.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore file modes";
    EXPECT_FALSE(Id3TagFile(ro).write_tag(make_record("t", "", "", "", "", 1, 1)));
    // The refused write leaves the 200 bytes untouched.
    EXPECT_EQ(read_file(ro).size(), 200u);
    EXPECT_TRUE(Id3TagFile(ro).read_tag(rec)) << "reading needs no write access";
}

// Outside readers see what we write: an MP3 made by lame, tagged (appended,
// then replaced) with the genres the jobs and the tag editor use, read back by
// id3v2 and decoded by mpg123 with the tag in place.
TEST(Id3Peer, Id3v2AndMpg123ReadOurTags) {
    const std::string dir = test::make_temp_dir("id3peer");
    const std::string mp3 = dir + "/peer.mp3";
    // Raw PCM for lame's -r mode; the bytes only need to encode to valid audio.
    make_file(dir, "raw.pcm", std::string(44100, '\x11'));
    int status = 0;
    // Paths are single-quoted so the shell takes the folder name as one argument.
    run_command("lame --quiet -r -s 44.1 --bitwidth 16 '" + dir + "/raw.pcm' '" + mp3 + "' 2>&1", status);
    ASSERT_EQ(status, 0) << "lame";
    // Taken before any tag is written, so each write must add exactly 128 bytes.
    const size_t audio_size = read_file(mp3).size();

    struct Case {
        int genre;
        const char* shown;  // id3v2's "Genre: name (number)"
    } const cases[] = {{17, "Genre: Rock (17)"}, {12, "Genre: Other (12)"},
                       {147, "(147)"}, {255, "(255)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.genre);
        ASSERT_TRUE(Id3TagFile(mp3).write_tag(
            make_record("Intro", "AC/DC", "Live. 1991", "1991", "Created by Quillon !", 5, c.genre)));
        EXPECT_EQ(read_file(mp3).size(), audio_size + 128);
        // The output is searched for one line fragment per field. The trailing space or comma in
        // each fragment marks where the field ends.
        const std::string listed = run_command("id3v2 -l '" + mp3 + "' 2>&1", status);
        EXPECT_NE(listed.find("id3v1 tag info"), std::string::npos) << listed;
        for (const char* part : {"Title  : Intro ", "Artist: AC/DC ", "Album  : Live. 1991 ",
                                 "Year: 1991,", c.shown, "Comment: Created by Quillon ! ", "Track: 5"})
            EXPECT_NE(listed.find(part), std::string::npos) << part << " in\n" << listed;
    }
    // -t decodes without playing sound. A zero status shows that the trailing block does not
    // disturb decoding, and -v prints the tag fields checked below.
    const std::string decoded = run_command("mpg123 -t -v '" + mp3 + "' 2>&1", status);
    EXPECT_EQ(status, 0) << decoded;
    EXPECT_NE(decoded.find("Title:   Intro"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("Comment: Created by Quillon !"), std::string::npos) << decoded;
}

}  // namespace
}  // namespace quillon
