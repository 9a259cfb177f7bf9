// What a rip proved, shown by the main window: the status bar line, each
// ripped track's tooltip, and rows of tracks that are not accurate drawn in
// red. The test language file reads "E<N>" for entry N.
#include <QApplication>
#include <chrono>
#include <future>

#include "app/main_window_bridge.h"
#include "app/rip_results.h"
#include "tests/app/test_main_window_support.h"

namespace quillon {
namespace {

using test::MainWindowTest;

// Builds a finished track whose AccurateRip verdict is `result`; `v2_match` is set only for
// `accurate`, and the tooltips below show `confidence/max` only for those tracks, e.g. ripped(0,
// accurate, 7, 12) gives "E85|E90|7/12".
RipTrackReport ripped(int index, ArResult result, int confidence = 0, int max = 0) {
    RipTrackReport t;
    t.index = index;
    t.complete = true;
    t.match.result = result;
    t.match.v2_match = result == ArResult::accurate;
    t.match.v2_confidence = confidence;
    t.match.max_confidence = max;
    return t;
}

// Marks the lookup as done so the summary reports verdicts; `found` is the default, and the other
// statuses replace the counts with their own entry.
RipReport report_of(std::vector<RipTrackReport> tracks, ArLookupStatus lookup = ArLookupStatus::found) {
    RipReport r;
    r.tracks = std::move(tracks);
    r.lookup = lookup;
    r.lookup_done = true;
    return r;
}

// Pixels of the row's text drawn in red (text edges are blended).
int red_pixels(const QImage& image) {
    // A pixel counts when red is above 120 and green and blue are both below 90, so black or grey
    // text adds nothing; the comparison adds 1 or 0.
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) > 120 && qGreen(p) < 90 && qBlue(p) < 90;
        }
    }
    return n;
}

TEST(RipResults, StatusLineAndTooltipsForEachVerdict) {
    // Each entry reads "E<N>|", so the expected strings show where one entry ends, e.g. entries 85
    // then 90 give "E85|E90|".
    const LanguageText text = [](int n) { return "E" + std::to_string(n) + "|"; };
    // An accurate match on a track that did not finish still shows entry 95, not 90, so
    // completeness is decided before the match.
    RipTrackReport incomplete = ripped(3, ArResult::accurate);
    incomplete.complete = false;
    const struct {
        RipTrackReport track;
        const char* tooltip;
        bool red;
    } rows[] = {
        {ripped(0, ArResult::accurate, 7, 12), "E85|E90|7/12", false},
        {ripped(1, ArResult::not_accurate), "E85|E89|", true},
        {ripped(2, ArResult::not_in_database), "E85|E87|", false},
        {ripped(2, ArResult::lookup_failed), "E85|E88|", false},
        {incomplete, "E85|E95|", false},
    };
    // Only `not_accurate` draws the row red; `not_in_database`, `lookup_failed` and an incomplete
    // track do not.
    for (const auto& r : rows) {
        const RowVerdict v = row_verdict(r.track, text);
        EXPECT_EQ(v.tooltip.toStdString(), r.tooltip);
        EXPECT_EQ(v.not_accurate, r.red) << r.tooltip;
    }

    // With 2 of 3 accurate and 1 not accurate the line is "E85|2/3E86|, 1 E89|"; with none not
    // accurate the ", 1 E89|" part is left out.
    const struct {
        RipReport report;
        const char* line;
    } lines[] = {
        {report_of({ripped(0, ArResult::accurate), ripped(1, ArResult::not_accurate), ripped(2, ArResult::accurate)}),
         "E85|2/3E86|, 1 E89|"},
        {report_of({ripped(0, ArResult::accurate), ripped(1, ArResult::not_in_database)}), "E85|1/2E86|"},
        {report_of({ripped(0, ArResult::not_in_database)}, ArLookupStatus::not_in_database), "E85|E87|"},
        {report_of({ripped(0, ArResult::lookup_failed)}, ArLookupStatus::failed), "E85|E88|"},
        {report_of({ripped(0, ArResult::not_checked)}, ArLookupStatus::disabled), "E85|E95|"},
        {report_of({incomplete}), "E85|E95|"},
    };
    for (const auto& l : lines) EXPECT_EQ(rip_status_summary(l.report, text).toStdString(), l.line);
}

// Takes the track by value and adds the CTDB verdict; `total` plays the part that `max` plays for
// AccurateRip in the tooltip.
RipTrackReport with_ctdb(RipTrackReport t, CtdbResult result, int confidence = 0, int total = 0) {
    t.ctdb.result = result;
    t.ctdb.confidence = confidence;
    t.ctdb.total = total;
    return t;
}

