#pragma once

#include "ai/DocumentWork.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace vorlen {

class TextRecognizer;

// The text of an action's input from documents, images and colours. These
// read files and decode, so they run on worker threads.

// Files named by clips are read only when they are regular files of at most this size.
inline constexpr qint64 maximumInputFileBytes = 64LL * 1024 * 1024;

// "210deg, 50%, 40%"; nothing for an invalid colour.
std::optional<QString> describeColor(const QColor& color);
// Non-empty page texts joined by a blank line; nothing when the bytes are
// no PDF. Pages stop being read when `work` is cancelled.
std::optional<QString> pdfText(const QByteArray& bytes, DocumentWork* work = nullptr);
// The text of a document file by its extension; nothing when it yields none.
std::optional<QString> extractDocumentText(const QUrl& fileURL, DocumentWork* work = nullptr);
// A file URL from a file-URL payload: a URL with the file scheme, "/..." or "~/...".
std::optional<QUrl> fileURLFromPayload(const QByteArray& bytes);
// The first image of the bytes as stored (orientation metadata is not
// applied), within the reader's allocation limit; a null image when they are none.
QImage recognitionImage(const QByteArray& bytes);
// Recognised lines joined by line feeds, trimmed; empty when the image
// has no text; nothing when the bytes do not decode to an image.
std::optional<QString> recognizeText(const QByteArray& bytes, const TextRecognizer& recognizer);
QString recognizeText(const QImage& image, const TextRecognizer& recognizer);

} // namespace vorlen
