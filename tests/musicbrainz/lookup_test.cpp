// The lookup against a stand-in of the web service on 127.0.0.1: the request
// as it goes out, the 503 retry, pacing, refusals, and the settings.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app_paths.h"
#include "core/settings.h"
#include "musicbrainz/lookup.h"
#include "tests/musicbrainz/musicbrainz_test_server.h"
#include "tests/musicbrainz/sample_answer.h"

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using test::kSampleAnswer;
using test::kSampleDiscId;


class MusicBrainzLookupTest : public ::testing::Test {
protected:
    // A zero gap lets back-to-back lookups go out at once, and a 100 ms retry pause keeps the 503
    // test short yet still measurable.
    MusicBrainzRequest request() const {
        MusicBrainzRequest r;
        r.server = server.base_url();
        r.disc_id = kSampleDiscId;
        r.user_agent = musicbrainz_user_agent("ripper@example.org");
        r.request_gap = 0ms;
        r.retry_pause = 100ms;
        return r;
    }
    MusicBrainzTestServer server;
};

// The target must carry the inc list joined with '+' and fmt=json, and the agent line is built
// from the contact passed to musicbrainz_user_agent.
TEST_F(MusicBrainzLookupTest, FoundWithTheRequestTheServiceExpects) {
    server.set_handler([](int) { return Reply{200, kSampleAnswer}; });
    const MusicBrainzResult r = musicbrainz_lookup(request());
    EXPECT_EQ(r.status, MusicBrainzStatus::found);
    ASSERT_EQ(r.releases.size(), 2u);
    EXPECT_EQ(r.releases[0].disc_number, 2);
    EXPECT_EQ(r.attempts, 1);
    ASSERT_EQ(server.targets().size(), 1u);
    EXPECT_EQ(server.targets()[0], std::string("/ws/2/discid/") + kSampleDiscId + "?inc=artist-credits+labels+recordings+release-groups+isrcs+genres&fmt=json");
    EXPECT_EQ(server.queries()[0], "artist-credits labels recordings release-groups isrcs genres|json");  // '+' decodes as blank
    EXPECT_EQ(server.agents()[0], "Quillon/1.9 ( ripper@example.org )");
}

// The handler gets the request's running number, so only the first request (n == 1) is answered
// with 503. The retry must arrive at least retry_pause (100 ms) later and carry the same agent
// line.
TEST_F(MusicBrainzLookupTest, A503IsTriedOnceMoreAfterAPause) {
    server.set_handler([](int n) { return n == 1 ? Reply{503, "busy"} : Reply{200, kSampleAnswer}; });
    const MusicBrainzResult r = musicbrainz_lookup(request());
    EXPECT_EQ(r.status, MusicBrainzStatus::found);
    EXPECT_EQ(r.attempts, 2);
    const auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_GE(arrivals[1] - arrivals[0], 100ms);
    EXPECT_EQ(server.agents()[1], server.agents()[0]);

    // Only once: a second 503 ends the lookup.
    server.set_handler([](int) { return Reply{503, "busy"}; });
    // Two more 503s: the lookup gives up after its one retry, reports failed with the HTTP status
    // kept in download, and the server has now seen 2 + 2 = 4 requests.
    const MusicBrainzResult again = musicbrainz_lookup(request());
    EXPECT_EQ(again.status, MusicBrainzStatus::failed);
    EXPECT_EQ(again.download.http_status, 503);
    EXPECT_EQ(server.arrivals().size(), 4u);
}

// A 404 or an empty release list reads as not_found, cut-off JSON or a body one byte over
// kMusicBrainzMaxAnswerBytes as refused, and a 500 as failed. None of them yields a release.
TEST_F(MusicBrainzLookupTest, NoMatchAndRefusedAnswers) {
    struct Case {
        Reply reply;
        MusicBrainzStatus status;
    } cases[] = {
        {{404, R"({"error": "Not Found"})"}, MusicBrainzStatus::not_found},
        {{200, R"({"releases": []})"}, MusicBrainzStatus::not_found},
        {{200, R"({"releases": [)"}, MusicBrainzStatus::refused},
        {{200, std::string(kMusicBrainzMaxAnswerBytes + 1, ' ')}, MusicBrainzStatus::refused},
        {{500, "oops"}, MusicBrainzStatus::failed},
    };
    for (const Case& c : cases) {
        // The handler holds c by reference; it is replaced before the next case, so it never
        // outlives the case it reads.
        server.set_handler([&](int) { return c.reply; });
        const MusicBrainzResult r = musicbrainz_lookup(request());
        EXPECT_EQ(r.status, c.status) << c.reply.status << " " << c.reply.body.substr(0, 40);
        EXPECT_TRUE(r.releases.empty());
    }
}

