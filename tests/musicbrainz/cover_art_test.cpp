// The front cover download against a stand-in of the Cover Art Archive on
// 127.0.0.1: pictures told apart by their bytes, redirects kept to http,
// refusals, 404 and cancel.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "musicbrainz/cover_art.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// The request paths the tests check are built from this id as /release/<id>/front.
constexpr const char* kRelease = "b84ee12a-09ef-421b-82de-0441a926375b";
// Picture bytes that the download must report as image/jpeg; the tests compare what comes back
// with them byte for byte.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(200, '\x42');
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16) + std::string(100, '\x01');

// One answer of the server's handler. When location is set, the answer is a redirect with status
// as its code, and body and content_type go unused.
struct Reply {
    Reply(int s, std::string b, std::string type = "image/jpeg", std::string to = {})
        : status(s), body(std::move(b)), content_type(std::move(type)), location(std::move(to)) {}
    int status;
    std::string body;
    std::string content_type;
    std::string location;  // a redirect when set
};

class CoverArtTestServer {
public:
    CoverArtTestServer() {
        // The handler is copied under the lock and called outside it, so a slow handler never
        // holds the mutex while the test thread swaps the handler or reads paths(). With no
        // handler set, every request gets a 404.
        auto answer = [this](const httplib::Request& req, httplib::Response& res) {
            std::function<Reply(const std::string&)> handler;
            {
                std::lock_guard lock(mutex_);
                paths_.push_back(req.path);
                agents_.push_back(req.get_header_value("User-Agent"));
                handler = handler_;
            }
            const Reply reply = handler ? handler(req.path) : Reply{404, "Not Found", "text/plain"};
            if (!reply.location.empty()) {
                res.set_redirect(reply.location, reply.status);
                return;
            }
            res.status = reply.status;
            res.set_content(reply.body, reply.content_type);
        };
        server_.Get(R"(/release/.*)", answer);
        server_.Get(R"(/items/.*)", answer);
        // Sends a picture's first bytes, then nothing for a long time.
        server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // The first call sends all of kJpeg. Each later call sleeps 50 ms and sends nothing,
            // and the connection stays open while the sink is writable, so the body never ends.
            // Only a cancel can finish such a download.
            res.set_chunked_content_provider("image/jpeg", [](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) return sink.write(kJpeg.data(), kJpeg.size());
                std::this_thread::sleep_for(50ms);
                return sink.is_writable();
            });
        });
        // Binding first fixes port_ before base_url() is used. The loop below waits until the
        // server is running, so a test's first request cannot reach a port that is not yet
        // listening.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    // stop() makes listen_after_bind return, so the join cannot hang.
    ~CoverArtTestServer() {
        server_.stop();
        thread_.join();
    }
    void set_handler(std::function<Reply(const std::string&)> h) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(h);
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // These return copies taken under the lock, because the server thread may still be appending.
    std::vector<std::string> paths() { std::lock_guard l(mutex_); return paths_; }
    std::vector<std::string> agents() { std::lock_guard l(mutex_); return agents_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::function<Reply(const std::string&)> handler_;
    std::vector<std::string> paths_, agents_;
};

