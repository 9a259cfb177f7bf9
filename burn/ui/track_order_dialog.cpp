/*
 * Shows the files by their last path component in a reorderable list, keeping each full path in
 * the item's user data and tooltip. Up and Down move the current item one row and drag and drop
 * moves any item. On OK the paths are read back from the items in list order; Cancel gives
 * nullopt. A handler that has been set answers instead, and no dialog is shown.
 */
#include "burn/ui/track_order_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/language.h"

namespace quillon::burn {

namespace {

constexpr int kLangTitle = 286;
constexpr int kLangUp = 287;
constexpr int kLangDown = 288;
constexpr int kLangCancel = 51;
constexpr int kLangOk = 63;

std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>&)>& handler() {
    static std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>&)> h;
    return h;
}

// An empty language entry falls back to the given text.
QString text(int entry, const char* fallback) {
    const std::string& t = language_text(entry);
    return QString::fromStdString(t.empty() ? std::string(fallback) : t);
}

// Only '/' splits: a path without one is shown whole.
QString file_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

void set_track_order_handler(
    std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>&)> h) {
    handler() = std::move(h);
}

std::optional<std::vector<std::string>> choose_track_order(QWidget* owner, const std::vector<std::string>& files) {
    if (handler()) return handler()(files);
    QDialog dialog(owner);
    dialog.setObjectName("dialogTrackOrder");
    dialog.setWindowTitle(text(kLangTitle, "Order of the tracks"));
    auto* list = new QListWidget(&dialog);
    // Each control's objectName is its numeric id, so it can be found by that id.
    list->setObjectName(QString::number(track_order::kList));
    list->setDragDropMode(QAbstractItemView::InternalMove);
    for (const std::string& f : files) {
        auto* item = new QListWidgetItem(file_name(f), list);
        // The full path is kept apart from the shown name, since two files in different folders
        // can share a name; the result is read from this data.
        item->setData(Qt::UserRole, QString::fromStdString(f));
        item->setToolTip(QString::fromStdString(f));
    }
    // On an empty list nothing becomes current, and move then returns at its row < 0 check.
    list->setCurrentRow(0);
    auto make_button = [&dialog](int id, const QString& label) {
        auto* b = new QPushButton(label, &dialog);
        b->setObjectName(QString::number(id));
        // No button takes Enter when focused, so Enter goes to OK, the only default.
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* up = make_button(track_order::kUp, text(kLangUp, "Up"));
    QPushButton* down = make_button(track_order::kDown, text(kLangDown, "Down"));
    QPushButton* ok = make_button(track_order::kOk, text(kLangOk, "OK"));
    QPushButton* cancel = make_button(track_order::kCancel, text(kLangCancel, "Cancel"));
    ok->setDefault(true);
    // Takes the current item out and reinserts it by rows away: row 0 moved up gives -1 and the
    // last row moved down gives count, and both return unchanged.
    auto move = [list](int by) {
        const int row = list->currentRow();
        if (row < 0 || row + by < 0 || row + by >= list->count()) return;
        QListWidgetItem* item = list->takeItem(row);
        list->insertItem(row + by, item);
        list->setCurrentRow(row + by);
    };
    QObject::connect(up, &QPushButton::clicked, &dialog, [move] { move(-1); });
    QObject::connect(down, &QPushButton::clicked, &dialog, [move] { move(1); });
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto* side = new QVBoxLayout;
    side->addWidget(up);
    side->addWidget(down);
    side->addStretch();
    side->addWidget(ok);
    side->addWidget(cancel);
    auto* layout = new QHBoxLayout(&dialog);
    layout->addWidget(list, 1);
    layout->addLayout(side);
    dialog.resize(480, 300);
    // nullopt tells a cancel apart from an accepted empty list.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> ordered;
    for (int i = 0; i < list->count(); ++i) ordered.push_back(list->item(i)->data(Qt::UserRole).toString().toStdString());
    return ordered;
}

}  // namespace quillon::burn
