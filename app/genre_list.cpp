/*
 * Keeps the "picked" state of the genre list in a dynamic property on the combo box, so the state
 * travels with the widget itself. fill_genre_list sets up the entries and the signal that marks a
 * user's choice. pick_genre and pick_genre_text mark a source's choice, reset_genre_list clears
 * the state, and picked_genre reads it. Every function accepts a window with no list and does
 * nothing.
 */
#include "app/genre_list.h"

#include <QComboBox>

#include "app/resource_ids.h"
#include "rip/genres.h"
#include "toolkit/dialog_builder.h"

namespace quillon {

namespace {

// Set on the list while its selection is a genre somebody gave.
constexpr const char* kPickedProperty = "genrePicked";

void set_picked(QComboBox* list, bool picked) { list->setProperty(kPickedProperty, picked); }

}  // namespace

QComboBox* genre_list(QWidget* window) { return window ? control<QComboBox>(window, idc::kGenre) : nullptr; }

void fill_genre_list(QComboBox* list) {
    if (!list) return;
    // Entries appear in kGenreNames order, so an index into that table is the same index in the
    // list.
    for (std::string_view name : kGenreNames)
        list->addItem(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    list->setCurrentIndex(kDefaultGenreIndex < list->count() ? kDefaultGenreIndex : -1);
    set_picked(list, false);
    // activated: the user's own choice (mouse or keys), never a change the
    // program makes.
    QObject::connect(list, &QComboBox::activated, list, [list](int) { set_picked(list, true); });
}

std::optional<std::string> picked_genre(QWidget* window) {
    QComboBox* list = genre_list(window);
    // Three separate reasons give nullopt here: no list, no selection, or a selection the program
    // only showed.
    if (!list || list->currentIndex() < 0 || !list->property(kPickedProperty).toBool()) return std::nullopt;
    return list->currentText().toStdString();
}

void pick_genre(QWidget* window, int index) {
    QComboBox* list = genre_list(window);
    if (!list) return;
    // An index outside the list, -1 included, clears the selection and leaves the disc without a
    // genre.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
    set_picked(list, list->currentIndex() >= 0);
}

void pick_genre_text(QWidget* window, const std::string& text) {
    QComboBox* list = genre_list(window);
    if (!list) return;
    if (text.empty()) {
        pick_genre(window, -1);
        return;
    }
    const QString q = QString::fromStdString(text);
    // MatchFixedString compares the whole text without regard to case, so "rock" selects an
    // existing "Rock" instead of adding a second entry.
    int at = list->findText(q, Qt::MatchFixedString);
    if (at < 0) {
        list->addItem(q);
        at = list->count() - 1;
    }
    list->setCurrentIndex(at);
    set_picked(list, true);
}

void reset_genre_list(QWidget* window) {
    QComboBox* list = genre_list(window);
    if (!list) return;
    list->setCurrentIndex(kDefaultGenreIndex < list->count() ? kDefaultGenreIndex : -1);
    set_picked(list, false);
}

}  // namespace quillon
