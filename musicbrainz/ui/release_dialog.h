// The release dialog (dialog 270): several releases hold the disc; the user
// picks one. One line per release: artist, title, date, country, format,
// the disc's medium in a set of several ("disc 2 of 3"), labels and
// catalogue numbers.
// Runs on the user-interface thread, asked for by the lookup's worker, while
// the main window is disabled.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "musicbrainz/answer.h"

class QWidget;

namespace quillon {

namespace release_dialog {
inline constexpr int kDialog = 270;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kHeading = 1190;
inline constexpr int kSubheading = 1191;
inline constexpr int kList = 1192;
// Language entries.
inline constexpr int kLangHeading = 177;
inline constexpr int kLangSubheading = 178;
// "disc " + position + " of " + count.
inline constexpr int kLangDisc = 231;
inline constexpr int kLangDiscOf = 232;
}  // namespace release_dialog

// "Artist - Title (date, country, format, disc n of m, label catalogue number)",
// the parts the release lacks left out.
QString release_line(const MusicBrainzRelease& release);

// Disables `main_window`, runs the dialog modally, then enables and raises
// the main window. The chosen release's index, or nullopt after Cancel,
// Escape or the close box.
std::optional<int> run_release_dialog(QWidget* main_window, const std::vector<MusicBrainzRelease>& releases);

}  // namespace quillon
