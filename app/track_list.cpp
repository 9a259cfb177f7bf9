/*
 * Shows the track table as a list whose every row is painted in one pass by paint_track_row:
 * number, title, duration, a progress bar with its percentage, and a mark box. TrackListModel
 * serves each track's fields through custom roles on column 0 and keeps per-row rip verdicts, a
 * tooltip and a not-accurate flag, that every reset clears. TrackRowDelegate turns an index into a
 * TrackRowPaint, taking column widths from the view's header. TrackListView draws each row once
 * across all columns, can place a picture behind the rows, and reports Space on the focused row
 * and double clicks as signals.
 */
#include "app/track_list.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

namespace quillon {

namespace {

// Fills the rectangle from (left, top) to (right, bottom), right and bottom
// excluded, as the classic rectangle calls do; nothing when it is empty.
void fill_span(QPainter& p, int left, int top, int right, int bottom, const QColor& colour) {
    // Spans of zero or negative size are skipped, so callers may pass widths shrunk below their
    // margins without clamping.
    if (right > left && bottom > top) p.fillRect(QRect(left, top, right - left, bottom - top), colour);
}

// Draws `text` left-aligned from `left`, clipped to the rectangle, on the
// baseline that centres its capital letters and digits between band_top and
// band_bottom. Placing the line by the size of its letters rather than from
// the top of the rectangle keeps the digits off the progress bar's frame
// whatever the face's leading.
void draw_clipped_text(QPainter& p, int left, int top, int right, int bottom, const QString& text,
                       int band_top, int band_bottom) {
    if (right <= left || bottom <= top || text.isEmpty()) return;
    const QFontMetricsF fm(p.font());
    // Example: a band from 2 to 14 with a cap height of 9 gives 2 + (12 + 9) / 2 = 12.5, rounded
    // to baseline 13.
    const qreal baseline = std::round(band_top + (band_bottom - band_top + fm.capHeight()) / 2.0);
    p.save();
    // IntersectClip narrows any clip the caller already set instead of replacing it; save and
    // restore undo it afterwards.
    p.setClipRect(QRect(left, top, right - left, bottom - top), Qt::IntersectClip);
    p.drawText(QPointF(left, baseline), text);
    p.restore();
}

// The parts of a row that come from the model (through the first column's
// index) and the column widths from the header, when there is one.
void read_row_data(TrackRowPaint& row, const QModelIndex& first, const QHeaderView* header) {
    if (header) {
        for (int i = 0; i < kTrackColumnCount; ++i) row.widths[static_cast<size_t>(i)] = header->sectionSize(i);
    }
    // Every field comes through the custom roles, so painting never touches the track table
    // directly.
    row.number = first.data(TrackListModel::NumberRole).toInt();
    row.title = first.data(TrackListModel::TitleRole).toString();
    row.length_text = first.data(TrackListModel::LengthTextRole).toString();
    row.progress = first.data(TrackListModel::ProgressRole).toInt();
    row.marked = first.data(TrackListModel::MarkRole).toBool();
    row.not_accurate = first.data(TrackListModel::NotAccurateRole).toBool();
}

}  // namespace

int shown_percentage(int stored_progress) {
    // Stored values 1 and 99 read as 0% and 100%; every other value is shown unchanged.
    if (stored_progress == 1) return 0;
    if (stored_progress == 99) return 100;
    return stored_progress;
}

QString track_number_text(int number) {
    // Zero-padded to two digits with a trailing dash: 7 gives "07-", while 123 gives "123-".
    return QStringLiteral("%1-").arg(number, 2, 10, QLatin1Char('0'));
}

void paint_track_row(QPainter& p, const TrackRowPaint& row) {
    const int top = row.row.top();
    const int bottom = row.row.top() + row.row.height();  // excluded, like a classic rectangle

    // 1. Background of the row.
    fill_span(p, row.row.left(), top, row.row.left() + row.row.width(), bottom,
              row.selected ? QColor::fromRgb(kTrackSelectedRowRgb) : row.window_colour);

    // 2. Texts of columns 0 to 3, each clipped to its column less 2 pixels a side.
    p.setPen(row.not_accurate ? QColor::fromRgb(kTrackNotAccurateRgb) : row.text_colour);
    // Columns are laid out left to right from row.x, the first column's scrolled position, so x
    // ends at the progress column.
    int x = row.x;
    for (int column = 0; column < kProgressColumn; ++column) {
        const int w = row.widths[static_cast<size_t>(column)];
        QString text;
        if (column == kNumberColumn) text = track_number_text(row.number);
        // A not-accurate row also gets the mark character and a space before its title, on top of
        // the not-accurate pen set above.
        if (column == kTitleColumn) text = row.not_accurate ? QChar(kNotAccurateMark) + QStringLiteral(" ") + row.title : row.title;
        if (column == kDurationColumn) text = row.length_text;
        // The text may use the full row height for clipping but is centred in the band two pixels
        // inside the row.
        draw_clipped_text(p, x + 2, top, x + w - 2, bottom, text, top + 2, bottom - 2);
        x += w;
    }

    // 3. Progress bar: black frame, done part, and the rest unless complete.
    const int w4 = row.widths[kProgressColumn];
    const int progress = std::clamp(row.progress, 0, 100);
    fill_span(p, x, top + 1, x + w4, bottom - 1, QColor::fromRgb(kTrackFrameRgb));
    // Worked example: a 101-pixel column at 50% gives done = 50, so the done part runs from x+1 to
    // x+51 and the rest from x+51 to x+100. At 100%, done is w4 - 1 and no rest remains.
    const int done = static_cast<int>(static_cast<double>(progress) * (w4 - 1) / 100.0);
    fill_span(p, x + 1, top + 2, x + done + 1, bottom - 2, QColor::fromRgb(kTrackProgressDoneRgb));
    if (progress != 100)
        fill_span(p, x + done + 1, top + 2, x + w4 - 1, bottom - 2,
                  QColor::fromRgb(kTrackProgressRestRgb));

    // 4. Mark box at a fixed place: sideways scrolling does not move it.
    const int w0 = row.widths[kMarkColumn];
    // These spans start at the viewport's left edge rather than at x and run to the first column's
    // width, so the box stays put when the columns scroll; the inner square is inset two pixels
    // more than its frame.
    fill_span(p, 1, top + 1, w0, bottom - 1, QColor::fromRgb(kTrackFrameRgb));
    fill_span(p, 3, top + 3, w0 - 2, bottom - 3,
              QColor::fromRgb(row.marked ? kTrackMarkedRgb : kTrackUnmarkedRgb));

    // 5. Percentage over the bar.
    p.setPen(row.text_colour);
    // The percentage starts eight twentieths into the column, with the integer division done
    // first: a 95-pixel column puts it 32 pixels in.
    draw_clipped_text(p, x + (w4 / 20) * 8, top, x + w4 - 1, bottom - 3,
                      QStringLiteral("%1%").arg(shown_percentage(row.progress)), top + 2, bottom - 2);
}

// ---------------------------------------------------------------------------

TrackListModel::TrackListModel(TrackTable* tracks, QObject* parent)
    : QAbstractTableModel(parent), tracks_(tracks) {
    // One empty header per column, so headerData can index every column before set_header_texts
    // runs.
    for (int i = 0; i < kTrackColumnCount; ++i) headers_ << QString();
    rows_ = tracks_ ? tracks_->count() : 0;
}

void TrackListModel::set_tracks(TrackTable* tracks) {
    beginResetModel();
    tracks_ = tracks;
    rows_ = tracks_ ? tracks_->count() : 0;
    // Verdicts belong to the old rows and are dropped; each row starts with an empty tooltip and
    // no not-accurate flag.
    verdicts_.assign(static_cast<size_t>(rows_), {});
    endResetModel();
}

void TrackListModel::set_header_texts(const QStringList& texts) {
    for (int i = 0; i < kTrackColumnCount; ++i) headers_[i] = i < texts.size() ? texts[i] : QString();
    emit headerDataChanged(Qt::Horizontal, 0, kTrackColumnCount - 1);
}

void TrackListModel::reload() {
    beginResetModel();
    // Unlike the constructor and set_tracks, this caps the row count at kMaxTracks.
    rows_ = tracks_ ? std::min(tracks_->count(), kMaxTracks) : 0;
    verdicts_.assign(static_cast<size_t>(rows_), {});
    endResetModel();
}

void TrackListModel::remove_all_rows() {
    verdicts_.clear();
    if (rows_ == 0) return;
    beginRemoveRows(QModelIndex(), 0, rows_ - 1);
    rows_ = 0;
    endRemoveRows();
}

void TrackListModel::row_changed(int row) {
    if (row < 0 || row >= rows_) return;
    emit dataChanged(index(row, 0), index(row, kTrackColumnCount - 1));
}

void TrackListModel::set_rip_verdict(int row, const QString& tooltip, bool not_accurate) {
    if (row < 0 || row >= rows_) return;
    // The constructor leaves the verdict list empty, so the list is grown to the row count before
    // the store.
    verdicts_.resize(static_cast<size_t>(rows_));
    verdicts_[static_cast<size_t>(row)] = Verdict{tooltip, not_accurate};
    row_changed(row);
}

const TrackEntry* TrackListModel::entry(int row) const {
    // The table's own count is checked as well, so a table that shrank since the last reset yields
    // null rather than an index past its end.
    if (!tracks_ || row < 0 || row >= rows_ || row >= tracks_->count()) return nullptr;
    return tracks_->tracks[static_cast<size_t>(row)].get();
}

int TrackListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TrackListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kTrackColumnCount;
}

