#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSizeF>
#include <QSvgRenderer>
#include <optional>

namespace vorlen {

// PNG bytes of an image; when `maximumSide` is given and the image's longer
// side (in device-independent units) exceeds it, the image is first scaled
// down so that its longer side measures `maximumSide`, keeping its aspect
// ratio. Nothing for a null image or when encoding fails.
std::optional<QByteArray> pngData(const QImage& image, std::optional<double> maximumSide = std::nullopt);

// The same for encoded image bytes (any format Qt reads). The image is read
// already scaled when a maximum is given, and never beyond the reader's
// allocation limit, so huge or malformed input gives nothing rather than a
// huge bitmap or a crash.
std::optional<QByteArray> pngData(const QByteArray& encodedImage, std::optional<double> maximumSide = std::nullopt);

// Width and height in pixels; for a null image its device-independent size (0 x 0).
QSizeF pixelSize(const QImage& image);

// Pixel size of encoded image bytes, read from the header where the format
// allows; nothing when the bytes are no readable image.
std::optional<QSizeF> pixelSize(const QByteArray& encodedImage);

// Whether a decoded image is turned as its orientation metadata says.
enum class ImageOrientation { applied, asStored };

// Decodes encoded image bytes within the reader's allocation limit, scaled so
// that the longer side is at most `maximumSide` when given; a null image on failure.
QImage readImage(const QByteArray& encodedImage, std::optional<double> maximumSide = std::nullopt,
    ImageOrientation orientation = ImageOrientation::applied);
// The same from an open device (a file is streamed, not read whole first).
QImage readImage(QIODevice& device, std::optional<double> maximumSide = std::nullopt,
    ImageOrientation orientation = ImageOrientation::applied);

// An SVG document drawn so that its longer side measures at most `maxSide`
// (exactly `maxSide` when `enlarges`), whatever size it declares: a declared
// 100000 x 100000 never becomes a bitmap of that size. A document without a
// size is drawn square. A null image when the renderer holds no document.
QImage drawnSvg(QSvgRenderer& renderer, int maxSide, bool enlarges);

// Images declaring more pixels are not decoded at all. A scaled read decodes
// row by row into the small image, so the allocation limit never sees the
// declared size, and a few bytes claiming billions of pixels would keep a
// thread busy for minutes.
inline constexpr qint64 maximumDecodedSourcePixels = 256'000'000;

} // namespace vorlen
