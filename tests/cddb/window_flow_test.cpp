// The whole CDDB flow through the main window, offscreen: the disc of a
// virtual drive, the CDDB command, the wait window and its three closings,
// the match dialog, the message of status 202, the status bar, and the
// files of the CDDB folder, against a server the test starts on 127.0.0.1.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/cddb_window.h"
#include "toolkit/dialog_builder.h"
#include "cddb/ui/match_dialog.h"
#include "cddb/ui/wait_window.h"
#include "cddb/cache.h"
#include "cddb/lookup.h"
#include "core/settings.h"
#include "musicbrainz/disc_lookup.h"
#include "tests/app/test_main_window_support.h"
#include "tests/cddb/cddb_test_server.h"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

// Disc A of the window tests: starts 150, 450, 900, 1500, lead-out 2250.
const std::string kDiscId = "0d001c04";
const std::string kQuery = "cddb query 0d001c04 4 150 450 900 1500 30 ";
const std::string kRead = "cddb read rock 0d001c04 ";

bool is_query(const std::string& cmd) { return cmd.rfind("cddb query", 0) == 0; }

class CddbFlowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        install_cddb_targets();
        make_app_paths();
        fs::remove_all(cddb_paths().cddb_folder);
        create_app_folders();
        write_setting("CDDB", "Serveur", server.base_url());
        write_setting("CDDB", "Auto", "false");
        write_setting("CDDB", "user", "tester@example.org");
        // These flows are the CDDB server's alone (there is no other network).
        write_setting("MusicBrainz", "Enabled", "false");
        set_cddb_download_limits({std::chrono::milliseconds(2000), std::chrono::milliseconds(5000), 1024 * 1024});
        // Pacing has tests of its own; these flows need no second per request.
        set_cddb_request_gap(std::chrono::milliseconds(0));
        cddb_reset_session();
    }

    void TearDown() override {
        // No lookup may outlive its test.
        wait_until([] { return !cddb_lookup_running(); });
        musicbrainz_wait_for_disc_workers(std::chrono::milliseconds(5000));
        for (QTimer* t : timers) delete t;
        MainWindowTest::TearDown();
        set_cddb_download_limits({});
        set_cddb_request_gap(kCddbRequestGap);
        cddb_reset_session();
    }

    // The exact match of disc A and its record.
    void answer_exact_match(int read_delay_ms = 0) {
        server.set_handler([read_delay_ms](const std::string& cmd) {
            if (is_query(cmd)) return CddbReply{200, "200 rock " + kDiscId + " Band / Record\r\n"};
            return CddbReply{200, read_answer("rock", kDiscId, "Band / Record", {"One", "Two?", "Three", "Four"}),
                             read_delay_ms};
        });
    }

    // Once `ready` holds (checked every 10 ms while the window's loops run),
    // runs `action` once.
    void when(std::function<bool()> ready, std::function<void()> action) {
        auto* t = new QTimer;
        timers.push_back(t);
        QObject::connect(t, &QTimer::timeout, [t, ready, action] {
            if (!ready()) return;
            t->stop();
            action();
        });
        t->start(10);
    }

    // The wait window, once the server holds the request `n` (from 1).
    std::function<bool()> wait_window_and_request(size_t n) {
        return [this, n] { return current_wait_window() && server.commands().size() >= n; };
    }

    QString field(int id) { return control<QLineEdit>(window.get(), id)->text(); }
    std::string title(int i) { return track_table().track(i).title; }
    std::string genre() { return control<QComboBox>(window.get(), 1021)->currentText().toStdString(); }
    std::string folder() { return cddb_paths().cddb_folder; }

    CddbTestServer server;
    std::vector<QTimer*> timers;
};

