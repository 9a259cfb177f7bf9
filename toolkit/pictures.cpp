/*
 * Finds a picture by number as a resource path, trying ".svg" before ".png", and draws it on
 * demand. Icons use an icon engine that renders afresh at each requested size and pixel ratio.
 * Bitmaps and cursors are rendered once at the screen's ratio. SVG art is read as text so that the
 * pairs stored by set_picture_text replace its texts before drawing; raster pictures are scaled
 * instead. Disabled icons get a greyed copy, and each lookup by number registers the resource set
 * first, through path.
 */
#include "toolkit/pictures.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>
#include <utility>
#include <vector>

// The pictures are compiled into the application library as a resource set
// named "pictures"; a static library needs it registered by hand.
static void init_picture_resources() { Q_INIT_RESOURCE(pictures); }

namespace quillon::pictures {

namespace {

// The pointing hand's fingertip in the 32 x 32 cursor picture.
constexpr int kCursorSize = 32;
constexpr QPoint kCursorHotSpot(11, 2);

// A function-local static is initialised once, so the resource set is registered on the first
// lookup only, however many lookups follow.
void ensure_resources() {
    static const bool done = [] {
        init_picture_resources();
        return true;
    }();
    (void)done;
}

bool is_svg(const QString& p) { return p.endsWith(QLatin1String(".svg")); }

// Texts of the art replaced in the chosen language (user-interface thread).
std::vector<std::pair<QString, QString>>& picture_texts() {
    static std::vector<std::pair<QString, QString>> texts;
    return texts;
}

// The SVG document of `p` with the replaced texts.
QByteArray svg_document(const QString& p) {
    QFile f(p);
    // An unreadable file gives an empty document; the renderer then reports it invalid and render
    // returns a null image.
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = f.readAll();
    // Only whole text nodes are matched, the text between '>' and '<'. Both sides are HTML-escaped
    // so that a text containing '&' or '<' matches the file's escaped form. Pairs apply in the
    // order stored.
    for (const auto& [from, to] : picture_texts()) {
        svg.replace(QByteArray(">") + from.toHtmlEscaped().toUtf8() + "<",
                    QByteArray(">") + to.toHtmlEscaped().toUtf8() + "<");
    }
    return svg;
}

// Renders picture `p` into an image of `px` device pixels.
QImage render(const QString& p, QSize px) {
    // A zero or negative size gives a null image, which every caller turns into an empty pixmap.
    if (px.isEmpty()) {
        return {};
    }
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    // The canvas starts transparent so that whatever the SVG leaves undrawn stays see-through.
    img.fill(Qt::transparent);
    if (is_svg(p)) {
        QSvgRenderer r(svg_document(p));
        if (!r.isValid()) {
            return {};
        }
        QPainter painter(&img);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        r.render(&painter, QRectF(QPointF(0, 0), QSizeF(px)));
    } else {
        QImage src(p);
        if (src.isNull()) {
            return {};
        }
        // Raster pictures are stretched to exactly `px`, ignoring their aspect ratio, and replace
        // the transparent canvas.
        img = src.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return img;
}

QSize natural_size(const QString& p) {
    if (is_svg(p)) {
        // The size is read from the file itself, without replaced texts; an invalid SVG gives an
        // empty size.
        QSvgRenderer r(p);
        return r.isValid() ? r.defaultSize() : QSize();
    }
    return QImage(p).size();
}

// A greyed, lighter copy for disabled buttons and menu items.
QImage disabled_copy(const QImage& src) {
    // Converted to the non-premultiplied format so that the colour channels can be read and
    // written directly.
    QImage out = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            const int grey = qGray(c);
            // Black (grey 0) becomes 128 and white (255) stays 255, so every pixel lands in the
            // upper half of the grey range. Alpha is cut to six tenths, for example 255 becomes
            // 153.
            const int light = 128 + grey / 2;
            line[x] = qRgba(light, light, light, qAlpha(c) * 6 / 10);
        }
    }
    return out;
}

// Draws the picture at whatever size the icon is asked for.
class PictureIconEngine : public QIconEngine {
public:
    explicit PictureIconEngine(QString path) : path_(std::move(path)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The device's pixel ratio gives a sharp pixmap on dense screens; 1.0 when the painter has
        // no device.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = scaledPixmap(rect.size(), mode, state, dpr);
        painter->drawPixmap(rect, pm);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // For example, a 24 x 24 icon at scale 1.5 renders 36 x 36 device pixels, and the ratio
        // set below paints it back at 24 x 24.
        const QSize px = (QSizeF(size) * scale).toSize();
        QImage img = render(path_, px);
        if (img.isNull()) {
            return {};
        }
        if (mode == QIcon::Disabled) {
            img = disabled_copy(img);
        }
        QPixmap pm = QPixmap::fromImage(img);
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    // Any size can be rendered, so the requested size is returned unchanged.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }

    QIconEngine* clone() const override { return new PictureIconEngine(path_); }
    QString key() const override { return QStringLiteral("quillon-picture"); }
    bool isNull() override { return false; }

private:
    QString path_;
};

}  // namespace

QString path(int id) {
    ensure_resources();
    // A number with both files uses the vector art; id 5 is first tried as ":/pictures/5.svg".
    for (const char* ext : {".svg", ".png"}) {
        const QString p = QStringLiteral(":/pictures/%1%2").arg(id).arg(QLatin1String(ext));
        if (QFile::exists(p)) {
            return p;
        }
    }
    return {};
}

bool has(int id) { return !path(id).isEmpty(); }

QIcon icon(int id) {
    const QString p = path(id);
    if (p.isEmpty()) {
        return {};
    }
    return QIcon(new PictureIconEngine(p));
}

QPixmap bitmap(int id, QSize size) {
    const QString p = path(id);
    if (p.isEmpty()) {
        return {};
    }
    if (size.isEmpty()) {
        // When the natural size is empty as well, render returns a null image and the result is an
        // empty pixmap.
        size = natural_size(p);
    }
    // Without a GUI application the ratio is 1.
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QImage img = render(p, (QSizeF(size) * dpr).toSize());
    if (img.isNull()) {
        return {};
    }
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(dpr);
    return pm;
}

void set_picture_text(const QString& from, const QString& to) {
    auto& texts = picture_texts();
    // An earlier pair for `from` is dropped first, so each `from` is stored at most once. An empty
    // `to`, or one equal to `from`, only removes the pair.
    std::erase_if(texts, [&](const auto& t) { return t.first == from; });
    if (!to.isEmpty() && to != from) texts.emplace_back(from, to);
}

QCursor cursor(int id) {
    const QString p = path(id);
    if (p.isEmpty()) {
        return QCursor(Qt::ArrowCursor);
    }
    QPixmap pm = bitmap(id, QSize(kCursorSize, kCursorSize));
    if (pm.isNull()) {
        return QCursor(Qt::ArrowCursor);
    }
    return QCursor(pm, kCursorHotSpot.x(), kCursorHotSpot.y());
}

}  // namespace quillon::pictures
