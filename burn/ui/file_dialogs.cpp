/*
 * Keeps one process-wide handler that, when set, answers every file dialog request in place of a
 * QFileDialog. Otherwise run_file_dialog builds a Qt dialog from the request and returns the
 * chosen path, or the chosen paths joined by line feeds.
 */
#include "burn/ui/file_dialogs.h"

#include <QFileDialog>

namespace quillon::burn {

namespace {

// A function-local static, so the handler exists on first use.
std::function<std::string(const FileDialogRequest&)>& handler() {
    static std::function<std::string(const FileDialogRequest&)> h;
    return h;
}

}  // namespace

void set_file_dialog_handler(std::function<std::string(const FileDialogRequest&)> h) { handler() = std::move(h); }

std::string run_file_dialog(const FileDialogRequest& request) {
    if (handler()) return handler()(request);
    QFileDialog dialog(request.owner, QString::fromStdString(request.caption),
                       QString::fromStdString(request.initial), QString::fromStdString(request.filter));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save       ? QFileDialog::AnyFile
                       : request.multiple ? QFileDialog::ExistingFiles
                                          : QFileDialog::ExistingFile);
    if (!request.default_suffix.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.default_suffix));
    // Both a cancel and an empty selection give an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    if (!request.multiple) return dialog.selectedFiles().first().toStdString();
    // Several files come back one path a line, in the order the dialog gives them.
    return dialog.selectedFiles().join(QChar('\n')).toStdString();
}

}  // namespace quillon::burn
