// The lookup flow without a window: a recording fake stands in for the main
// window, a local server for the CDDB server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "cddb/lookup.h"
#include "core/app_paths.h"
#include "core/settings.h"
#include "drive/drive_state.h"
#include "tests/cddb/cddb_test_server.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test::CddbReply;
using test::CddbTestServer;

class FakeWindow : public CddbWindow {
public:
    void on_window_thread(const std::function<void()>& fn) override { fn(); }
    std::string artist() override { return fields.artist; }
    std::string album() override { return fields.album; }
    std::string year() override { return fields.year; }
    std::optional<std::string> selected_genre() override { return fields.genre; }
    int track_count() override { return static_cast<int>(fields.titles.size()); }
    std::string track_title(int i) override { return fields.titles.at(static_cast<size_t>(i)); }
    void set_artist(const std::string& t) override { fields.artist = t; }
    void set_album(const std::string& t) override { fields.album = t; }
    void set_year(const std::string& t) override { fields.year = t; }
    void select_genre(std::optional<int> i) override { fields.genre = i ? std::to_string(*i) : "none"; }
    void select_genre_text(const std::string& t) override { fields.genre = "text " + t; }
    void set_track_title(int i, const std::string& t) override { fields.titles.at(static_cast<size_t>(i)) = t; }
    void set_status_text(const std::string& t) override { status.push_back(t); }
    void show_no_match_message() override { ++no_match_messages; }
    std::optional<int> run_match_dialog(const std::vector<CddbMatch>& m) override {
        offered = m;
        return choice;
    }

    DiscFields fields;
    std::vector<std::string> status;
    int no_match_messages = 0;
    std::vector<CddbMatch> offered;
    std::optional<int> choice = 0;
};

const std::string kQuery = "cddb query 1502ce03 3 150 18780 39387 720 ";

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        make_app_paths();
        create_app_folders();
        paths = cddb_paths();
        fs::remove_all(paths.cddb_folder);
        create_app_folders();
        write_setting("CDDB", "Serveur", server.base_url());
        // The disc 1502ce03: three tracks, as the table of contents leaves it.
        TrackTable& t = track_table();
        t.clear();
        for (int start : {150, 18780, 39387}) {
            auto e = std::make_unique<TrackEntry>();
            e->start = start;
            e->start_minute = start / 4500;
            e->start_second = start % 4500 / 75;
            e->title = "Track";
            t.tracks.push_back(std::move(e));
        }
        t.leadout = 54000;
        window = std::make_shared<FakeWindow>();
        window->fields = {"Unknown", "Unknown", "", "Rhythmic Soul", {"Track 01", "Track 02", "Track 03"}};
    }
    void TearDown() override {
        track_table().clear();
        cddb_clear_disc_id();
    }

    // Loads the disc (no automatic lookup) and runs one lookup on this thread.
    LookupOutcome lookup() {
        cddb_after_disc_load(*window, paths, false, nullptr);
        LookupJob job;
        job.window = window;
        job.paths = paths;
        job.query_text = cddb_query_text();
        job.cancel = std::make_shared<std::atomic<bool>>(false);
        job.limits = {std::chrono::milliseconds(2000), std::chrono::milliseconds(3000), 1024 * 1024};
        return cddb_lookup(job);
    }

    CddbTestServer server;
    CddbPaths paths;
    std::shared_ptr<FakeWindow> window;
};

TEST_F(LookupTest, ExactMatchIsStoredIndexedAndShown) {
    server.set_handler([](const std::string& cmd) {
        if (cmd.rfind("cddb query", 0) == 0) return CddbReply{200, "200 rock 1502ce03 Band / Record\r\n"};
        return CddbReply{200, test::read_answer("rock", "1502ce03", "Band / Record", {"A", "B/C", "D", "extra"})};
    });
    EXPECT_EQ(lookup(), LookupOutcome::shown);
    EXPECT_EQ(server.commands(), (std::vector<std::string>{kQuery, "cddb read rock 1502ce03 "}));
    EXPECT_EQ(window->fields, (DiscFields{"Band", "Record", "1999", "17", {"A", "B/C", "D"}}));
    EXPECT_EQ(cddb_cache_lookup(paths.cddb_folder, kQuery), paths.cddb_folder + "/rock/1502ce03.txt");
    EXPECT_TRUE(window->status.empty());
}

