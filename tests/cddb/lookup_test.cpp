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
#include "cddb/urls.h"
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
    std::optional<std::string> ask_email_address(const std::string& current) override {
        asked_email.push_back(current);
        return email_answer;
    }

    DiscFields fields;
    std::vector<std::string> status;
    int no_match_messages = 0;
    std::vector<CddbMatch> offered;
    std::optional<int> choice = 0;
    std::vector<std::string> asked_email;  // the user field at each question
    std::optional<std::string> email_answer;  // nullopt: Cancel
};

const std::string kQuery = "cddb query 1502ce03 3 150 18780 39387 720 ";

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        make_app_paths();
        create_app_folders();
        cddb_reset_session();
        paths = cddb_paths();
        fs::remove_all(paths.cddb_folder);
        create_app_folders();
        write_setting("CDDB", "Serveur", server.base_url());
        write_setting("CDDB", "user", "Varnel");
        put_disc({150, 18780, 39387}, 54000);  // the disc 1502ce03
        window = std::make_shared<FakeWindow>();
        window->fields = {"Unknown", "Unknown", "", "Rhythmic Soul", {"Track 01", "Track 02", "Track 03"}};
    }
    void TearDown() override {
        track_table().clear();
        cddb_clear_disc_id();
    }

    // A disc in the drive, as its table of contents leaves the track table.
    static void put_disc(std::initializer_list<int> starts, int leadout) {
        TrackTable& t = track_table();
        t.clear();
        for (int start : starts) {
            auto e = std::make_unique<TrackEntry>();
            e->start = start;
            e->start_minute = start / 4500;
            e->start_second = start % 4500 / 75;
            e->title = "Track";
            t.tracks.push_back(std::move(e));
        }
        t.leadout = leadout;
    }

    // A lookup of the loaded disc, unpaced unless `gap` says otherwise.
    LookupJob job(std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
        LookupJob j;
        j.window = window;
        j.paths = paths;
        j.query_text = cddb_query_text();
        j.cancel = std::make_shared<std::atomic<bool>>(false);
        j.limits = {std::chrono::milliseconds(2000), std::chrono::milliseconds(3000), 1024 * 1024};
        j.request_gap = gap;
        return j;
    }

    // Loads the disc (no automatic lookup) and runs one lookup on this thread.
    LookupOutcome lookup(std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
        cddb_after_disc_load(*window, paths, false, nullptr);
        return cddb_lookup(job(gap));
    }

    // A disc load with the automatic lookup on; the lookup it starts runs on
    // this thread, as the window's would on its own.
    void load_with_auto_lookup() {
        cddb_after_disc_load(*window, paths, true, [this] {
            ++automatic_lookups;
            cddb_lookup(job());
        });
    }

    CddbTestServer server;
    CddbPaths paths;
    std::shared_ptr<FakeWindow> window;
    int automatic_lookups = 0;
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
    // A shown record clears what an earlier attempt left in the status bar.
    EXPECT_EQ(window->status, std::vector<std::string>{""});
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
    const LookupJob j = job();
    cddb_clear_disc_id();  // the user cleared the view meanwhile
    EXPECT_EQ(cddb_lookup(j), LookupOutcome::shown);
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
                job.request_gap = std::chrono::milliseconds(0);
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


