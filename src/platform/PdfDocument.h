#pragma once

#include <QByteArray>
#include <QIODevice>
#include <poppler-qt6.h>

#include <memory>

namespace vorlen {

// PDF documents through poppler, which parses in parallel across threads.
// Damaged documents are expected (clips and files come from anywhere), so
// poppler's parse messages are silenced. Null when the input is no PDF.
std::unique_ptr<Poppler::Document> loadPdfDocument(const QByteArray& bytes);
std::unique_ptr<Poppler::Document> loadPdfDocument(QIODevice* device);

} // namespace vorlen