TEST_F(LookupTest, AnswersThatEndWithoutARecord) {
    struct Case {
        const char* what;
        std::string query_answer;
        std::string read_answer;
        std::string status;  // status bar text
    };
    const Case cases[] = {
        {"server error line", "500 Command syntax error\r\n", "", "CDDB: 500 Command syntax error"},
        {"two-character status", "50", "", "CDDB: 50"},
        {"empty answer", "", "", "CDDB: empty answer from the server"},
        {"several matches without a line", "210 Found exact matches\r\n", "", "CDDB: 210 Found exact matches"},
        {"category that is no folder", "200 ../../x 1502ce03 A / B\r\n", "",
         "CDDB: the server named an unknown category"},
        {"disc id that is no file name", "200 rock ../ce03x A / B\r\n", "",
         "CDDB: the server named an invalid disc identifier"},
        {"read answer that is no record", "200 rock 1502ce03 A / B\r\n", "401 rock 1502ce03 No such CD entry.\r\n",
         "CDDB: 401 rock 1502ce03 No such CD entry."},
        {"record without a disc title is no hit", "200 rock 1502ce03 A / B\r\n",
         "210 rock 1502ce03\r\nDYEAR=1999\r\nTTITLE0=x\r\n.\r\n", "CDDB: the server's record names no disc title"},
        {"chosen match whose read names a bad category", "211 close\r\nrock 1502ce03 A / B\r\n.\r\n",
         "210 ../Custom 1502ce03\r\nDTITLE=X / Y\r\n.\r\n", "CDDB: the server named an unknown category"},
    };
    for (const Case& c : cases) {
        window->status.clear();
        server.set_handler([&](const std::string& cmd) {
            return CddbReply{200, cmd.rfind("cddb query", 0) == 0 ? c.query_answer : c.read_answer};
        });
        EXPECT_EQ(lookup(), LookupOutcome::failed) << c.what;
        EXPECT_EQ(window->status, std::vector<std::string>{c.status}) << c.what;
        EXPECT_EQ(window->fields.artist, "Unknown") << c.what;
        EXPECT_EQ(cddb_cache_lookup(paths.cddb_folder, kQuery), std::nullopt) << c.what;
    }
    // Nothing was written anywhere in the CDDB folder but its empty folders.
    for (const auto& e : fs::recursive_directory_iterator(paths.cddb_folder))
        EXPECT_FALSE(e.is_regular_file()) << e.path();
}

TEST_F(LookupTest, MatchChoiceReadsTheChosenDiscAndFilesItAsTheReadAnswerSays) {
    server.set_handler([](const std::string& cmd) {
        if (cmd.rfind("cddb query", 0) == 0)
            return CddbReply{200, "211 close matches\r\nrock 11111111 First / One\r\njazz 22222222 Second / Two\r\n.\r\n"};
        return CddbReply{200, test::read_answer("jazz", "22222222", "Second / Two", {"x", "y", "z"}, "Jazz")};
    });
    window->choice = 1;
    EXPECT_EQ(lookup(), LookupOutcome::shown);
    ASSERT_EQ(window->offered.size(), 2u);
    EXPECT_EQ(server.commands().back(), "cddb read jazz 22222222 ");
    EXPECT_EQ(window->fields.album, "Two");
    EXPECT_EQ(cddb_cache_lookup(paths.cddb_folder, kQuery), paths.cddb_folder + "/jazz/22222222.txt");

    window->choice = std::nullopt;  // Cancel
    EXPECT_EQ(lookup(), LookupOutcome::not_chosen);
}

