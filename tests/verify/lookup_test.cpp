// The AccurateRip lookup against a database the test runs on 127.0.0.1:
// the request, the cache beside the CDDB folder, and every way it can fail.
#include "verify/lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/app_paths.h"
#include "core/settings.h"
#include "tests/support/accuraterip_server.h"
#include "tests/support/fifo.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The disc the lookups ask about. Its last field, 12, appears zero-padded as "012" in the cache
// file name and in the request path, next to the three ids in eight-digit hex.
const DiscIds kDisc{0x0013bd5a, 0x00b8d489, 0xc60af50d, 12};

// Builds a well-formed database answer for `ids`. It holds a single record with one entry per
// audio track, and every entry has the same values. A lookup of those ids therefore finds exactly
// one record, and the byte count is known for the size check on the cache file.
std::vector<uint8_t> answer_for(const DiscIds& ids) {
    return encode_dbar_record({ids, std::vector<DbarTrack>(static_cast<size_t>(ids.audio_tracks), {3, 0x1234, 0})});
}

// Each test gets its own local server and a fresh cache folder under a temporary directory, so no
// cached answer carries over from one test to the next.
class ArLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.server = server.base_url();
        settings.cache_folder = test::make_temp_dir("ar") + "/AccurateRip";
        // The file a successful lookup must write: the track count in three digits, then the three
        // ids of kDisc in lower-case hex.
        cache_file = settings.cache_folder + "/dBAR-012-0013bd5a-00b8d489-c60af50d.bin";
    }

    test::AccurateRipServer server;
    ArLookupSettings settings;
    std::string cache_file;
};

TEST_F(ArLookupTest, AskedOnceThenAnsweredFromTheCache) {
    const std::vector<uint8_t> answer = answer_for(kDisc);
    server.serve_disc(kDisc, answer);

    const ArLookup first = lookup_accuraterip(kDisc, settings);
    ASSERT_EQ(first.status, ArLookupStatus::found);
    EXPECT_EQ(first.records.size(), 1u);
    // The request nests the same file name under three folders. They are the first id's last three
    // hex digits, taken from the end: 0013bd5a gives a/5/d.
    ASSERT_EQ(server.paths(), std::vector<std::string>{"/accuraterip/a/5/d/dBAR-012-0013bd5a-00b8d489-c60af50d.bin"});
    EXPECT_EQ(server.user_agents().front(), "Quillon/1.9 ( http://quillon.example.org )");
    EXPECT_TRUE(fs::exists(cache_file));

    // With the server stopped, a found result can only come from the cache file the first lookup
    // wrote.
    server.stop();
    const ArLookup again = lookup_accuraterip(kDisc, settings);
    EXPECT_EQ(again.status, ArLookupStatus::found);
    EXPECT_EQ(again.records.size(), 1u);
}

TEST_F(ArLookupTest, EachAnswerGivesItsStatusAndOnlyRecordsAreKept) {
    // Dropping the last byte leaves an answer that no longer parses as whole records. That must
    // count as a failed lookup, not as a disc missing from the database.
    std::vector<uint8_t> cut = answer_for(kDisc);
    cut.resize(cut.size() - 1);
    // A valid record, but for other ids. The server did answer, just not about this disc, so the
    // disc counts as not in the database rather than as a failure.
    const std::vector<uint8_t> other = answer_for({1, 2, 3, 12});
    const struct {
        const char* name;
        test::AccurateRipServer::Reply reply;
        ArLookupStatus status;
        const char* failure = "";  // the reason the log gives
    } cases[] = {
        {"404", {404, "Not Found", "text/plain"}, ArLookupStatus::not_in_database},
        {"HTML page", {200, "<!DOCTYPE html><html><body>Not here</body></html>", "text/html"},
         ArLookupStatus::not_in_database},
        {"empty", {200, "", "application/octet-stream"}, ArLookupStatus::not_in_database},
        {"another disc", {200, std::string(other.begin(), other.end())},
         ArLookupStatus::not_in_database},
        {"truncated", {200, std::string(cut.begin(), cut.end())}, ArLookupStatus::failed,
         "the server's answer is no AccurateRip record"},
        {"server error", {500, "oops", "text/plain"}, ArLookupStatus::failed, "server error (HTTP 500)"},
        {"over the cap", {200, std::string(kMaxDbarBytes + 1, '\0')}, ArLookupStatus::failed,
         "the server's answer is too large"},
    };
    // Every case reuses the fixture's server and cache folder. No case's answer holds records for
    // kDisc, so nothing cached by one case can change the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve(kDisc, c.reply);
        const ArLookup lookup = lookup_accuraterip(kDisc, settings);
        EXPECT_EQ(lookup.status, c.status);
        EXPECT_EQ(lookup.failure, c.failure);
        // A missing or garbled answer must never be cached, or a later lookup would take it from
        // the cache instead of asking again.
        EXPECT_FALSE(fs::exists(cache_file)) << "only answers with records are kept";
        // Besides the cache file, the folder must be empty or absent, so a half-written download
        // is not left behind under any other name.
        EXPECT_EQ(fs::exists(settings.cache_folder) ? std::distance(fs::directory_iterator(settings.cache_folder),
                                                                    fs::directory_iterator{})
                                                    : 0,
                  0)
            << "no temporary file left";
    }
}

