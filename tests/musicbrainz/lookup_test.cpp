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
#include "tests/musicbrainz/sample_answer.h"

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using test::kSampleAnswer;
using test::kSampleDiscId;

struct Reply {
    int status = 200;
    std::string body;
};

// Records each request (target, User-Agent, arrival) and answers through the
// test's function.
class MusicBrainzTestServer {
public:
    MusicBrainzTestServer() {
        server_.Get(R"(/ws/2/discid/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::function<Reply(int)> handler;
            int n = 0;
            {
                std::lock_guard lock(mutex_);
                targets_.push_back(req.target);
                queries_.push_back(req.get_param_value("inc") + "|" + req.get_param_value("fmt"));
                agents_.push_back(req.get_header_value("User-Agent"));
                arrivals_.push_back(Clock::now());
                n = static_cast<int>(arrivals_.size());
                handler = handler_;
            }
            const Reply reply = handler ? handler(n) : Reply{404, R"({"error": "Not Found"})"};
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~MusicBrainzTestServer() {
        server_.stop();
        thread_.join();
    }
    // The handler gets the request's number, from 1.
    void set_handler(std::function<Reply(int)> h) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(h);
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<std::string> targets() { std::lock_guard l(mutex_); return targets_; }
    std::vector<std::string> queries() { std::lock_guard l(mutex_); return queries_; }
    std::vector<std::string> agents() { std::lock_guard l(mutex_); return agents_; }
    std::vector<Clock::time_point> arrivals() { std::lock_guard l(mutex_); return arrivals_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::function<Reply(int)> handler_;
    std::vector<std::string> targets_, queries_, agents_;
    std::vector<Clock::time_point> arrivals_;
};

class MusicBrainzLookupTest : public ::testing::Test {
protected:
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

TEST_F(MusicBrainzLookupTest, FoundWithTheRequestTheServiceExpects) {
    server.set_handler([](int) { return Reply{200, kSampleAnswer}; });
    const MusicBrainzResult r = musicbrainz_lookup(request());
    EXPECT_EQ(r.status, MusicBrainzStatus::found);
    ASSERT_EQ(r.releases.size(), 2u);
    EXPECT_EQ(r.releases[0].disc_number, 2);
    EXPECT_EQ(r.attempts, 1);
    ASSERT_EQ(server.targets().size(), 1u);
    EXPECT_EQ(server.targets()[0], std::string("/ws/2/discid/") + kSampleDiscId + "?inc=artist-credits+recordings+isrcs&fmt=json");
    EXPECT_EQ(server.queries()[0], "artist-credits recordings isrcs|json");  // '+' decodes as blank
    EXPECT_EQ(server.agents()[0], "Quillon/1.9 ( ripper@example.org )");
}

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
    const MusicBrainzResult again = musicbrainz_lookup(request());
    EXPECT_EQ(again.status, MusicBrainzStatus::failed);
    EXPECT_EQ(again.download.http_status, 503);
    EXPECT_EQ(server.arrivals().size(), 4u);
}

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
        server.set_handler([&](int) { return c.reply; });
        const MusicBrainzResult r = musicbrainz_lookup(request());
        EXPECT_EQ(r.status, c.status) << c.reply.status << " " << c.reply.body.substr(0, 40);
        EXPECT_TRUE(r.releases.empty());
    }
}

TEST_F(MusicBrainzLookupTest, RequestsToOneServerAreSpacedAndBadIdsNeverSent) {
    server.set_handler([](int) { return Reply{200, kSampleAnswer}; });
    MusicBrainzRequest r = request();
    r.request_gap = 300ms;
    musicbrainz_lookup(r);
    musicbrainz_lookup(r);
    const auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_GE(arrivals[1] - arrivals[0], 300ms);

    r.disc_id = "../../etc/passwd";
    EXPECT_EQ(musicbrainz_lookup(r).download.status, net::DownloadStatus::bad_url);
    EXPECT_EQ(server.arrivals().size(), 2u);

    // A cancel during the pause after a 503 ends the lookup.
    server.set_handler([](int) { return Reply{503, ""}; });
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

TEST(MusicBrainzSettings, DefaultsStoredValuesAndUrl) {
    make_app_paths();
    MusicBrainzSettings s = read_musicbrainz_settings();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.server, "https://musicbrainz.org/");
    EXPECT_EQ(musicbrainz_user_agent(s.contact), std::string("Quillon/1.9 ( ") + kDefaultMusicBrainzContact + " )");
    EXPECT_EQ(musicbrainz_discid_url(s.server, kSampleDiscId),
              "https://musicbrainz.org/ws/2/discid/49HHV7Eb8UKF3aQiNmu1GR8vKTY-?inc=artist-credits+recordings+isrcs&fmt=json");

    EXPECT_EQ(musicbrainz_user_agent("a@b.org\r\nX-Evil: 1"), "Quillon/1.9 ( a@b.orgX-Evil: 1 )");

    write_setting("MusicBrainz", "Enabled", "false");
    write_setting("MusicBrainz", "Server", "http://mirror.example:5000");
    write_setting("MusicBrainz", "Contact", "me@example.org");
    s = read_musicbrainz_settings();
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.server, "http://mirror.example:5000/");
    EXPECT_EQ(s.contact, "me@example.org");

    write_setting("MusicBrainz", "Server", "ftp://x/");
    EXPECT_EQ(read_musicbrainz_settings().server, "https://musicbrainz.org/");
    EXPECT_EQ(musicbrainz_discid_url("file:///etc/", kSampleDiscId), "");
}

}  // namespace
}  // namespace quillon
