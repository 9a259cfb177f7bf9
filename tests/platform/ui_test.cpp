/*
 * Tests the user-interface layer under a running QApplication: calls routed from workers to the UI
 * thread, coalesced progress updates, message boxes, shell opening and dialog-unit conversion.
 * run_worker is the shared harness. It starts a worker and keeps pumping the Qt event loop on the
 * calling thread until the worker ends, so a worker call that blocks on the UI thread is served
 * instead of hanging. Message-box and shell-open handlers are installed within a test and set back
 * to null before it ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/dialog_units.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_home.h"

namespace quillon {
namespace {

// Runs `work` on a worker thread while this (user-interface) thread serves
// its calls, and returns when the worker has finished.
void run_worker(const std::function<void()>& work) {
    // Atomic because the worker writes it while the loop below reads it on this thread.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // done is the worker's last write, so the join returns promptly once the loop exits.
    worker.join();
}

// run_on_ui_thread from a worker must block until its function has run on the UI thread. That is
// why calls reaches 2 and ran_on matches the UI thread's id.
TEST(UiThread, WorkerCallsRunOnTheUserInterfaceThread) {
    EXPECT_TRUE(ui::on_ui_thread());
    const auto ui_id = std::this_thread::get_id();

    bool worker_on_ui = true;
    std::thread::id ran_on;
    int calls = 0;
    run_worker([&] {
        worker_on_ui = ui::on_ui_thread();
        ui::run_on_ui_thread([&] {
            ran_on = std::this_thread::get_id();
            ++calls;
        });
        ++calls;  // the call above has finished by now
    });
    EXPECT_FALSE(worker_on_ui);
    EXPECT_EQ(ran_on, ui_id);
    EXPECT_EQ(calls, 2);

    // On the user-interface thread the function runs at once (no deadlock).
    bool direct = false;
    ui::run_on_ui_thread([&] { direct = true; });
    EXPECT_TRUE(direct);
}

TEST(UiThread, ContextObjectChoosesTheThread) {
    QObject ctx;
    // With a context object set, calls from a worker run on that object's thread, here the test
    // thread that created ctx. Clearing it afterwards keeps the default for later tests.
    ui::set_ui_context(&ctx);
    std::thread::id ran_on;
    run_worker([&] { ui::run_on_ui_thread([&] { ran_on = std::this_thread::get_id(); }); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    ui::set_ui_context(nullptr);
}

// A worker reporting progress never waits for the user-interface thread; the
// window gets the latest value of each key, keys in the order first posted,
// at most once per interval; a call on the user-interface thread can first
// apply what waits; updates of a gone poster are dropped.
TEST(LatestUpdates, WorkerNeverWaitsAndTheLatestValueWins) {
    // 200 ms is the minimum interval between two applications of pending updates.
    auto updates = std::make_shared<ui::LatestUpdates>(std::chrono::milliseconds(200));
    std::vector<std::string> applied;
    // The user-interface thread is idle in this wait: a blocking call would hang.
    std::thread worker([&] {
        for (int i = 1; i <= 1000; ++i) {
            // Each key is posted 1000 times, but only its last closure may run: "count 1000" and
            // "percent 100" (1000 / 10), key 1 first.
            updates->post(1, [&applied, i] { applied.push_back("count " + std::to_string(i)); });
            updates->post(2, [&applied, i] { applied.push_back("percent " + std::to_string(i / 10)); });
        }
    });
    worker.join();
    // The first batch is expected to apply after a single event pass.
    QApplication::processEvents();
    EXPECT_EQ(applied, (std::vector<std::string>{"count 1000", "percent 100"}));

    // Within the interval the next updates wait for it...
    applied.clear();
    // This post lands within 200 ms of the previous application, so one event pass must leave it
    // pending.
    std::thread([&] { updates->post(1, [&applied] { applied.push_back("later"); }); }).join();
    QApplication::processEvents();
    EXPECT_TRUE(applied.empty());
    // ... unless the user-interface thread applies them first.
    updates->flush();
    EXPECT_EQ(applied, std::vector<std::string>{"later"});

    // Once due, a timer applies them without anything else happening.
    applied.clear();
    std::thread([&] { updates->post(3, [&applied] { applied.push_back("timed"); }); }).join();
    // Pumps events for up to five seconds; only the interval's timer can apply the pending update.
    QElapsedTimer t;
    t.start();
    while (applied.empty() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(applied, std::vector<std::string>{"timed"});

    std::thread([&] { updates->post(1, [&applied] { applied.push_back("dropped"); }); }).join();
    // Dropping the last reference destroys the poster while an update is still pending, and that
    // update must never run.
    updates.reset();
    QApplication::processEvents();
    // About 300 ms of event processing, longer than the interval, gives any timer time to fire.
    for (int i = 0; i < 30; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(applied, std::vector<std::string>{"timed"});
}

TEST(MessageBox, HandlerAnswersFromAnyThread) {
    std::vector<ui::MessageBoxRequest> seen;
    std::vector<bool> seen_on_ui;
    // The handler stands in for the real box. It answers kIdRetry to both calls and records
    // whether it ran on the UI thread, which is expected even for the worker's call.
    ui::set_message_box_handler([&](const ui::MessageBoxRequest& r) {
        seen.push_back(r);
        seen_on_ui.push_back(ui::on_ui_thread());
        return ui::kIdRetry;
    });
    QWidget owner;
    int from_worker = 0;
    run_worker([&] {
        // The text holds non-ASCII UTF-8 bytes that must reach the handler unchanged.
        from_worker = ui::message_box(&owner, "Disque illisible \xc3\xa9", "Quillon", ui::Icon::Error,
                                      ui::Buttons::RetryCancel);
    });
    const int from_ui = ui::message_box(nullptr, "Sure?", "Caption", ui::Icon::Question, ui::Buttons::YesNo);
    ui::set_message_box_handler(nullptr);

    EXPECT_EQ(from_worker, ui::kIdRetry);
    EXPECT_EQ(from_ui, ui::kIdRetry);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].owner, &owner);
    EXPECT_EQ(seen[0].text, "Disque illisible \xc3\xa9");
    EXPECT_EQ(seen[0].caption, "Quillon");
    EXPECT_EQ(seen[0].icon, ui::Icon::Error);
    EXPECT_EQ(seen[0].buttons, ui::Buttons::RetryCancel);
    EXPECT_EQ(seen[1].owner, nullptr);
    EXPECT_EQ(seen[1].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(seen_on_ui, (std::vector<bool>{true, true}));
}

// Answers a real box: presses `press` (or Escape when NoButton) on the modal
// box as soon as it shows, and checks the box's texts and icon.
struct BoxPress {
    ui::Buttons buttons;
    QMessageBox::StandardButton press;
    int expected;
};

// Each case shows a real modal box. A 5 ms timer polls for the active modal widget, records its
// text, title, icon and button count, then clicks the given button or rejects the box. The
// rejected rows show which id Escape gives: Ok alone gives Ok, YesNo gives No, and any set with
// Cancel gives Cancel.
TEST(MessageBox, RealBoxButtonsGiveWindowsIds) {
    const BoxPress cases[] = {
        {ui::Buttons::Ok, QMessageBox::Ok, ui::kIdOk},
        {ui::Buttons::Ok, QMessageBox::NoButton, ui::kIdOk},
        {ui::Buttons::OkCancel, QMessageBox::Cancel, ui::kIdCancel},
        {ui::Buttons::OkCancel, QMessageBox::NoButton, ui::kIdCancel},
        {ui::Buttons::YesNo, QMessageBox::Yes, ui::kIdYes},
        {ui::Buttons::YesNo, QMessageBox::No, ui::kIdNo},
        {ui::Buttons::YesNo, QMessageBox::NoButton, ui::kIdNo},
        {ui::Buttons::YesNoCancel, QMessageBox::No, ui::kIdNo},
        {ui::Buttons::YesNoCancel, QMessageBox::NoButton, ui::kIdCancel},
        {ui::Buttons::RetryCancel, QMessageBox::Retry, ui::kIdRetry},
    };
    for (const BoxPress& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.expected));
        QString text, caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int button_count = 0;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // Stopped first, so later ticks do not act again while this box closes.
            timer.stop();
            text = box->text();
            caption = box->windowTitle();
            icon = box->icon();
            button_count = static_cast<int>(box->buttons().size());
            if (c.press == QMessageBox::NoButton) {
                box->reject();  // Escape or the close box
            } else {
                box->button(c.press)->click();
            }
        });
        timer.start();
        // The box runs modally; the timer fires inside its nested event loop.
        const int answer =
            ui::message_box(nullptr, "Texte \xc3\xa0 lire", "Quillon", ui::Icon::Warning, c.buttons);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(text, QString::fromUtf8("Texte \xc3\xa0 lire"));
        EXPECT_EQ(caption, "Quillon");
        EXPECT_EQ(icon, QMessageBox::Warning);
        // Ok shows one button, YesNoCancel three, and the other sets two.
        const int expected_count = c.buttons == ui::Buttons::Ok ? 1 : c.buttons == ui::Buttons::YesNoCancel ? 3 : 2;
        EXPECT_EQ(button_count, expected_count);
    }
}

TEST(ShellOpen, TargetsBecomeUrlsWithoutAnyCommandLine) {
    std::vector<std::string> opened;
    // The handler records URLs instead of opening them, so each target's conversion can be
    // compared.
    ui::set_shell_open_handler([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const std::string dir = test::make_temp_dir("open");
    const std::string cwd = QDir::currentPath().toStdString();
    struct Case {
        std::string target;
        bool ok;
        std::string url;  // empty: nothing opened
    };
    // A target with a scheme keeps it, with space and | percent-encoded. Any other text is a path
    // made absolute against the current directory, with space and # escaped and ~ kept. An empty
    // target fails and opens nothing.
    const Case cases[] = {
        {"https://example.org/setup.html?ASPI=ASPI ok.|Mirelda", true,
         "https://example.org/setup.html?ASPI=ASPI%20ok.%7CMirelda"},
        {"mailto:someone@example.org", true, "mailto:someone@example.org"},
        {"file:///opt/quillon/doc/", true, "file:///opt/quillon/doc/"},
        {dir + "/a file.mp3", true, "file://" + dir + "/a%20file.mp3"},
        {"; rm -rf ~ #", true, "file://" + cwd + "/;%20rm%20-rf%20~%20%23"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        opened.clear();
        EXPECT_EQ(ui::shell_open(c.target), c.ok);
        EXPECT_EQ(opened, c.url.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.url});
    }

    opened.clear();
    // Only an existing local directory opens, as a file URL; the missing path and the web URL fail
    // without reaching the handler.
    EXPECT_TRUE(ui::shell_explore(dir));
    EXPECT_FALSE(ui::shell_explore(dir + "/missing"));
    EXPECT_FALSE(ui::shell_explore("https://example.org/"));
    EXPECT_EQ(opened, std::vector<std::string>{"file://" + dir});

    // Opening from a worker goes through the user-interface thread.
    bool on_ui = false;
    // The handler returns on_ui, so shell_open succeeds only when it runs on the UI thread.
    ui::set_shell_open_handler([&](const std::string&) { return on_ui = ui::on_ui_thread(); });
    bool ok = false;
    run_worker([&] { ok = ui::shell_open("https://example.org/"); });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(on_ui);
    ui::set_shell_open_handler(nullptr);
}

TEST(DialogUnits, ToPixels) {
    struct Case {
        QRect du;
        qreal dpi;
        QRect px;
    };
    // At 96 dpi, x and width scale by 6/4 and y and height by 13/8; other dpi scale by dpi/96 and
    // truncate. At 120 dpi, width 50 gives 75 * 1.25 = 93.75, hence 93.
    const Case cases[] = {
        // x*6/4 and y*13/8, truncated: 7 -> 10 (10.5), 7 -> 11 (11.375), 14 -> 22 (22.75)
        {QRect(7, 7, 50, 14), 96, QRect(10, 11, 75, 22)},
        {QRect(0, 0, 1, 1), 96, QRect(0, 0, 1, 1)},
        {QRect(0, 0, 0, 0), 96, QRect(0, 0, 0, 0)},
        {QRect(333, 250, 186, 8), 96, QRect(499, 406, 279, 13)},
        {QRect(7, 7, 50, 14), 120, QRect(13, 14, 93, 28)},
        {QRect(7, 7, 50, 14), 192, QRect(21, 22, 150, 45)},
        {QRect(7, 7, 50, 14), 0, QRect(10, 11, 75, 22)},  // no dpi known: 96
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(ui::dialog_units_to_pixels(c.du, c.dpi), c.px);
    }
    QWidget w;
    // The widget overload must use the widget's logical horizontal dpi. A null widget falls back
    // to 96, as the 0-dpi row does.
    EXPECT_EQ(ui::dialog_units_to_pixels(QRect(7, 7, 50, 14), &w),
              ui::dialog_units_to_pixels(QRect(7, 7, 50, 14), static_cast<qreal>(w.logicalDpiX())));
    EXPECT_EQ(ui::dialog_units_to_pixels(QRect(7, 7, 50, 14), static_cast<const QWidget*>(nullptr)),
              QRect(10, 11, 75, 22));
}

}  // namespace
}  // namespace quillon
