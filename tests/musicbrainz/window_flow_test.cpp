// The lookup through the main window, offscreen, against stand-ins of the
// MusicBrainz service and a CDDB server on 127.0.0.1: MusicBrainz first,
// the CDDB server only when it has no release, the release dialog, the
// MusicBrainz cache at the next disc load, and the tags a rip is handed.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/cddb_window.h"
#include "app/main_window_bridge.h"
#include "toolkit/dialog_builder.h"
#include "cddb/lookup.h"
#include "core/settings.h"
#include "drive/drive_state.h"
#include "musicbrainz/disc_id.h"
#include "musicbrainz/disc_lookup.h"
#include "musicbrainz/release_cache.h"
#include "musicbrainz/ui/settings_dialog.h"
#include "tests/app/test_main_window_support.h"
#include "tests/cddb/cddb_test_server.h"
#include "tests/musicbrainz/musicbrainz_test_server.h"
#include "tests/musicbrainz/one_release_answer.h"
#include "tests/musicbrainz/sample_answer.h"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An answer of the service made for the loaded disc: the sample's disc id
// replaced by the disc's own.
std::string answer_for(std::string answer, const std::string& disc_id) {
    const std::string sample = kSampleDiscId;
    for (size_t at = answer.find(sample); at != std::string::npos; at = answer.find(sample, at + disc_id.size()))
        answer.replace(at, sample.size(), disc_id);
    return answer;
}

class MusicBrainzWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        install_cddb_targets();
        make_app_paths();
        fs::remove_all(cddb_paths().cddb_folder);
        fs::remove_all(musicbrainz_cache_folder(cddb_paths().cddb_folder));
        create_app_folders();
        write_setting("CDDB", "Serveur", cddb.base_url());
        write_setting("CDDB", "Auto", "false");
        write_setting("CDDB", "user", "tester@example.org");
        write_setting("MusicBrainz", "Enabled", "true");
        write_setting("MusicBrainz", "Server", mb.base_url());
        write_setting("MusicBrainz", "CoverArt", "false");
        set_cddb_request_gap(0ms);
        set_musicbrainz_flow_options({0ms, 10ms, {2000ms, 5000ms, kMusicBrainzMaxAnswerBytes}});
        cddb_reset_session();
        cddb.set_handler([](const std::string& cmd) {
            if (cmd.rfind("cddb query", 0) == 0) return CddbReply{200, "200 rock 0d001c04 Band / Record\r\n"};
            return CddbReply{200, read_answer("rock", "0d001c04", "Band / Record", {"One", "Two", "Three", "Four"})};
        });
    }

    void TearDown() override {
        wait_until([] { return !cddb_lookup_running(); });
        musicbrainz_wait_for_disc_workers(5000ms);
        MainWindowTest::TearDown();
        set_cddb_request_gap(kCddbRequestGap);
        set_musicbrainz_flow_options({});
        cddb_reset_session();
        musicbrainz_reset_session();
    }

    void answer(const char* body) {
        const std::string text = answer_for(body, musicbrainz_loaded_disc_id());
        mb.set_handler([text](int) { return Reply{200, text}; });
    }

    QString field(int id) { return control<QLineEdit>(window.get(), id)->text(); }

    CddbTestServer cddb;
    MusicBrainzTestServer mb;
};

