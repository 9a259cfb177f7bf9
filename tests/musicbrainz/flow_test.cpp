// The window's lookup around the CDDB server, without a window: MusicBrainz
// first (cache, then the stand-in of the service on 127.0.0.1), the release
// choice, what the window is given, the tags a rip gets, the cover, and the
// disc's CD-Text when the CDDB server found nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "cddb/lookup.h"
#include "core/app_paths.h"
#include "core/settings.h"
#include "musicbrainz/disc_id.h"
#include "musicbrainz/disc_lookup.h"
#include "musicbrainz/release_cache.h"
#include "drive/drive_state.h"
#include "tests/cddb/cddb_test_server.h"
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
    void select_genre(std::optional<int>) override { genre_.clear(); }
    void select_genre_text(const std::string& text) override { genre_ = text; }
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
    std::string artist_ = "New Artist", album_ = "New Album", year_, genre_;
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
    // Cancel: nothing shown, no choice kept, and the lookup goes on to the
    // CDDB server as when MusicBrainz knows no release.
    EXPECT_FALSE(musicbrainz_ask_first(work()));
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
    // Each track credited otherwise than the disc keeps its own performer.
    EXPECT_EQ(window->artists, (std::vector<std::string>{"Ann", "Ann", "Bo", "Ann", "Ann", ""}));

    // One performer throughout: no track artists.
    text.performer = {"Ann", "Ann", "", "Ann", "Ann", "Ann", "Ann"};
    identity = DiscIdentity{"", {}, text};
    generation = musicbrainz_disc_loaded(sample_table());
    musicbrainz_complete_disc(work());
    musicbrainz_after_cddb(work(), LookupOutcome::failed);
    EXPECT_EQ(window->artists, std::vector<std::string>(6));
}

