/*
 * Turns a DialogTable into Qt widgets and offers helpers to reach them by id afterwards.
 * build_dialog sets the window flags, puts a fixed-size client widget under an optional menu bar,
 * and converts each row's dialog-unit rectangle to pixels. It then creates the widget with
 * make_control, sizes it with apply_geometry, names it by id and collects consecutive radio
 * buttons into exclusive QButtonGroups. Text fitting only starts once every control exists, and
 * combo boxes refit whenever their model changes. The other functions find the client by its
 * object name and read or set control texts through control<T>. They also insert list entries in
 * order and handle window ownership and centring.
 */
#include "toolkit/dialog_builder.h"

#include "toolkit/pictures.h"
#include "toolkit/text_fit.h"
#include "platform/ui/dialog_units.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <vector>

namespace quillon {

namespace {

// Object name shared by build_dialog and client_area; the two must agree or client_area returns
// nullptr.
constexpr const char* kClientName = "client";

// The pointer shown over link labels.
constexpr int kLinkCursor = 187;

// The dialog font: the application's face at 8 points, the size the dialog
// units are measured for.
constexpr int kDialogPointSize = 8;

// Dialog units assume a font whose letters average about 5.75 pixels at
// 96 dpi (the 8-point font the layouts were made with). A wider face is made
// smaller until it fits, so texts fill their rectangles as designed.
constexpr qreal kBaseCharWidth = 5.75;

// Sets 8 points, measures the average advance of the 52 ASCII letters, and shrinks the pixel size
// in proportion when that average exceeds the target. Narrower faces keep 8 points and are never
// enlarged. Example at 96 dpi: the target is 5.75; an average of 6.9 at pixel size 11 gives 11 *
// 5.75 / 6.9 = 9.17, so 9 pixels. A logical dpi of 0 or less is treated as 96.
QFont dialog_font(const QWidget* w) {
    QFont f = w->font();
    f.setPointSize(kDialogPointSize);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const qreal dpi = w->logicalDpiX() > 0 ? w->logicalDpiX() : 96.0;
    const qreal target = kBaseCharWidth * dpi / 96.0;
    const qreal average = QFontMetricsF(f, w).horizontalAdvance(alphabet) / alphabet.size();
    if (average > target) {
        const qreal pixels = QFontInfo(f).pixelSize() * target / average;
        // Truncates toward zero and keeps at least 1, since a pixel size must be positive.
        f.setPixelSize(std::max(1, int(pixels)));
    }
    return f;
}

// The edge of a window without title bar: the window system draws no frame
// around it, so a thin line keeps it apart from the window behind. It lies
// over the controls and lets every click through.
class WindowEdge : public QWidget {
public:
    explicit WindowEdge(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("windowedge"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor(0x82, 0x9A, 0xAD));
        // Shrinking the rectangle by one pixel keeps the right and bottom lines of the 1-pixel pen
        // inside the widget; otherwise they would be clipped.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// A null text pointer yields an empty string.
QString text_of(const DialogControl& c) { return QString::fromUtf8(c.text ? c.text : ""); }

// Any kind other than centred or right label is left-aligned. Plain text format shows markup
// characters in table texts literally.
QWidget* make_label(const DialogControl& c, QWidget* parent) {
    auto* l = new QLabel(text_of(c), parent);
    switch (c.kind) {
        case ControlKind::CenteredLabel:
            l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            break;
        case ControlKind::RightLabel:
            l->setAlignment(Qt::AlignRight | Qt::AlignTop);
            break;
        default:
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            break;
    }
    l->setWordWrap(!(c.flags & kNoWrap));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Creates the widget for the row's kind as a child of `parent`. `px` is used only for sizes that
// depend on the rectangle (icon size, visible list items, tab body); the widget's own position is
// set afterwards by apply_geometry. A kind not handled below falls through to a plain QWidget.
QWidget* make_control(const DialogControl& c, QWidget* parent, const QRect& px) {
    switch (c.kind) {
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            auto* b = new QPushButton(parent);
            // Enter presses the default button only, never the focused one.
            b->setAutoDefault(false);
            b->setDefault(c.kind == ControlKind::DefaultButton);
            if (c.flags & kIconButton) {
                b->setIcon(pictures::icon(c.resource));
                // Icon side is the rectangle's smaller side minus 6, at least 8: a 24x20 button
                // gets a 14x14 icon.
                const int side = std::max(8, std::min(px.width(), px.height()) - 6);
                b->setIconSize(QSize(side, side));
            } else {
                b->setText(text_of(c));
            }
            return b;
        }
        case ControlKind::Label:
        case ControlKind::CenteredLabel:
        case ControlKind::RightLabel:
            return make_label(c, parent);
        case ControlKind::LinkLabel: {
            auto* l = new LinkLabel(parent);
            l->setText(text_of(c));
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(!(c.flags & kNoWrap));
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return l;
        }
        case ControlKind::Edit: {
            auto* e = new QLineEdit(text_of(c), parent);
            e->setReadOnly(c.flags & kReadOnly);
            if (c.flags & kPassword) {
                e->setEchoMode(QLineEdit::Password);
            }
            if (c.flags & kNumber) {
                // Accepts only digits, including the empty string; there is no sign or decimal
                // point. Text given by setText, such as the table text, is not validated.
                e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
            }
            return e;
        }
        case ControlKind::MultiLineEdit: {
            auto* e = new QPlainTextEdit(text_of(c), parent);
            e->setReadOnly(c.flags & kReadOnly);
            return e;
        }
        case ControlKind::DropDownList:
        case ControlKind::DropDownCombo: {
            auto* cb = new QComboBox(parent);
            cb->setEditable(c.kind == ControlKind::DropDownCombo);
            // The rectangle's height is that of the dropped list; the closed
            // box keeps its natural height.
            cb->setMaxVisibleItems(std::max(1, (px.height() - cb->sizeHint().height()) /
                                                   std::max(1, cb->fontMetrics().height() + 2)));
            // The visible-item count above works out like this: a 100-pixel rectangle with a
            // 22-pixel closed box and 13-pixel font lines gives (100 - 22) / 15 = 5 items. This
            // property carries kSorted to add_sorted.
            cb->setProperty("quillonSorted", bool(c.flags & kSorted));
            // Styles that drop a list over the current entry (Fusion among
            // them) ignore the visible-item count and open as tall as the
            // screen; a plain drop-down list keeps the height above.
            cb->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
            return cb;
        }
        case ControlKind::ListBox: {
            auto* lw = new QListWidget(parent);
            // Same sorted marker as for combo boxes, read by add_sorted.
            lw->setProperty("quillonSorted", bool(c.flags & kSorted));
            return lw;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(text_of(c), parent);
        case ControlKind::Radio: {
            auto* r = new QRadioButton(text_of(c), parent);
            // Groups are made explicitly (QButtonGroup), not by parent.
            r->setAutoExclusive(false);
            return r;
        }
        case ControlKind::GroupBox:
            return new QGroupBox(text_of(c), parent);
        case ControlKind::Frame: {
            auto* f = new QFrame(parent);
            f->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            return f;
        }
        case ControlKind::EtchedFrame: {
            auto* f = new QFrame(parent);
            f->setFrameStyle(QFrame::Box | QFrame::Sunken);
            return f;
        }
        case ControlKind::Picture: {
            auto* l = new QLabel(parent);
            l->setPixmap(pictures::bitmap(c.resource, px.size()));
            // Keeps the resource number on the label so the pixmap can be rebuilt later.
            l->setProperty(kPictureProperty, c.resource);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (c.flags & kBorder) {
                l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            }
            return l;
        }
        case ControlKind::Icon: {
            auto* l = new QLabel(parent);
            // Uses the smaller side, so a non-square rectangle shows a square icon at its top
            // left.
            const int side = std::min(px.width(), px.height());
            l->setPixmap(pictures::icon(c.resource).pixmap(QSize(side, side)));
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return l;
        }
        case ControlKind::ListView: {
            auto* t = new QTreeWidget(parent);
            t->setRootIsDecorated(false);
            t->setItemsExpandable(false);
            t->setUniformRowHeights(true);
            t->setSelectionMode(QAbstractItemView::SingleSelection);
            t->setSelectionBehavior(QAbstractItemView::SelectRows);
            t->header()->setStretchLastSection(false);
            t->header()->setSectionsMovable(false);
            return t;
        }
        case ControlKind::TreeView: {
            auto* t = new QTreeWidget(parent);
            t->setHeaderHidden(true);
            t->setSelectionMode(QAbstractItemView::SingleSelection);
            return t;
        }
        case ControlKind::TabControl: {
            // The body is an unnamed frame behind the tabs; pages are the
            // dialog's own controls shown and hidden by the dialog.
            auto* body = new QFrame(parent);
            body->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
            auto* bar = new QTabBar(parent);
            bar->setDrawBase(false);
            bar->setExpanding(false);
            // Falls back to 22 pixels when the bar reports no height.
            const int bar_h = bar->sizeHint().height() > 0 ? bar->sizeHint().height() : 22;
            // The body's geometry is set here rather than in apply_geometry. It starts one pixel
            // above the bar's bottom, so the tabs overlap its top edge, and it keeps the full
            // width and bottom of the rectangle.
            body->setGeometry(px.adjusted(0, bar_h - 1, 0, 0));
            // The returned bar is the named control; the body is reachable only through this
            // property.
            bar->setProperty("quillonBody", QVariant::fromValue<QObject*>(body));
            return bar;
        }
        case ControlKind::ProgressBar: {
            auto* p = new QProgressBar(parent);
            p->setRange(0, 100);
            p->setValue(0);
            p->setTextVisible(false);
            return p;
        }
        case ControlKind::HScrollBar:
            return new QScrollBar(Qt::Horizontal, parent);
        case ControlKind::VScrollBar:
            return new QScrollBar(Qt::Vertical, parent);
        case ControlKind::Slider: {
            auto* s = new QSlider(Qt::Horizontal, parent);
            s->setTickPosition(QSlider::TicksBelow);
            return s;
        }
    }
    // Fallback for a kind the switch does not handle.
    return new QWidget(parent);
}

// Drop-down boxes and tab bars take their natural height, capped by the rectangle and at least 1;
// position and width come from the rectangle. Example: a 120x80 combo with a 22-pixel size hint
// becomes 120x22. The size hint is read after build_dialog has set the dialog font on the widget.
void apply_geometry(const DialogControl& c, QWidget* w, const QRect& px) {
    switch (c.kind) {
        case ControlKind::DropDownList:
        case ControlKind::DropDownCombo: {
            const int h = std::min(px.height(), w->sizeHint().height());
            w->setGeometry(px.x(), px.y(), px.width(), std::max(h, 1));
            break;
        }
        case ControlKind::TabControl: {
            const int h = std::min(px.height(), w->sizeHint().height());
            w->setGeometry(px.x(), px.y(), px.width(), std::max(h, 1));
            break;
        }
        default:
            w->setGeometry(px);
            break;
    }
}

// A radio without kGroupStart continues the current group. Any non-radio row ends it, so the first
// radio after a non-radio starts a new group even without the flag.
bool is_group_breaker(const DialogControl& c) {
    return (c.flags & kGroupStart) || c.kind != ControlKind::Radio;
}

}  // namespace

// A left press is only recorded and accepted; other buttons go to QLabel's normal handling.
void LinkLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        pressed_ = true;
        e->accept();
        return;
    }
    QLabel::mousePressEvent(e);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        e->accept();
        // `pressed_` is cleared on every left release, and only a release inside the label emits
        // clicked, so pressing, dragging out and releasing produces no click.
        if (rect().contains(e->position().toPoint())) {
            emit clicked();
        }
        return;
    }
    QLabel::mouseReleaseEvent(e);
}

QWidget* build_dialog(QDialog* dlg, const DialogTable& table, const QString& caption, int number,
                      QMenuBar* menu) {
    dlg->setObjectName(QStringLiteral("dialog%1").arg(number));
    dlg->setWindowTitle(caption);

    // Set before any control exists, so the dlg->font() each control copies in the loop is already
    // the fitted dialog font.
    dlg->setFont(dialog_font(dlg));

    Qt::WindowFlags flags = Qt::Dialog;
    if (table.style & kNoTitleBar) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint makes only the hints listed here appear: a close box unless
        // kNoCloseBox, a minimize box only with kMinimizeBox.
        flags |= Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (!(table.style & kNoCloseBox)) {
            flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
        }
        if (table.style & kMinimizeBox) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
    }
    if (table.style & kStayOnTop) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    // Called before the dialog is shown; setWindowFlags hides a visible widget.
    dlg->setWindowFlags(flags);

