/*
 * Lets the user pick one of several CDDB matches. The dialog lists one line per match in the order
 * given, and records the row of the selection when OK is clicked. run_match_dialog keeps the main
 * window locked meanwhile, and returns that row only when the dialog was accepted.
 */
#include "cddb/ui/match_dialog.h"

#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include "toolkit/dialog_builder.h"
#include "toolkit/modal.h"
#include "cddb/cddb_window.h"
#include "core/language.h"

namespace quillon {

class MatchDialog : public QDialog {
    Q_OBJECT
public:
    // One list line per match: the category, " : " and the title.
    explicit MatchDialog(const std::vector<CddbMatch>& matches);

    // After OK: the selected line (from 0), or 0 when none is selected.
    std::optional<int> chosen() const { return chosen_; }

private:
    void ok();

    std::optional<int> chosen_;
};


namespace {

using namespace match_dialog;

constexpr DialogControl kMatchRows[] = {
    {kHeading, ControlKind::Label, 7, 7, 246, 9, "More than one entry was found.", kNoWrap},
    {kSubheading, ControlKind::Label, 7, 18, 246, 9, "Select the album and click OK.", kNoWrap},
    {kList, ControlKind::ListBox, 7, 30, 246, 84},
    {kCancel, ControlKind::Button, 143, 120, 50, 14, "Cancel"},
    {kOk, ControlKind::DefaultButton, 203, 120, 50, 14, "OK"},
};

constexpr DialogTable kMatchTable{260, 140, kStayOnTop, kMatchRows};

// Converts a language entry's text to a QString for the dialog's control texts.
QString lang_q(int entry) { return QString::fromStdString(language_text(entry)); }

}  // namespace

QString match_line(const CddbMatch& match) {
    return QString::fromStdString(match.category + " : " + match.title);
}

MatchDialog::MatchDialog(const std::vector<CddbMatch>& matches) {
    build_dialog(this, kMatchTable, QStringLiteral("Quillon"), kDialog);
    setModal(true);
    set_control_text(this, kCancel, lang_q(kLangCddbCancel));
    set_control_text(this, kOk, lang_q(kLangCddbOk));
    set_control_text(this, kHeading, lang_q(kLangCddbSeveralMatches));
    set_control_text(this, kSubheading, lang_q(kLangCddbSelectAlbum));
    auto* list = control<QListWidget>(this, kList);
    // Single selection, so at most one row can be chosen. No row is selected at first.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are added in the order of `matches`, so a row number is also an index into that vector.
    for (const CddbMatch& m : matches) list->addItem(match_line(m));
    connect(control<QPushButton>(this, kOk), &QPushButton::clicked, this, &MatchDialog::ok);
    connect(control<QPushButton>(this, kCancel), &QPushButton::clicked, this, &QDialog::reject);
}

void MatchDialog::ok() {
    const auto* list = control<QListWidget>(this, kList);
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // With nothing selected, OK still accepts and picks row 0, the first match, so an accepted
    // dialog always has a choice.
    chosen_ = selected.isEmpty() ? 0 : list->row(selected.front());
    accept();
}

std::optional<int> run_match_dialog(QWidget* main_window, const std::vector<CddbMatch>& matches) {
    WindowLock lock(main_window);
    std::optional<int> chosen;
    MatchDialog dialog(matches);
    // Cancel, Escape or the close box leave the result as nullopt.
    if (run_dialog(dialog) == QDialog::Accepted) chosen = dialog.chosen();
    return chosen;
}

}  // namespace quillon

#include "match_dialog.moc"