class CoverArtTest : public ::testing::Test {
protected:
    // The folder name holds the process id, so runs in parallel processes do not share a work
    // folder.
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("cover-art-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // A valid request against this fixture's server; each test changes only the field it
    // exercises.
    CoverArtRequest request() const {
        CoverArtRequest r;
        r.server = server.base_url();
        r.release_id = kRelease;
        r.user_agent = "Quillon/1.9 ( ripper@example.org )";
        r.work_folder = folder_.string();
        return r;
    }
    // Nothing is left behind in the work folder, whatever the outcome.
    bool work_folder_empty() const { return std::filesystem::is_empty(folder_); }

    CoverArtTestServer server;
    std::filesystem::path folder_;
};

// In the third and fourth cases the Content-Type header is wrong. The expected mime follows the
// body bytes.
TEST_F(CoverArtTest, JpegAndPngFoundByTheirBytesWithTheUserAgent) {
    struct Case {
        std::string body, content_type, mime;
    } cases[] = {
        {kJpeg, "image/jpeg", "image/jpeg"},
        {kPng, "image/png", "image/png"},
        {kPng, "image/jpeg", "image/png"},  // the bytes decide, not the header
        {kJpeg, "text/html", "image/jpeg"},
    };
    for (const Case& c : cases) {
        server.set_handler([&](const std::string&) { return Reply{200, c.body, c.content_type}; });
        const CoverArtResult r = fetch_front_cover(request());
        ASSERT_EQ(r.status, CoverArtStatus::found) << c.mime;
        ASSERT_TRUE(r.picture);
        EXPECT_EQ(r.picture->mime, c.mime);
        EXPECT_EQ(std::string(r.picture->bytes.begin(), r.picture->bytes.end()), c.body);
    }
    // Only the last request is checked; each fetch here makes a single request.
    EXPECT_EQ(server.paths().back(), std::string("/release/") + kRelease + "/front");
    EXPECT_EQ(server.agents().back(), "Quillon/1.9 ( ripper@example.org )");
    EXPECT_TRUE(work_folder_empty());
}

TEST_F(CoverArtTest, RedirectsFollowedOnlyWithinHttp) {
    const std::string elsewhere = server.base_url() + "items/mbid-" + kRelease + "/front.jpg";
    std::string target;
    // The lambda reads target by reference, so setting target before each fetch changes where
    // /release/ redirects. Paths under /items/ answer with the picture.
    server.set_handler([&](const std::string& path) {
        if (path.rfind("/items/", 0) == 0) return Reply{200, kJpeg};
        return Reply{307, "", "", target};
    });

    target = elsewhere;
    CoverArtResult r = fetch_front_cover(request());
    EXPECT_EQ(r.status, CoverArtStatus::found);
    // Two requests: the /release/ one and the hop, which sends the same User-Agent.
    ASSERT_EQ(server.paths().size(), 2u);
    EXPECT_EQ(server.paths()[1], std::string("/items/mbid-") + kRelease + "/front.jpg");
    EXPECT_EQ(server.agents()[1], server.agents()[0]);

    // Three schemes other than http, then a redirect back to the same /release/ path. Each must
    // end as refused with redirect_refused set.
    for (const std::string& bad : {std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/front.jpg"),
                                   std::string("gopher://127.0.0.1/"), server.base_url() + "release/" + kRelease + "/front"}) {
        target = bad;  // the last one redirects to itself for ever
        r = fetch_front_cover(request());
        EXPECT_EQ(r.status, CoverArtStatus::refused) << bad;
        EXPECT_TRUE(r.download.redirect_refused) << bad;
        EXPECT_FALSE(r.picture);
    }
    // The loop stopped after the hop limit.
    EXPECT_LE(server.paths().size(), 2u + 3u + static_cast<size_t>(net::kMaxRedirects) + 1u);
    EXPECT_TRUE(work_folder_empty());
}

TEST_F(CoverArtTest, NotFoundAndRefusedAnswers) {
    struct Case {
        const char* what;
        Reply reply;
        CoverArtStatus status;
    } cases[] = {
        {"404", {404, "Not Found", "text/plain"}, CoverArtStatus::not_found},
        {"HTML error page", {200, "<html><body>Oops</body></html>", "image/jpeg"}, CoverArtStatus::refused},
        {"GIF", {200, "GIF89a\x01\x00\x01\x00", "image/gif"}, CoverArtStatus::refused},
        {"empty", {200, "", "image/jpeg"}, CoverArtStatus::refused},
        {"11 MiB", {200, kJpeg + std::string(11 * 1024 * 1024, 'x'), "image/jpeg"}, CoverArtStatus::refused},
        {"server error", {503, "busy", "text/plain"}, CoverArtStatus::failed},
    };
    for (const Case& c : cases) {
        server.set_handler([&](const std::string&) { return c.reply; });
        const CoverArtResult r = fetch_front_cover(request());
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_FALSE(r.picture) << c.what;
    }
    // Exactly at the limit is still a picture.
    server.set_handler([&](const std::string&) {
        // The body is exactly kCoverArtMaxBytes long. It is found, while the 11 MiB case is
        // refused, so the limit is inclusive.
        return Reply{200, kJpeg + std::string(kCoverArtMaxBytes - kJpeg.size(), 'x')};
    });
    EXPECT_EQ(fetch_front_cover(request()).status, CoverArtStatus::found);
    EXPECT_TRUE(work_folder_empty());
}

TEST_F(CoverArtTest, NoRequestForAnIdThatIsNoMbidOrABadServer) {
    // The upper-case form is also refused here, though the answer parser accepted it. Each of
    // these ids fails before any request is sent, which the empty paths() check below confirms.
    for (const char* id : {"", "../../etc/passwd", "B84EE12A-09EF-421B-82DE-0441A926375B",
                           "b84ee12a-09ef-421b-82de-0441a926375", "b84ee12a-09ef-421b-82de-0441a926375b/",
                           "b84ee12a_09ef-421b-82de-0441a926375b", "g84ee12a-09ef-421b-82de-0441a926375b"}) {
        CoverArtRequest r = request();
        r.release_id = id;
        EXPECT_EQ(fetch_front_cover(r).status, CoverArtStatus::failed) << id;
        EXPECT_FALSE(is_musicbrainz_id(id)) << id;
    }
    CoverArtRequest r = request();
    // A server that is not http fails before any request as well.
    r.server = "file:///tmp/";
    EXPECT_EQ(fetch_front_cover(r).status, CoverArtStatus::failed);
    EXPECT_TRUE(server.paths().empty());
    EXPECT_TRUE(is_musicbrainz_id(kRelease));
    EXPECT_EQ(cover_art_front_url("https://coverartarchive.org", kRelease),
              std::string("https://coverartarchive.org/release/") + kRelease + "/front");
}

TEST_F(CoverArtTest, CancelEndsADownloadUnderWay) {
    // The fetch is redirected to /slow, so the cancel lands while a body is still being received
    // after a hop.
    server.set_handler([&](const std::string&) { return Reply{307, "", "", server.base_url() + "slow"}; });
    std::atomic<bool> cancel{false};
    CoverArtRequest r = request();
    r.cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const CoverArtResult result = fetch_front_cover(r);
    canceller.join();
    EXPECT_EQ(result.status, CoverArtStatus::cancelled);
    EXPECT_FALSE(result.picture);
    // Finishing well under 20 s shows that the cancel flag, set after 300 ms, ended the download,
    // which would otherwise never finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(work_folder_empty());
}

}  // namespace
}  // namespace quillon
