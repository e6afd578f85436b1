#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace vorlen {

class ClipItem;

// What a clip holds as far as choosing its AI actions goes.

bool isDocumentClip(const ClipItem& clip);
bool isImageFileClip(const ClipItem& clip);
bool isPasswordSourceClip(const ClipItem& clip);
bool isImageTypeIdentifier(const QString& typeIdentifier);
// Lower-case file name extensions, in the order the catalogue lists them.
const QStringList& documentExtensions();
const QStringList& imageExtensions();
// Whether the last component of a URL's path has one of those extensions, in any case.
bool hasExtension(const QUrl& fileURL, const QStringList& extensions);

} // namespace vorlen
