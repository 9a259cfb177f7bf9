// Dialogs as data: one table per dialog, one builder that turns it into
// widgets.
//
// A table row gives a control's numeric id, its kind, its rectangle in dialog
// units (from the top left of the client area, below the menu bar), its text
// and a few style flags. The builder places each control at the pixel
// rectangle of its dialog units, names it with its id in decimal ("1500") so
// that code and tests find it with control<T>(dlg, id), names the dialog
// "dialog<number>", and fixes the client size. Rows come in z-order: a frame or
// group box listed before the controls it surrounds stays behind them.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <span>

class QMenuBar;

namespace quillon {

enum class ControlKind {
    Button,         // push button (QPushButton), never default
    DefaultButton,  // push button pressed by Enter (QPushButton, default)
    Label,          // left-aligned text, wrapping (QLabel)
    CenteredLabel,  // centred text (QLabel)
    RightLabel,     // right-aligned text (QLabel)
    LinkLabel,      // text label that reports clicks (LinkLabel)
    Edit,           // single-line edit (QLineEdit)
    MultiLineEdit,  // multi-line edit (QPlainTextEdit)
    DropDownList,   // drop-down list without edit field (QComboBox)
    DropDownCombo,  // drop-down list with edit field (QComboBox, editable)
    ListBox,        // list box (QListWidget)
    CheckBox,       // automatic check box (QCheckBox)
    Radio,          // automatic radio button (QRadioButton), see kGroupStart
    GroupBox,       // titled group frame (QGroupBox)
    Frame,          // plain sunken frame (QFrame)
    EtchedFrame,    // etched rectangle (QFrame)
    Picture,        // bitmap `resource` scaled to the rectangle (QLabel)
    Icon,           // icon `resource` at the rectangle's size (QLabel)
    ListView,       // report list (QTreeWidget without root decoration)
    TreeView,       // tree (QTreeWidget with hidden header)
    TabControl,     // row of tabs over a frame (QTabBar; the frame is unnamed)
    ProgressBar,    // progress bar (QProgressBar, 0..100, no text)
    HScrollBar,     // horizontal scroll bar (QScrollBar)
    VScrollBar,     // vertical scroll bar (QScrollBar)
    Slider,         // horizontal track bar (QSlider)
};

// Style flags of a row.
enum ControlFlag : unsigned {
    kGroupStart = 1u << 0,  // starts a group: radio buttons from here to the next
                            // group start (or non-radio row) exclude each other
    kDisabled = 1u << 1,
    kHidden = 1u << 2,
    kReadOnly = 1u << 3,    // edits
    kNumber = 1u << 4,      // edits accept digits only
    kPassword = 1u << 5,    // edits
    kSorted = 1u << 6,      // lists: kept in alphabetical order by add_sorted()
    kNoWrap = 1u << 7,      // labels: one line
    kIconButton = 1u << 8,  // buttons: icon `resource`, no text
    kBorder = 1u << 9,      // labels/pictures: sunken border
};

// The property of a picture control that holds its resource number, so the
// picture can be drawn again (in another language's texts).
inline constexpr const char* kPictureProperty = "pictureResource";

struct DialogControl {
    int id = -1;  // -1: a static control nobody refers to (no objectName)
    ControlKind kind = ControlKind::Label;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    const char* text = "";  // UTF-8
    unsigned flags = 0;
    int resource = 0;  // bitmap or icon number for pictures, icons, icon buttons
};

// Window style of a dialog.
enum DialogStyle : unsigned {
    kTitleBar = 0,               // normal caption with close box (the default)
    kNoTitleBar = 1u << 0,       // frameless
    kStayOnTop = 1u << 1,        // "system-modal": kept above other windows
    kMinimizeBox = 1u << 2,      // caption with a minimize box
    kNotCentred = 1u << 3,       // left where the window system puts it
    kNoCloseBox = 1u << 4,       // caption without close box
};

struct DialogTable {
    int width = 0;   // client size in dialog units
    int height = 0;
    unsigned style = kTitleBar;
    std::span<const DialogControl> controls;
};

// Builds the controls of `table` into `dlg`: names it "dialog<number>", sets
// the caption and window style, creates each control at its pixel rectangle
// and fixes the dialog's size. With a menu bar, the menu bar goes on top and
// the controls' client area below it. Returns the client-area widget (the
// parent of the controls; controls created later by hand belong there too).
QWidget* build_dialog(QDialog* dlg, const DialogTable& table, const QString& caption, int number,
                      QMenuBar* menu = nullptr);

// The client area of a dialog made by build_dialog (nullptr otherwise).
QWidget* client_area(QWidget* dlg);

// The control with numeric id `id` in the dialog, or nullptr when there is
// none or it is not a T.
template <class T>
T* control(QWidget* dlg, int id) {
    if (!dlg) {
        return nullptr;
    }
    return dlg->findChild<T*>(QString::number(id));
}

// Moves a window to the centre of the screen it is on (or the primary one).
void center_on_screen(QWidget* w);

// Text of a control by id: sets labels, buttons, check boxes, radio buttons,
// group boxes, edits. Does nothing when the id is missing. A label, check box
// or radio button fits the text as fit_control_text does (toolkit/text_fit.h).
void set_control_text(QWidget* dlg, int id, const QString& text);
QString control_text(QWidget* dlg, int id);

// Adds an entry to a combo box or list box made with kSorted at its place in
// case-insensitive alphabetical order (as a sorted list adds strings); other
// lists get it at the end. Returns the position.
int add_sorted(QWidget* list, const QString& text);

// Gives a label the link look: the default face at a character height of
// three quarters of the label's height, underlined, and the link pointer
// (cursor 187) over it.
void set_link_style(QLabel* label);

// What an ownerless dialog does when it closes: the main window it disabled
// is enabled again and brought to the foreground. Does nothing for null.
void enable_and_raise(QWidget* main_window);

// Makes `owner` the owner window of `dlg` for the window system (the dialog
// stays in front of it) without making it the widget parent, so a disabled
// owner does not disable the dialog. Does nothing for a null owner.
void set_owner(QWidget* dlg, QWidget* owner);

// A text label that reports clicks (a static control with the notify style).
// A press and release of the left button inside the label is a click.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr) : QLabel(parent) {}

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool pressed_ = false;
};

}  // namespace quillon