// With a 300 ms gap, two lookups to one server must arrive at least 300 ms apart, even though the
// second is started at once.
TEST_F(MusicBrainzLookupTest, RequestsToOneServerAreSpacedAndBadIdsNeverSent) {
    server.set_handler([](int) { return Reply{200, kSampleAnswer}; });
    MusicBrainzRequest r = request();
    r.request_gap = 300ms;
    musicbrainz_lookup(r);
    musicbrainz_lookup(r);
    const auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_GE(arrivals[1] - arrivals[0], 300ms);

    // A disc id with '/' and '..' is refused as bad_url before any request, so the arrival count
    // stays at 2.
    r.disc_id = "../../etc/passwd";
    EXPECT_EQ(musicbrainz_lookup(r).download.status, net::DownloadStatus::bad_url);
    EXPECT_EQ(server.arrivals().size(), 2u);

    // A cancel during the pause after a 503 ends the lookup.
    server.set_handler([](int) { return Reply{503, ""}; });
    // With a 10 s retry pause and the flag set after 200 ms, the lookup must end as cancelled
    // instead of sleeping out the pause.
    std::atomic<bool> cancel{false};
    r = request();
    r.retry_pause = 10s;
    r.cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    EXPECT_EQ(musicbrainz_lookup(r).status, MusicBrainzStatus::cancelled);
    canceller.join();
}

// Runs against fresh settings: no stored values gives enabled, the public server, the default
// contact and the full discid URL.
TEST(MusicBrainzSettings, DefaultsStoredValuesAndUrl) {
    make_app_paths();
    MusicBrainzSettings s = read_musicbrainz_settings();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.server, "https://musicbrainz.org/");
    EXPECT_EQ(musicbrainz_user_agent(s.contact), std::string("Quillon/1.9 ( ") + kDefaultMusicBrainzContact + " )");
    EXPECT_EQ(musicbrainz_discid_url(s.server, kSampleDiscId),
              "https://musicbrainz.org/ws/2/discid/49HHV7Eb8UKF3aQiNmu1GR8vKTY-?inc=artist-credits+labels+recordings+release-groups+isrcs+genres&fmt=json");

    // CR and LF are dropped from the contact, so it cannot start a second header line in the
    // request.
    EXPECT_EQ(musicbrainz_user_agent("a@b.org\r\nX-Evil: 1"), "Quillon/1.9 ( a@b.orgX-Evil: 1 )");

    write_setting("MusicBrainz", "Enabled", "false");
    write_setting("MusicBrainz", "Server", "http://mirror.example:5000");
    write_setting("MusicBrainz", "Contact", "me@example.org");
    s = read_musicbrainz_settings();
    EXPECT_FALSE(s.enabled);
    // A stored http server with a port is kept, with a trailing '/' added.
    EXPECT_EQ(s.server, "http://mirror.example:5000/");
    EXPECT_EQ(s.contact, "me@example.org");

    // A scheme other than http or https falls back to the default server.
    write_setting("MusicBrainz", "Server", "ftp://x/");
    EXPECT_EQ(read_musicbrainz_settings().server, "https://musicbrainz.org/");

    // The cover settings: on and the archive by default, the same address check.
    EXPECT_TRUE(s.cover_art);
    EXPECT_EQ(s.cover_server, "https://coverartarchive.org/");
    EXPECT_EQ(default_setting_value("MusicBrainz", "CoverServer"), s.cover_server);
    EXPECT_EQ(default_setting_value("MusicBrainz", "Server"), "https://musicbrainz.org/");
    EXPECT_EQ(default_setting_value("MusicBrainz", "Enabled"), "true");
    write_setting("MusicBrainz", "CoverArt", "false");
    write_setting("MusicBrainz", "CoverServer", "http://covers.example:8080");
    s = read_musicbrainz_settings();
    EXPECT_FALSE(s.cover_art);
    EXPECT_EQ(s.cover_server, "http://covers.example:8080/");
    // The cover server gets the same check: a non-web scheme falls back to the default, and a
    // file: base gives no discid URL at all.
    write_setting("MusicBrainz", "CoverServer", "javascript:alert(1)");
    EXPECT_EQ(read_musicbrainz_settings().cover_server, "https://coverartarchive.org/");
    EXPECT_EQ(musicbrainz_discid_url("file:///etc/", kSampleDiscId), "");
}

}  // namespace
}  // namespace quillon