QVariant TrackListModel::data(const QModelIndex& index, int role) const {
    const TrackEntry* t = index.isValid() ? entry(index.row()) : nullptr;
    if (!t) return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case kNumberColumn: return track_number_text(t->number);
        case kTitleColumn: return QString::fromStdString(t->title);
        case kDurationColumn: return QString::fromStdString(t->length_text);
        case kProgressColumn:
            return QStringLiteral("%1%").arg(shown_percentage(t->progress.load()));
        default: return {};
        }
    case NumberRole: return t->number;
    case TitleRole: return QString::fromStdString(t->title);
    case LengthTextRole: return QString::fromStdString(t->length_text);
    case ProgressRole: return t->progress.load();
    // Only the value 1 marks a track; any other stored value reads as unmarked.
    case MarkRole: return t->selected.load() == 1;
    case NotAccurateRole:
        return static_cast<size_t>(index.row()) < verdicts_.size() && verdicts_[static_cast<size_t>(index.row())].not_accurate;
    case Qt::ToolTipRole: {
        if (static_cast<size_t>(index.row()) >= verdicts_.size()) return {};
        const QString& tip = verdicts_[static_cast<size_t>(index.row())].tooltip;
        // An empty tooltip is returned as no value, so the view shows no tooltip at all.
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    default: return {};
    }
}

