// The module "vorlen-ocr": Tesseract behind TesseractTextRecognizer, loaded
// at the first image whose text is read (see LateLibrary).
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

namespace vorlen {

namespace {

// The calling thread's engine; null when the language data cannot be loaded.
tesseract::TessBaseAPI* threadEngine()
{
    struct Engine {
        std::unique_ptr<tesseract::TessBaseAPI> api;
        bool tried = false;
    };
    thread_local Engine engine;
    if (!engine.tried) {
        engine.tried = true;
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        // Its progress and warnings ("Empty page!!") are not ours to print.
        api->SetVariable("debug_file", "/dev/null");
        if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0)
            engine.api = std::move(api);
    }
    return engine.api.get();
}

// Opaque RGB: a transparent background becomes white rather than black, so
// dark text on it stays readable.
QImage opaqueRgb(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage opaque(image.size(), QImage::Format_RGB888);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return opaque;
}

QStringList recognizeLines(const QImage& image)
{
    if (image.isNull() || image.width() < 3 || image.height() < 3)
        return {};
    tesseract::TessBaseAPI* api = threadEngine();
    if (!api)
        return {};
    const QImage pixels = opaqueRgb(image);
    api->SetImage(pixels.constBits(), pixels.width(), pixels.height(), 3, int(pixels.bytesPerLine()));
    // Screen images carry no resolution; a screen's own stops the guessing.
    api->SetSourceResolution(96);
    QStringList lines;
    if (api->Recognize(nullptr) == 0) {
        const std::unique_ptr<tesseract::ResultIterator> iterator(api->GetIterator());
        if (iterator) {
            do {
                const std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text)
                    continue;
                const QString line = QString::fromUtf8(text.get()).trimmed();
                if (!line.isEmpty())
                    lines.append(line);
            } while (iterator->Next(tesseract::RIL_TEXTLINE));
        }
    }
    // The image is the caller's: the engine must not keep pointing at it.
    api->Clear();
    return lines;
}

} // namespace

} // namespace vorlen

// The module's one entry point; `lines` gets the lines of text found in the image.
extern "C" Q_DECL_EXPORT void vorlenRecognizeLines(const QImage& image, QStringList& lines)
{
    lines = vorlen::recognizeLines(image);
}
