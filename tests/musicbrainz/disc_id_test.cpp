// Disc ids of known tables of contents. The expected ids were computed apart
// from libdiscid: SHA-1 of "%02X" first, "%02X" last and 100 "%08X" offsets
// (lead-out first, zeros after the last track), in base64 with '.', '_' and
// '-' for '+', '/' and '='. The first is libdiscid's own documented example.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drive/toc.h"
#include "musicbrainz/disc_id.h"

namespace quillon {
namespace {

struct Track {
    int start;  // absolute frames
    bool data;
};

TrackTable table_of(const std::vector<Track>& tracks, int leadout) {
    TrackTable table;
    int number = 1;
    for (const Track& t : tracks) {
        auto e = std::make_unique<TrackEntry>();
        e->number = number++;
        e->start = t.start;
        e->control = t.data ? 4 : 0;
        table.tracks.push_back(std::move(e));
    }
    table.leadout = leadout;
    return table;
}

TEST(MusicBrainzDiscId, KnownTables) {
    struct Case {
        const char* what;
        std::vector<Track> tracks;
        int leadout;
        const char* id;
    } cases[] = {
        {"six audio tracks", {{150, false}, {15363, false}, {32314, false}, {46592, false}, {63414, false}, {80489, false}},
         95462, "49HHV7Eb8UKF3aQiNmu1GR8vKTY-"},
        // Three audio tracks, then the data session at 200000: the audio
        // session ends 11400 frames before it, the data track is left out.
        {"CD-Extra", {{150, false}, {60000, false}, {120000, false}, {200000, true}}, 250000,
         "trk0XGcoH2ro_TOzlMWC134RN5w-"},
        // A data track ahead of the audio stays in (mixed mode).
        {"mixed mode", {{150, true}, {40000, false}, {110000, false}}, 180000, "umII9zWluY6f_Ie.FK4g9bOjkoc-"},
        {"one track", {{150, false}}, 30150, "uSyG5uUpbPRAayEDKqvp08FbJwc-"},
    };
    for (const Case& c : cases) {
        const std::string id = musicbrainz_disc_id(table_of(c.tracks, c.leadout));
        EXPECT_EQ(id, c.id) << c.what;
        EXPECT_TRUE(is_musicbrainz_disc_id(id)) << c.what;
    }
}

TEST(MusicBrainzDiscId, CdExtraTableAsLibdiscidTakesIt) {
    const auto toc = musicbrainz_toc(table_of({{150, false}, {60000, false}, {200000, true}}, 250000));
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->first, 1);
    EXPECT_EQ(toc->last, 2);
    EXPECT_EQ(toc->offsets, (std::vector<int>{200000 - kSessionGapFrames, 150, 60000}));
}

TEST(MusicBrainzDiscId, RefusedTables) {
    EXPECT_EQ(musicbrainz_disc_id(TrackTable{}), "");
    EXPECT_FALSE(musicbrainz_toc(table_of({{150, true}}, 30000)));  // no audio
    // libdiscid refuses a lead-out before the last track.
    EXPECT_EQ(musicbrainz_disc_id(table_of({{150, false}, {40000, false}}, 30000)), "");
    EXPECT_EQ(musicbrainz_disc_id(MusicBrainzToc{1, 2, {30000, 150}}), "");  // offsets missing

    EXPECT_FALSE(is_musicbrainz_disc_id("49HHV7Eb8UKF3aQiNmu1GR8vKTY"));     // 27
    EXPECT_FALSE(is_musicbrainz_disc_id("49HHV7Eb8UKF3aQiNmu1GR8vK/../"));  // '/'
    EXPECT_FALSE(is_musicbrainz_disc_id("49HHV7Eb8UKF3aQiNmu1GR8vKT?-"));
}

}  // namespace
}  // namespace quillon
