// The track list: the rows' painting (colours, progress bar, percentage, the
// mark box that stays put while the list scrolls sideways) and the model's
// one-row updates.
#include <QHeaderView>
#include <QScrollBar>

#include "app/track_list.h"
#include "tests/app/test_main_window_support.h"

namespace quillon::test {
namespace {

// A table of three tracks with known fields.
struct Tracks {
    TrackTable table;
    Tracks() {
        for (int i = 0; i < 3; ++i) {
            auto t = std::make_unique<TrackEntry>();
            t->number = i + 1;
            t->title = "Song " + std::to_string(i + 1);
            t->length_text = "03:25.17";
            t->progress = 1;
            t->selected = 1;
            table.tracks.push_back(std::move(t));
        }
    }
};

struct ListFixture {
    Tracks tracks;
    TrackListView view;
    ListFixture() {
        view.track_model()->set_tracks(&tracks.table);
        view.resize(395, 315);
        view.show();
    }
    int row_height() const { return view.row_height(); }
};

QColor at(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

const QColor kFrame(0, 0, 0);
const QColor kMarked(22, 119, 154);
const QColor kWhite(255, 255, 255);
const QColor kDone(130, 154, 173);
const QColor kRest(225, 225, 225);
const QColor kSelectedRow(230, 230, 230);

TEST(TrackListPainting, ShownPercentageMapsOneToZeroAndNinetyNineToHundred) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 2}, {50, 50}, {98, 98}, {99, 100}, {100, 100}};
    for (auto [stored, shown] : cases) EXPECT_EQ(shown_percentage(stored), shown) << stored;
    EXPECT_EQ(track_number_text(7), "07-");
    EXPECT_EQ(track_number_text(12), "12-");
}

// Column 4 starts at 13 + 20 + 175 + 60 = 268 and is 100 wide: the done part
// covers p = P * 99 / 100 pixels after the frame, the rest up to 266.
TEST(TrackListPainting, ProgressBarColoursForOneFiftyNinetyNineAndHundred) {
    ListFixture f;
    const int x = 268;
    const int y = f.row_height() - 3;  // inside the bar, below the percentage text
    struct Case {
        int progress;
        int done_px;  // p
        const char* shown;
    };
    const Case cases[] = {{1, 0, "0%"}, {50, 49, "50%"}, {99, 98, "100%"}, {100, 99, "100%"}};
    for (const Case& c : cases) {
        f.tracks.table.track(0).progress = c.progress;
        f.view.track_model()->row_changed(0);
        const QImage img = f.view.render_row(0);
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(at(img, x, y), kFrame);              // left edge of the frame
        EXPECT_EQ(at(img, x + 5, 1), kFrame);          // top edge of the frame
        if (c.done_px > 0) {
            EXPECT_EQ(at(img, x + 1, y), kDone);
            EXPECT_EQ(at(img, x + c.done_px, y), kDone);
        }
        if (c.progress != 100) {
            if (c.done_px + 1 < 99) {
                EXPECT_EQ(at(img, x + c.done_px + 1, y), kRest);
            }
            EXPECT_EQ(at(img, x + 98, y), c.done_px >= 98 ? kDone : kRest);
            EXPECT_EQ(at(img, x + 99, y), kFrame);     // right edge of the frame
        } else {
            EXPECT_EQ(at(img, x + 98, y), kDone);      // no rest colour at all
            EXPECT_EQ(at(img, x + 99, y), kDone);
        }
        EXPECT_EQ(f.view.model()->index(0, kProgressColumn).data().toString(), c.shown);
    }
}

// The percentage sits inside the bar: the first and last rows inside the
// frame stay the rest colour over the text, whatever the size of the face
// (a face with little leading drew its digits onto the frame).
TEST(TrackListPainting, PercentageStaysInsideTheBarFrame) {
    for (int pixels : {9, 12, 16}) {
        SCOPED_TRACE(pixels);
        ListFixture f;
        QFont font = f.view.font();
        font.setPixelSize(pixels);
        f.view.setFont(font);
        const QImage img = f.view.render_row(0);  // progress 1: "0%"
        const int h = img.height();
        const int x = 268;
        int text = 0;
        for (int px = x + 40; px < x + 99; ++px) {
            EXPECT_EQ(at(img, px, 2), kRest) << px;
            EXPECT_EQ(at(img, px, h - 3), kRest) << px;
            for (int y = 3; y < h - 3; ++y) text += at(img, px, y).lightness() < 128;
        }
        EXPECT_GT(text, 4);
    }
}

TEST(TrackListPainting, MarkBoxAndRowBackground) {
    ListFixture f;
    const int mid = f.row_height() / 2;
    QImage img = f.view.render_row(0);
    EXPECT_EQ(at(img, 1, mid), kFrame);
    EXPECT_EQ(at(img, 6, mid), kMarked);
    EXPECT_EQ(at(img, 12, mid), kFrame);
    EXPECT_EQ(at(img, 0, mid), f.view.palette().color(QPalette::Base));

    f.tracks.table.track(0).selected = 0;
    img = f.view.render_row(0);
    EXPECT_EQ(at(img, 6, mid), kWhite);

    // A selected row gets the light grey background (seen right of the columns'
    // texts, inside the title column's end).
    const int title_end = 13 + 20 + 175 - 1;
    EXPECT_EQ(at(img, title_end, mid), f.view.palette().color(QPalette::Base));
    f.view.setCurrentIndex(f.view.model()->index(0, 0));
    img = f.view.render_row(0);
    EXPECT_EQ(at(img, title_end, mid), kSelectedRow);
    EXPECT_EQ(at(img, 0, mid), kSelectedRow);
}

TEST(TrackListPainting, MarkBoxStaysWhileTheListScrollsSideways) {
    ListFixture f;
    f.view.header()->resizeSection(kTitleColumn, 300);  // the columns get wider than the list
    QApplication::processEvents();
    ASSERT_GT(f.view.horizontalScrollBar()->maximum(), 60);
    const int y = f.row_height() - 3;
    const int mid = f.row_height() / 2;
    const int bar = 13 + 20 + 300 + 60;

    f.view.horizontalScrollBar()->setValue(60);
    QApplication::processEvents();
    const QImage img = f.view.render_row(0);
    EXPECT_EQ(at(img, 1, mid), kFrame);
    EXPECT_EQ(at(img, 6, mid), kMarked);
    EXPECT_EQ(at(img, 12, mid), kFrame);
    // The progress bar moved left with the columns.
    EXPECT_EQ(at(img, bar - 60, y), kFrame);
    EXPECT_EQ(at(img, bar - 60 + 5, y), kRest);
}

TEST(TrackListModel, RowChangedRedrawsOnlyThatRowAndReloadFollowsTheTable) {
    Tracks tracks;
    TrackListModel model(&tracks.table);
    EXPECT_EQ(model.rowCount(), 3);
    std::vector<std::pair<int, int>> changed;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex& b) { changed.emplace_back(a.row(), b.row()); });
    model.row_changed(1);
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{1, 1}}));
    model.row_changed(7);  // no such row
    EXPECT_EQ(changed.size(), 1u);

    // Rows go before the records do; a model without rows never reads them.
    model.remove_all_rows();
    tracks.table.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.index(0, 2).data().isValid());
    model.reload();
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace quillon::test
