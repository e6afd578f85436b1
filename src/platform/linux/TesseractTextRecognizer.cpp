/*
 * Passes the image to the OCR module's entry point, looked up once per process, and gives back no
 * lines when that entry cannot be found.
 */
#include "platform/linux/TesseractTextRecognizer.h"

#include "platform/LateLibrary.h"

namespace vorlen {

QStringList TesseractTextRecognizer::recognizeLines(const QImage& image) const
{
    using Recognize = void(const QImage&, QStringList&);
    static LateLibrary module(QStringLiteral("vorlen-ocr"));
    static Recognize* const recognize = module.entry<Recognize>("vorlenRecognizeLines");
    QStringList lines;
    if (recognize)
        recognize(image, lines);
    return lines;
}

} // namespace vorlen
