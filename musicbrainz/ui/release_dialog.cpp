/*
 * Shows a modal list of the releases that hold a disc and returns the row picked.
 * run_release_dialog holds a WindowLock on the main window, builds ReleaseDialog from
 * kReleaseTable and returns a row only when the dialog was accepted, so Cancel gives nullopt. Each
 * row's text comes from release_line. OK and a double click both go through ok(), which stores the
 * row and accepts.
 */
#include "musicbrainz/ui/release_dialog.h"

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

#include <utility>

#include "cddb/cddb_window.h"
#include "core/language.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/modal.h"

namespace quillon {

class ReleaseDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReleaseDialog(const std::vector<MusicBrainzRelease>& releases);

    // After OK: the selected line (from 0), or 0 when none is selected.
    std::optional<int> chosen() const { return chosen_; }

private:
    void ok();

    // Set only in ok(); stays nullopt when the dialog is rejected.
    std::optional<int> chosen_;
};


namespace {

using namespace release_dialog;

// The rows carry the English texts; the constructor replaces them with the language file's entries
// where those exist.
constexpr DialogControl kReleaseRows[] = {
    {kHeading, ControlKind::Label, 7, 7, 306, 9, "More than one release holds this disc.", kNoWrap},
    {kSubheading, ControlKind::Label, 7, 18, 306, 9, "Select the release and click OK.", kNoWrap},
    {kList, ControlKind::ListBox, 7, 30, 306, 84},
    {kCancel, ControlKind::Button, 203, 120, 50, 14, "Cancel"},
    {kOk, ControlKind::DefaultButton, 263, 120, 50, 14, "OK"},
};

constexpr DialogTable kReleaseTable{320, 140, kStayOnTop, kReleaseRows};

QString lang_q(int entry) { return QString::fromStdString(language_text(entry)); }

}  // namespace

QString release_line(const MusicBrainzRelease& release) {
    // The line reads "artist - title", followed by the bracketed details gathered below.
    QString line = QString::fromStdString(release.artist) + QStringLiteral(" - ") +
                   QString::fromStdString(release.title);
    QStringList details;
    // An empty date, country or format is left out of the details.
    for (const std::string* part : {&release.date, &release.country, &release.format})
        if (!part->empty()) details << QString::fromStdString(*part);
    // Which medium of a set the disc is, and the medium's own title.
    if (release.disc_count > 1 && release.disc_number > 0) {
        // A language file without these entries says it in English.
        const QString before = lang_q(kLangDisc), between = lang_q(kLangDiscOf);
        QString disc = (before.isEmpty() ? QStringLiteral("disc ") : before) + QString::number(release.disc_number) +
                       (between.isEmpty() ? QStringLiteral(" of ") : between) + QString::number(release.disc_count);
        if (!release.disc_title.empty()) disc += QStringLiteral(": ") + QString::fromStdString(release.disc_title);
        details << disc;
    }
    // The labels with their catalogue numbers ("Label CAT-1").
    for (const MusicBrainzLabel& label : release.labels) {
        QStringList parts;
        for (const std::string* part : {&label.name, &label.catalog_number})
            if (!part->empty()) parts << QString::fromStdString(*part);
        // The label's name and catalogue number are joined by a space, either left out when empty.
        details << parts.join(QLatin1Char(' '));
    }
    // The brackets appear only when some detail exists, e.g. "A - B (2001, GB, CD, disc 1 of 2,
    // Label CAT-1)".
    if (!details.isEmpty()) line += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QStringLiteral(")");
    return line;
}

ReleaseDialog::ReleaseDialog(const std::vector<MusicBrainzRelease>& releases) {
    build_dialog(this, kReleaseTable, QStringLiteral("Quillon - MusicBrainz"), kDialog);
    setModal(true);
    set_control_text(this, kCancel, lang_q(kLangCddbCancel));
    set_control_text(this, kOk, lang_q(kLangCddbOk));
    // A language file without these entries keeps the table's English texts.
    for (const auto& [id, entry] : {std::pair{kHeading, kLangHeading}, std::pair{kSubheading, kLangSubheading}})
        if (const QString text = lang_q(entry); !text.isEmpty()) set_control_text(this, id, text);
    auto* list = control<QListWidget>(this, kList);
    // Single selection means ok() sees at most one selected item.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are added in the order of releases, so a row index is an index into that vector.
    for (const MusicBrainzRelease& r : releases) list->addItem(release_line(r));
    connect(control<QPushButton>(this, kOk), &QPushButton::clicked, this, &ReleaseDialog::ok);
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, &QDialog::reject);
    // A double click takes the same path as OK.
    connect(list, &QListWidget::itemDoubleClicked, this, &ReleaseDialog::ok);
}

void ReleaseDialog::ok() {
    const auto* list = control<QListWidget>(this, kList);
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // The row of the selected item, counted from 0 like the releases vector.
    chosen_ = selected.isEmpty() ? 0 : list->row(selected.front());
    accept();
}

std::optional<int> run_release_dialog(QWidget* main_window, const std::vector<MusicBrainzRelease>& releases) {
    // The lock is held until the function returns, for the whole time the dialog runs.
    WindowLock lock(main_window);
    std::optional<int> chosen;
    ReleaseDialog dialog(releases);
    // chosen is set only when the dialog was accepted; any other result returns nullopt.
    if (run_dialog(dialog) == QDialog::Accepted) chosen = dialog.chosen();
    return chosen;
}

}  // namespace quillon

#include "release_dialog.moc"