TEST_F(CddbFlowTest, ExactMatchIsShownStoredAndIndexed) {
    answer_exact_match();
    MainWindow& w = open_window();
    EXPECT_EQ(cddb_disc_id(), kDiscId);
    EXPECT_TRUE(server.commands().empty());  // no automatic lookup
    w.dispatch_command(1501);

    EXPECT_EQ(server.commands(), (std::vector<std::string>{kQuery, kRead}));
    EXPECT_NE(server.targets().at(0).find("cmd=cddb%20query%20" + kDiscId + "%204%20150%20450%20900%201500%2030%20&hello="
                                          "tester%40example.org+"),
              std::string::npos);
    EXPECT_EQ(field(1016), "Band");
    EXPECT_EQ(field(1017), "Record");
    EXPECT_EQ(field(1022), "1999");
    EXPECT_EQ(genre(), "Rock");
    EXPECT_EQ(title(1), "Two?");  // as the record gives it; file names make it safe
    EXPECT_EQ(title(3), "Four");
    const std::string record = folder() + "/rock/" + kDiscId + ".txt";
    EXPECT_TRUE(fs::exists(record));
    EXPECT_EQ(cddb_cache_lookup(folder(), kQuery), record);
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(current_wait_window(), nullptr);

    // The next load of the disc is served from the cache.
    w.dispatch_command(1500);
    EXPECT_EQ(field(1016), "Band");
    EXPECT_EQ(server.commands().size(), 2u);
}

TEST_F(CddbFlowTest, MatchDialogChoices) {
    struct Case {
        const char* what;
        std::function<void(QDialog&)> act;  // what the user does in dialog 119
        const char* read;                   // the read command sent, or none
    };
    const Case cases[] = {
        {"OK on the second line",
         [](QDialog& d) {
             control<QListWidget>(&d, 1137)->setCurrentRow(1);
             control<QPushButton>(&d, 1)->click();
         },
         "cddb read jazz 22222222 "},
        {"OK without a selection reads match 1", [](QDialog& d) { control<QPushButton>(&d, 1)->click(); },
         "cddb read rock 11111111 "},
        {"Cancel", [](QDialog& d) { control<QPushButton>(&d, 2)->click(); }, nullptr},
        {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, nullptr},
    };
    server.set_handler([](const std::string& cmd) {
        if (is_query(cmd))
            return CddbReply{200, "210 Found exact matches\r\nrock 11111111 First / One\r\njazz 22222222 Second / Two\r\n.\r\n"};
        const bool jazz = cmd.find("jazz") != std::string::npos;
        return CddbReply{200, jazz ? read_answer("jazz", "22222222", "Second / Two", {"a"}, "Jazz")
                                   : read_answer("rock", "11111111", "First / One", {"b"})};
    });
    MainWindow& w = open_window();
    for (const Case& c : cases) {
        QStringList lines;
        QStringList headings;
        bool main_window_disabled = false;
        set_dialog_runner([&](QDialog& d) {
            EXPECT_EQ(d.objectName(), "dialog119");
            auto* list = control<QListWidget>(&d, 1137);
            for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
            headings << control_text(&d, 1135) << control_text(&d, 1136) << control_text(&d, 1) << control_text(&d, 2);
            main_window_disabled = !w.isEnabled();
            QTimer::singleShot(0, &d, [&] { c.act(d); });
            return d.exec();
        });
        const size_t before = server.commands().size();
        w.dispatch_command(1501);
        EXPECT_EQ(lines, (QStringList{"rock : First / One", "jazz : Second / Two"})) << c.what;
        EXPECT_EQ(headings, (QStringList{"E98", "E99", "E62", "E50"})) << c.what;
        EXPECT_TRUE(main_window_disabled) << c.what;
        EXPECT_TRUE(w.isEnabled()) << c.what;
        const std::vector<std::string> sent = server.commands();
        if (c.read) {
            ASSERT_EQ(sent.size(), before + 2) << c.what;
            EXPECT_EQ(sent.back(), c.read) << c.what;
        } else {
            EXPECT_EQ(sent.size(), before + 1) << c.what;
        }
    }
    EXPECT_EQ(field(1017), "One");  // the last record read
    EXPECT_TRUE(fs::exists(folder() + "/jazz/22222222.txt"));
}

TEST_F(CddbFlowTest, NoMatchAndServerErrorsLeaveTheFields) {
    MainWindow& w = open_window();
    server.set_handler([](const std::string&) { return CddbReply{200, "202 No match for disc ID 0d001c04.\r\n"}; });
    w.dispatch_command(40013);  // the menu command does the same
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "E63");
    EXPECT_EQ(rec.boxes[0].caption, "Quillon");
    EXPECT_EQ(rec.boxes[0].buttons, ui::Buttons::Ok);
    EXPECT_EQ(field(1016), "E42");

    server.set_handler([](const std::string&) { return CddbReply{200, "500 Unrecognized client\r\n"}; });
    w.dispatch_command(1501);
    EXPECT_EQ(w.status(1), "CDDB: 500 Unrecognized client");
    server.set_handler([](const std::string&) { return CddbReply{503, "busy"}; });
    w.dispatch_command(1501);
    EXPECT_EQ(w.status(1), "CDDB: the server answered HTTP 503");
    EXPECT_EQ(field(1016), "E42");
    EXPECT_EQ(title(0), "E41 01");
    EXPECT_EQ(rec.boxes.size(), 1u);
    EXPECT_FALSE(fs::exists(cddb_index_path(folder())));
}

