#pragma once

#include "ai/DocumentWork.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace vorlen {

// The text of word-processing and slide documents: the text runs of their XML
// parts, read from the archive in memory. Without `work`, a document is read
// under its own budget of maximumZipDocumentBytes.
std::optional<QString> extractDocxText(const QByteArray& bytes, DocumentWork* work = nullptr);
std::optional<QString> extractPptxText(const QByteArray& bytes, DocumentWork* work = nullptr);
// The run text of the archive's parts whose path `usesPath` accepts, in
// archive order, joined by blank lines; nothing when there is none.
std::optional<QString> extractZipXMLText(const QByteArray& bytes, const std::function<bool(const QString&)>& usesPath,
    DocumentWork* work = nullptr);
// The w:t and a:t runs of one XML part, entities decoded, joined by
// spaces. Looks at each character a bounded number of times, counted in
// `work`, and stops when it is cancelled.
QString extractXMLRunText(QStringView xml, DocumentWork* work = nullptr);

} // namespace vorlen