TEST_F(MusicBrainzWindowTest, MusicBrainzFirstThenTheCacheAtTheNextLoad) {
    MainWindow& w = open_window();
    const std::string disc_id = musicbrainz_loaded_disc_id();
    ASSERT_TRUE(is_musicbrainz_disc_id(disc_id));
    answer(test::kOneReleaseAnswer);
    w.dispatch_command(1501);

    EXPECT_EQ(mb.targets().size(), 1u);
    EXPECT_NE(mb.targets()[0].find("/ws/2/discid/" + disc_id + "?"), std::string::npos);
    EXPECT_TRUE(cddb.commands().empty());  // MusicBrainz had the disc
    EXPECT_EQ(field(1016), "Ada Brook");
    EXPECT_EQ(field(1017), "Slow Rivers");
    EXPECT_EQ(field(1022), "2003");
    EXPECT_EQ(track_table().track(3).title, "Weir");

    // A rip is handed the release's ids and the disc id.
    const DiscTags tags = w.bridge_ptr()->disc_tags();
    EXPECT_EQ(tags.musicbrainz_disc_id, disc_id);
    EXPECT_EQ(tags.musicbrainz_album_id, "5a9f3c1e-8d2b-4f7a-9c6e-1b2d3e4f5a60");
    EXPECT_EQ(tags.tracks.at(0).musicbrainz_recording_id, "bbbb0001-0000-4000-8000-000000000001");

    // The next load of the disc shows the cached release; no server is asked.
    window.reset();
    open_window();
    EXPECT_EQ(field(1017), "Slow Rivers");
    EXPECT_EQ(mb.targets().size(), 1u);
    EXPECT_TRUE(cddb.commands().empty());

    // A title the user edits is kept as the disc's own record, which wins at
    // the next load; the release still tags the rip.
    control<QLineEdit>(window.get(), 1017)->setText("My Rivers");
    main_window_targets().cddb_save_custom_record();
    window.reset();
    MainWindow& again = open_window();
    EXPECT_EQ(field(1017), "My Rivers");
    EXPECT_EQ(field(1016), "Ada Brook");
    EXPECT_EQ(again.bridge_ptr()->disc_tags().musicbrainz_album_id, "5a9f3c1e-8d2b-4f7a-9c6e-1b2d3e4f5a60");
    EXPECT_EQ(mb.targets().size(), 1u);
}

TEST_F(MusicBrainzWindowTest, AutomaticLookupAtDiscLoadAsksMusicBrainzFirst) {
    write_setting("CDDB", "Auto", "true");
    // The handler is set before the window reads the disc: the id is known
    // from the same table of contents.
    TrackTable table;
    const int starts[] = {150, 450, 900, 1500};
    for (int i = 0; i < 4; ++i) {
        auto e = std::make_unique<TrackEntry>();
        e->number = i + 1;
        e->start = starts[i];
        table.tracks.push_back(std::move(e));
    }
    table.leadout = 2250;
    const std::string text = answer_for(test::kOneReleaseAnswer, musicbrainz_disc_id(table));
    mb.set_handler([text](int) { return Reply{200, text}; });
    open_window();
    window->show();
    EXPECT_TRUE(wait_until([&] { return field(1017) == "Slow Rivers"; }));
    EXPECT_TRUE(wait_until([] { return !cddb_lookup_running(); }));
    EXPECT_EQ(mb.targets().size(), 1u);
    EXPECT_TRUE(cddb.commands().empty());
}

TEST_F(MusicBrainzWindowTest, NoReleaseThenTheCddbServer) {
    MainWindow& w = open_window();
    // The service's 404, as it answers an unknown disc id.
    mb.set_handler([](int) { return Reply{404, R"({"error": "Not Found"})"}; });
    w.dispatch_command(1501);
    EXPECT_EQ(mb.targets().size(), 1u);
    EXPECT_EQ(cddb.commands().size(), 2u);
    EXPECT_EQ(field(1017), "Record");
    EXPECT_TRUE(w.bridge_ptr()->disc_tags().musicbrainz_album_id.empty());
    EXPECT_FALSE(w.bridge_ptr()->disc_tags().musicbrainz_disc_id.empty());  // computed all the same

    // MusicBrainz off: straight to the CDDB server (its record, now cached,
    // is not what a lookup reads).
    write_setting("MusicBrainz", "Enabled", "false");
    w.dispatch_command(1501);
    EXPECT_EQ(mb.targets().size(), 1u);
    EXPECT_EQ(cddb.commands().size(), 4u);
}

