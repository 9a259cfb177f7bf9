// The window's lookup around the CDDB server, without a window: MusicBrainz
// first (cache, then the stand-in of the service on 127.0.0.1), the release
// choice, what the window is given, the tags a rip gets, the cover, and the
// disc's CD-Text when the CDDB server found nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "cddb/lookup.h"
#include "core/app_paths.h"
#include "core/settings.h"
#include "musicbrainz/disc_id.h"
#include "musicbrainz/disc_lookup.h"
#include "musicbrainz/release_cache.h"
#include "tests/musicbrainz/musicbrainz_test_server.h"
#include "tests/musicbrainz/one_release_answer.h"
#include "tests/musicbrainz/sample_answer.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kOneReleaseAnswer;
using test::kSampleAnswer;
using test::kSampleDiscId;

// The window's fields, as the flow fills them.
class FakeWindow : public CddbWindow {
public:
    FakeWindow() : titles(6), artists(6) {
        for (int i = 0; i < 6; ++i) titles[static_cast<size_t>(i)] = "Track " + std::to_string(i + 1);
    }
    void on_window_thread(const std::function<void()>& fn) override {
        std::lock_guard lock(mutex);
        fn();
    }
    std::string artist() override { return artist_; }
    std::string album() override { return album_; }
    std::string year() override { return year_; }
    std::optional<std::string> selected_genre() override { return std::nullopt; }
    int track_count() override { return 6; }
    std::string track_title(int i) override { return titles.at(static_cast<size_t>(i)); }
    void set_artist(const std::string& t) override { artist_ = t; }
    void set_album(const std::string& t) override { album_ = t; }
    void set_year(const std::string& t) override { year_ = t; }
    void select_genre(std::optional<int>) override {}
    void set_track_title(int i, const std::string& t) override { titles.at(static_cast<size_t>(i)) = t; }
    std::string track_artist(int i) override { return artists.at(static_cast<size_t>(i)); }
    void set_track_artist(int i, const std::string& a) override { artists.at(static_cast<size_t>(i)) = a; }
    void set_status_text(const std::string& text) override {
        std::lock_guard lock(status_mutex);
        statuses.push_back(text);
    }
    void show_no_match_message() override {}
    std::optional<int> run_match_dialog(const std::vector<CddbMatch>&) override { return std::nullopt; }

    std::string last_status() {
        std::lock_guard lock(status_mutex);
        return statuses.empty() ? std::string() : statuses.back();
    }

    std::mutex mutex, status_mutex;
    std::string artist_ = "New Artist", album_ = "New Album", year_;
    std::vector<std::string> titles, artists, statuses;
};

// The six-track disc whose id is kSampleDiscId.
TrackTable sample_table() {
    TrackTable table;
    const int starts[] = {150, 15363, 32314, 46592, 63414, 80489};
    for (int i = 0; i < 6; ++i) {
        auto e = std::make_unique<TrackEntry>();
        e->number = i + 1;
        e->start = starts[i];
        table.tracks.push_back(std::move(e));
    }
    table.leadout = 95462;
    return table;
}

// A PNG's first bytes are all the cover check looks at.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

class MusicBrainzFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        make_app_paths();
        folder = fs::temp_directory_path() / ("quillon-mb-flow-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        write_setting("MusicBrainz", "Enabled", "true");
        write_setting("MusicBrainz", "Server", server.base_url());
        write_setting("MusicBrainz", "CoverArt", "false");
        write_setting("MusicBrainz", "CoverServer", server.base_url());
        set_musicbrainz_flow_options({0ms, 10ms, {1000ms, 1500ms, kMusicBrainzMaxAnswerBytes}});
        generation = musicbrainz_disc_loaded(sample_table());
    }
    void TearDown() override {
        musicbrainz_reset_session();
        set_musicbrainz_flow_options({});
        fs::remove_all(folder);
    }

    DiscWork work() {
        DiscWork w;
        w.window = window;
        w.generation = generation;
        w.cache_folder = folder.string();
        w.cancel = &cancel;
        w.choose_release = [this](const std::vector<MusicBrainzRelease>& releases) -> std::optional<int> {
            offered.push_back(releases.size());
            return choice;
        };
        if (identity) w.read_identity = [this] { return *identity; };
        return w;
    }

    MusicBrainzTestServer server;
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
    fs::path folder;
    uint64_t generation = 0;
    std::atomic<bool> cancel{false};
    std::optional<int> choice;
    std::vector<size_t> offered;
    std::optional<DiscIdentity> identity;
};