TEST_F(CddbFlowTest, ServerThatNeverAnswersIsGivenUp) {
    SilentServer silent;
    write_setting("CDDB", "Serveur", silent.base_url());
    set_cddb_download_limits({std::chrono::milliseconds(500), std::chrono::milliseconds(500), 1024 * 1024});
    MainWindow& w = open_window();
    w.dispatch_command(1501);
    EXPECT_EQ(w.status(1), QString::fromUtf8(kCddbNoAnswerText));
    EXPECT_EQ(current_wait_window(), nullptr);
}

TEST_F(CddbFlowTest, CancelDuringTheQueryEndsTheLookupWithoutChange) {
    server.set_handler([](const std::string& cmd) {
        if (is_query(cmd)) return CddbReply{200, "200 rock " + kDiscId + " Band / Record\r\n", 20000};
        return CddbReply{200, read_answer("rock", kDiscId, "Band / Record", {"x"})};
    });
    MainWindow& w = open_window();
    when(wait_window_and_request(1), [] { control<QPushButton>(current_wait_window(), 1)->click(); });
    w.dispatch_command(1501);
    // Ends without waiting for the server's 20 s.
    EXPECT_TRUE(wait_until([] { return !cddb_lookup_running(); }, 5000));
    EXPECT_EQ(server.commands().size(), 1u);
    EXPECT_EQ(field(1016), "E42");
    EXPECT_TRUE(w.status(1).startsWith("E92"));  // still the track count
    EXPECT_FALSE(fs::exists(cddb_index_path(folder())));
}

TEST_F(CddbFlowTest, CancelDuringTheReadStillStores) {
    answer_exact_match(300);
    MainWindow& w = open_window();
    when(wait_window_and_request(2), [] { control<QPushButton>(current_wait_window(), 1)->click(); });
    w.dispatch_command(1501);
    ASSERT_TRUE(wait_until([] { return !cddb_lookup_running(); }));
    EXPECT_EQ(server.commands(), (std::vector<std::string>{kQuery, kRead}));
    EXPECT_EQ(field(1016), "Band");
    EXPECT_EQ(cddb_cache_lookup(folder(), kQuery), folder() + "/rock/" + kDiscId + ".txt");
}

TEST_F(CddbFlowTest, EscapeLetsTheLookupGoOnAndASecondCommandWaitsForIt) {
    server.set_handler([](const std::string& cmd) {
        if (is_query(cmd)) return CddbReply{200, "200 rock " + kDiscId + " Band / Record\r\n", 500};
        return CddbReply{200, read_answer("rock", kDiscId, "Band / Record", {"x"})};
    });
    MainWindow& w = open_window();
    when(wait_window_and_request(1), [] { QTest::keyClick(current_wait_window(), Qt::Key_Escape); });
    w.dispatch_command(1501);
    ASSERT_TRUE(cddb_lookup_running());
    w.dispatch_command(1501);  // starts nothing and says why
    EXPECT_EQ(w.status(1), QString::fromUtf8(kCddbBusyText));
    EXPECT_EQ(current_wait_window(), nullptr);
    // The first lookup's result still reaches the window.
    ASSERT_TRUE(wait_until([] { return !cddb_lookup_running(); }));
    EXPECT_TRUE(wait_until([&] { return field(1016) == "Band"; }));
    EXPECT_EQ(server.commands(), (std::vector<std::string>{kQuery, kRead}));
}

TEST_F(CddbFlowTest, AutomaticLookupAtDiscLoadThenTheCache) {
    write_setting("CDDB", "Auto", "true");
    answer_exact_match();
    open_window();
    // The lookup waits for the window to be on the screen.
    EXPECT_TRUE(server.commands().empty());
    window->show();
    EXPECT_TRUE(wait_until([&] { return server.commands().size() == 2u; }));
    EXPECT_TRUE(wait_until([&] { return field(1017) == "Record"; }));
    window.reset();
    open_window();  // same disc: from the cache, no network
    EXPECT_EQ(server.commands().size(), 2u);
    EXPECT_EQ(field(1017), "Record");
}