TEST_F(LookupTest, RecordOfAnotherDiscIsStoredButNotShown) {
    server.set_handler([](const std::string& cmd) {
        if (cmd.rfind("cddb query", 0) == 0) return CddbReply{200, "200 rock 1502ce03 Band / Record\r\n"};
        return CddbReply{200, test::read_answer("rock", "1502ce03", "Band / Record", {"A"})};
    });
    cddb_after_disc_load(*window, paths, false, nullptr);
    LookupJob job;
    job.window = window;
    job.paths = paths;
    job.query_text = cddb_query_text();
    cddb_clear_disc_id();  // the user cleared the view meanwhile
    EXPECT_EQ(cddb_lookup(job), LookupOutcome::shown);
    EXPECT_EQ(window->fields.artist, "Unknown");
    EXPECT_TRUE(cddb_cache_lookup(paths.cddb_folder, kQuery));
}

TEST_F(LookupTest, DiscLoadUsesTheCacheFirst) {
    int started = 0;
    // No entry: the automatic lookup starts only when the flag is on.
    cddb_after_disc_load(*window, paths, false, [&] { ++started; });
    EXPECT_EQ(started, 0);
    cddb_after_disc_load(*window, paths, true, [&] { ++started; });
    EXPECT_EQ(started, 1);
    EXPECT_EQ(cddb_disc_id(), "1502ce03");
    EXPECT_EQ(cddb_query_text(), kQuery);

    // An entry: shown from the cache, no lookup, no network.
    ASSERT_EQ(cddb_store_answer(paths.cddb_folder, kQuery, "rock", "1502ce03",
                                test::read_answer("rock", "1502ce03", "C / D", {"1", "2"}))
                  .status,
              StoreStatus::stored);
    cddb_after_disc_load(*window, paths, true, [&] { ++started; });
    EXPECT_EQ(started, 1);
    EXPECT_EQ(window->fields.album, "D");
    EXPECT_EQ(window->fields.titles, (std::vector<std::string>{"1", "2", "Track 03"}));
    EXPECT_TRUE(server.commands().empty());
}

TEST_F(LookupTest, ARecordsGenreIsAnEntryItsOwnTextOrNone) {
    const struct {
        const char* genre;
        const char* shown;
    } cases[] = {{"jazz", "8"}, {"Zydeco", "text Zydeco"}, {"", "none"}};
    for (const auto& c : cases) {
        ASSERT_EQ(cddb_store_answer(paths.cddb_folder, kQuery, "rock", "1502ce03",
                                    test::read_answer("rock", "1502ce03", "C / D", {"1"}, c.genre))
                      .status,
                  StoreStatus::stored);
        cddb_after_disc_load(*window, paths, false, nullptr);
        EXPECT_EQ(window->fields.genre, c.shown) << c.genre;
    }
}

