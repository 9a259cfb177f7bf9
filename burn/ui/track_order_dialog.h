// The order of audio files chosen in the burner: a list of their names in
// track order, with Up and Down (or drag and drop) to change it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quillon::burn {

// Control ids of the dialog ("dialogTrackOrder"; each control's objectName
// is its id).
namespace track_order {
inline constexpr int kList = 1;
inline constexpr int kUp = 2;
inline constexpr int kDown = 3;
inline constexpr int kOk = 4;
inline constexpr int kCancel = 5;
}  // namespace track_order

// Shows `files` in their order and lets the user change it: the files in the
// order accepted, or nullopt when cancelled.
std::optional<std::vector<std::string>> choose_track_order(QWidget* owner, const std::vector<std::string>& files);

// When set, the handler answers instead of the dialog. nullptr restores it.
void set_track_order_handler(
    std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>&)> handler);

}  // namespace quillon::burn
