#pragma once

#include <QByteArray>
#include <QIODevice>
#include <poppler-qt6.h>

#include <memory>
#include <mutex>

namespace vorlen {

// PDF documents through poppler, which parses in parallel across threads.
// Damaged documents are expected (clips and files come from anywhere), so
// poppler's parse messages are silenced. Null when the input is no PDF.
//
// Inline, so that poppler links only into the subsystems that read PDFs
// (previews and ai), never into the platform library below everything.
inline void silencePopplerMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) { }, QVariant()); });
}

inline std::unique_ptr<Poppler::Document> loadPdfDocument(const QByteArray& bytes)
{
    silencePopplerMessages();
    return Poppler::Document::loadFromData(bytes);
}

inline std::unique_ptr<Poppler::Document> loadPdfDocument(QIODevice* device)
{
    silencePopplerMessages();
    return Poppler::Document::load(device);
}

} // namespace vorlen