    auto* layout = new QVBoxLayout(dlg);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout fixes the dialog at its size hint, i.e. the client's fixed size plus any menu
    // bar, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (menu) {
        layout->setMenuBar(menu);
    }
    auto* client = new QWidget(dlg);
    client->setObjectName(kClientName);
    const QRect client_px =
        ui::dialog_units_to_pixels(QRect(0, 0, table.width, table.height), static_cast<QWidget*>(dlg));
    client->setFixedSize(client_px.size());
    layout->addWidget(client);

    // Null means the next radio button opens a new group.
    QButtonGroup* group = nullptr;
    std::vector<QWidget*> texts;
    std::vector<QComboBox*> lists;
    for (const DialogControl& c : table.controls) {
        // Rectangles are relative to the client's top left, because every control is a child of
        // the client.
        const QRect px = ui::dialog_units_to_pixels(QRect(c.x, c.y, c.w, c.h), static_cast<QWidget*>(dlg));
        QWidget* w = make_control(c, client, px);
        // Each control holds the dialog font itself: a control polished under
        // a skin (style sheet) would otherwise take the larger application
        // font, for which the dialog units were not made.
        w->setFont(dlg->font());
        apply_geometry(c, w, px);
        // A -1 id leaves the name empty, so control<T> cannot find that widget. Two rows with the
        // same id get the same name, and control<T> finds only one of them.
        if (c.id != -1) {
            w->setObjectName(QString::number(c.id));
        }
        if (c.flags & kDisabled) {
            w->setEnabled(false);
        }
        // Hidden before the dialog is shown, so the widget stays hidden when the dialog appears.
        if (c.flags & kHidden) {
            w->setVisible(false);
        }
        if (is_group_breaker(c)) {
            group = nullptr;
        }
        if (c.kind == ControlKind::Radio) {
            if (!group) {
                group = new QButtonGroup(client);
                group->setExclusive(true);
            }
            // The row's id becomes the button's id in the group; a -1 id makes QButtonGroup assign
            // its own negative id.
            group->addButton(static_cast<QRadioButton*>(w), c.id);
        }
        // Combo boxes are never passed to fit_control_text; they are fitted per entry instead.
        if (auto* cb = qobject_cast<QComboBox*>(w)) {
            lists.push_back(cb);
        } else {
            texts.push_back(w);
        }
    }

    // Texts are fitted once every control stands, so that a control that
    // has to grow sees what lies beside it; lists fit each entry added.
    for (QWidget* w : texts) {
        fit_control_text(w);
    }
    for (QComboBox* cb : lists) {
        QAbstractItemModel* model = cb->model();
        // Combo boxes start empty, so every entry arrives through one of these signals. Using the
        // combo as context object ends the connections when the combo is destroyed.
        const auto refit = [cb] { fit_combo_entries(cb); };
        QObject::connect(model, &QAbstractItemModel::rowsInserted, cb, refit);
        QObject::connect(model, &QAbstractItemModel::dataChanged, cb, refit);
        QObject::connect(model, &QAbstractItemModel::modelReset, cb, refit);
    }

    if (table.style & kNoTitleBar) {
        // Added after all controls and raised, so it covers the whole client area above them; the
        // menu bar is not inside it.
        auto* edge = new WindowEdge(client);
        edge->setGeometry(client->rect());
        edge->raise();
    }

    // The final size must be known before centring, which measures the frame geometry.
    dlg->adjustSize();
    if (!(table.style & kNotCentred)) {
        center_on_screen(dlg);
    }
    return client;
}

