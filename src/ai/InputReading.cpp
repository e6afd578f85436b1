/*
 * Turns colours, document files and images into plain text for an action's prompt. Documents are
 * read under a size limit and sent to a decoder chosen by extension; images are decoded and then
 * passed to the recognizer given by the caller. Throughout, an empty optional means the input
 * could not be read, while an empty string means it was read and held no text.
 */
#include "ai/InputReading.h"

#include "ai/OfficeDocumentText.h"
#include "capture/ClipPresentation.h"
#include "model/ImageHelpers.h"
#include "model/TextDecoding.h"
#include "platform/PdfDocument.h"
#include "platform/RegularFile.h"
#include "platform/TextRecognizer.h"

#include <QFileInfo>

#include <cmath>

namespace vorlen {

namespace {

// `work` may be null, which means the reading cannot be cancelled. Cancelling takes effect between
// pages, and the pages read so far are still returned.
std::optional<QString> pageTexts(const PdfDocument* document, const DocumentWork* work)
{
    if (!document)
        return std::nullopt;
    QStringList texts;
    for (int index = 0; index < document->pageCount() && !(work && work->isCancelled()); ++index) {
        const QString text = document->pageText(index).trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts.join(QStringLiteral("\n\n"));
}

} // namespace

std::optional<QString> describeColor(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    // Colours may be stored in another model, such as HSV; the formulas below need red, green and
    // blue.
    const QColor rgb = color.toRgb();
    const double red = rgb.redF();
    const double green = rgb.greenF();
    const double blue = rgb.blueF();
    const double maximum = std::max({ red, green, blue });
    const double minimum = std::min({ red, green, blue });
    const double lightness = (maximum + minimum) / 2;
    double hue = 0;
    double saturation = 0;
    // For greys the difference is zero and would be divided by, so hue and saturation stay 0.
    if (maximum != minimum) {
        const double d = maximum - minimum;
        // For (51, 102, 153) the largest part is 0.6 and the smallest 0.2: lightness 0.4,
        // saturation 0.4 / 0.8 = 0.5, and with blue largest the hue is (-0.5 + 4) / 6, giving
        // "210deg, 50%, 40%".
        saturation = lightness > 0.5 ? d / (2 - maximum - minimum) : d / (maximum + minimum);
        // Between red and blue the quotient is negative; adding 6 brings the hue back into the
        // range from 0 to 1.
        if (red == maximum)
            hue = ((green - blue) / d + (green < blue ? 6 : 0)) / 6;
        else if (green == maximum)
            hue = ((blue - red) / d + 2) / 6;
        else
            hue = ((red - green) / d + 4) / 6;
    }
    // std::round rounds halves away from zero; a hue just short of a full turn stays 360.
    return QStringLiteral("%1deg, %2%, %3%")
        .arg(qint64(std::round(hue * 360)))
        .arg(qint64(std::round(saturation * 100)))
        .arg(qint64(std::round(lightness * 100)));
}

std::optional<QString> pdfText(const QByteArray& bytes, DocumentWork* work)
{
    if (bytes.isEmpty())
        return std::nullopt;
    const std::unique_ptr<PdfDocument> document = PdfDocument::load(bytes);
    // The document is only lent to pageTexts; a failed load arrives there as null and gives no
    // text.
    return pageTexts(document.get(), work);
}

std::optional<QString> extractDocumentText(const QUrl& fileURL, DocumentWork* work)
{
    if (!fileURL.isLocalFile())
        return std::nullopt;
    // A FIFO, a device or a huge file named by a clip gives no text rather
    // than a worker blocked or memory filled.
    const std::optional<QByteArray> bytes = readRegularFile(fileURL.toLocalFile(), maximumInputFileBytes);
    if (!bytes)
        return std::nullopt;
    // The name alone picks the decoder: a PDF saved as "a.txt" goes to the UTF-8 reader below.
    const QString extension = QFileInfo(fileURL.path()).suffix().toLower();
    if (extension == u"pdf")
        return pdfText(*bytes, work);
    if (extension == u"docx")
        return extractDocxText(*bytes, work);
    if (extension == u"pptx")
        return extractPptxText(*bytes, work);
    if (extension == u"rtf") {
        const std::optional<QString> text = readRtfDocumentText(*bytes);
        if (!text)
            return std::nullopt;
        return text->trimmed();
    }
    if (extension == u"html" || extension == u"htm")
        return htmlToPlainText(*bytes).trimmed();
    // Any other extension, or none, is taken as plain text. Bytes that are not valid UTF-8 give
    // nothing rather than garbled characters.
    const std::optional<QString> text = decodeUtf8Strict(*bytes);
    if (!text)
        return std::nullopt;
    return text->trimmed();
}

std::optional<QUrl> fileURLFromPayload(const QByteArray& bytes)
{
    return fileURLFromText(bytes);
}

QImage recognitionImage(const QByteArray& bytes)
{
    return readImage(bytes, std::nullopt, ImageOrientation::asStored);
}

std::optional<QString> recognizeText(const QByteArray& bytes, const TextRecognizer& recognizer)
{
    const QImage image = recognitionImage(bytes);
    // Tells bytes that are no image apart from an image without text, which gives an empty string.
    if (image.isNull())
        return std::nullopt;
    return recognizeText(image, recognizer);
}

QString recognizeText(const QImage& image, const TextRecognizer& recognizer)
{
    return recognizer.recognizeLines(image).join(u'\n').trimmed();
}

} // namespace vorlen
