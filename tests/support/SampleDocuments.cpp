/*
 * Makes test images and documents in memory, with helpers for whole files, threads and colours.
 * The image and PDF encoders write through a QBuffer into a local array, whereas handmadePdf() and
 * sampleSvg() put their text together directly. The functions share no state and can be called in
 * any order.
 */
#include "support/SampleDocuments.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPageSize>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>

#include <cstdlib>
#include <thread>

namespace vorlen::test {

QByteArray encodedImage(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

QImage samplePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(0xf0, 0xc0, 0x40));
    gradient.setColorAt(1, QColor(0x30, 0x80, 0xe0));
    // A new QImage has uninitialised pixels, so this fill must cover all of it.
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(0, 0, width / 2, height / 2), QColor(0x20, 0x20, 0x20));
    return image;
}

QByteArray samplePdf(QSizeF points, const QColor& color)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the painter and then the writer, which completes the PDF before
        // the bytes are returned.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(points, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 72 dots per inch one unit is one point, so the rectangle in points fills the page
        // without scaling.
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRectF(QPointF(0, 0), points), color);
    }
    return bytes;
}

QImage textLinesImage(const QStringList& lines, QSize size, int pixelSize, int top, int spacing)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText() takes the baseline: top 40 and spacing 30 put the lines at 40, 70 and 100.
    for (int index = 0; index < lines.size(); ++index)
        painter.drawText(QPoint(24, top + index * spacing), lines[index]);
    painter.end();
    return image;
}

QByteArray handmadePdf(const QList<QByteArray>& objects)
{
    QByteArray pdf("%PDF-1.4\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at its number; the first is 9, the
        // length of the header line.
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 heads the list of free objects, so three objects give a table of four.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, which is why the offset is padded to ten digits and a
    // space stands before the newline.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray sampleSvg(const QString& width, const QString& height, double viewWidth, double viewHeight)
{
    // An empty width drops the height as well, leaving only the viewBox to give the size.
    const QString size = width.isEmpty() ? QString() : QStringLiteral(" width=\"%1\" height=\"%2\"").arg(width, height);
    // The top half red, the bottom half blue.
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"%1 viewBox=\"0 0 %2 %3\">"
                          "<rect x=\"0\" y=\"0\" width=\"%2\" height=\"%4\" fill=\"#ff0000\"/>"
                          "<rect x=\"0\" y=\"%4\" width=\"%2\" height=\"%4\" fill=\"#0000ff\"/></svg>")
        .arg(size)
        .arg(viewWidth)
        .arg(viewHeight)
        .arg(viewHeight / 2)
        .toUtf8();
}

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Opening this way empties an existing file first.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void runOffGuiThread(const std::function<void()>& work)
{
    // Not a pool: waiting on a pool's future may run the work right here.
    std::thread thread(work);
    // Waiting here lets the work use the caller's locals by reference. An exception leaving the
    // work ends the program instead of reaching the caller.
    thread.join();
}

// Compares each channel by itself, limit included, and ignores alpha: with 48, a red of 200 is
// near 248 but not 249.
bool isNear(QRgb pixel, const QColor& color, int tolerance)
{
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance
        && std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

} // namespace vorlen::test