void set_link_style(QLabel* label) {
    if (!label) {
        return;
    }
    QFont f = label->font();
    const int height = label->contentsRect().height() * 3 / 4;
    if (height > 0) {
        f.setPixelSize(height);
    }
    f.setWeight(QFont::Normal);
    f.setUnderline(true);
    label->setFont(f);
    // The link's own face is where fitting a later text starts from.
    fit_control_text(label);
    label->setCursor(pictures::cursor(kLinkCursor));
}

void enable_and_raise(QWidget* main_window) {
    if (!main_window) {
        return;
    }
    main_window->setEnabled(true);
    main_window->raise();
    main_window->activateWindow();
}

void set_owner(QWidget* dlg, QWidget* owner) {
    if (!dlg || !owner) {
        return;
    }
    // Forcing native windows makes windowHandle() non-null even before the widgets are shown;
    // without this the transient parent could not be set.
    dlg->winId();
    owner->winId();
    // The owner's top-level window is used, so any child widget of the owner works as `owner`.
    if (dlg->windowHandle() && owner->window()->windowHandle()) {
        dlg->windowHandle()->setTransientParent(owner->window()->windowHandle());
    }
}

QWidget* client_area(QWidget* dlg) {
    if (!dlg) {
        return nullptr;
    }
    // Direct children only, so a widget named "client" deeper in the tree is not matched.
    return dlg->findChild<QWidget*>(kClientName, Qt::FindDirectChildrenOnly);
}

