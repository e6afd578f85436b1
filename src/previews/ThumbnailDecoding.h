#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlen {

// Thumbnails of image bytes, image files, PDF documents and video files, at
// most `maxPixelSize` pixels on the longer side. They keep no state and run on
// worker threads only (a debug build stops when one runs on the GUI thread):
// a large image, a PDF page or a video frame can take long enough to stall
// the interface.
//
// Files are opened only when they are regular files, and read whole only up
// to a size cap: a FIFO or a device named by a synced file clip must never
// block the worker.

// File name extensions (lower case) of the files that get a video frame.
const QStringList& videoFileExtensions();

// Image bytes of any format Qt reads, the first page of a PDF, or an SVG
// drawn at the thumbnail size; nothing for bytes that are none of these.
std::optional<QImage> decodeThumbnail(const QByteArray& bytes, int maxPixelSize);
// The first page of a PDF document held in memory.
std::optional<QImage> pdfThumbnail(const QByteArray& bytes, int maxPixelSize);
// An image file; a file named *.pdf gives its first page.
std::optional<QImage> fileThumbnail(const QString& path, int maxPixelSize);
std::optional<QImage> pdfFileThumbnail(const QString& path, int maxPixelSize);
// A frame near 0.5 s (else 0 s, else 1.0 s) of a video file named by one of
// the video extensions, turned as its rotation metadata asks.
std::optional<QImage> videoThumbnail(const QString& path, int maxPixelSize);

// An image small and square enough to be an icon or a logo rather than a
// picture of the page (under 180 by 360 points, aspect between 0.72 and 1.38).
bool isIconSizedImage(const QImage& image);

namespace ThumbnailLimits {
// Raster and PDF files are streamed from disk; larger ones get no thumbnail.
inline constexpr qint64 maximumFileBytes = 512LL * 1024 * 1024;
// SVG files are read whole and parsed in memory.
inline constexpr qint64 maximumSvgFileBytes = 32LL * 1024 * 1024;
} // namespace ThumbnailLimits

} // namespace vorlen
