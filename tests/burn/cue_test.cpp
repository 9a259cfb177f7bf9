// Cue files as the image creation writes them and as the burner reads them,
// and the cue sheet built from them.
#include <gtest/gtest.h>

#include "burn/cue_file.h"
#include "burn/medium.h"
#include "drive/disc_description.h"

namespace quillon::burn {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ImageNames, StemFolderAndSuffixes) {
    const struct {
        const char* chosen;
        const char* image;
        const char* cue;
        const char* file_line_name;
    } cases[] = {
        {"/img/Best.Of.bin", "/img/Best.Of.bin", "/img/Best.Of.cue", "Best.Of.bin"},
        {"/img/My Audio CD.bin", "/img/My Audio CD.bin", "/img/My Audio CD.cue", "My Audio CD.bin"},
        {"/img/disc.wav", "/img/disc.bin", "/img/disc.cue", "disc.bin"},  // the cue always names the image
        {"/img/noext", "/img/noextbin", "/img/noextcue", "noextbin"},
        {"/a.b.c/x.bin", "/a.b.c/x.bin", "/a.b.c/x.cue", "x.bin"},  // a one-letter name keeps its suffix
        {"/img/.hidden", "/img/.hiddenbin", "/img/.hiddencue", ".hiddenbin"},  // a leading dot is not cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        const ImageNames n = image_names(c.chosen);
        EXPECT_EQ(n.image_path, c.image);
        EXPECT_EQ(n.cue_path, c.cue);
        EXPECT_EQ(n.image_name, c.file_line_name);
    }
}

TEST(CueText, LinesOfTheImageCreation) {
    EXPECT_EQ(cue_text("one.bin", {{150, 0}}),
              "FILE \"one.bin\" BINARY\r\n  TRACK 1 AUDIO\r\n    INDEX 01 00:00:00\r\n");
    // A mixed-mode disc's data track is never called audio.
    EXPECT_EQ(cue_text("mixed.bin", {{150, 0x04}, {1000, 0}}),
              "FILE \"mixed.bin\" BINARY\r\n  TRACK 1 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
              "  TRACK 2 AUDIO\r\n    INDEX 01 00:11:25\r\n");
    // Track 2 at absolute 18000, track 3 at 36150; flags from the control bits;
    // INDEX 00 only where the disc has one (track 3), INDEX 02 where found.
    std::vector<ImageTrack> d = {{150, kControlPreEmphasis}, {18000, kControlCopyPermitted}, {36150, 0x0B}};
    d[2].index0 = 36000;
    d[2].more_indexes = {37650};
    d[1].isrc = "USABC1234567";
    d[1].title = "Say \"hi\"";
    ImageDisc disc;
    disc.catalog = "0724384260927";
    disc.performer = "The Band";
    EXPECT_EQ(cue_text("d.bin", d, disc),
              "CATALOG 0724384260927\r\nPERFORMER \"The Band\"\r\nFILE \"d.bin\" BINARY\r\n"
              "  TRACK 1 AUDIO\r\n    FLAGS PRE\r\n    INDEX 01 00:00:00\r\n"
              "  TRACK 2 AUDIO\r\n    TITLE \"Say 'hi'\"\r\n    FLAGS DCP\r\n    ISRC USABC1234567\r\n"
              "    INDEX 01 03:58:00\r\n"
              "  TRACK 3 AUDIO\r\n    FLAGS DCP 4CH PRE\r\n    INDEX 00 07:58:00\r\n    INDEX 01 08:00:00\r\n"
              "    INDEX 02 08:20:00\r\n");
    // Audio hidden before track 1: INDEX 00 at the image's start, and the
    // burner takes it as track 1's long pre-gap.
    const std::string hidden = cue_text("h.bin", {{525, 0}, {2000, 0}});
    EXPECT_EQ(hidden, "FILE \"h.bin\" BINARY\r\n  TRACK 1 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:05:00\r\n"
                      "  TRACK 2 AUDIO\r\n    INDEX 01 00:24:50\r\n");
    CueError error;
    const auto reading = read_cue_text(hidden, &error);
    ASSERT_TRUE(reading) << error.text;
    EXPECT_EQ(reading->tracks[0].index0_time, "00:00:00");
    EXPECT_EQ(reading->tracks[0].index1_time, "00:07:00");
    std::vector<ImageTrack> ten(10);
    for (int i = 0; i < 10; ++i) ten[static_cast<size_t>(i)].start = 150 + 1000 * i;
    const std::string text = cue_text("t.bin", ten);
    EXPECT_NE(text.find("  TRACK 9 AUDIO\r\n"), std::string::npos);
    EXPECT_NE(text.find("  TRACK 10 AUDIO\r\n"), std::string::npos);
    EXPECT_EQ(flags_line(0x04), "");  // the data bit is no flag
}

