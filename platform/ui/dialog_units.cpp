#include "platform/ui/dialog_units.h"

#include <QWidget>
#include <cmath>

namespace quillon::ui {
namespace {

// units * base / divisor * dpi / 96, truncated toward zero like the integer
// arithmetic it stands for. With integral dpi values the quotient is exact
// enough: a non-integral result lies at least 1/384 away from an integer.
int scale(int units, int base, int divisor, qreal dpi) {
    return static_cast<int>(std::trunc(static_cast<double>(units) * base * dpi / (divisor * 96.0)));
}

QRect convert(const QRect& du, qreal dpi_x, qreal dpi_y) {
    return QRect(scale(du.x(), 6, 4, dpi_x), scale(du.y(), 13, 8, dpi_y), scale(du.width(), 6, 4, dpi_x),
                 scale(du.height(), 13, 8, dpi_y));
}

}  // namespace

QRect dialog_units_to_pixels(const QRect& du, qreal logical_dpi) {
    if (!(logical_dpi > 0)) logical_dpi = 96.0;
    return convert(du, logical_dpi, logical_dpi);
}

QRect dialog_units_to_pixels(const QRect& du, const QWidget* w) {
    if (!w) return convert(du, 96.0, 96.0);
    const qreal dx = w->logicalDpiX() > 0 ? w->logicalDpiX() : 96.0;
    const qreal dy = w->logicalDpiY() > 0 ? w->logicalDpiY() : 96.0;
    return convert(du, dx, dy);
}

}  // namespace quillon::ui