TEST_F(LookupTest, ACompilationsTrackArtistsGoToTheTracksAndBackIntoACustomRecord) {
    ASSERT_EQ(cddb_store_answer(paths.cddb_folder, kQuery, "misc", "1502ce03",
                                test::read_answer("misc", "1502ce03", "Various / Hits", {"A / One", "B / Two", "Three"}))
                  .status,
              StoreStatus::stored);
    cddb_after_disc_load(*window, paths, false, nullptr);
    EXPECT_EQ(window->fields.artist, "Various Artists");
    EXPECT_EQ(window->fields.titles, (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(track_table().track(0).artist, "A");
    EXPECT_EQ(track_table().track(1).artist, "B");
    EXPECT_EQ(track_table().track(2).artist, "");
    // Saved as the user sees it, the record reads back the same.
    EXPECT_EQ(cddb_read_fields(*window).titles, (std::vector<std::string>{"A / One", "B / Two", "Three"}));

    // The next disc's record, by one artist, clears them.
    ASSERT_EQ(cddb_store_answer(paths.cddb_folder, kQuery, "misc", "1502ce03",
                                test::read_answer("misc", "1502ce03", "Band / Live", {"A / One"}))
                  .status,
              StoreStatus::stored);
    cddb_after_disc_load(*window, paths, false, nullptr);
    EXPECT_EQ(track_table().track(0).artist, "");
    EXPECT_EQ(window->fields.titles[0], "A / One");
}

TEST_F(LookupTest, PlaceholdersAreNoCustomRecord) {
    cddb_after_disc_load(*window, paths, false, nullptr);
    cddb_save_custom_record(*window, paths);
    EXPECT_EQ(cddb_cache_lookup(paths.cddb_folder, kQuery), std::nullopt);

    window->fields.titles[1] = "Edited";  // the title dialog
    cddb_save_custom_record(*window, paths);
    EXPECT_EQ(cddb_cache_lookup(paths.cddb_folder, kQuery), paths.cddb_folder + "/Custom/1502ce03.txt");

    // No disc loaded: nothing at all.
    fs::remove(paths.cddb_folder + "/Custom/1502ce03.txt");
    cddb_clear_disc_id();
    cddb_save_custom_record(*window, paths);
    EXPECT_FALSE(fs::exists(paths.cddb_folder + "/Custom/1502ce03.txt"));
}

// Two instances share one per-user folder: their lookups run at once, for
// different discs, while a third clears its view (which deletes the answer
// file of older versions). Each lookup stores its own disc's record.
TEST_F(LookupTest, ConcurrentLookupsEachReadTheirOwnAnswer) {
    std::mutex mutex;
    std::condition_variable both;
    int reads = 0;
    server.set_handler([&](const std::string& cmd) {
        std::istringstream words(cmd);
        std::string cddb, verb, first, second;
        words >> cddb >> verb >> first >> second;
        if (verb == "query") return CddbReply{200, "200 rock " + first + " Band / Disc " + first + "\r\n"};
        // The two read answers go out together.
        std::unique_lock lock(mutex);
        ++reads;
        both.notify_all();
        both.wait_for(lock, std::chrono::seconds(2), [&] { return reads % 2 == 0; });
        return CddbReply{200, test::read_answer("rock", second, "Band / Disc " + second, {"T " + second})};
    });
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> ids, queries;
        for (int n = 0; n < 2; ++n) {
            char id[9];
            std::snprintf(id, sizeof id, "%02x%06x", 0x10 + n, round);
            ids.emplace_back(id);
            queries.push_back("cddb query " + ids.back() + " 1 150 " + std::to_string(1000 + n) + " ");
        }
        std::atomic<bool> done{false};
        std::thread other_instance([&] {
            while (!done) delete_answer_file();
        });
        std::vector<std::thread> lookups;
        std::vector<LookupOutcome> outcomes(2, LookupOutcome::failed);
        for (int n = 0; n < 2; ++n) {
            lookups.emplace_back([&, n] {
                LookupJob job;
                job.window = std::make_shared<FakeWindow>();
                job.paths = paths;
                job.query_text = queries[static_cast<size_t>(n)];
                job.limits = {std::chrono::milliseconds(2000), std::chrono::milliseconds(5000), 1024 * 1024};
                outcomes[static_cast<size_t>(n)] = cddb_lookup(job);
            });
        }
        for (std::thread& t : lookups) t.join();
        done = true;
        other_instance.join();
        for (int n = 0; n < 2; ++n) {
            SCOPED_TRACE("round " + std::to_string(round) + ", disc " + ids[static_cast<size_t>(n)]);
            ASSERT_EQ(outcomes[static_cast<size_t>(n)], LookupOutcome::shown);
            const auto path = cddb_cache_lookup(paths.cddb_folder, queries[static_cast<size_t>(n)]);
            ASSERT_TRUE(path);
            const auto record = cddb_read_file(*path);
            ASSERT_TRUE(record);
            EXPECT_NE(record->find("DISCID=" + ids[static_cast<size_t>(n)] + "\r\n"), std::string::npos) << *record;
        }
    }
    // Nothing is left beside the answer path.
    for (const auto& e : fs::directory_iterator(fs::path(paths.answer_path).parent_path()))
        EXPECT_EQ(e.path().filename().string().rfind("Request.txt", 0), std::string::npos) << e.path();
}

}  // namespace
}  // namespace quillon