TEST_F(MusicBrainzFlowTest, OneReleaseIsShownTaggedCachedAndNotAskedForAgain) {
    server.set_handler([](int) { return Reply{200, kOneReleaseAnswer}; });
    identity = DiscIdentity{"4006381333931", {"", "DEA620300099", "", "", "", ""}, {}};
    EXPECT_TRUE(musicbrainz_ask_first(work()));

    EXPECT_EQ(window->artist_, "Ada Brook");
    EXPECT_EQ(window->album_, "Slow Rivers");
    EXPECT_EQ(window->year_, "2003");
    EXPECT_EQ(window->titles, (std::vector<std::string>{"Spring Melt", "Delta", "Ferry", "Weir", "Estuary", "Open Sea"}));
    EXPECT_EQ(window->artists, std::vector<std::string>(6));  // one artist: no compilation
    EXPECT_TRUE(offered.empty());                              // one release is taken directly
    EXPECT_EQ(server.targets().size(), 1u);

    const DiscTags tags = musicbrainz_disc_tags();
    EXPECT_EQ(tags.musicbrainz_disc_id, kSampleDiscId);
    EXPECT_EQ(tags.musicbrainz_album_id, "5a9f3c1e-8d2b-4f7a-9c6e-1b2d3e4f5a60");
    EXPECT_EQ(tags.musicbrainz_album_artist_ids, (std::vector<std::string>{"7b1e2d3c-4a5b-4c6d-8e7f-901234567890"}));
    EXPECT_EQ(tags.disc_number, 1);
    EXPECT_EQ(tags.disc_count, 1);
    EXPECT_EQ(tags.date, "2003-09-22");
    EXPECT_EQ(tags.catalog, "4006381333931");
    ASSERT_EQ(tags.tracks.size(), 6u);
    EXPECT_EQ(tags.tracks[0].isrc, "DEA620300001");  // the release's, the disc has none
    EXPECT_EQ(tags.tracks[1].isrc, "DEA620300099");  // the disc's wins
    EXPECT_EQ(tags.tracks[5].musicbrainz_recording_id, "bbbb0001-0000-4000-8000-000000000006");
    EXPECT_EQ(tags.tracks[5].musicbrainz_track_id, "aaaa0001-0000-4000-8000-000000000006");
    EXPECT_FALSE(tags.cover);

    // The answer went into the cache under the disc id; the next lookup of
    // the disc, and its next load, ask no server.
    EXPECT_TRUE(fs::exists(folder / (std::string(kSampleDiscId) + ".json")));
    window->artist_ = "edited";
    EXPECT_TRUE(musicbrainz_ask_first(work()));
    EXPECT_EQ(window->artist_, "Ada Brook");
    generation = musicbrainz_disc_loaded(sample_table());
    window->artist_ = "edited";
    EXPECT_TRUE(musicbrainz_show_cached(*window, folder.string()));
    EXPECT_EQ(window->artist_, "Ada Brook");
    EXPECT_EQ(musicbrainz_disc_tags().musicbrainz_album_id, "5a9f3c1e-8d2b-4f7a-9c6e-1b2d3e4f5a60");
    EXPECT_EQ(server.targets().size(), 1u);
}

TEST_F(MusicBrainzFlowTest, SeveralReleasesAreOfferedAndTheChoiceIsRemembered) {
    server.set_handler([](int) { return Reply{200, kSampleAnswer}; });
    // Cancel: nothing shown, the lookup ends there (no CDDB), no choice kept.
    EXPECT_TRUE(musicbrainz_ask_first(work()));
    EXPECT_EQ(offered, (std::vector<size_t>{2}));
    EXPECT_EQ(window->artist_, "New Artist");
    EXPECT_TRUE(musicbrainz_disc_tags().musicbrainz_album_id.empty());
    // The answer was kept all the same, without a choice: at the next load
    // the cache shows nothing of its own accord.
    EXPECT_FALSE(musicbrainz_show_cached(*window, folder.string()));

    // The second release, a compilation: each track keeps its own artist.
    choice = 1;
    EXPECT_TRUE(musicbrainz_ask_first(work()));
    EXPECT_EQ(server.targets().size(), 1u);  // the second lookup came from the cache
    EXPECT_EQ(window->artist_, "Various Artists");
    EXPECT_EQ(window->album_, "Coastal Hits '98");
    EXPECT_EQ(window->titles[0], "Tidewater (radio edit)");
    EXPECT_EQ(window->titles[1], "Søndre Kyst");
    EXPECT_EQ(window->titles[2], "Track 3");
    EXPECT_EQ(window->artists[0], "The Lanterns feat. Mara Quell");
    EXPECT_EQ(window->artists[1], "Kåre Nyland vs. DJ Pelle");

    // The first release: the disc is its second medium of two.
    choice = 0;
    fs::remove(folder / (std::string(kSampleDiscId) + ".release"));
    EXPECT_TRUE(musicbrainz_ask_first(work()));
    DiscTags tags = musicbrainz_disc_tags();
    EXPECT_EQ(tags.disc_number, 2);
    EXPECT_EQ(tags.disc_count, 2);
    EXPECT_EQ(tags.tracks.at(1).isrc, "GBAYE9800102");

    // Remembered: the next load shows it and nobody is asked.
    offered.clear();
    choice = 1;
    generation = musicbrainz_disc_loaded(sample_table());
    EXPECT_TRUE(musicbrainz_show_cached(*window, folder.string()));
    EXPECT_TRUE(musicbrainz_ask_first(work()));
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(window->album_, "Live at the Harbour");
    EXPECT_EQ(server.targets().size(), 1u);
}

