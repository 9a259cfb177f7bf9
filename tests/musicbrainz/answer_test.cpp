#include <gtest/gtest.h>

#include <string>

#include "musicbrainz/answer.h"
#include "tests/musicbrainz/sample_answer.h"

namespace quillon {
namespace {

using test::kSampleAnswer;
using test::kSampleDiscId;

TEST(MusicBrainzAnswer, ReleasesHoldingTheDisc) {
    const auto releases = parse_musicbrainz_answer(kSampleAnswer, kSampleDiscId);
    ASSERT_TRUE(releases);
    ASSERT_EQ(releases->size(), 2u);  // the third lists other discs only

    // The disc is the second medium of a two-disc release.
    const MusicBrainzRelease& live = (*releases)[0];
    EXPECT_EQ(live.id, "b84ee12a-09ef-421b-82de-0441a926375b");
    EXPECT_EQ(live.title, "Live at the Harbour");
    EXPECT_EQ(live.artist, "The Lanterns & Mara Quell");
    EXPECT_EQ(live.artist_ids.size(), 2u);
    EXPECT_EQ(live.date, "1998-05-11");
    EXPECT_EQ(live.country, "GB");
    EXPECT_EQ(live.disc_number, 2);
    EXPECT_EQ(live.disc_count, 2);
    EXPECT_EQ(live.format, "CD");
    ASSERT_EQ(live.tracks.size(), 3u);
    EXPECT_EQ(live.tracks[0].title, "Tidewater");
    EXPECT_EQ(live.tracks[0].recording, "22222222-0000-4000-8000-000000000011");
    EXPECT_EQ(live.tracks[0].length_ms, 201000);
    EXPECT_EQ(live.tracks[1].artist, "Mara Quell");
    EXPECT_EQ(live.tracks[1].isrcs, (std::vector<std::string>{"GBAYE9800102", "GBAYE9800199"}));
    // No credit on the track: the recording's; a null length reads as 0.
    EXPECT_EQ(live.tracks[2].artist, "The Lanterns");
    EXPECT_EQ(live.tracks[2].length_ms, 0);
    EXPECT_TRUE(live.tracks[2].isrcs.empty());

    // A compilation: each track has its own credit, joined as shown.
    const MusicBrainzRelease& hits = (*releases)[1];
    EXPECT_EQ(hits.artist, "Various Artists");
    EXPECT_EQ(hits.date, "1999");
    EXPECT_EQ(hits.country, "XE");
    EXPECT_EQ(hits.disc_number, 1);
    EXPECT_EQ(hits.disc_count, 1);
    EXPECT_EQ(hits.format, "Enhanced CD");
    ASSERT_EQ(hits.tracks.size(), 2u);
    EXPECT_EQ(hits.tracks[0].artist, "The Lanterns feat. Mara Quell");
    EXPECT_EQ(hits.tracks[0].isrcs, std::vector<std::string>{"GBAYE9800111"});
    EXPECT_EQ(hits.tracks[1].artist, "Kåre Nyland vs. DJ Pelle");
    EXPECT_EQ(hits.tracks[1].title, "Søndre Kyst");
    EXPECT_EQ(hits.tracks[1].artist_ids.size(), 2u);
}

TEST(MusicBrainzAnswer, OtherDiscAndEmptyAnswers) {
    // Another disc id: no release holds it.
    EXPECT_EQ(parse_musicbrainz_answer(kSampleAnswer, "otherdiscidotherdiscidother.")->size(), 0u);
    EXPECT_EQ(parse_musicbrainz_answer(R"({"releases": []})", kSampleDiscId)->size(), 0u);
    // Fields of the wrong type read as empty instead of failing the answer.
    const auto odd = parse_musicbrainz_answer(
        R"({"releases": [7, {"id": "b84ee12a-09ef-421b-82de-0441a926375b", "title": 5, "date": null, "artist-credit": "x",
             "media": [{"position": "2", "discs": [{"id": "49HHV7Eb8UKF3aQiNmu1GR8vKTY-"}],
                        "tracks": [{"title": ["x"], "recording": 3, "position": -4}, "t"]}]}]})",
        kSampleDiscId);
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->size(), 1u);
    EXPECT_EQ((*odd)[0].title, "");
    EXPECT_EQ((*odd)[0].disc_number, 0);
    ASSERT_EQ((*odd)[0].tracks.size(), 1u);
    EXPECT_EQ((*odd)[0].tracks[0].position, 0);
}

// A release whose id is no MusicBrainz id (a UUID) is left out when the
// answer is read: nothing could be asked about it later.
TEST(MusicBrainzAnswer, ReleasesWithoutAUuidAreLeftOut) {
    const std::string medium = R"("media": [{"position": 1, "discs": [{"id": ")" + std::string(kSampleDiscId) +
                               R"("}], "tracks": []}])";
    for (const char* id : {"", "x", "../../etc/passwd", "b84ee12a-09ef-421b-82de-0441a926375", "b84ee12a-09ef-421b-82de-0441a926375bb",
                           "b84ee12a_09ef-421b-82de-0441a926375b", "g84ee12a-09ef-421b-82de-0441a926375b"}) {
        SCOPED_TRACE(id);
        const std::string answer = R"({"releases": [{"id": ")" + std::string(id) + R"(", "title": "Bad", )" + medium +
                                   R"(}, {"id": "B84EE12A-09EF-421B-82DE-0441A926375B", "title": "Good", )" + medium + "}]}";
        const auto releases = parse_musicbrainz_answer(answer, kSampleDiscId);
        ASSERT_TRUE(releases);
        ASSERT_EQ(releases->size(), 1u);
        EXPECT_EQ((*releases)[0].title, "Good");
    }
    // An id that is not text at all.
    const auto number = parse_musicbrainz_answer(R"({"releases": [{"id": 12, "title": "Bad", )" + medium + "}]}",
                                                 kSampleDiscId);
    ASSERT_TRUE(number);
    EXPECT_TRUE(number->empty());
}

TEST(MusicBrainzAnswer, RefusedAnswers) {
    const char* bad[] = {
        "",
        "not json",
        R"({"releases": [ {"id": "x"})",  // cut short
        R"({"error": "Not Found", "help": "For usage, please see: https://musicbrainz.org/development/mmd"})",
        R"({"releases": {"id": "x"}})",
        R"([1, 2, 3])",
        "\"releases\"",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_musicbrainz_answer(text, kSampleDiscId)) << text;

    // Over 1 MiB: refused unread, even when it is valid JSON.
    std::string big = R"({"releases": [], "pad": ")";
    big += std::string(kMusicBrainzMaxAnswerBytes, 'a');
    big += "\"}";
    EXPECT_FALSE(parse_musicbrainz_answer(big, kSampleDiscId));
    // Deep nesting ends in a refusal or an answer, never a crash.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(parse_musicbrainz_answer(deep, kSampleDiscId));
}

}  // namespace
}  // namespace quillon
