// The track list of the main window: a model over the track table, a delegate
// that paints one whole row the way the program always drew it (its own
// colours, mark box, progress bar and percentage), and the list view that
// hosts them with the background picture shown while no disc is loaded.
//
// Rows are drawn from the track records only. A rip job changes a track's
// progress and mark from its own thread; it then asks the window to redraw
// that row, which reaches TrackListModel::row_changed on the user-interface
// thread.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QImage>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <array>
#include <functional>
#include <vector>

#include "drive/disc_model.h"

class QHeaderView;

namespace quillon {

// Colours of the track list.
inline constexpr QRgb kTrackSelectedRowRgb = qRgb(230, 230, 230);
inline constexpr QRgb kTrackFrameRgb = qRgb(0, 0, 0);
inline constexpr QRgb kTrackMarkedRgb = qRgb(22, 119, 154);
inline constexpr QRgb kTrackUnmarkedRgb = qRgb(255, 255, 255);
inline constexpr QRgb kTrackProgressDoneRgb = qRgb(130, 154, 173);
inline constexpr QRgb kTrackProgressRestRgb = qRgb(225, 225, 225);
// Texts of a track whose rip is not accurate, and the mark before its title.
inline constexpr QRgb kTrackNotAccurateRgb = qRgb(200, 0, 0);
inline constexpr char16_t kNotAccurateMark = u'\u2717';  // ballot X

// Columns, left to right, and their widths in pixels at 96 dpi.
enum TrackColumn { kMarkColumn = 0, kNumberColumn, kTitleColumn, kDurationColumn, kProgressColumn };
inline constexpr int kTrackColumnCount = 5;
inline constexpr std::array<int, kTrackColumnCount> kTrackColumnWidths{13, 20, 175, 60, 100};

// The stored progress as the list shows it: 1 reads as 0 % (a fresh track)
// and 99 as 100 % (a finished track whose last read stored 99).
int shown_percentage(int stored_progress);

// The track number as the list shows it: "%.2d-" ("07-").
QString track_number_text(int number);

// Everything one row is drawn from.
struct TrackRowPaint {
    QRect row;        // the row rectangle R (left edge moves with sideways scrolling)
    int x = 0;        // left edge of the row's bounds as the list reports it
    std::array<int, kTrackColumnCount> widths = kTrackColumnWidths;
    bool selected = false;
    QColor window_colour = QColor(255, 255, 255);
    QColor text_colour = QColor(0, 0, 0);
    int number = 0;
    QString title;
    QString length_text;
    int progress = 0;
    bool marked = false;
    // The last rip of the track is not accurate: number, title and duration
    // in red, the title after the mark.
    bool not_accurate = false;
};

// Paints one row: background, the texts of columns 1 to 3 clipped to their
// columns, the progress bar with its percentage, and the mark box at a fixed
// place that sideways scrolling does not move.
void paint_track_row(QPainter& painter, const TrackRowPaint& row);

class TrackListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        NumberRole = Qt::UserRole + 1,  // int, track number
        TitleRole,                      // QString
        LengthTextRole,                 // QString, "MM:SS.FF"
        ProgressRole,                   // int, the stored percentage
        MarkRole,                       // bool, the selection mark
        NotAccurateRole,                // bool, the last rip of the track is not accurate
    };

    explicit TrackListModel(TrackTable* tracks = nullptr, QObject* parent = nullptr);

    void set_tracks(TrackTable* tracks);
    TrackTable* tracks() const { return tracks_; }

    // Header texts of the five columns (column 0 has none).
    void set_header_texts(const QStringList& texts);

    // The track table was refilled or emptied: one row per track from now on.
    void reload();
    // All rows removed (the track records may be released afterwards).
    void remove_all_rows();
    // One track's record changed: redraw that row only.
    void row_changed(int row);
    // What the last rip of a track proved: its tooltip (Qt::ToolTipRole) and
    // NotAccurateRole. Forgotten when the rows are reloaded or removed.
    void set_rip_verdict(int row, const QString& tooltip, bool not_accurate);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const TrackEntry* entry(int row) const;

    TrackTable* tracks_ = nullptr;
    int rows_ = 0;  // rows shown; changes only through reload/remove_all_rows
    QStringList headers_;
    struct Verdict {
        QString tooltip;
        bool not_accurate = false;
    };
    std::vector<Verdict> verdicts_;  // by row; empty tooltip: no rip yet
};

// Paints whole rows; the view hands it the full row rectangle.
class TrackRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TrackRowDelegate(QObject* parent = nullptr);

    // option.rect is the whole row from its left edge as scrolled; widths
    // come from the header given here.
    void set_header(const QHeaderView* header) { header_ = header; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QHeaderView* header_ = nullptr;
};

// A report-style list with one fixed-height row per track, single selection
// of whole rows, and a picture behind an empty list.
class TrackListView : public QTreeView {
    Q_OBJECT
public:
    explicit TrackListView(QWidget* parent = nullptr);

    TrackListModel* track_model() const { return model_; }
    TrackRowDelegate* row_delegate() const { return delegate_; }

    // The background picture, drawn with its point at 40 % across and 40 %
    // down on the same point of the list (nothing when the image is null).
    void set_background_image(const QImage& image);
    void show_background(bool on);
    bool background_shown() const { return background_on_; }
    bool has_background_image() const { return !background_.isNull(); }

    // Height of every row, in pixels.
    int row_height() const;

    // Widens the number column to show its header and the widest number
    // ("00-") whole in the list's fonts; the title column gives the room,
    // so the columns keep their total width. Call after the header texts.
    void fit_number_column();

    // The row with the keyboard focus, -1 for none.
    int focused_row() const;
    bool row_selected(int row) const;

    // Renders row `row` as the list draws it, at the current sideways scroll
    // position, into an image of the viewport's width (for checks and tests).
    QImage render_row(int row) const;

signals:
    // A double click anywhere in the list.
    void double_clicked();
    // Space pressed on the focused row: the keyboard's way to flip its mark.
    void mark_key_pressed(int row);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                 const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TrackRowPaint row_paint(int row, const QRect& row_rect) const;

    TrackListModel* model_ = nullptr;
    TrackRowDelegate* delegate_ = nullptr;
    QImage background_;
    bool background_on_ = false;
};

}  // namespace quillon