// With nothing listening, the lookup fails with a reason the log can show.
TEST_F(ArLookupTest, ServerDownFailsAndADamagedCacheIsAskedAgain) {
    server.stop();
    const ArLookup down = lookup_accuraterip(kDisc, settings);
    EXPECT_EQ(down.status, ArLookupStatus::failed);
    EXPECT_EQ(down.failure, "no connection to the server");

    // A second server with its own address; the settings move to it because the first one is
    // stopped.
    test::AccurateRipServer second;
    settings.server = second.base_url();
    second.serve_disc(kDisc, answer_for(kDisc));
    fs::create_directories(settings.cache_folder);
    // A cache file that is not a record must not pass as a cached answer. The lookup asks the
    // server (exactly one request) and replaces the file with the answer's exact bytes.
    std::ofstream(cache_file) << "garbage";
    EXPECT_EQ(lookup_accuraterip(kDisc, settings).status, ArLookupStatus::found);
    EXPECT_EQ(second.paths().size(), 1u);
    EXPECT_EQ(fs::file_size(cache_file), answer_for(kDisc).size());
}

// With the lookup switched off, no request reaches the server.
TEST_F(ArLookupTest, SwitchedOffSendsNothing) {
    settings.enabled = false;
    const ArLookup lookup = lookup_accuraterip(kDisc, settings);
    EXPECT_EQ(lookup.status, ArLookupStatus::disabled);
    // A disabled lookup makes track matching report not_checked, not a failure or a mismatch.
    EXPECT_EQ(match_track(lookup, 0, 1, 2).result, ArResult::not_checked);
    EXPECT_TRUE(server.paths().empty());
}

// Reads the AccurateRip section from fresh app paths: on by default, the default server, an
// offset-list address, and the cache folder placed beside the CDDB folder.
TEST(ArSettings, SectionDefaultsAndTheCacheBesideTheCddbFolder) {
    make_app_paths();
    const ArLookupSettings s = accuraterip_settings();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.server, "http://www.accuraterip.com/accuraterip/");
    EXPECT_EQ(read_setting("AccurateRip", "OffsetList"), "http://www.accuraterip.com/accuraterip/DriveOffsets.bin");
    EXPECT_EQ(fs::path(s.cache_folder), fs::path(app_paths()->cddb_folder).parent_path() / "AccurateRip");
    // A written setting takes effect on the next call to accuraterip_settings.
    write_setting("AccurateRip", "Enabled", "false");
    EXPECT_FALSE(accuraterip_settings().enabled);

    EXPECT_EQ(accuraterip_cache_folder("/home/u/.config/Quillon/CDDB"), "/home/u/.config/Quillon/AccurateRip");
    // A trailing slash must not turn the CDDB folder itself into the parent; both spellings give
    // the sibling folder.
    EXPECT_EQ(accuraterip_cache_folder("/home/u/.config/Quillon/CDDB/"), "/home/u/.config/Quillon/AccurateRip");
}

// A FIFO in the cache is no cached answer: the server is asked, at once.
TEST_F(ArLookupTest, FifoInTheCacheIsNoAnswerAndDoesNotBlock) {
    server.serve_disc(kDisc, answer_for(kDisc));
    fs::create_directories(settings.cache_folder);
    // Opening a FIFO for reading waits for a writer. A lookup that read it as a cache file would
    // hang, so it must pass it by and fetch the answer from the server once.
    ASSERT_TRUE(test::make_fifo(cache_file));
    ArLookup lookup;
    EXPECT_TRUE(test::returns_without_blocking(cache_file, [&] { lookup = lookup_accuraterip(kDisc, settings); }));
    EXPECT_EQ(lookup.status, ArLookupStatus::found);
    EXPECT_EQ(server.paths().size(), 1u);
}

}  // namespace
}  // namespace quillon
