// The MusicBrainz dialog (dialog 271, Option menu): whether discs are looked
// up on MusicBrainz first, its server, whether front covers are fetched and
// from where, and the contact the requests name. OK checks both servers as
// the configuration dialog checks the CDDB server, and writes nothing while
// one is not a web address.
#pragma once

#include <memory>

class QDialog;
class QWidget;

namespace quillon {

namespace musicbrainz_dialog {
inline constexpr int kDialog = 271;
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kEnabled = 1193;
inline constexpr int kServerLabel = 1194;
inline constexpr int kServer = 1195;
inline constexpr int kCoverArt = 1196;
inline constexpr int kCoverServerLabel = 1197;
inline constexpr int kCoverServer = 1198;
inline constexpr int kContactLabel = 1199;
inline constexpr int kContact = 1200;
// Language entries.
inline constexpr int kLangEnabled = 179;
inline constexpr int kLangServer = 180;
inline constexpr int kLangCoverArt = 181;
inline constexpr int kLangCoverServer = 182;
inline constexpr int kLangContact = 183;
inline constexpr int kLangBadServer = 184;
}  // namespace musicbrainz_dialog

// The dialog, not yet run (for run_musicbrainz_dialog and its tests).
std::unique_ptr<QDialog> make_musicbrainz_dialog();

// Disables `main_window`, runs the dialog modally, then enables and raises
// the main window.
void run_musicbrainz_dialog(QWidget* main_window);

}  // namespace quillon
