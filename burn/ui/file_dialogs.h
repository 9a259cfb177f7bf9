// The save and open file dialogs of the image creation and the burner, with a
// hook that tests use to answer them.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace quillon::burn {

struct FileDialogRequest {
    bool save = false;       // save dialog (asks before replacing a file), else open (file must exist)
    QWidget* owner = nullptr;
    std::string caption;
    std::string filter;      // e.g. "Bin/Cue files (*.bin)"
    std::string initial;     // initial path or name
    std::string default_suffix;
    bool multiple = false;   // open several existing files: the answer is their paths, one a line
};

// Runs the dialog and returns the chosen path ("" when cancelled); with
// `multiple`, the chosen paths separated by line feeds.
std::string run_file_dialog(const FileDialogRequest& request);

// When set, the handler answers every file dialog. nullptr restores real ones.
void set_file_dialog_handler(std::function<std::string(const FileDialogRequest&)> handler);

}  // namespace quillon::burn