TEST(CueSheet, ThreeTrackImageOfTheImageCreation) {
    // Track 2 at image time 03:58:00, track 3 at 07:58:00, 45 000 sectors.
    const std::string text = cue_text("d.bin", {{150, 0}, {18000, 0}, {36000, 0}});
    CueError error;
    auto reading = read_cue_text(text, &error);
    ASSERT_TRUE(reading) << error.text;
    EXPECT_EQ(reading->image_name, "d.bin");
    ASSERT_EQ(reading->tracks.size(), 3u);
    EXPECT_TRUE(check_against_image(*reading, 45000, &error)) << error.text;
    const Bytes expected = {
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x01, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,  //
        0x01, 0x01, 0x01, 0x00, 0x80, 0x00, 0x02, 0x00,  //
        0x01, 0x02, 0x01, 0x00, 0x80, 0x04, 0x00, 0x00,  // no pre-gap where the cue file has none
        0x01, 0x03, 0x01, 0x00, 0x80, 0x08, 0x00, 0x00,  //
        0x01, 0xAA, 0x01, 0x00, 0x00, 0x0A, 0x02, 0x00,
    };
    EXPECT_EQ(build_cue_sheet(reading->tracks, 45000), expected);
}

// The cue sheet describes the disc of the cue file: control bits from FLAGS,
// the index points of its INDEX lines, the catalogue number and the ISRCs.
TEST(CueSheet, CarriesFlagsIndexPointsIsrcAndCatalog) {
    CueError error;
    auto reading = read_cue_text("CATALOG 0724384260927\nFILE \"x.bin\" BINARY\n TRACK 01 AUDIO\n FLAGS PRE\n"
                                 " INDEX 01 00:00:00\nTRACK 02 AUDIO\nFLAGS DCP 4CH SCMS\nISRC USABC1234567\n"
                                 "INDEX 00 12:57:40\nINDEX 01 12:59:40\nINDEX 02 13:00:00\n",
                                 &error);
    ASSERT_TRUE(reading) << error.text;
    EXPECT_EQ(reading->tracks[1].index0_time, "12:59:40");
    EXPECT_EQ(reading->tracks[1].index1_time, "13:01:40");
    const Bytes expected = {
        0x02, '0',  '7',  '2',  '4',  '3',  '8',  '4',   // catalogue number N1-N7
        0x02, '2',  '6',  '0',  '9',  '2',  '7',  0x00,  // N8-N13
        0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // lead-in, track 1's control
        0x11, 0x01, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,  // track 1: pre-gap in the lead-in area
        0x11, 0x01, 0x01, 0x00, 0x80, 0x00, 0x02, 0x00,  //
        0xA3, 0x02, 'U',  'S',  'A',  'B',  'C',  '1',   // track 2's ISRC I1-I6
        0xA3, 0x02, '2',  '3',  '4',  '5',  '6',  '7',   // I7-I12
        0xA1, 0x02, 0x00, 0x00, 0x80, 12, 59, 40,  // INDEX 00 at 12:59:40
        0xA1, 0x02, 0x01, 0x00, 0x80, 13, 1, 40,  //
        0xA1, 0x02, 0x02, 0x00, 0x80, 13, 2, 0,  //
        0xA1, 0xAA, 0x01, 0x00, 0x00, 20, 2, 0,  // lead-out, the last track's control
    };
    EXPECT_EQ(build_cue_sheet(reading->tracks, 20 * 60 * 75, reading->catalog), expected);
}

