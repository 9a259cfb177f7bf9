// Icons, bitmaps and the link cursor by resource number.
//
// Each picture is a resource ":/pictures/<number>.svg" (or ".png"), drawn as
// vector art so that it is crisp at any size. A number without a picture gives
// an empty icon or pixmap and the arrow cursor; nothing is reported.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace quillon::pictures {

// The resource path of picture `id`, or an empty string when there is none.
QString path(int id);

// True when picture `id` exists.
bool has(int id);

// The icon of resource `id` (renders at any size).
QIcon icon(int id);

// The bitmap of resource `id` rendered at `size` device-independent pixels,
// at the screen's pixel ratio. An empty size gives the picture's own size.
QPixmap bitmap(int id, QSize size = QSize());

// A text drawn in the pictures (a banner's tagline) in the chosen language:
// every picture rendered afterwards shows `to` where its art says `from`.
// An empty `to` keeps the art's own text.
void set_picture_text(const QString& from, const QString& to);

// The cursor of resource `id` (32 x 32, hot spot at the top left, where a
// pointing finger's tip is drawn).
QCursor cursor(int id);

}  // namespace quillon::pictures