void center_on_screen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect avail = screen->availableGeometry();
    // Before the window is shown, the frame geometry may be empty; the size hint stands in then.
    // Example: available area 1920x1040 at the origin has centre (959, 519), so a 400x300 window
    // moves to (759, 369).
    QSize size = w->frameGeometry().size();
    if (!size.isValid() || size.isEmpty()) {
        size = w->sizeHint();
    }
    w->move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
}

// The casts are tried in order, and QLabel comes before QAbstractButton. A LinkLabel is a QLabel,
// so it is refitted too. Only labels and buttons are refitted; group titles and edits are not. A
// non-editable combo ignores the text, and a missing id leaves w null so every cast fails.
void set_control_text(QWidget* dlg, int id, const QString& text) {
    QWidget* w = control<QWidget>(dlg, id);
    if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(text);
        fit_control_text(l);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(text);
        fit_control_text(b);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(text);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(text);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        p->setPlainText(text);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        if (cb->isEditable()) {
            cb->setEditText(text);
        }
    }
}

// Uses the same cast order as set_control_text. A combo returns its current text whether editable
// or not; a missing id or an unhandled kind gives an empty string.
QString control_text(QWidget* dlg, int id) {
    QWidget* w = control<QWidget>(dlg, id);
    if (auto* l = qobject_cast<QLabel*>(w)) {
        return l->text();
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        return b->text();
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        return g->title();
    }
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        return e->text();
    }
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        return p->toPlainText();
    }
    if (auto* cb = qobject_cast<QComboBox*>(w)) {
        return cb->currentText();
    }
    return {};
}

// Scans linearly past every entry that compares less than or equal, ignoring case, so the new
// entry goes after its equals. Example: "apple", "Banana", "cherry" plus "banana" inserts at 2,
// after "Banana". Only lists made by make_control carry the sorted marker; other lists append. A
// null or non-list widget returns -1.
int add_sorted(QWidget* list, const QString& text) {
    const bool sorted = list && list->property("quillonSorted").toBool();
    if (auto* cb = qobject_cast<QComboBox*>(list)) {
        int pos = cb->count();
        if (sorted) {
            pos = 0;
            while (pos < cb->count() && QString::compare(cb->itemText(pos), text, Qt::CaseInsensitive) <= 0) {
                ++pos;
            }
        }
        cb->insertItem(pos, text);
        return pos;
    }
    if (auto* lw = qobject_cast<QListWidget*>(list)) {
        int pos = lw->count();
        if (sorted) {
            pos = 0;
            while (pos < lw->count() &&
                   QString::compare(lw->item(pos)->text(), text, Qt::CaseInsensitive) <= 0) {
                ++pos;
            }
        }
        lw->insertItem(pos, text);
        return pos;
    }
    return -1;
}

}  // namespace quillon