TEST_F(MusicBrainzFlowTest, WithoutAReleaseTheCddbServerIsNext) {
    struct Case {
        const char* what;
        Reply reply;
        std::string status;  // the status text left, "" for none
    } cases[] = {
        {"no match (404)", {404, R"({"error": "Not Found", "help": "For usage, please see: https://musicbrainz.org/development/mmd"})"}, ""},
        {"no release holds the disc", {200, R"({"id": "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", "releases": []})"}, ""},
        {"broken JSON", {200, R"({"id": "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", "releases": [{"id": )"}, kMusicBrainzRefusedText},
        {"server error", {500, "Internal Server Error"}, "MusicBrainz: the server answered HTTP 500"},
        {"too slow", {200, kOneReleaseAnswer, 3000}, kMusicBrainzNoAnswerText},
    };
    for (const Case& c : cases) {
        server.set_handler([&c](int) { return c.reply; });
        window->statuses.clear();
        EXPECT_FALSE(musicbrainz_ask_first(work())) << c.what;
        EXPECT_EQ(window->last_status(), c.status) << c.what;
        EXPECT_EQ(window->artist_, "New Artist") << c.what;
        EXPECT_FALSE(fs::exists(folder / (std::string(kSampleDiscId) + ".json"))) << c.what;  // "no answer" is not kept
    }
    const size_t asked = server.targets().size();
    write_setting("MusicBrainz", "Enabled", "false");
    EXPECT_FALSE(musicbrainz_ask_first(work()));
    EXPECT_EQ(server.targets().size(), asked);
}

TEST_F(MusicBrainzFlowTest, CancelDuringASlowAnswerEndsTheLookup) {
    set_musicbrainz_flow_options({0ms, 10ms, {1000ms, 10000ms, kMusicBrainzMaxAnswerBytes}});
    server.set_handler([](int) { return Reply{200, kOneReleaseAnswer, 3000}; });
    std::thread canceller([this] {
        std::this_thread::sleep_for(200ms);
        cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(musicbrainz_ask_first(work()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    canceller.join();
    EXPECT_EQ(window->artist_, "New Artist");
}

TEST_F(MusicBrainzFlowTest, AWorkerOfAnEarlierDiscChangesNothing) {
    server.set_handler([](int) { return Reply{200, kOneReleaseAnswer}; });
    const DiscWork old = work();
    musicbrainz_disc_loaded(sample_table());
    EXPECT_FALSE(musicbrainz_ask_first(old));
    EXPECT_EQ(window->artist_, "New Artist");
    EXPECT_TRUE(server.targets().empty());
    musicbrainz_clear_disc();
    EXPECT_TRUE(musicbrainz_disc_tags().musicbrainz_disc_id.empty());
}

TEST_F(MusicBrainzFlowTest, FrontCoverAfterTheChoiceOrTheReasonInTheStatusBar) {
    write_setting("MusicBrainz", "CoverArt", "true");
    server.set_handler([](int) { return Reply{200, kOneReleaseAnswer}; });
    server.set_cover({200, kPng});
    EXPECT_TRUE(musicbrainz_ask_first(work()));
    DiscTags tags = musicbrainz_disc_tags();
    ASSERT_TRUE(tags.cover);
    EXPECT_EQ(tags.cover->mime, "image/png");
    EXPECT_EQ(server.cover_requests(), 1);

    // A release without a cover: no cover, said in the status bar.
    generation = musicbrainz_disc_loaded(sample_table());
    server.set_cover({404, "Not Found"});
    EXPECT_TRUE(musicbrainz_ask_first(work()));
    EXPECT_FALSE(musicbrainz_disc_tags().cover);
    EXPECT_EQ(window->last_status(), kCoverNotFoundText);

    // Cover art off: not asked.
    generation = musicbrainz_disc_loaded(sample_table());
    write_setting("MusicBrainz", "CoverArt", "false");
    EXPECT_TRUE(musicbrainz_ask_first(work()));
    EXPECT_EQ(server.cover_requests(), 2);
}

TEST_F(MusicBrainzFlowTest, CdTextWhenTheCddbServerFoundNothing) {
    CdText text;
    text.title = {"Harbour Lights", "First", "Second", "Third", "Fourth", "Fifth", "Sixth"};
    text.performer = {"Various", "Ann", "Ann", "Bo", "Ann", "Ann", ""};
    identity = DiscIdentity{"", {}, text};
    write_setting("MusicBrainz", "Enabled", "false");
    EXPECT_FALSE(musicbrainz_ask_first(work()));  // reads the disc, asks nobody

    // A record shown, a match dialog cancelled, a lookup cancelled: the
    // window keeps what it has.
    for (LookupOutcome o : {LookupOutcome::shown, LookupOutcome::not_chosen, LookupOutcome::cancelled}) {
        musicbrainz_after_cddb(work(), o);
        EXPECT_EQ(window->album_, "New Album");
    }
    musicbrainz_after_cddb(work(), LookupOutcome::no_match);
    EXPECT_EQ(window->artist_, "Various");
    EXPECT_EQ(window->album_, "Harbour Lights");
    EXPECT_EQ(window->titles, (std::vector<std::string>{"First", "Second", "Third", "Fourth", "Fifth", "Sixth"}));
    EXPECT_EQ(window->artists, (std::vector<std::string>{"Ann", "Ann", "Bo", "Ann", "Ann", "Various"}));

    // One performer throughout: no track artists.
    text.performer = {"Ann", "Ann", "", "Ann", "Ann", "Ann", "Ann"};
    identity = DiscIdentity{"", {}, text};
    generation = musicbrainz_disc_loaded(sample_table());
    musicbrainz_complete_disc(work());
    musicbrainz_after_cddb(work(), LookupOutcome::failed);
    EXPECT_EQ(window->artists, std::vector<std::string>(6));
}

TEST(MusicBrainzCache, FolderAndCheckedNames) {
    EXPECT_EQ(musicbrainz_cache_folder("/home/u/.config/Quillon/CDDB"), "/home/u/.config/Quillon/MusicBrainz");
    EXPECT_EQ(musicbrainz_cache_folder("/home/u/.config/Quillon/CDDB/"), "/home/u/.config/Quillon/MusicBrainz");
    EXPECT_EQ(musicbrainz_cache_folder(""), "");

    const fs::path folder = fs::temp_directory_path() / ("quillon-mb-cache-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    for (const char* id : {"../../etc/passwd", "49HHV7Eb8UKF3aQiNmu1GR8vKTY", "49HHV7Eb8UKF3aQi/mu1GR8vKTY-", ""}) {
        EXPECT_FALSE(musicbrainz_cache_store(folder.string(), id, kSampleAnswer)) << id;
        EXPECT_FALSE(musicbrainz_cache_read(folder.string(), id)) << id;
    }
    EXPECT_FALSE(fs::exists(folder));
    // An answer without a release of the disc, or no JSON, is not kept.
    EXPECT_FALSE(musicbrainz_cache_store(folder.string(), "lwHl8fGzJyLXQR33ug60E8jhf4k.", kSampleAnswer));
    EXPECT_FALSE(musicbrainz_cache_store(folder.string(), kSampleDiscId, "<html>busy</html>"));
    EXPECT_FALSE(musicbrainz_cache_store_choice(folder.string(), kSampleDiscId, "../x"));

    ASSERT_TRUE(musicbrainz_cache_store(folder.string(), kSampleDiscId, kSampleAnswer));
    ASSERT_TRUE(musicbrainz_cache_store_choice(folder.string(), kSampleDiscId, "c0ffee00-1234-4abc-9def-000000000002"));
    std::optional<CachedReleases> cached = musicbrainz_cache_read(folder.string(), kSampleDiscId);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->releases.size(), 2u);
    EXPECT_EQ(cached->chosen, "c0ffee00-1234-4abc-9def-000000000002");

    // A file spoilt on disc reads as nothing cached, and a bad choice as none.
    std::ofstream(folder / (std::string(kSampleDiscId) + ".release")) << "not-an-id\n";
    EXPECT_EQ(musicbrainz_cache_read(folder.string(), kSampleDiscId)->chosen, "");
    std::ofstream(folder / (std::string(kSampleDiscId) + ".json")) << "{\"releases\": [";
    EXPECT_FALSE(musicbrainz_cache_read(folder.string(), kSampleDiscId));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quillon
