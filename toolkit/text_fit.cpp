#include "toolkit/text_fit.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QAbstractItemView>

#include <algorithm>

namespace quillon {

namespace {

// Kept between a control and the edge of what it grows towards.
constexpr int kGapPixels = 3;

// Properties kept on a fitted control: the font it had before fitting, and
// the font the fitting gave it (a font set by someone else since then
// becomes the new starting point).
constexpr const char* kBaseFontProperty = "quillonBaseFont";
constexpr const char* kFittedFontProperty = "quillonFittedFont";
constexpr const char* kLongestEntryProperty = "quillonLongestEntry";

QString text_of(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    return {};
}

bool is_fitted_kind(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->pixmap().isNull() && l->picture().isNull();
    return qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w);
}

// The text area of a check box or radio button of width `width`.
int button_room(const QAbstractButton* b, int width) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.rect = QRect(0, 0, width, b->height());
    opt.text = b->text();
    const bool radio = qobject_cast<const QRadioButton*>(b) != nullptr;
    return b->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b)
        .width();
}

int room_at_width(const QWidget* w, int width) {
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        const int frame = w->width() - l->contentsRect().width();
        const int indent = l->indent() > 0 ? l->indent() : 0;
        return std::max(0, width - frame - indent - 2 * l->margin());
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return std::max(0, button_room(b, width));
    return 0;
}

int text_height_room(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->contentsRect().height() - 2 * l->margin();
    return w->height();
}

// Whether `text` fits `room` pixels wide in font `f`: on one line, or for a
// wrapping label on as many lines as its height holds.
bool fits(const QWidget* w, const QFont& f, const QString& text, int room) {
    const QFontMetrics fm(f);
    auto* l = qobject_cast<const QLabel*>(w);
    if (l && l->wordWrap() && fm.height() * 2 <= text_height_room(w)) {
        const QRect r = fm.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, text);
        return r.width() <= room && r.height() <= text_height_room(w);
    }
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
    return widest <= room;
}

int smallest_pixels(const QWidget* w) {
    const int dpi = std::max(96, w->logicalDpiY());
    return kSmallestTextPixels * dpi / 96;
}

// The largest font from `base` down to the floor in which the text fits
// `room`; the floor when none does. Sets `ok` accordingly.
QFont fitting_font(const QWidget* w, const QFont& base, const QString& text, int room, bool& ok) {
    QFont f = base;
    int pixels = QFontInfo(f).pixelSize();
    const int floor = std::min(pixels, smallest_pixels(w));
    while (!(ok = fits(w, f, text, room)) && pixels > floor) f.setPixelSize(--pixels);
    return f;
}

}  // namespace

int text_room(const QWidget* w) {
    if (!w || !is_fitted_kind(w)) return 0;
    return room_at_width(w, w->width());
}

int free_room_right(const QWidget* w) {
    const QWidget* parent = w ? w->parentWidget() : nullptr;
    if (!parent) return 0;
    const QRect me = w->geometry();
    int limit = parent->width() - kGapPixels;
    for (const QObject* o : parent->children()) {
        auto* s = qobject_cast<const QWidget*>(o);
        if (!s || s == w || s->isWindow()) continue;
        const QRect g = s->geometry();
        if (g.contains(me)) {
            // A frame or group box around the control: stay inside it.
            limit = std::min(limit, g.right() - kGapPixels);
            continue;
        }
        if (g.bottom() < me.top() || g.top() > me.bottom()) continue;
        if (g.left() > me.left()) limit = std::min(limit, g.left() - kGapPixels);
    }
    return std::max(0, limit - me.right());
}

bool fit_control_text(QWidget* w) {
    if (!w || !is_fitted_kind(w)) return true;
    // Back to the font before fitting, unless someone set another since.
    const QVariant fitted = w->property(kFittedFontProperty);
    QFont base = w->font();
    if (fitted.isValid() && fitted.value<QFont>() == w->font()) base = w->property(kBaseFontProperty).value<QFont>();
    w->setProperty(kBaseFontProperty, base);

    const QString text = text_of(w);
    bool ok = true;
    QFont f = text.isEmpty() ? base : fitting_font(w, base, text, text_room(w), ok);
    if (!ok) {
        // Even the smallest font is too wide: grow into the free room, with
        // the largest font that fits there.
        const int extra = free_room_right(w);
        if (extra > 0) {
            const int needed_width = [&] {
                for (int width = w->width() + 1; width <= w->width() + extra; ++width)
                    if (fits(w, base, text, room_at_width(w, width))) return width;
                return w->width() + extra;
            }();
            w->resize(needed_width, w->height());
            f = fitting_font(w, base, text, text_room(w), ok);
        }
    }
    w->setFont(f);
    w->setProperty(kFittedFontProperty, w->font());
    return ok;
}

void fit_combo_entries(QComboBox* cb) {
    if (!cb) return;
    const QFontMetrics fm(cb->font());
    int longest = 0;
    for (int i = 0; i < cb->count(); ++i) longest = std::max(longest, fm.horizontalAdvance(cb->itemText(i)));
    if (longest == cb->property(kLongestEntryProperty).toInt()) return;
    cb->setProperty(kLongestEntryProperty, longest);

    // The dropped list: its longest entry, the item margins and a scroll bar.
    const int list_width = longest + 4 * cb->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cb) +
                           cb->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, cb) + 12;
    cb->view()->setMinimumWidth(list_width);

    // The closed box: the text field beside the arrow.
    QStyleOptionComboBox opt;
    opt.initFrom(cb);
    opt.editable = cb->isEditable();
    const int field = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb).width();
    // Qt draws the current entry with a few pixels of margin in the field.
    const int needed = longest + 4 - field;
    if (needed > 0) {
        const int grow = std::min(needed, free_room_right(cb));
        if (grow > 0) cb->resize(cb->width() + grow, cb->height());
    }
}

}  // namespace quillon