// An answer in the web service's full shape (labels, release group, genres,
// several media, a hidden track), kept as a test file: the disc is the
// second medium of three of the first release; the second is a compilation.
std::string full_answer() {
    std::ifstream in(QUILLON_SOURCE_DIR "/tests/musicbrainz/data/full_release_answer.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string id = "lwHl8fGzJyLXQR33ug60E8jhf4k-";
    for (size_t at = text.find(id); at != std::string::npos; at = text.find(id, at))
        text.replace(at, id.size(), kSampleDiscId);
    return text;
}

TEST_F(MusicBrainzFlowTest, FullShapeAnswerGivesEveryFieldOfTheRelease) {
    const std::string answer = full_answer();
    ASSERT_FALSE(answer.empty());
    server.set_handler([answer](int) { return Reply{200, answer}; });
    choice = 0;
    EXPECT_TRUE(musicbrainz_ask_first(work()));
    EXPECT_EQ(offered, (std::vector<size_t>{2}));

    // The window: the release's artist, its titles, a guest's own artist on
    // the one track credited otherwise, the most voted genre.
    EXPECT_EQ(window->artist_, "Ingrid S\xC3\xA6ther & Fjordlys");
    EXPECT_EQ(window->album_, "Night Ferries");
    EXPECT_EQ(window->year_, "2009");
    EXPECT_EQ(window->genre_, "jazz");
    EXPECT_EQ(window->titles[2], "\xC3\x87" "a va?");
    EXPECT_EQ(window->artists,
              (std::vector<std::string>{"", "", "Ingrid S\xC3\xA6ther feat. \xC3\x89lodie Marchand", "", "", ""}));

    const DiscTags tags = musicbrainz_disc_tags();
    EXPECT_EQ(tags.musicbrainz_album_id, "0f3c9e1a-7b2d-4c8e-9a1f-2d3e4f5a6b7c");
    EXPECT_EQ(tags.album_artist, "Ingrid S\xC3\xA6ther & Fjordlys");
    EXPECT_EQ(tags.album_artist_sort, "S\xC3\xA6ther, Ingrid & Fjordlys");
    EXPECT_EQ(tags.disc_number, 2);
    EXPECT_EQ(tags.disc_count, 3);
    EXPECT_EQ(tags.disc_subtitle, "Oslo");
    EXPECT_EQ(tags.media, "CD");
    EXPECT_EQ(tags.release_country, "NO");
    EXPECT_EQ(tags.barcode, "7041889501234");
    EXPECT_EQ(tags.labels, (std::vector<std::string>{"Grappa", "Heilo"}));
    EXPECT_EQ(tags.catalog_numbers, std::vector<std::string>{"GRAPPA 4321"});
    EXPECT_EQ(tags.musicbrainz_release_group_id, "5e6f7a8b-1111-4222-8333-944455556666");
    EXPECT_EQ(tags.release_types, (std::vector<std::string>{"album", "live"}));
    EXPECT_EQ(tags.release_status, "official");
    EXPECT_EQ(tags.original_date, "2008-11-21");
    EXPECT_EQ(tags.script, "Latn");
    // Release and release group together, the most voted first, each once.
    EXPECT_EQ(tags.genres, (std::vector<std::string>{"jazz", "folk", "nordic folk"}));
    ASSERT_GE(tags.tracks.size(), 4u);
    EXPECT_EQ(tags.tracks[0].isrc, "NOGRA0901201");
    EXPECT_EQ(tags.tracks[1].isrc, "");  // all zeros: no ISRC
    EXPECT_EQ(tags.tracks[2].artist_sort, "S\xC3\xA6ther, Ingrid feat. Marchand, \xC3\x89lodie");
    EXPECT_EQ(tags.tracks[3].musicbrainz_track_id, "d0000000-0000-4000-8000-000000000204");
    // The hidden track before track 1 is kept with its names.
    EXPECT_TRUE(tags.has_hidden_track);
    EXPECT_EQ(tags.hidden_track_title, "Stemmer fra salen");
    EXPECT_EQ(tags.hidden_track_artist, "Ingrid S\xC3\xA6ther");
    EXPECT_EQ(tags.hidden_track.musicbrainz_recording_id, "e0000000-0000-4000-8000-000000000200");

    // The compilation: every track its own artist, no genre, no label.
    choice = 1;
    fs::remove(folder / (std::string(kSampleDiscId) + ".release"));
    EXPECT_TRUE(musicbrainz_ask_first(work()));
    EXPECT_EQ(window->artist_, "Various Artists");
    EXPECT_EQ(window->genre_, "");
    EXPECT_EQ(window->artists,
              (std::vector<std::string>{"Fjordlys", "Kari Holm", "Odd Berge", "Kari Holm", "", ""}));
    const DiscTags various = musicbrainz_disc_tags();
    EXPECT_TRUE(various.labels.empty());
    EXPECT_TRUE(various.barcode.empty());
    EXPECT_EQ(various.release_types, (std::vector<std::string>{"album", "compilation"}));
    EXPECT_EQ(various.release_status, "promotion");
    EXPECT_FALSE(various.has_hidden_track);
    EXPECT_EQ(various.disc_count, 1);
}

// The one rule of a disc load, asking no server: the user's own edits,
// then the release or record chosen last, then MusicBrainz before CDDB. A
// custom record written from what the window showed (as at every close)
// changes nothing of it; a guest's artist stays out of that record.
TEST_F(MusicBrainzFlowTest, DiscLoadTakesEditsThenTheChoiceMadeLast) {
    track_table() = sample_table();
    const CddbPaths paths{(folder / "Request.txt").string(), (folder / "CDDB").string()};
    fs::create_directories(paths.cddb_folder);
    const std::string mb_folder = musicbrainz_cache_folder(paths.cddb_folder);
    const auto load = [&] {
        generation = musicbrainz_disc_loaded(track_table());
        window->artist_ = "Unknown";
        window->album_ = "Unknown";
        return musicbrainz_show_stored_titles(*window, paths);
    };
    EXPECT_EQ(load(), TitleOrigin::none);
    EXPECT_FALSE(cddb_save_custom_record(*window, paths));  // placeholders only: nothing stored

    // The lookup takes the second of two releases; the window's close
    // writes its custom record, which is no edit.
    const std::string answer = full_answer();
    server.set_handler([answer](int) { return Reply{200, answer}; });
    choice = 0;
    DiscWork w = work();
    w.cache_folder = mb_folder;
    EXPECT_TRUE(musicbrainz_ask_first(w));
    EXPECT_FALSE(cddb_save_custom_record(*window, paths));
    const std::optional<std::string> record_path = cddb_cache_lookup(paths.cddb_folder, cddb_query_text());
    ASSERT_TRUE(record_path);
    const std::string record = cddb_read_file(*record_path).value_or("");
    EXPECT_NE(record.find("DTITLE=Ingrid S\xC3\xA6ther & Fjordlys / Night Ferries\r\n"), std::string::npos) << record;
    EXPECT_NE(record.find("TTITLE2=\xC3\x87" "a va?\r\n"), std::string::npos) << record;

    // Next load: the release again, with the guest's own artist, not the record.
    EXPECT_EQ(load(), TitleOrigin::musicbrainz);
    EXPECT_EQ(window->album_, "Night Ferries");
    EXPECT_EQ(window->artists[2], "Ingrid S\xC3\xA6ther feat. \xC3\x89lodie Marchand");
    EXPECT_EQ(musicbrainz_disc_tags().musicbrainz_album_id, "0f3c9e1a-7b2d-4c8e-9a1f-2d3e4f5a6b7c");

    // The user's edit wins from now on; the release still tags the rip.
    window->album_ = "Ferries (my copy)";
    EXPECT_TRUE(cddb_save_custom_record(*window, paths));
    musicbrainz_note_user_edits(mb_folder);
    EXPECT_EQ(load(), TitleOrigin::user);
    EXPECT_EQ(window->album_, "Ferries (my copy)");
    EXPECT_EQ(musicbrainz_disc_tags().musicbrainz_album_id, "0f3c9e1a-7b2d-4c8e-9a1f-2d3e4f5a6b7c");

    // A release chosen later wins over the edits.
    choice = 1;
    fs::remove(fs::path(mb_folder) / (std::string(kSampleDiscId) + ".release"));
    w.generation = generation;
    EXPECT_TRUE(musicbrainz_ask_first(w));
    EXPECT_EQ(load(), TitleOrigin::musicbrainz);
    EXPECT_EQ(window->album_, "Nordic Nights");

    // A CDDB record chosen last wins over the release; its ids no longer tag.
    const std::string cddb = test::read_answer("folk", cddb_disc_id(), "Fjordlys / Ferjer",
                                               {"En", "To", "Tre", "Fire", "Fem", "Seks"}, "Folk");
    ASSERT_EQ(cddb_store_answer(paths.cddb_folder, cddb_query_text(), "folk", cddb_disc_id(), cddb).status,
              StoreStatus::stored);
    w.generation = generation;
    musicbrainz_after_cddb(w, LookupOutcome::shown);
    EXPECT_EQ(load(), TitleOrigin::cddb);
    EXPECT_EQ(window->album_, "Ferjer");
    EXPECT_TRUE(musicbrainz_disc_tags().musicbrainz_album_id.empty());
    track_table().clear();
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