QVariant TrackListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= kTrackColumnCount) return {};
    return headers_[section];
}

Qt::ItemFlags TrackListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---------------------------------------------------------------------------

TrackRowDelegate::TrackRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TrackRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // option.rect is taken as the whole row, since the view passes a rectangle spanning all
    // columns; the data are read from column 0 whatever index comes in.
    if (!painter || !index.isValid()) return;
    TrackRowPaint row;
    row.row = option.rect;
    row.x = option.rect.left();
    read_row_data(row, index.siblingAtColumn(0), header_);
    // Selection and colours come from the option, so the caller decides what counts as selected.
    row.selected = option.state & QStyle::State_Selected;
    row.window_colour = option.palette.color(QPalette::Base);
    row.text_colour = option.palette.color(QPalette::Text);
    painter->save();
    painter->setFont(option.font);
    paint_track_row(*painter, row);
    painter->restore();
}

QSize TrackRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // A fixed row height: the text line and a pixel of air, never below the
    // 14 pixels that keep the mark box square.
    const int h = std::max(14, option.fontMetrics.height() + 1);
    int w = 0;
    // The width is the sum of the default column widths, not the current ones.
    for (int v : kTrackColumnWidths) w += v;
    return {w, h};
}

// ---------------------------------------------------------------------------

TrackListView::TrackListView(QWidget* parent) : QTreeView(parent) {
    // The model starts with no table, and therefore with no rows, until a table is given to it.
    model_ = new TrackListModel(nullptr, this);
    delegate_ = new TrackRowDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    // The delegate reads live column widths from this header, so resizing a column moves the drawn
    // texts and bar.
    delegate_->set_header(header());
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);
    setFrameShape(QFrame::StyledPanel);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setMinimumSectionSize(4);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < kTrackColumnCount; ++i) header()->resizeSection(i, kTrackColumnWidths[static_cast<size_t>(i)]);
}

