/*
 * Checks the helpers that turn an image, in memory or already encoded, into PNG bytes with an
 * optional size limit, and that measure an image in pixels. Test pictures are painted here, read
 * from sample files or damaged on purpose, and PNG results are decoded again so that size and
 * content can be compared.
 */
#include "model/ImageHelpers.h"
#include "support/SampleDocuments.h"

#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Uses EXPECT since the fatal ASSERT macros cannot be used in a function that returns a value; the
// early return then avoids reading an empty optional.
QImage decodePng(const std::optional<QByteArray>& png)
{
    EXPECT_TRUE(png.has_value());
    if (!png)
        return {};
    EXPECT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n"));
    return QImage::fromData(*png, "png");
}

QImage filledImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The painter is a temporary and finishes at the end of this statement, before the image is
    // returned.
    QPainter(&image).fillRect(0, 0, width / 2, height, Qt::blue);
    return image;
}

} // namespace

TEST(ImageHelpers, PngDataReducesOnlyImagesLargerThanTheMaximum)
{
    struct Case {
        QSize size;
        std::optional<double> maximum;
        QSize expected;
    };
    // The longer side is brought to the limit and the other follows: 500 times 448/1000 is 224.
    // Smaller images are not enlarged. For 1000 x 3 at 100 the height would be 0.3, and one pixel
    // is kept.
    const Case cases[] = {
        { { 1000, 500 }, 448, { 448, 224 } },
        { { 500, 1000 }, 448, { 224, 448 } },
        { { 300, 200 }, 448, { 300, 200 } },
        { { 448, 100 }, 448, { 448, 100 } },
        { { 1000, 500 }, std::nullopt, { 1000, 500 } },
        { { 1000, 3 }, 100, { 100, 1 } },
    };
    for (const auto& c : cases) {
        const QImage png = decodePng(pngData(filledImage(c.size.width(), c.size.height()), c.maximum));
        EXPECT_EQ(png.size(), c.expected) << c.size.width() << "x" << c.size.height();
    }
    const QImage reduced = decodePng(pngData(filledImage(1000, 500), 448));
    EXPECT_EQ(QColor(reduced.pixel(10, 10)), QColor(Qt::blue));
    EXPECT_EQ(QColor(reduced.pixel(440, 10)), QColor(Qt::red));
}

TEST(ImageHelpers, MeasuresInDeviceIndependentUnits)
{
    QImage hiDpi = filledImage(2000, 1000);
    hiDpi.setDevicePixelRatio(2.0);
    EXPECT_EQ(pixelSize(hiDpi), QSizeF(2000, 1000));
    // 1000 x 500 points: within a maximum of 1000, reduced for 448.
    EXPECT_EQ(decodePng(pngData(hiDpi, 1000)).size(), QSize(2000, 1000));
    EXPECT_EQ(decodePng(pngData(hiDpi, 448)).size(), QSize(448, 224));
}

TEST(ImageHelpers, NullImagesGiveNothingAndMeasureZero)
{
    EXPECT_FALSE(pngData(QImage()).has_value());
    EXPECT_FALSE(pngData(QImage(), 10).has_value());
    EXPECT_EQ(pixelSize(QImage()), QSizeF(0, 0));
}

TEST(ImageHelpers, EncodedImagesFromRealCopies)
{
    const QString eog = QStringLiteral(VORLEN_FIXTURES_DIR "/clipboard/eog-copy-image/");
    for (const char* file : { "image__png.bin", "image__jpeg.bin", "image__bmp.bin", "image__tiff.bin" }) {
        const QByteArray encoded = test::readFileBytes(eog + QLatin1String(file));
        const QImage reference = QImage::fromData(encoded);
        ASSERT_FALSE(reference.isNull()) << file;
        EXPECT_EQ(pixelSize(encoded), QSizeF(reference.size())) << file;
        const QImage small = decodePng(pngData(encoded, 64));
        // Holds only while each sample is at least 64 pixels on its longer side, since smaller
        // images are not enlarged.
        EXPECT_EQ(std::max(small.width(), small.height()), 64) << file;
        EXPECT_EQ(decodePng(pngData(encoded)).size(), reference.size()) << file;
    }
}

TEST(ImageHelpers, MalformedOrHugeEncodedImagesGiveNothing)
{
    const QByteArray png = *pngData(filledImage(64, 64));
    // A PNG's signature and header chunk take 33 bytes, so the first 40 hold the dimensions but no
    // complete pixel data, and the overwrite at offset 30 starts within the header's checksum.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not an image at all"),
        png.left(40),
        png.left(png.size() / 2),
        QByteArray(png).replace(30, 20, QByteArray(20, '\xff')),
    };
    for (const QByteArray& bytes : cases) {
        const auto result = pngData(bytes, 32);
        // A damaged image may yield nothing or whatever could be decoded; the one rule is that
        // returned bytes form a readable PNG.
        if (result)
            EXPECT_FALSE(decodePng(result).isNull());
    }
    EXPECT_FALSE(pngData(QByteArray("not an image at all")).has_value());
    EXPECT_FALSE(pixelSize(QByteArray("not an image at all")).has_value());

    // A valid header that claims 60000 x 60000 pixels: measured from the header,
    // but never decoded into a bitmap of that size.
    const QByteArray huge = test::readFileBytes(QStringLiteral(VORLEN_SOURCE_DIR "/tests/model/fixtures/huge-dimensions.png"));
    EXPECT_EQ(pixelSize(huge), QSizeF(60000, 60000));
    // At four bytes a pixel the bitmap would need 14.4 GB. Asking for a reduced image does not
    // change the refusal, as the next line shows.
    EXPECT_FALSE(pngData(huge).has_value());
    EXPECT_FALSE(pngData(huge, 256).has_value());
}