TEST_F(CddbFlowTest, ClosingStoresACustomRecordOnlyForRealFields) {
    const std::string custom = folder() + "/Custom/" + kDiscId + ".txt";
    // Placeholders only: nothing stored, so an automatic lookup still runs later.
    static_cast<QDialog&>(open_window()).reject();
    EXPECT_FALSE(fs::exists(custom));
    EXPECT_FALSE(cddb_cache_lookup(folder(), kQuery));

    // A user edit is stored, in UTF-8.
    MainWindow& w = open_window();
    control<QLineEdit>(&w, 1016)->setText(QString::fromUtf8("Bj\xc3\xb6rk"));
    static_cast<QDialog&>(w).reject();
    EXPECT_EQ(cddb_cache_lookup(folder(), kQuery), custom);
    EXPECT_NE(cddb_read_file(custom).value_or("").find("DTITLE=Bj\xc3\xb6rk / E42\r\n"), std::string::npos);
    window.reset();
    open_window();
    EXPECT_EQ(field(1016), QString::fromUtf8("Bj\xc3\xb6rk"));
}


// Holding Return on the main window reads the table of contents again and
// again: with the automatic lookup on, a disc the server has no match for is
// asked about once, with one message; the CDDB command still asks.
TEST_F(CddbFlowTest, HeldReturnAsksAboutANoMatchDiscOnce) {
    write_setting("CDDB", "Auto", "true");
    server.set_handler([](const std::string&) { return CddbReply{200, "202 No match for disc ID 0d001c04.\r\n"}; });
    MainWindow& w = open_window();
    // The automatic lookup of start-up runs once the window's events do.
    ASSERT_TRUE(wait_until([&] { return rec.boxes.size() == 1 && !cddb_lookup_running(); }));
    for (int n = 0; n < 19; ++n) {
        w.dispatch_command(1500);
        wait_until([] { return false; }, 10);
    }
    ASSERT_TRUE(wait_until([] { return !cddb_lookup_running(); }));
    EXPECT_EQ(server.commands(), std::vector<std::string>{kQuery});
    EXPECT_EQ(rec.boxes.size(), 1u);
    w.dispatch_command(1501);
    EXPECT_EQ(server.commands().size(), 2u);
    EXPECT_EQ(rec.boxes.size(), 2u);
}

// The first lookup with a user field that is no e-mail address asks for one
// in a small dialog; OK is enabled only for an address; the address is stored
// and greets the server. The next lookup does not ask.
TEST_F(CddbFlowTest, EmailQuestionBeforeTheFirstLookup) {
    write_setting("CDDB", "user", "Varnel");
    server.set_handler([](const std::string&) { return CddbReply{200, "202 No match\r\n"}; });
    bool ok_enabled_for_varnel = true;
    set_dialog_runner([&](QDialog& d) {
        rec.dialogs.push_back(d.objectName().toStdString());
        if (d.objectName() != QStringLiteral("dialog260")) return 0;
        auto* edit = control<QLineEdit>(&d, 1142);
        auto* ok = control<QPushButton>(&d, 1);
        ok_enabled_for_varnel = ok->isEnabled();
        EXPECT_EQ(edit->text(), "Varnel");
        edit->setText(" me@example.org ");
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
        return d.result();
    });
    MainWindow& w = open_window();
    EXPECT_TRUE(rec.dialogs.empty());  // no lookup, no question
    w.dispatch_command(1501);
    EXPECT_EQ(rec.dialogs, std::vector<std::string>{"dialog260"});
    EXPECT_FALSE(ok_enabled_for_varnel);
    EXPECT_EQ(read_setting_raw("CDDB", "user"), "me@example.org");
    w.dispatch_command(1501);
    EXPECT_EQ(rec.dialogs.size(), 1u);
    EXPECT_EQ(server.hellos(), (std::vector<std::string>(2, "me@example.org " + read_setting("CDDB", "site") +
                                                               " Quillon 1.9")));
}

}  // namespace
}  // namespace quillon::test
