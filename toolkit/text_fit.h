// Texts that fit their controls: a label, check box or radio button whose
// text is wider than its rectangle in the dialog font gets a smaller font,
// step by step down to a readable floor; only where even the floor is too
// wide does the control grow into free room beside it. A drop-down list
// opens wide enough for its longest entry, and the closed box grows into
// free room when an entry does not fit it.
#pragma once

#include <QComboBox>
#include <QWidget>

namespace quillon {

// The smallest character height, in pixels at 96 dpi, a text is made
// smaller to.
inline constexpr int kSmallestTextPixels = 8;

// The room, in pixels, the text of a label, check box or radio button has on
// one line of the control as it stands (0 for other widgets).
int text_room(const QWidget* w);

// Fits the current text of a label, check box or radio button into the
// control (nothing for other widgets). The font is first brought back to the
// one the control had before any fitting, so a shorter text shows at the
// full size again. Returns whether the whole text fits.
bool fit_control_text(QWidget* w);

// Gives a drop-down list a list as wide as its longest entry and widens the
// closed box into free room beside it (never over another control) when an
// entry is wider than its field. Called by the builder whenever entries
// change.
void fit_combo_entries(QComboBox* cb);

// Free pixels to the right of `w` inside its parent: up to the nearest
// control beside it, the edge of a frame around it, or the parent's edge.
int free_room_right(const QWidget* w);

}  // namespace quillon
