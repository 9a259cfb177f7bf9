// The user-interface thread, message boxes and shell requests.
//
// Worker threads reach windows by running a function on the user-interface
// thread and waiting for it. Never call run_on_ui_thread from the
// user-interface thread expecting a queue (it runs the function at once), and
// never join a worker that may be waiting on it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class QObject;
class QWidget;

namespace quillon::ui {

// An object living on the user-interface thread; calls are delivered to its
// thread. Defaults to the application object; nullptr restores the default.
void set_ui_context(QObject* ctx);

// True on the thread of the user-interface context.
bool on_ui_thread();

// Runs fn on the user-interface thread and returns when it has run. Runs it
// directly when already there. Without an application object fn runs
// directly.
void run_on_ui_thread(const std::function<void()>& fn);

// Hands fn to the user-interface thread and returns at once; fn runs there
// later, in posting order. Runs it directly when already there or without an
// application object.
void post_to_ui_thread(std::function<void()> fn);

// Progress that a worker shows in a window (a counter, a percentage, a bar):
// each update is handed to the user-interface thread without waiting, and
// updates of the same key still waiting there are gathered, the latest
// winning. They are applied at most once per `interval` (a progress display
// needs no more), so that a worker that reports every block neither waits for
// the window nor keeps it busy redrawing. Updates of different keys run in
// the order their keys were first posted. Keep it in a std::shared_ptr (make
// it with std::make_shared); updates still waiting when it is gone are
// dropped.
class LatestUpdates : public std::enable_shared_from_this<LatestUpdates> {
public:
    explicit LatestUpdates(std::chrono::milliseconds interval = std::chrono::milliseconds(40))
        : interval_(interval) {}
    // Any thread. On the user-interface thread `apply` runs at once.
    void post(int key, std::function<void()> apply);
    // On the user-interface thread: applies what is waiting now, so that a
    // call that follows the updates also comes after them on the screen.
    void flush();

private:
    void flush_when_due();
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::vector<std::pair<int, std::function<void()>>> waiting_;
    bool posted_ = false;
    std::chrono::steady_clock::time_point next_flush_{};  // user-interface thread only
};

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };

// Answers of a message box, with the classic numeric ids.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdRetry = 4;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

struct MessageBoxRequest {
    QWidget* owner = nullptr;
    std::string text;
    std::string caption;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
};

// Shows a modal message box (texts UTF-8) on the user-interface thread and
// returns the id of the button pressed. Closing the box without a button
// counts as Cancel where there is one, else as the single answer (Ok, No).
// Callable from any thread.
int message_box(QWidget* owner, const std::string& text, const std::string& caption, Icon icon,
                Buttons buttons);

// When set, the handler answers every message box instead of showing one (it
// runs on the user-interface thread). nullptr restores real boxes.
void set_message_box_handler(std::function<int(const MessageBoxRequest&)> handler);

// Opens a URL with a scheme ("https://...", "mailto:...", "file:...") or a
// local path (made a file: URL) with the desktop's default handler. Never
// builds a shell command line. False when nothing could open it.
bool shell_open(const std::string& target);

// Shows a folder in the desktop's file manager.
bool shell_explore(const std::string& folder);

// When set, the handler receives the URL text that shell_open/shell_explore
// would open and returns the result instead. nullptr restores real opening.
void set_shell_open_handler(std::function<bool(const std::string&)> handler);

// The desktop's folder chooser, owned by `owner`, with `title`, starting in
// the home folder. Returns the chosen folder's file-system path, or an empty
// text when the user cancelled. Runs on the user-interface thread.
std::string browse_for_folder(QWidget* owner, const std::string& title);

// When set, the handler answers every folder request (with the title)
// instead of showing a chooser. nullptr restores the real chooser.
void set_folder_browser_handler(std::function<std::string(const std::string& title)> handler);

}  // namespace quillon::ui