// All zeros is how other rippers write "no code": such a cue file burns no
// catalogue number and no ISRC, and a disc that carries them in its
// sub-channel reads as having none; real codes stay.
TEST(CueSheet, PlaceholderCodesAreNoCodes) {
    CueError error;
    auto reading = read_cue_text("CATALOG 0000000000000\nFILE \"x.bin\" BINARY\n TRACK 01 AUDIO\n"
                                 " ISRC 000000000000\n INDEX 01 00:00:00\nTRACK 02 AUDIO\nISRC USABC1234567\n"
                                 "INDEX 01 03:00:00\n",
                                 &error);
    ASSERT_TRUE(reading) << error.text;
    EXPECT_EQ(reading->catalog, "");
    EXPECT_EQ(reading->tracks[0].isrc, "");
    EXPECT_EQ(reading->tracks[1].isrc, "USABC1234567");
    const Bytes sheet = build_cue_sheet(reading->tracks, 20 * 60 * 75, reading->catalog);
    for (size_t at = 0; at + 8 <= sheet.size(); at += 8) {
        EXPECT_NE(sheet[at], 0x02) << "a catalogue number entry";
        if (sheet[at] == 0xA3) {
            EXPECT_EQ(sheet[at + 1], 0x02) << "only track 2 has an ISRC";
        }
    }

    // READ SUB-CHANNEL answers (format 2 and 3) with the valid bit set.
    const auto answer = [](uint8_t format, const std::string& code) {
        Bytes a(24, 0);
        a[3] = 20;
        a[4] = format;
        a[8] = 0x80;
        std::copy(code.begin(), code.end(), a.begin() + 9);
        return a;
    };
    EXPECT_EQ(parse_mcn(answer(2, "0000000000000")), "");
    EXPECT_EQ(parse_mcn(answer(2, "0724384260927")), "0724384260927");
    EXPECT_EQ(parse_isrc(answer(3, "000000000000")), "");
    EXPECT_EQ(parse_isrc(answer(3, "USABC1234567")), "USABC1234567");
}

std::string tracks(int n) {
    std::string text = "FILE \"x.bin\" BINARY\n";
    for (int i = 0; i < n; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "TRACK %02d AUDIO\nINDEX 01 %02d:%02d:00\n", i + 1, (i * 5) / 60,
                      (i * 5) % 60);
        text += line;
    }
    return text;
}

// CD-Text lines: the album's before the first TRACK, a track's after it;
// quoted or not; the cue sheet asks for the lead-in's sub-channel only when told.
TEST(CueReading, CdTextLinesAndTheLeadInEntry) {
    const std::string text =
        "PERFORMER \"Les Quillons\"\r\nTITLE \"Élan \"vital\"\"\r\nFILE \"d.bin\" BINARY\r\n"
        "  TRACK 01 AUDIO\r\n    TITLE Ouverture en ré\r\n    INDEX 01 00:00:00\r\n"
        "  TRACK 02 AUDIO\r\n    SONGWRITER \"Zoë\"\r\n    INDEX 01 00:05:00\r\n";
    CueError error;
    const std::optional<CueReading> reading = read_cue_text(text, &error);
    ASSERT_TRUE(reading) << error.text;
    const CdTextSource cd_text = cd_text_of(*reading);
    EXPECT_EQ(cd_text.tracks, 2);
    EXPECT_EQ(cd_text.title, (std::vector<std::string>{"Élan \"vital\"", "Ouverture en ré", ""}));
    EXPECT_EQ(cd_text.performer, (std::vector<std::string>{"Les Quillons", "", ""}));
    EXPECT_EQ(cd_text.songwriter, (std::vector<std::string>{"", "", "Zoë"}));

    const Bytes plain = build_cue_sheet(reading->tracks, 1000, reading->catalog);
    Bytes with = build_cue_sheet(reading->tracks, 1000, reading->catalog, true);
    ASSERT_EQ(with.size(), plain.size());
    EXPECT_EQ(with[3], 0x41) << "the lead-in entry's data form";
    with[3] = plain[3];
    EXPECT_EQ(with, plain);
}