TEST_F(MusicBrainzWindowTest, ReleaseDialogChoosesOrEndsTheLookup) {
    MainWindow& w = open_window();
    answer(test::kSampleAnswer);
    struct Case {
        const char* what;
        std::function<void(QDialog&)> act;
        const char* album;  // shown afterwards
        bool cddb_asked;    // the lookup went on to the CDDB server
    } cases[] = {
        {"Cancel: no release, the CDDB server next", [](QDialog& d) { control<QPushButton>(&d, 2)->click(); },
         "Record", true},
        {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, "Record", true},
        {"OK on the second line",
         [](QDialog& d) {
             control<QListWidget>(&d, 1192)->setCurrentRow(1);
             control<QPushButton>(&d, 1)->click();
         },
         "Coastal Hits '98", false},
    };
    for (const Case& c : cases) {
        QStringList lines;
        bool main_window_disabled = false;
        set_dialog_runner([&](QDialog& d) {
            if (d.objectName() != "dialog270") return 0;
            auto* list = control<QListWidget>(&d, 1192);
            for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
            main_window_disabled = !w.isEnabled();
            QTimer::singleShot(0, &d, [&] { c.act(d); });
            return d.exec();
        });
        const size_t cddb_before = cddb.commands().size();
        w.dispatch_command(1501);
        EXPECT_EQ(lines, (QStringList{"The Lanterns & Mara Quell - Live at the Harbour (1998-05-11, GB, CD, disc 2 of 2)",
                                      "Various Artists - Coastal Hits '98 (1999, XE, Enhanced CD)"}))
            << c.what;
        EXPECT_TRUE(main_window_disabled) << c.what;
        EXPECT_EQ(field(1017), QString::fromUtf8(c.album)) << c.what;
        EXPECT_EQ(cddb.commands().size() > cddb_before, c.cddb_asked) << c.what;
    }
    EXPECT_EQ(mb.targets().size(), 1u);  // the later lookups came from the cache
    // A compilation: the album artist in the field, each track's own artist
    // in the track table, as a CDDB compilation's.
    EXPECT_EQ(field(1016), "Various Artists");
    EXPECT_EQ(track_table().track(0).artist, "The Lanterns feat. Mara Quell");
    EXPECT_EQ(track_table().track(1).artist, "Kåre Nyland vs. DJ Pelle");
    EXPECT_EQ(w.bridge_ptr()->disc_tags().musicbrainz_album_id, "c0ffee00-1234-4abc-9def-000000000002");
}

TEST_F(MusicBrainzWindowTest, SettingsDialogChecksBothServersBeforeWriting) {
    namespace md = musicbrainz_dialog;
    write_setting("MusicBrainz", "Contact", "old@example.org");
    const auto made = make_musicbrainz_dialog();
    QDialog& dialog = *made;
    EXPECT_EQ(dialog.objectName(), "dialog271");
    EXPECT_TRUE(control<QCheckBox>(&dialog, md::kEnabled)->isChecked());
    EXPECT_FALSE(control<QCheckBox>(&dialog, md::kCoverArt)->isChecked());  // as SetUp stored it
    EXPECT_EQ(control_text(&dialog, md::kServer).toStdString(), mb.base_url());
    EXPECT_EQ(control_text(&dialog, md::kContact), "old@example.org");
    // No language table is loaded here: the table's English texts stay,
    // where a language file without the entries would leave blanks.
    EXPECT_EQ(control_text(&dialog, md::kEnabled), "Look up discs on MusicBrainz first");
    EXPECT_EQ(control_text(&dialog, md::kContactLabel), "Contact (sent with each request):");

    struct Case {
        const char* server;
        const char* cover_server;
        bool accepted;
    } cases[] = {
        {"http://mb.example:5000", "ftp://covers.example/", false},
        {"musicbrainz.org", "https://coverartarchive.org/", false},
        {"http://mb.example/?x=1", "https://coverartarchive.org/", false},
        {"http://mb.example:5000", "https://covers.example/art", true},
    };
    control<QCheckBox>(&dialog, md::kCoverArt)->setChecked(true);
    set_control_text(&dialog, md::kContact, "new@example.org\n");
    for (const Case& c : cases) {
        rec.boxes.clear();
        set_control_text(&dialog, md::kServer, c.server);
        set_control_text(&dialog, md::kCoverServer, c.cover_server);
        control<QPushButton>(&dialog, md::kOk)->click();
        EXPECT_EQ(rec.boxes.size(), c.accepted ? 0u : 1u) << c.server << " " << c.cover_server;
        EXPECT_EQ(dialog.result(), c.accepted ? QDialog::Accepted : 0) << c.server << " " << c.cover_server;
        if (!c.accepted) {
            EXPECT_EQ(read_setting_raw("MusicBrainz", "Server"), mb.base_url());
        }
    }
    EXPECT_EQ(read_setting_raw("MusicBrainz", "Server"), "http://mb.example:5000/");
    EXPECT_EQ(read_setting_raw("MusicBrainz", "CoverServer"), "https://covers.example/art/");
    EXPECT_EQ(read_setting_raw("MusicBrainz", "CoverArt"), "true");
    EXPECT_EQ(read_setting_raw("MusicBrainz", "Contact"), "new@example.org");
}

}  // namespace
}  // namespace quillon::test
