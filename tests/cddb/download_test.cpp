// The HTTP download: what reaches the server, what reaches the file, and that
// a failed or cancelled download leaves the previous file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "cddb/cache.h"
#include "platform/net/download.h"
#include "tests/cddb/cddb_test_server.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test::CddbReply;
using test::CddbTestServer;

// Each test gets its own temporary folder whose Request.txt already holds "previous answer", so a
// check can tell whether a download replaced that file or left it as it was.
struct DownloadTest : ::testing::Test {
    void SetUp() override {
        dir = test::make_temp_dir("dl");
        path = dir + "/Request.txt";
        std::ofstream(path) << "previous answer";
    }
    // The command keeps its raw blanks here; the server's recorded target shows them arriving as
    // "%20", so the download encodes them itself.
    std::string url(const std::string& base, const std::string& cmd = "cddb query a b ") {
        return base + "~cddb/cddb.cgi?cmd=" + cmd + "&hello=u+s+Quillon+1.9&proto=6";
    }
    // An unreadable or missing file yields "<unreadable>", which no expected text matches, so a
    // deleted file fails the check.
    std::string content() { return cddb_read_file(path).value_or("<unreadable>"); }
    // One entry means only Request.txt: no temporary file was left beside it.
    size_t file_count() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

    std::string dir, path;
    // Short time-outs (2 s and 3 s) keep failing cases brief; the 1024 * 1024 = 1048576-byte cap
    // is lowered per case where the size limit is under test.
    net::DownloadLimits quick{std::chrono::milliseconds(2000), std::chrono::milliseconds(3000), 1024 * 1024};
};

TEST_F(DownloadTest, AnswerReplacesTheFileAndBlanksGoOutAsPercent20) {
    CddbTestServer server;
    server.set_handler([](const std::string&) { return CddbReply{200, "200 rock 1502ce03 A / B\r\n"}; });
    const net::DownloadResult r = net::download_to_file(url(server.base_url()), path, nullptr, quick);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(content(), "200 rock 1502ce03 A / B\r\n");
    EXPECT_EQ(server.commands(), std::vector<std::string>{"cddb query a b "});
    EXPECT_EQ(server.targets().at(0), "/~cddb/cddb.cgi?cmd=cddb%20query%20a%20b%20&hello=u+s+Quillon+1.9&proto=6");
    EXPECT_EQ(file_count(), 1u);
}

TEST_F(DownloadTest, FailuresKeepThePreviousFile) {
    CddbTestServer server;
    struct Case {
        const char* what;
        CddbReply reply;
        size_t cap;
        net::DownloadStatus status;
    };
    const Case cases[] = {
        {"server error", {500, "oops"}, 1024, net::DownloadStatus::http_error},
        {"not found", {404, "missing"}, 1024, net::DownloadStatus::http_error},
        {"over the size cap", {200, std::string(5000, 'x')}, 4096, net::DownloadStatus::too_large},
    };
    for (const Case& c : cases) {
        // The handler is replaced before each download, so each request gets the reply of the
        // current case.
        server.set_handler([&](const std::string&) { return c.reply; });
        net::DownloadLimits limits = quick;
        limits.max_bytes = c.cap;
        // With a 4096-byte cap, a 5000-byte body ends as too_large; 404 and 500 end as http_error
        // whatever the body holds.
        const net::DownloadResult r = net::download_to_file(url(server.base_url()), path, nullptr, limits);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(content(), "previous answer") << c.what;
        EXPECT_EQ(file_count(), 1u) << c.what;  // no temporary file left
    }
    // Exactly at the cap is still an answer.
    server.set_handler([](const std::string&) { return CddbReply{200, std::string(4096, 'y')}; });
    net::DownloadLimits limits = quick;
    limits.max_bytes = 4096;
    EXPECT_TRUE(net::download_to_file(url(server.base_url()), path, nullptr, limits).ok());
}

TEST_F(DownloadTest, NoAnswerAndRefusedAddresses) {
    {
        // The connection is accepted but never read, so only the 300 ms total time-out ends the
        // download.
        test::SilentServer silent;
        net::DownloadLimits limits = quick;
        limits.total_timeout = std::chrono::milliseconds(300);
        EXPECT_EQ(net::download_to_file(url(silent.base_url()), path, nullptr, limits).status,
                  net::DownloadStatus::no_answer);
    }
    std::string closed_port;
    {
        // Leaving this block stops the server, so its port no longer accepts connections.
        CddbTestServer gone;
        closed_port = gone.base_url();
    }
    EXPECT_EQ(net::download_to_file(url(closed_port), path, nullptr, quick).status, net::DownloadStatus::no_answer);
    // Only web addresses: a setting naming a local file reads nothing.
    EXPECT_EQ(net::download_to_file("file://" + path, dir + "/copy.txt", nullptr, quick).status,
              net::DownloadStatus::bad_url);
    EXPECT_EQ(net::download_to_file("", path, nullptr, quick).status, net::DownloadStatus::bad_url);
    EXPECT_EQ(content(), "previous answer");
    EXPECT_EQ(file_count(), 1u);
}

TEST_F(DownloadTest, CancelEndsAWaitingDownloadAtOnce) {
    CddbTestServer server;
    // The reply is held for 20000 ms; the server's destructor wakes that wait, so the test does
    // not wait the full time.
    server.set_handler([](const std::string&) { return CddbReply{200, "late", 20000}; });
    std::atomic<bool> cancel{false};
    auto result = std::async(std::launch::async, [&] {
        return net::download_to_file(url(server.base_url()), path, &cancel, net::DownloadLimits{});
    });
    while (server.commands().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Cancelling only after the server has recorded the command makes sure the download is already
    // waiting for an answer, not still connecting.
    cancel = true;
    // Well before the server's 20 s or the 30 s time-out.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // A cancelled download still leaves the previous file in place and removes any partial one, as
    // the next two checks confirm.
    EXPECT_EQ(result.get().status, net::DownloadStatus::cancelled);
    EXPECT_EQ(content(), "previous answer");
    EXPECT_EQ(file_count(), 1u);
}

}  // namespace
}  // namespace quillon
