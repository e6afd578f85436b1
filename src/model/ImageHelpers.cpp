/*
 * Turns encoded images and SVG documents into bitmaps of bounded size, bitmaps into PNG bytes, and
 * reports pixel sizes. Encoded bytes are wrapped in a buffer and decoded by the device form of
 * `readImage`; the PNG path for bytes then hands the result to the one for images. Both apply a
 * size limit through `needsReduction` and `fittedSize`, in that order, because the second divides
 * by the longer side. Failures come back as a null image or an empty optional.
 */
#include "model/ImageHelpers.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vorlen {

namespace {

// The reduced size for a longer side of `maximumSide`, never below one pixel.
QSize fittedSize(QSizeF size, double maximumSide)
{
    // With a limit of 1000, 4000 x 3000 gives the factor 0.25 and so 1000 x 750. With a limit of
    // 100, 5000 x 2 would round to a height of 0, which is raised to 1.
    const double longer = std::max(size.width(), size.height());
    const double factor = maximumSide / longer;
    return QSize(std::max(1, int(std::lround(size.width() * factor))),
        std::max(1, int(std::lround(size.height() * factor))));
}

// A limit that is absent, not finite, zero or negative counts as no limit. A side exactly at the
// limit is left alone.
bool needsReduction(QSizeF size, std::optional<double> maximumSide)
{
    if (!maximumSide || !std::isfinite(*maximumSide) || *maximumSide <= 0)
        return false;
    const double longer = std::max(size.width(), size.height());
    return longer > 0 && longer > *maximumSide;
}

std::optional<QByteArray> encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace

QImage readImage(const QByteArray& encodedImage, std::optional<double> maximumSide, ImageOrientation orientation)
{
    if (encodedImage.isEmpty())
        return {};
    QBuffer buffer;
    // The data must be set before the buffer is opened, since an open QBuffer ignores `setData`.
    buffer.setData(encodedImage);
    buffer.open(QIODevice::ReadOnly);
    return readImage(buffer, maximumSide, orientation);
}

QImage readImage(QIODevice& device, std::optional<double> maximumSide, ImageOrientation orientation)
{
    QImageReader reader(&device);
    reader.setAutoTransform(orientation == ImageOrientation::applied);
    // The reader refuses images beyond its allocation limit; asking for a
    // scaled read lets formats that can (JPEG) decode small directly.
    const QSize size = reader.size();
    // Widened before multiplying: 50000 x 50000 is 2.5 billion and would overflow an int. A format
    // that doesn't tell its size ahead gets past this check and is decoded.
    if (size.isValid() && qint64(size.width()) * size.height() > maximumDecodedSourcePixels)
        return {};
    // This size is the stored one, before any turning; the longer side is the same either way, so
    // the limit still fits.
    if (size.isValid() && needsReduction(QSizeF(size), maximumSide))
        reader.setScaledSize(fittedSize(QSizeF(size), *maximumSide));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Catches what the scaled read could not, such as an image whose size was unknown until it was
    // decoded.
    if (needsReduction(image.deviceIndependentSize(), maximumSide))
        image = image.scaled(fittedSize(image.deviceIndependentSize(), *maximumSide), Qt::IgnoreAspectRatio,
            Qt::SmoothTransformation);
    return image;
}

std::optional<QByteArray> pngData(const QImage& image, std::optional<double> maximumSide)
{
    if (image.isNull())
        return std::nullopt;
    const QSizeF points = image.deviceIndependentSize();
    if (!needsReduction(points, maximumSide))
        return encodePng(image);
    // The limit is in points, and the result gets one pixel per point: 2000 x 1000 pixels at ratio
    // 2 are 1000 x 500 points, and a limit of 500 yields 500 x 250 pixels. The ratio is therefore
    // reset to 1 below.
    QImage reduced = image.scaled(fittedSize(points, *maximumSide), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    reduced.setDevicePixelRatio(1.0);
    if (reduced.isNull())
        return std::nullopt;
    return encodePng(reduced);
}

std::optional<QByteArray> pngData(const QByteArray& encodedImage, std::optional<double> maximumSide)
{
    const QImage image = readImage(encodedImage, maximumSide);
    if (image.isNull())
        return std::nullopt;
    return pngData(image, maximumSide);
}

QImage drawnSvg(QSvgRenderer& renderer, int maxSide, bool enlarges)
{
    // A `maxSide` below 1 would also give the clamps below a lower bound above their upper one.
    if (!renderer.isValid() || maxSide < 1)
        return {};
    // Without a usable default size the view box supplies the proportions; if that fails too, the
    // square below stands.
    QSizeF declared = renderer.defaultSize();
    if (!(declared.width() > 0 && declared.height() > 0))
        declared = renderer.viewBoxF().size();
    QSize size(maxSide, maxSide);
    if (declared.width() > 0 && declared.height() > 0 && std::isfinite(declared.width()) && std::isfinite(declared.height())) {
        // 200 x 100 with `maxSide` 50 becomes 50 x 25. With 400 it stays 200 x 100, or grows to
        // 400 x 200 when `enlarges` is set.
        double factor = maxSide / std::max(declared.width(), declared.height());
        if (!enlarges)
            factor = std::min(1.0, factor);
        size = QSize(std::clamp(int(std::lround(declared.width() * factor)), 1, maxSide),
            std::clamp(int(std::lround(declared.height() * factor)), 1, maxSide));
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // A new QImage holds uninitialised pixels, which would show wherever the drawing leaves gaps.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

QSizeF pixelSize(const QImage& image)
{
    if (image.isNull())
        return image.deviceIndependentSize();
    return QSizeF(image.size());
}

std::optional<QSizeF> pixelSize(const QByteArray& encodedImage)
{
    if (encodedImage.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(encodedImage);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Turns only the pixels of the fallback read below; `size()` still reports the stored size,
    // hence the swap by hand. The flag tested there is also part of the 270 degree rotation.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        // A rotated photo's pixels come out with width and height swapped.
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            return QSizeF(size.height(), size.width());
        return QSizeF(size);
    }
    // The header gave no size, so the whole image is decoded just to measure it.
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return QSizeF(image.size());
}

} // namespace vorlen