void TrackListView::fit_number_column() {
    // The number is drawn between 2-pixel margins; the header text between
    // the style's header margins.
    const int number = fontMetrics().horizontalAdvance(track_number_text(0)) + 2 * 2 + 1;
    QStyleOptionHeader opt;
    opt.initFrom(header());
    opt.section = kNumberColumn;
    opt.text = model_->headerData(kNumberColumn, Qt::Horizontal, Qt::DisplayRole).toString();
    opt.fontMetrics = header()->fontMetrics();
    const int title = header()->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header()).width();
    const int now = header()->sectionSize(kNumberColumn);
    // The column only grows: taking the current width into the maximum means it never shrinks.
    const int wanted = std::max({now, number, title});
    if (wanted == now) return;
    const int title_width = header()->sectionSize(kTitleColumn);
    header()->resizeSection(kNumberColumn, wanted);
    // The title column gives up what the number column gains, so the total width stays the same,
    // but it never drops below 1 pixel. Example: the number column going from 30 to 36 takes a
    // 200-pixel title column to 194.
    header()->resizeSection(kTitleColumn, std::max(1, title_width - (wanted - now)));
}

void TrackListView::set_background_image(const QImage& image) {
    background_ = image;
    viewport()->update();
}

void TrackListView::show_background(bool on) {
    if (background_on_ == on) return;
    background_on_ = on;
    viewport()->update();
}

int TrackListView::row_height() const {
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.font = font();
    option.fontMetrics = fontMetrics();
    return delegate_->sizeHint(option, QModelIndex()).height();
}

int TrackListView::focused_row() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

bool TrackListView::row_selected(int row) const {
    if (row < 0 || !selectionModel()) return false;
    return selectionModel()->isRowSelected(row, QModelIndex());
}

TrackRowPaint TrackListView::row_paint(int row, const QRect& row_rect) const {
    TrackRowPaint p;
    p.row = row_rect;
    p.x = row_rect.left();
    read_row_data(p, model_->index(row, 0), header());
    p.selected = row_selected(row);
    p.window_colour = palette().color(QPalette::Base);
    p.text_colour = palette().color(QPalette::Text);
    return p;
}

void TrackListView::drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                            const QModelIndex& index) const {
    // The whole row in one go: its rectangle starts at the left edge of the
    // columns as scrolled and spans all of them.
    QStyleOptionViewItem opt = options;
    // sectionViewportPosition is negative when the list is scrolled sideways, and the header
    // length covers every column, so the rectangle may start left of the viewport.
    opt.rect = QRect(header()->sectionViewportPosition(0), options.rect.top(), header()->length(),
                     options.rect.height());
    // The selection comes from the selection model rather than from the state the base view passed
    // in.
    opt.state &= ~QStyle::State_Selected;
    if (row_selected(index.row())) opt.state |= QStyle::State_Selected;
    opt.palette = palette();
    opt.font = font();
    delegate_->paint(painter, opt, index.siblingAtColumn(0));
    // The row with the keyboard focus gets the dotted focus frame, so that
    // Space and the arrow keys show which track they act on.
    if (hasFocus() && currentIndex().isValid() && currentIndex().row() == index.row()) {
        painter->save();
        painter->setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(opt.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

QImage TrackListView::render_row(int row) const {
    const int h = row_height();
    QImage image(std::max(1, viewport()->width()), h, QImage::Format_ARGB32);
    image.fill(palette().color(QPalette::Base));
    // An out-of-range row yields a blank image of row size rather than an empty one.
    if (row < 0 || row >= model_->rowCount()) return image;
    QPainter painter(&image);
    painter.setFont(font());
    // The row rectangle starts at y 0 in the image but keeps the scrolled x, so the picture
    // matches the list as it is shown.
    paint_track_row(painter, row_paint(row, QRect(header()->sectionViewportPosition(0), 0, header()->length(), h)));
    return image;
}

void TrackListView::paintEvent(QPaintEvent* event) {
    if (background_on_ && !background_.isNull()) {
        QPainter painter(viewport());
        const QSize area = viewport()->size();
        // The picture sits at 40% of the free space from the left and top: a 300-pixel picture in
        // a 500-pixel area starts 80 pixels in, and a picture larger than the area gets a negative
        // offset.
        const int left = (area.width() - background_.width()) * 40 / 100;
        const int top = (area.height() - background_.height()) * 40 / 100;
        painter.drawImage(QPoint(left, top), background_);
    }
    // Drawn after the background, so the rows paint over the picture.
    QTreeView::paintEvent(event);
}

void TrackListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const int row = focused_row();
        if (row >= 0) emit mark_key_pressed(row);
        // Space is consumed even when no row has the focus, so the base view never handles it.
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TrackListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    // The signal follows the base handling and fires on every double click, whether on a row or
    // not.
    emit double_clicked();
}

}  // namespace quillon
