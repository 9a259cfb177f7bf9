// Modal runs of dialogs and pop-up menus, the toolkit's own translation, and
// the lock a window keeps while one of its dialogs runs.
//
// Every dialog of the program runs through run_dialog and every pop-up menu
// through run_popup, so tests can replace both with a recording runner
// instead of waiting for a user.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QMenu;
class QPoint;

namespace quillon {

// Runs a modal dialog and returns its result. Tests replace the runner to
// record the dialog instead of waiting for a user; nullptr restores
// QDialog::exec.
using DialogRunner = std::function<int(QDialog& dialog)>;
void set_dialog_runner(DialogRunner runner);
int run_dialog(QDialog& dialog);

// Shows a pop-up menu at a screen position and returns the chosen action.
// Tests replace it; nullptr restores QMenu::exec.
using PopupRunner = std::function<QAction*(QMenu& menu, const QPoint& global_pos)>;
void set_popup_runner(PopupRunner runner);
QAction* run_popup(QMenu& menu, const QPoint& global_pos);

// Loads the toolkit's own translation (the Cancel of a question, the buttons
// of file dialogs) for a locale such as "de"; false when there is none, and
// the toolkit then speaks English.
bool install_toolkit_translation(const std::string& locale);

// Makes Escape close one window per press. A key held down repeats, and so
// does a key whose release never comes: automation and accessibility tools
// (xdotool's key --window) press the key in the window that has the focus
// and send the release to that window by XSendEvent, which fails once the
// press has closed it. The repeats go to the window that takes the focus
// next; unguarded, they would close it too (the main window, ending the
// program). Repeated Escape presses are dropped for the whole application.
// Idempotent.
void install_escape_repeat_guard();

// Pixels a field label's text keeps free before the control beside it.
inline constexpr int kLabelGapPixels = 3;

// The window that opened a dialog, locked while the dialog runs: disabled
// from construction, enabled again and raised when the lock ends, however
// the dialog ended (its buttons, Escape, the close box, an exception). With
// `hide`, the window is also hidden meanwhile and always shown again, so it
// is never left hidden (with no visible window left, Qt would end the
// program). A null window makes the lock do nothing.
class WindowLock {
public:
    explicit WindowLock(QWidget* window, bool hide = false);
    ~WindowLock();
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;

private:
    QPointer<QWidget> window_;
    bool hidden_ = false;
};

}  // namespace quillon
