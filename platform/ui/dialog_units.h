// Dialog units to pixels, as for an 8-point dialog font: base units 6 x 13
// pixels at 96 dpi, so x pixels = units * 6 / 4 and y pixels = units * 13 / 8,
// scaled by the logical dpi / 96.
#pragma once

#include <QRect>

class QWidget;

namespace quillon::ui {

// Each of left, top, width and height is converted on its own and truncated
// toward zero like integer arithmetic: at 96 dpi exactly units * 6 / 4 and
// units * 13 / 8.
QRect dialog_units_to_pixels(const QRect& du, qreal logical_dpi = 96.0);

// Uses the widget's logical dpi (x for horizontal values, y for vertical
// ones); 96 dpi when w is null.
QRect dialog_units_to_pixels(const QRect& du, const QWidget* w);

}  // namespace quillon::ui