// What the burner asks before writing CD-Text: GET CONFIGURATION's CD
// Mastering feature with its R-W bit, and the lead-in start of READ DISC
// INFORMATION.
TEST(CdTextDrive, FeatureBitAndLeadInStart) {
    auto config = [](uint16_t feature, uint8_t length, uint8_t flags) {
        return Bytes{0, 0, 0, 12, 0, 0, 0, 9, static_cast<uint8_t>(feature >> 8), static_cast<uint8_t>(feature), 1,
                     length, flags, 0, 4, 0};
    };
    EXPECT_TRUE(cd_text_writing_of(config(0x2E, 4, 0x61)));
    EXPECT_FALSE(cd_text_writing_of(config(0x2E, 4, 0x60))) << "no R-W bit";
    EXPECT_FALSE(cd_text_writing_of(config(0x2D, 4, 0x61))) << "another feature";
    EXPECT_FALSE(cd_text_writing_of(config(0x2E, 0, 0x61))) << "a descriptor without its flags";
    EXPECT_FALSE(cd_text_writing_of(Bytes{0, 0, 0, 4, 0, 0, 0, 9})) << "the header alone";

    auto info = [](uint8_t m, uint8_t s, uint8_t f) {
        Bytes d(34, 0);
        d[17] = m;
        d[18] = s;
        d[19] = f;
        return d;
    };
    EXPECT_EQ(lead_in_start_of(info(97, 26, 66)), -11634);
    EXPECT_EQ(lead_in_start_of(info(97, 27, 0)), -11625);
    EXPECT_EQ(lead_in_start_of(info(0xFF, 0xFF, 0xFF)), std::nullopt) << "a finalised disc's";
    EXPECT_EQ(lead_in_start_of(info(0, 2, 0)), std::nullopt) << "not in the lead-in area";
    EXPECT_EQ(lead_in_start_of(info(99, 59, 74)), -151) << "the sector before the pre-gap";
    EXPECT_EQ(lead_in_start_of(info(97, 60, 0)), std::nullopt) << "seconds out of range";
    EXPECT_EQ(lead_in_start_of(Bytes(12, 0)), std::nullopt);
}

