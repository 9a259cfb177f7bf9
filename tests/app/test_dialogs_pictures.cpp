// The pictures: one for every resource number the windows use, each a valid
// drawing that renders cleanly at any size; the background image and skin.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "toolkit/pictures.h"

namespace quillon {
namespace {

// Every icon, bitmap and cursor number the windows refer to.
constexpr int kIcons[] = {111, 112, 117, 123, 126, 141, 154, 160, 161, 162, 163, 171, 172, 198, 207, 223, 224,
                          226, 227, 228, 254, 274, 275, 276, 277, 278, 279, 280, 281, 282, 284, 285};
constexpr int kBitmaps[] = {191, 195, 248, 249, 260, 261, 262, 263, 264, 265, 266,
                            267, 268, 269, 270, 271, 272, 273};
constexpr int kCursor = 187;

// Share of pixels that are not fully transparent.
double coverage(const QImage& img) {
    const QImage a = img.convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            drawn += qAlpha(a.pixel(x, y)) > 0;
        }
    }
    return a.isNull() ? 0.0 : double(drawn) / (a.width() * a.height());
}

TEST(Pictures, EveryIconRendersAtButtonAndMenuSizes) {
    for (int id : kIcons) {
        ASSERT_TRUE(pictures::has(id)) << id;
        const QIcon icon = pictures::icon(id);
        for (int side : {16, 24, 48}) {
            const QImage img = icon.pixmap(QSize(side, side)).toImage();
            EXPECT_EQ(img.size(), QSize(side, side)) << id;
            EXPECT_GT(coverage(img), 0.05) << id << " at " << side;
        }
        // Disabled buttons show a paler picture, not nothing.
        EXPECT_GT(coverage(icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage()), 0.05) << id;
    }
}

TEST(Pictures, EveryBitmapRendersAtTheAskedSize) {
    for (int id : kBitmaps) {
        ASSERT_TRUE(pictures::has(id)) << id;
        const QPixmap natural = pictures::bitmap(id);
        EXPECT_FALSE(natural.isNull()) << id;
        const QPixmap sized = pictures::bitmap(id, QSize(40, 20));
        EXPECT_EQ(sized.deviceIndependentSize().toSize(), QSize(40, 20)) << id;
        EXPECT_GT(coverage(sized.toImage()), 0.05) << id;
    }
    // Backgrounds cover their whole window.
    for (int id : {191, 195, 248, 249}) {
        EXPECT_DOUBLE_EQ(coverage(pictures::bitmap(id).toImage()), 1.0) << id;
    }
}

TEST(Pictures, LinkCursorAndMissingNumbers) {
    const QCursor c = pictures::cursor(kCursor);
    EXPECT_EQ(c.shape(), Qt::BitmapCursor);
    EXPECT_FALSE(c.pixmap().isNull());
    // The hot spot is the fingertip: a drawn pixel.
    const QImage img = c.pixmap().toImage();
    const QPoint tip = c.hotSpot();
    EXPECT_GT(qAlpha(img.pixel(tip.x(), tip.y() + 1)), 0);

    EXPECT_FALSE(pictures::has(99999));
    EXPECT_TRUE(pictures::icon(99999).isNull());
    EXPECT_TRUE(pictures::bitmap(99999, QSize(10, 10)).isNull());
    EXPECT_EQ(pictures::cursor(99999).shape(), Qt::ArrowCursor);
}

TEST(Pictures, EveryPictureFileIsAValidDrawingWithoutRenderWarnings) {
    static QStringList warnings;
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        warnings << m;
    });
    const QDir dir(QUILLON_SOURCE_DIR "/data/pictures");
    const QStringList files = dir.entryList(QDir::Files);
    EXPECT_GE(files.size(), int(std::size(kIcons) + std::size(kBitmaps) + 1));
    for (const QString& f : files) {
        warnings.clear();
        QSvgRenderer r(dir.filePath(f));
        EXPECT_TRUE(r.isValid()) << f.toStdString();
        QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        r.render(&p);
        p.end();
        EXPECT_TRUE(warnings.isEmpty()) << f.toStdString() << ": " << warnings.join("; ").toStdString();
    }
    qInstallMessageHandler(old);
}

TEST(Pictures, TrackListBackgroundIsASoftJpeg) {
    const QImage img(QUILLON_SOURCE_DIR "/data/Images/fond.jpg");
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(300, 200));
    // Soft: light everywhere, so the track texts stay readable over it.
    for (int y = 0; y < img.height(); y += 10) {
        for (int x = 0; x < img.width(); x += 10) {
            EXPECT_GT(qGray(img.pixel(x, y)), 150) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace quillon
