// The start sequence of the program, from the paths to the main window.
//
// The steps, in order: the skin (a Qt style sheet from Skins/skin.msstyles of
// the current directory, when present), the application folder, the per-user
// paths (and the removal of temporary files an interrupted settings write left
// there), the operating-system check, the language dialog when no valid
// language is stored (with the start-up language flag set), and the main
// window, run modally. The result is always 0.
#pragma once

#include <functional>
#include <string>

class QApplication;

namespace quillon {

// Relative path of the skin, looked up in the current directory.
inline constexpr const char* kSkinPath = "Skins/skin.msstyles";

// The refusal shown on an unsupported operating system.
inline constexpr const char* kOsRefusal =
    "Sorry, Quillon is no more compatible with your Operating System... too old.";

// Applies the style sheet in `path` to the application; a missing or empty
// file changes nothing. Returns true when a sheet was applied.
bool apply_skin(QApplication& app, const std::string& path = kSkinPath);

// True when the stored "Langue" is not exactly one of "0".."7", so the
// language dialog must run before the main window.
bool language_choice_needed();

// The windows and checks the sequence uses; tests replace them.
struct StartHooks {
    // The operating-system class (platform sysinfo by default).
    std::function<int()> os_class;
    // Runs the language dialog modally without owner.
    std::function<void()> run_language_dialog;
    // Runs the main window (dialog 101) modally until it closes.
    std::function<void()> run_main_window;
};

// Runs the start sequence; returns the exit code, always 0.
int run_start_sequence(QApplication& app, const StartHooks& hooks);

}  // namespace quillon
