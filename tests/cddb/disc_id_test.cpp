// The disc identifier and query text from tables of contents, and the two
// URLs built from the settings.
#include <gtest/gtest.h>

#include "cddb/disc_id.h"
#include "cddb/urls.h"
#include "core/app_paths.h"
#include "core/settings.h"

namespace quillon {
namespace {

// A track table from absolute start frames and the lead-out.
TrackTable table_of(const std::vector<int>& starts, int leadout) {
    TrackTable t;
    for (size_t i = 0; i < starts.size(); ++i) {
        auto e = std::make_unique<TrackEntry>();
        e->number = static_cast<int>(i) + 1;
        e->start = starts[i];
        e->start_minute = starts[i] / kFramesPerMinute;
        e->start_second = (starts[i] % kFramesPerMinute) / kFramesPerSecond;
        e->start_frame = starts[i] % kFramesPerSecond;
        t.tracks.push_back(std::move(e));
    }
    t.leadout = leadout;
    return t;
}

int msf(int m, int s, int f) { return m * 4500 + s * 75 + f; }

TEST(DiscId, IdentifiersAndQueryTexts) {
    struct Case {
        const char* what;
        std::vector<int> starts;
        int leadout;
        const char* id;
        const char* query;  // nullptr: not checked
    };
    const Case cases[] = {
        {"three tracks", {msf(0, 2, 0), msf(4, 10, 30), msf(8, 45, 12)}, msf(12, 0, 0), "1502ce03",
         "cddb query 1502ce03 3 150 18780 39387 720 "},
        {"one track", {msf(0, 2, 0)}, msf(3, 0, 0), "0200b201", "cddb query 0200b201 1 150 180 "},
        // t counts whole seconds of both ends: 600 - 60 = 540.
        {"first track after the first minute", {msf(1, 0, 0)}, msf(10, 0, 0), "06021c01",
         "cddb query 06021c01 1 4500 600 "},
        // Published identifiers of real discs.
        {"eleven-track disc", {150, 28615, 51027, 75835, 102620, 121460, 148977, 175697, 204322, 231082, 268002},
         3826 * 75, "920ef00b", nullptr},
        {"ten audio tracks of an enhanced CD", {150, 12767, 40487, 63225, 93410, 118115, 151865, 184340, 215260, 247455},
         270335, "890e120a", nullptr},
        {"twenty-two tracks",
         {150, 9700, 25887, 39297, 53795, 63735, 77517, 94877, 107270, 123552, 135522, 148422, 161197, 174790, 192022,
          205545, 218010, 228700, 239590, 255470, 266932, 288750},
         303602, "370fce16", nullptr},
    };
    for (const Case& c : cases) {
        const DiscQuery q = cddb_disc_query(table_of(c.starts, c.leadout));
        EXPECT_EQ(q.disc_id, c.id) << c.what;
        if (c.query) {
            EXPECT_EQ(q.query_text, c.query) << c.what;
        }
        EXPECT_EQ(q.query_text.rfind("cddb query " + q.disc_id + " ", 0), 0u) << c.what;
        EXPECT_EQ(q.query_text.back(), ' ') << c.what;
    }
}

TEST(DiscId, NinetyNineTracksAndNoTracks) {
    std::vector<int> starts;
    for (int i = 0; i < 99; ++i) starts.push_back(150 + i * 3000);
    const DiscQuery q = cddb_disc_query(table_of(starts, 150 + 99 * 3000));
    EXPECT_EQ(q.disc_id.substr(6), "63");
    EXPECT_LE(q.query_text.size(), 720u);
    EXPECT_NE(q.query_text.find(" 294150 3962 "), std::string::npos);  // last start, disc length
    EXPECT_EQ(cddb_disc_query(TrackTable{}).query_text, "");
}

TEST(CddbUrls, QueryAndReadUrlsFromTheSettings) {
    make_app_paths();
    // Defaults: the public server, the CGI path, the greeting.
    const CddbServer defaults = read_cddb_server();
    EXPECT_EQ(defaults.server, "http://gnudb.gnudb.org/");
    EXPECT_EQ(defaults.query, "~cddb/cddb.cgi");
    EXPECT_EQ(read_setting_raw("CDDB", "user"), "Varnel");  // written when missing

    CddbServer s{"http://h:1/x", "cgi", "", "site.example"};
    // No "/" inserted, blanks as "%20", an empty user puts "+" right after
    // "&hello=", level 6.
    EXPECT_EQ(cddb_query_url(s, "cddb query 0200b201 1 150 180 "),
              "http://h:1/xcgi?cmd=cddb%20query%200200b201%201%20150%20180%20&hello=+site.example+Quillon+1.9&proto=6");
    EXPECT_EQ(cddb_read_url(s, "rock", "1502ce03"),
              "http://h:1/xcgi?cmd=cddb%20read%20rock%201502ce03%20&hello=+site.example+Quillon+1.9&proto=6");

    // "nom" and "version" change nothing in the greeting.
    write_setting("CDDB", "nom", "Other");
    write_setting("CDDB", "version", "9.9");
    EXPECT_NE(cddb_query_url(read_cddb_server(), "x").find("+Quillon+1.9&proto=6"), std::string::npos);
}

}  // namespace
}  // namespace quillon
