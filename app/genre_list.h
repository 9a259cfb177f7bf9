// The main window's genre list (control 1021). It starts each disc on its
// first selection, but that selection is only what the list shows: a genre
// tags a rip and goes into a custom record only once a source named it (a
// CDDB record's DGENRE, a MusicBrainz release's genres) or the user picked
// an entry. Until then the disc has no genre.
#pragma once

#include <optional>
#include <string>

class QComboBox;
class QWidget;

namespace quillon {

// Fills the list with the genre table, shows its first selection (not
// picked) and notes a user's pick from then on.
void fill_genre_list(QComboBox* list);

// The list of `window`; null when it has none.
QComboBox* genre_list(QWidget* window);

// The list's text when a source or the user picked it; nullopt otherwise.
std::optional<std::string> picked_genre(QWidget* window);

// Selects `index` (-1: no selection) as a source's genre, or shows `text`
// where no entry names it (added at the list's end, which moves no other
// entry's index). An empty text is no genre.
void pick_genre(QWidget* window, int index);
void pick_genre_text(QWidget* window, const std::string& text);

// Back to the first selection, not picked: a new disc, or no disc.
void reset_genre_list(QWidget* window);

}  // namespace quillon