TEST(RipResults, TheCuetoolsDatabaseOnASecondLineAndInTheStatusLine) {
    const LanguageText text = [](int n) { return "E" + std::to_string(n) + "|"; };
    const struct {
        RipTrackReport track;
        const char* tooltip;
        bool red;
    } rows[] = {
        {with_ctdb(ripped(0, ArResult::not_in_database), CtdbResult::accurate, 5, 7), "E85|E87|\nE255|E90|5/7", false},
        // Accurate by either: not drawn as not accurate.
        {with_ctdb(ripped(1, ArResult::not_accurate), CtdbResult::accurate, 5, 7), "E85|E89|\nE255|E90|5/7", false},
        {with_ctdb(ripped(2, ArResult::not_in_database), CtdbResult::no_match), "E85|E87|\nE255|E256|", true},
        {with_ctdb(ripped(2, ArResult::accurate, 3, 3), CtdbResult::not_in_database), "E85|E90|3/3\nE255|E87|", false},
        {with_ctdb(ripped(2, ArResult::accurate, 3, 3), CtdbResult::lookup_failed), "E85|E90|3/3\nE255|E88|", false},
    };
    // The CTDB verdict goes on a second line after "\n", prefixed by entry 255; a row is red only
    // when neither database calls it accurate.
    for (const auto& r : rows) {
        const RowVerdict v = row_verdict(r.track, text);
        EXPECT_EQ(v.tooltip.toStdString(), r.tooltip);
        EXPECT_EQ(v.not_accurate, r.red) << r.tooltip;
    }

    // The AccurateRip part comes first, then "; " and the CTDB part: two of three accurate and one
    // no_match give "E255|2/3E86|, 1 E256|".
    RipReport report = report_of({with_ctdb(ripped(0, ArResult::not_in_database), CtdbResult::accurate),
                                  with_ctdb(ripped(1, ArResult::not_in_database), CtdbResult::accurate),
                                  with_ctdb(ripped(2, ArResult::not_in_database), CtdbResult::no_match)},
                                 ArLookupStatus::not_in_database);
    report.ctdb.lookup_done = true;
    report.ctdb.status = CtdbLookupStatus::found;
    EXPECT_EQ(rip_status_summary(report, text).toStdString(), "E85|E87|; E255|2/3E86|, 1 E256|");
    // `not_in_database` replaces the counts with entry 87, and `disabled` drops the CTDB part
    // entirely.
    report.ctdb.status = CtdbLookupStatus::not_in_database;
    EXPECT_EQ(rip_status_summary(report, text).toStdString(), "E85|E87|; E255|E87|");
    report.ctdb.status = CtdbLookupStatus::disabled;
    EXPECT_EQ(rip_status_summary(report, text).toStdString(), "E85|E87|");
}

// The report comes from the job's thread; the window shows it on its own.
TEST_F(MainWindowTest, AReportShowsInTheStatusBarTooltipsAndRedRows) {
    MainWindow& w = open_window();
    ASSERT_GE(track_table().count(), 3);
    std::shared_ptr<WindowBridge> bridge = window->bridge_ptr();
    const RipReport report = report_of(
        {ripped(0, ArResult::accurate, 7, 12), ripped(1, ArResult::not_accurate), ripped(2, ArResult::accurate, 3, 3)});
    // The report is sent from another thread through the bridge's RipWindow interface, while this
    // thread pumps events until the future is ready.
    auto worker = std::async(std::launch::async, [bridge, &report] {
        RipWindow& rip = *bridge;
        rip.show_rip_report(report);
    });
    while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QApplication::processEvents(QEventLoop::AllEvents, 20);

    // The test language file has no "|" here, so the entries run together: "E85", "2/3", "E86", ",
    // 1 ", "E89".
    EXPECT_EQ(w.status(1), "E852/3E86, 1 E89");
    TrackListModel* model = w.track_list()->track_model();
    EXPECT_EQ(model->index(0, 2).data(Qt::ToolTipRole).toString(), "E85E907/12");
    EXPECT_EQ(model->index(1, 2).data(Qt::ToolTipRole).toString(), "E85E89");
    // Row 3 is not in the report.
    EXPECT_FALSE(model->index(3, 2).data(Qt::ToolTipRole).isValid()) << "a track not ripped has no tooltip";
    EXPECT_EQ(red_pixels(w.track_list()->render_row(0)), 0);
    EXPECT_GT(red_pixels(w.track_list()->render_row(1)), 20) << "the row a user must see at a glance";

    // Another disc: its rows start without verdicts.
    choose_drive(test::kDriveDiscB);
    // Choosing another disc clears the tooltip and the red drawing of the rows.
    EXPECT_FALSE(model->index(1, 2).data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(red_pixels(w.track_list()->render_row(1)), 0);
}

}  // namespace
}  // namespace quillon
