/*
 * Decodes bytes or files into images ready for the thumbnail cache, choosing between a PDF, an
 * SVG, a raster and a video reader. `decodeThumbnail` sorts out bytes by their content, while the
 * file functions go by extension first and open the file themselves. Whatever the reader, the
 * image leaves through `finished`, so callers get one of two pixel formats and a device pixel
 * ratio of 1. Input that cannot be decoded gives an empty optional.
 */
#include "previews/ThumbnailDecoding.h"

#include "model/ImageHelpers.h"
#include "platform/PdfDocument.h"
#include "platform/RegularFile.h"
#include "previews/VideoFrameReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSvgRenderer>
#include <QThread>

#include <cmath>
#include <unistd.h>

namespace vorlen {

namespace {

// Passes when there is no application object, as there is no GUI thread to protect then. The check
// is gone from builds without assertions, which is why the variable may be unused.
void assertOffGuiThread()
{
    [[maybe_unused]] const QCoreApplication* application = QCoreApplication::instance();
    Q_ASSERT_X(!application || QThread::currentThread() != application->thread(), "thumbnail decoding",
        "decoders run on worker threads, never on the GUI thread");
}

// Four bytes a pixel, premultiplied where there is alpha: what the cache's
// cost counts and what painting wants.
QImage finished(QImage image)
{
    if (image.isNull())
        return image;
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    // With a ratio of 1, size in points equals size in pixels, which `isIconSizedImage` measures
    // by.
    image.setDevicePixelRatio(1.0);
    return image;
}

// Turns a null image into an empty optional, so callers have a single kind of failure to test for.
std::optional<QImage> nonNull(QImage image)
{
    if (image.isNull())
        return std::nullopt;
    return finished(std::move(image));
}

bool isSvgFormat(const QByteArray& format)
{
    return format == "svg" || format == "svgz";
}

bool looksLikeSvg(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The text search catches drawings that Qt's format detection does not recognise. A wrong
    // guess does little harm, since `decodeThumbnail` goes on to the raster reader when the
    // drawing does not load.
    return isSvgFormat(QImageReader::imageFormat(&buffer)) || bytes.left(4096).contains("<svg");
}

// Drawn at the thumbnail size, larger or smaller than the size it declares,
// as a drawing scales.
std::optional<QImage> svgThumbnail(const QByteArray& bytes, int maxPixelSize)
{
    QSvgRenderer renderer;
    if (!renderer.load(bytes))
        return std::nullopt;
    return nonNull(drawnSvg(renderer, maxPixelSize, true));
}

std::optional<QImage> firstPageThumbnail(const PdfDocument* document, int maxPixelSize)
{
    if (!document || document->pageCount() < 1)
        return std::nullopt;
    const QSizeF points = document->pageSize(0);
    const double width = points.width();
    const double height = points.height();
    // Written as a negated comparison so that NaN is refused too; infinite sizes need their own
    // test. Both must be out before the divisions below.
    if (!(width > 0 && height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    // The tighter side sets the scale: a page of 600 by 800 points at a limit of 400 gives
    // min(0.67, 0.5) = 0.5, so 300 by 400 pixels.
    const double scale = std::min(maxPixelSize / width, maxPixelSize / height);
    // Rounding down keeps the page within the limit, and the floor of 1 keeps a very narrow page
    // from ending up with no width.
    const int pixelWidth = std::max(1, int(std::floor(width * scale)));
    const int pixelHeight = std::max(1, int(std::floor(height * scale)));
    return nonNull(document->renderPage(0, scale, QSize(pixelWidth, pixelHeight)));
}

} // namespace

const QStringList& videoFileExtensions()
{
    static const QStringList extensions { QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"),
        QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("hevc"), QStringLiteral("3gp") };
    return extensions;
}

std::optional<QImage> decodeThumbnail(const QByteArray& bytes, int maxPixelSize)
{
    assertOffGuiThread();
    if (bytes.isEmpty() || maxPixelSize < 1)
        return std::nullopt;
    // Tried first because it looks only at the opening marker before giving up, so other formats
    // lose little here. A damaged PDF goes on to the readers below.
    if (auto page = pdfThumbnail(bytes, maxPixelSize))
        return page;
    if (looksLikeSvg(bytes)) {
        if (auto drawing = svgThumbnail(bytes, maxPixelSize))
            return drawing;
    }
    return nonNull(readImage(bytes, maxPixelSize));
}

std::optional<QImage> pdfThumbnail(const QByteArray& bytes, int maxPixelSize)
{
    assertOffGuiThread();
    // The marker must stand at the very first byte.
    if (bytes.size() < 5 || !bytes.startsWith("%PDF-") || maxPixelSize < 1)
        return std::nullopt;
    const std::unique_ptr<PdfDocument> document = PdfDocument::load(bytes);
    return firstPageThumbnail(document.get(), maxPixelSize);
}

std::optional<QImage> fileThumbnail(const QString& path, int maxPixelSize)
{
    assertOffGuiThread();
    if (maxPixelSize < 1)
        return std::nullopt;
    // A file that is only named as a PDF is not given up: it goes on to be opened again and read
    // as an image.
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        if (auto page = pdfFileThumbnail(path, maxPixelSize))
            return page;
    }
    const std::unique_ptr<QFile> file = openRegularQFile(path, ThumbnailLimits::maximumFileBytes);
    if (!file)
        return std::nullopt;
    // Drawings are not scaled from files; the caller reads SVG files itself.
    if (isSvgFormat(QImageReader::imageFormat(file.get())))
        return std::nullopt;
    return nonNull(readImage(*file, maxPixelSize));
}

std::optional<QImage> pdfFileThumbnail(const QString& path, int maxPixelSize)
{
    assertOffGuiThread();
    const std::unique_ptr<QFile> file = openRegularQFile(path, ThumbnailLimits::maximumFileBytes);
    if (!file || maxPixelSize < 1)
        return std::nullopt;
    // Declared after the file, so it is destroyed first, while the file it was loaded from is
    // still open.
    const std::unique_ptr<PdfDocument> document = PdfDocument::load(file.get());
    return firstPageThumbnail(document.get(), maxPixelSize);
}

std::optional<QImage> videoThumbnail(const QString& path, int maxPixelSize)
{
    assertOffGuiThread();
    if (maxPixelSize < 1 || !videoFileExtensions().contains(QFileInfo(path).suffix().toLower()))
        return std::nullopt;
    // Only headers and a few frames are read, so a video has no size cap.
    qint64 size = 0;
    // A plain descriptor that no object owns here, so each path past the check below must reach
    // the `close`. The reader lives inside the `if` and is gone by then, so it never outlasts the
    // descriptor.
    const int descriptor = openRegularFile(path, std::numeric_limits<qint64>::max(), &size);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<QImage> frame;
    if (std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(descriptor, size)) {
        // The first time that gives a frame wins, so a video too short for 0.5 s can still show
        // its start.
        for (double seconds : { 0.5, 0.0, 1.0 }) {
            frame = reader->frameAt(seconds, maxPixelSize);
            if (frame)
                break;
        }
    }
    ::close(descriptor);
    if (!frame)
        return std::nullopt;
    return finished(std::move(*frame));
}

bool isIconSizedImage(const QImage& image)
{
    const QSizeF points = image.deviceIndependentSize();
    // Sides count as at least 1, which avoids a division by zero; a null image therefore passes as
    // an icon.
    const double width = std::max(1.0, points.width());
    const double height = std::max(1.0, points.height());
    const double aspect = width / height;
    // All four tests must hold: 128 by 128 is an icon, 170 by 240 is not, as its aspect is about
    // 0.71.
    return std::min(width, height) < 180 && std::max(width, height) < 360 && aspect > 0.72 && aspect < 1.38;
}

} // namespace vorlen