// A held key reads the table of contents over and over: the automatic lookup
// runs once for the disc put in the drive, and a disc the server had nothing
// for (or that failed) is not asked about again automatically, even after
// another disc; the CDDB command still asks.
TEST_F(LookupTest, AutomaticLookupRunsOncePerDiscAndNotAgainAfterNoMatchOrError) {
    const struct {
        const char* what;
        CddbReply reply;
        int messages;
    } cases[] = {
        {"no match", {200, "202 No match for disc ID 1502ce03.\r\n"}, 1},
        {"server error", {200, "500 Internal error\r\n"}, 0},
        {"HTTP error", {503, "busy"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cddb_reset_session();
        automatic_lookups = 0;
        window->no_match_messages = 0;
        server.set_handler([&](const std::string&) { return c.reply; });
        const size_t before = server.commands().size();
        for (int n = 0; n < 10; ++n) load_with_auto_lookup();
        EXPECT_EQ(automatic_lookups, 1);
        EXPECT_EQ(server.commands().size(), before + 1);
        EXPECT_EQ(window->no_match_messages, c.messages);

        // Another disc, then this one again: still not asked automatically.
        put_disc({150, 20000}, 40000);
        load_with_auto_lookup();
        EXPECT_EQ(automatic_lookups, 2);
        put_disc({150, 18780, 39387}, 54000);
        load_with_auto_lookup();
        EXPECT_EQ(automatic_lookups, 2);

        // The CDDB command asks.
        EXPECT_NE(lookup(), LookupOutcome::shown);
        EXPECT_EQ(server.commands().size(), before + 3);
    }
}

// A lookup that ended otherwise (the match dialog cancelled) is not repeated
// while the same disc is read again, but the disc put in again after another
// one is looked up again; a load with the automatic lookup off does not count.
TEST_F(LookupTest, ADiscPutInAgainAfterAnotherIsLookedUpAgain) {
    server.set_handler([](const std::string&) { return CddbReply{200, "211 close\r\nrock 1502ce03 A / B\r\n.\r\n"}; });
    window->choice = std::nullopt;
    cddb_after_disc_load(*window, paths, false, nullptr);
    load_with_auto_lookup();
    load_with_auto_lookup();
    EXPECT_EQ(automatic_lookups, 1);
    put_disc({150, 20000}, 40000);
    load_with_auto_lookup();
    put_disc({150, 18780, 39387}, 54000);
    load_with_auto_lookup();
    EXPECT_EQ(automatic_lookups, 3);
    EXPECT_EQ(server.commands().size(), 3u);
}

// Public servers ask for a second between two requests: two lookups in a row
// (query and read, then a query) reach the server at least that far apart.
TEST_F(LookupTest, RequestsToOneServerArriveASecondApart) {
    server.set_handler([](const std::string& cmd) {
        if (cmd.rfind("cddb query", 0) == 0) return CddbReply{200, "200 rock 1502ce03 Band / Record\r\n"};
        return CddbReply{200, test::read_answer("rock", "1502ce03", "Band / Record", {"A", "B", "C"})};
    });
    EXPECT_EQ(lookup(kCddbRequestGap), LookupOutcome::shown);
    EXPECT_EQ(lookup(kCddbRequestGap), LookupOutcome::shown);
    const auto arrivals = server.arrivals();
    ASSERT_EQ(arrivals.size(), 4u);
    for (size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(arrivals[i] - arrivals[i - 1], std::chrono::milliseconds(1000)) << "request " << i;
}

// The wait for the server's turn ends with the wait window's button, and
// nothing is sent.
TEST_F(LookupTest, CancelEndsTheWaitForTheServersTurn) {
    server.set_handler([](const std::string&) { return CddbReply{200, "202 No match\r\n"}; });
    EXPECT_EQ(lookup(std::chrono::milliseconds(60'000)), LookupOutcome::no_match);
    LookupJob j = job(std::chrono::milliseconds(60'000));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    j.cancel = cancel;
    std::thread button([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        *cancel = true;
    });
    EXPECT_EQ(cddb_lookup(j), LookupOutcome::cancelled);
    button.join();
    EXPECT_EQ(server.commands().size(), 1u);
    EXPECT_TRUE(window->status.empty());
}

// Every field of a request reaches the server as it was, whatever characters
// it holds: "+", "&", "#", "%", blanks, UTF-8. (The server splits the decoded
// greeting at its blanks, hence "+" between its parts.)
TEST_F(LookupTest, RequestFieldsAreEncodedAndDecodeToTheSameText) {
    const struct {
        std::string command, user, site;
    } cases[] = {
        {"cddb query 1502ce03 3 150 18780 39387 720 ", "a+b@example.org", "http://host.example/x?y=1&z=2#top"},
        {"cddb read rock 1+2&3#4%5 ", "me&you#1@ex.org", "100%25%"},
        {"cddb query  two  blanks ", "J\xc3\xbcrgen@ex\xc3\xa4mple.org", "caf\xc3\xa9.example"},
        {"x", "", "~a-b_c.d"},
    };
    const std::string dir = fs::path(paths.answer_path).parent_path().string();
    for (const auto& c : cases) {
        CddbServer s{server.base_url(), "~cddb/cddb.cgi", c.user, c.site};
        const std::string url = cddb_query_url(s, c.command);
        EXPECT_EQ(url.find_first_of(" #"), std::string::npos) << url;
        ASSERT_TRUE(net::download_to_file(url, dir + "/encoding.txt").ok()) << url;
        EXPECT_EQ(server.commands().back(), c.command);
        EXPECT_EQ(server.hellos().back(), c.user + " " + c.site + " Quillon 1.9");
        EXPECT_EQ(server.protos().back(), "6");
    }
    fs::remove(dir + "/encoding.txt");
}

TEST(CddbEmailAddress, SimpleCheck) {
    for (const char* yes : {"me@example.org", "a.b+c@mail.example.co.uk", "x@y.z"})
        EXPECT_TRUE(cddb_is_email_address(yes)) << yes;
    for (const char* no : {"Varnel", "", "@example.org", "me@", "me@localhost", "a@b@c.org", "me@.org", "me@org.",
                           "me @example.org", "me@exa\tmple.org"})
        EXPECT_FALSE(cddb_is_email_address(no)) << no;
}

// While the user field is no e-mail address, the first lookup asks for one
// once: an address given is stored and greets from then on; Cancel sends the
// greeting as the settings have it and is not asked again. An address in the
// settings is never asked about.
TEST_F(LookupTest, EmailAddressIsAskedForOnceWhenTheUserIsNone) {
    server.set_handler([](const std::string&) { return CddbReply{200, "202 No match\r\n"}; });
    const auto user = [&](size_t request) {
        const std::string hello = server.hellos().at(request);
        return hello.substr(0, hello.find(' '));
    };

    // Cancel.
    EXPECT_EQ(lookup(), LookupOutcome::no_match);
    EXPECT_EQ(lookup(), LookupOutcome::no_match);
    EXPECT_EQ(window->asked_email, std::vector<std::string>{"Varnel"});
    EXPECT_EQ(user(0), "Varnel");
    EXPECT_EQ(user(1), "Varnel");
    EXPECT_EQ(read_setting_raw("CDDB", "user"), "Varnel");

    // An address given: this lookup's greeting and the next one's carry it.
    cddb_reset_session();
    window->asked_email.clear();
    window->email_answer = "me@example.org";
    EXPECT_EQ(lookup(), LookupOutcome::no_match);
    EXPECT_EQ(read_setting_raw("CDDB", "user"), "me@example.org");
    cddb_reset_session();  // even in a new session
    EXPECT_EQ(lookup(), LookupOutcome::no_match);
    EXPECT_EQ(window->asked_email, std::vector<std::string>{"Varnel"});
    EXPECT_EQ(user(2), "me@example.org");
    EXPECT_EQ(user(3), "me@example.org");

    // An answer that is no address changes nothing.
    cddb_reset_session();
    write_setting("CDDB", "user", "");
    window->asked_email.clear();
    window->email_answer = "not an address";
    EXPECT_EQ(lookup(), LookupOutcome::no_match);
    EXPECT_EQ(window->asked_email, std::vector<std::string>{""});
    EXPECT_EQ(read_setting_raw("CDDB", "user"), "");
    EXPECT_EQ(user(4), "");
}

}  // namespace
}  // namespace quillon
