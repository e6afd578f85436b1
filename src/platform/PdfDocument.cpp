#include "platform/PdfDocument.h"

#include <mutex>

namespace vorlen {

namespace {

void silencePoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) { }, QVariant()); });
}

} // namespace

std::unique_ptr<Poppler::Document> loadPdfDocument(const QByteArray& bytes)
{
    silencePoppler();
    return Poppler::Document::loadFromData(bytes);
}

std::unique_ptr<Poppler::Document> loadPdfDocument(QIODevice* device)
{
    silencePoppler();
    return Poppler::Document::load(device);
}

} // namespace vorlen
