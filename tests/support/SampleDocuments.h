#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

namespace vorlen::test {

// Documents made on the spot for the decoders: real encoders where Qt has
// them (PNG, JPEG, TIFF, PDF), text where the format is text (SVG, and PDFs
// whose damage has to be exact).
QByteArray encodedImage(const QImage& image, const char* format, int quality = -1);
// A picture with some structure: a gradient with a dark square in its top left quarter.
QImage samplePicture(int width, int height);
// Black lines of DejaVu Sans at `pixelSize` on white, the first baseline at
// `top` and one every `spacing` pixels, as a screenshot shows text.
QImage textLinesImage(const QStringList& lines, QSize size, int pixelSize, int top, int spacing);
// A one-page PDF of `points` filled with `color`.
QByteArray samplePdf(QSizeF points, const QColor& color);
// A PDF assembled from object bodies ("<< /Type /Catalog ... >>"), numbered
// from 1, with a correct cross-reference table; object 1 is the catalog.
QByteArray handmadePdf(const QList<QByteArray>& objects);
// The top half red, the bottom half blue; no width and height when `width` is empty.
QByteArray sampleSvg(const QString& width, const QString& height, double viewWidth, double viewHeight);

// The file's bytes; empty when it cannot be read.
QByteArray readFileBytes(const QString& path);
bool writeFileBytes(const QString& path, const QByteArray& bytes);

// Runs `work` on a pool thread and waits for it: decoders never run on the GUI thread.
void runOffGuiThread(const std::function<void()>& work);

// Whether a pixel is close to a colour (video and JPEG are lossy).
bool isNear(QRgb pixel, const QColor& color, int tolerance = 48);

} // namespace vorlen::test
