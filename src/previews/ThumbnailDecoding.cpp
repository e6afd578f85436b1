#include "previews/ThumbnailDecoding.h"

#include "model/ImageHelpers.h"
#include "previews/VideoFrameReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSvgRenderer>
#include <QThread>
#include <poppler-qt6.h>

#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen {

namespace {

void assertOffGuiThread()
{
    [[maybe_unused]] const QCoreApplication* application = QCoreApplication::instance();
    Q_ASSERT_X(!application || QThread::currentThread() != application->thread(), "thumbnail decoding",
        "decoders run on worker threads, never on the GUI thread");
}

void silencePoppler()
{
    // Damaged documents are expected here; their parse errors are not news.
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) { }, QVariant()); });
}

// Four bytes a pixel, premultiplied where there is alpha: what the cache's
// cost counts and what painting wants.
QImage finished(QImage image)
{
    if (image.isNull())
        return image;
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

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

std::optional<QImage> firstPageThumbnail(Poppler::Document* document, int maxPixelSize)
{
    if (!document || document->isLocked() || document->numPages() < 1)
        return std::nullopt;
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return std::nullopt;
    const QSizeF points = page->pageSizeF();
    const double width = points.width();
    const double height = points.height();
    if (!(width > 0 && height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    const double scale = std::min(maxPixelSize / width, maxPixelSize / height);
    const int pixelWidth = std::max(1, int(std::floor(width * scale)));
    const int pixelHeight = std::max(1, int(std::floor(height * scale)));
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    return nonNull(page->renderToImage(72.0 * scale, 72.0 * scale, 0, 0, pixelWidth, pixelHeight));
}

// A descriptor of a regular file no larger than `maximumBytes`. The type is
// checked before opening, so a device is never opened, and again on the open
// descriptor, which is opened non-blocking so that a FIFO put in place between
// the two checks cannot block.
int openRegularFile(const QString& path, qint64 maximumBytes, qint64* size)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumBytes)
        return -1;
    const int descriptor = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return -1;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumBytes) {
        ::close(descriptor);
        return -1;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    if (size)
        *size = info.st_size;
    return descriptor;
}

std::unique_ptr<QFile> openRegularQFile(const QString& path, qint64 maximumBytes)
{
    const int descriptor = openRegularFile(path, maximumBytes, nullptr);
    if (descriptor < 0)
        return nullptr;
    auto file = std::make_unique<QFile>();
    if (!file->open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return nullptr;
    }
    return file;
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
    if (bytes.size() < 5 || !bytes.startsWith("%PDF-") || maxPixelSize < 1)
        return std::nullopt;
    silencePoppler();
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    return firstPageThumbnail(document.get(), maxPixelSize);
}

std::optional<QImage> fileThumbnail(const QString& path, int maxPixelSize)
{
    assertOffGuiThread();
    if (maxPixelSize < 1)
        return std::nullopt;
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
    silencePoppler();
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(file.get());
    return firstPageThumbnail(document.get(), maxPixelSize);
}

std::optional<QImage> videoThumbnail(const QString& path, int maxPixelSize)
{
    assertOffGuiThread();
    if (maxPixelSize < 1 || !videoFileExtensions().contains(QFileInfo(path).suffix().toLower()))
        return std::nullopt;
    // Only headers and a few frames are read, so a video has no size cap.
    qint64 size = 0;
    const int descriptor = openRegularFile(path, std::numeric_limits<qint64>::max(), &size);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<QImage> frame;
    if (std::unique_ptr<VideoFrameReader> reader = VideoFrameReader::open(descriptor, size)) {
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

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maximumBytes)
{
    qint64 size = 0;
    const int descriptor = openRegularFile(path, maximumBytes, &size);
    if (descriptor < 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.resize(qsizetype(size));
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t chunk = ::read(descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
        if (chunk < 0 && errno == EINTR)
            continue;
        if (chunk <= 0)
            break;
        filled += qsizetype(chunk);
    }
    ::close(descriptor);
    bytes.truncate(filled);
    return bytes;
}

bool isIconSizedImage(const QImage& image)
{
    const QSizeF points = image.deviceIndependentSize();
    const double width = std::max(1.0, points.width());
    const double height = std::max(1.0, points.height());
    const double aspect = width / height;
    return std::min(width, height) < 180 && std::max(width, height) < 360 && aspect > 0.72 && aspect < 1.38;
}

} // namespace vorlen