TEST(CueReading, RefusalsSayWhy) {
    const std::string ok_track = "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    const struct {
        const char* name;
        std::string text;
        const char* reason;  // a piece of the reason, or "122" for language entry 122
    } cases[] = {
        {"no FILE line", ok_track, "TRACK line before its first FILE"},
        {"only blanks", "\n\n  \n", "no FILE line"},
        {"one quote", "FILE \"x.bin BINARY\n" + ok_track, "double quote"},
        {"unknown file type", "FILE \"x.wav\" AUDIO\n" + ok_track, "not one the burner reads"},
        {"two files", "FILE \"a.bin\" BINARY\n" + ok_track + "FILE \"b.bin\" BINARY\n", "more than one FILE"},
        {"MODE1 track", "FILE \"x.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", "122"},
        {"3-digit track", "FILE \"x.bin\" BINARY\nTRACK 001 AUDIO\nINDEX 01 00:00:00\n", "not understood"},
        {"index non-digits", "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:0a:00\n", "not understood"},
        {"index 3-digit field", "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 000:00:00\n", "not understood"},
        {"index seconds 60", "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", "not understood"},
        {"index frames 75", "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", "not understood"},
        {"100 tracks", tracks(100), "more than 99 tracks"},
        {"no track", "FILE \"x.bin\" BINARY\n", "no TRACK"},
        {"no INDEX 01", "FILE \"x.bin\" BINARY\n" + ok_track + "TRACK 02 AUDIO\nINDEX 00 00:05:00\n", "no INDEX 01"},
        {"track 1 late", "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:01:00\n", "beginning"},
        {"tracks too close", "FILE \"x.bin\" BINARY\n" + ok_track + "TRACK 02 AUDIO\nINDEX 01 00:02:00\n",
         "less than two seconds"},
        {"ISRC too short", "FILE \"x.bin\" BINARY\n" + ok_track + "ISRC USABC123456\n", "ISRC and 12"},
        {"ISRC lower case", "FILE \"x.bin\" BINARY\n" + ok_track + "ISRC usabc1234567\n", "ISRC and 12"},
        {"ISRC before TRACK", "FILE \"x.bin\" BINARY\nISRC USABC1234567\n" + ok_track, "before its first TRACK"},
        {"catalog letters", "CATALOG 07243842609X7\nFILE \"x.bin\" BINARY\n" + ok_track, "13 digits"},
        {"unknown flag", "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nFLAGS DATA\nINDEX 01 00:00:00\n", "unknown flag"},
        {"INDEX 02 before 01", "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 02 00:03:00\nINDEX 01 00:00:00\n",
         "in order"},
        {"INDEX 03 without 02", "FILE \"x.bin\" BINARY\n" + ok_track + "INDEX 03 00:03:00\n", "in order"},
        {"INDEX 02 before INDEX 01's time", "FILE \"x.bin\" BINARY\n" + ok_track + "INDEX 02 00:00:00\n",
         "not after"},
        {"pre-gap before the track before", "FILE \"x.bin\" BINARY\n" + ok_track + "INDEX 02 00:04:00\n" +
         "TRACK 02 AUDIO\nINDEX 00 00:03:00\nINDEX 01 00:05:00\n", "not after"},
        {"PREGAP after INDEX", "FILE \"x.bin\" BINARY\n" + ok_track + "PREGAP 00:02:00\n", "belongs before them"},
        {"UTF-16", "\xFF\xFE" "F\0I\0", "UTF-16"},
        {"NUL byte", std::string("FILE \"x.bin\" BINARY\n\0", 21) + ok_track, "NUL"},
        {"10 MB", std::string(10 << 20, ' '), "larger than 1 MB"},
        {"unknown line", "FILE \"x.bin\" BINARY\n" + ok_track + "BURN /dev/sda\n", "not understood"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CueError error;
        EXPECT_FALSE(read_cue_text(c.text, &error));
        if (std::string(c.reason) == "122") {
            EXPECT_EQ(error.language_entry, 122);
        } else {
            EXPECT_EQ(error.language_entry, 0);
            EXPECT_NE(error.text.find(c.reason), std::string::npos) << error.text;
        }
    }
    // 99 tracks, CR LF or CR line ends, a byte-order mark, an unquoted name
    // and keywords in lower case are fine.
    CueError error;
    EXPECT_TRUE(read_cue_text(tracks(99), &error)) << error.text;
    for (const std::string& text : {"\xEF\xBB\xBF" "FILE \"x.bin\" BINARY\r\n" + ok_track,
                                   std::string("FILE \"x.bin\" BINARY\rTRACK 01 AUDIO\rINDEX 01 00:00:00\r"),
                                   "FILE x.bin BINARY\n" + ok_track, std::string("file x.bin binary\ntrack 01 audio\nindex 01 00:00:00\n")}) {
        const auto reading = read_cue_text(text, &error);
        ASSERT_TRUE(reading) << error.text;
        EXPECT_EQ(reading->image_name, "x.bin");
    }
}

TEST(CueReading, ImageChecks) {
    CueError error;
    auto reading = read_cue_text(tracks(3), &error);  // track 3 at 00:10:00 = 750 frames
    ASSERT_TRUE(reading);
    EXPECT_FALSE(check_against_image(*reading, 0, &error));
    EXPECT_NE(error.text.find("smaller than one sector"), std::string::npos);
    EXPECT_FALSE(check_against_image(*reading, 750, &error));
    EXPECT_NE(error.text.find("past the end"), std::string::npos);
    EXPECT_TRUE(check_against_image(*reading, 751, &error));
    EXPECT_FALSE(check_against_image(*reading, 449850, &error));
    EXPECT_TRUE(check_against_image(*reading, 449849, &error));

    // An INDEX 02 of the last track must lie within the image too: a cue
    // sheet with it past the lead-out is refused by the drive.
    reading = read_cue_text("FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                            "    INDEX 02 00:12:50\r\n",
                            &error);
    ASSERT_TRUE(reading) << error.text;
    EXPECT_FALSE(check_against_image(*reading, 7, &error));
    EXPECT_NE(error.text.find("index point of track 1 lies past the end"), std::string::npos) << error.text;
    EXPECT_FALSE(check_against_image(*reading, 950, &error));
    EXPECT_TRUE(check_against_image(*reading, 951, &error)) << error.text;
}

}  // namespace
}  // namespace quillon::burn
