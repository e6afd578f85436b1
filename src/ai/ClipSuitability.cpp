/*
 * Sorts clips by what they say about themselves: the roles, type identifiers and suggested file
 * names of their representations, and the name and identifier of their source. No representation's
 * content is read here, so a misnamed file is judged by its name. The two extension lists serve
 * both the clip checks and hasExtension, which applies the same test to a URL.
 */
#include "ai/ClipSuitability.h"

#include "model/ClipItem.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace vorlen {

namespace {

// The lowercased extension of a representation's non-empty suggested file name.
std::optional<QString> suggestedExtension(const ClipRepresentation& representation)
{
    if (representation.role != ClipRepresentationRole::fileURL || !representation.suggestedFilename
        || representation.suggestedFilename->isEmpty())
        return std::nullopt;
    // Takes what follows the last dot, so "notes.tar.gz" gives "gz". A name without a dot gives an
    // empty string, which neither list contains.
    return QFileInfo(*representation.suggestedFilename).suffix().toLower();
}

} // namespace

bool isDocumentClip(const ClipItem& clip)
{
    // A deleted clip is no document, whatever it still holds.
    if (clip.isDeleted())
        return false;
    const QStringList& extensions = documentExtensions();
    for (const ClipRepresentation& representation : clip.representations()) {
        if (representation.role == ClipRepresentationRole::pdf)
            return true;
        if (const auto extension = suggestedExtension(representation); extension && extensions.contains(*extension))
            return true;
    }
    return false;
}

bool isImageFileClip(const ClipItem& clip)
{
    const QStringList& extensions = imageExtensions();
    for (const ClipRepresentation& representation : clip.representations()) {
        // The first representation that qualifies settles it; one that does not, such as a file
        // URL ending in "txt", only passes the question on to the next.
        switch (representation.role) {
        case ClipRepresentationRole::png:
        case ClipRepresentationRole::tiff:
            return true;
        case ClipRepresentationRole::fileURL:
            if (const auto extension = suggestedExtension(representation); extension && extensions.contains(*extension))
                return true;
            break;
        case ClipRepresentationRole::raw:
            // Raw data has no role that tells its kind, so its type identifier decides.
            if (isImageTypeIdentifier(representation.typeIdentifier))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

const QStringList& documentExtensions()
{
    // Built on the first call and shared from then on, so the returned reference stays valid while
    // the program runs.
    static const QStringList extensions { QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("pptx"),
        QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("rtf"),
        QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("csv"), QStringLiteral("json"),
        QStringLiteral("xml") };
    return extensions;
}

const QStringList& imageExtensions()
{
    static const QStringList extensions { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("gif"), QStringLiteral("tiff"),
        QStringLiteral("tif"), QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("avif") };
    return extensions;
}

bool hasExtension(const QUrl& fileURL, const QStringList& extensions)
{
    // Only the path is looked at, so a query does not disturb the result: "/a/photo.PNG?x=1" is
    // tested as "png". Entries in `extensions` must be lower case, because the list search itself
    // respects case.
    return extensions.contains(QFileInfo(fileURL.path()).suffix().toLower());
}

bool isPasswordSourceClip(const ClipItem& clip)
{
    const QLatin1String password("password");
    // The identifier may be absent; the source name is then the only evidence. The word may stand
    // anywhere in either one, in any case.
    const std::optional<QString>& identifier = clip.sourceBundleIdentifier();
    return (identifier && identifier->contains(password, Qt::CaseInsensitive))
        || clip.sourceName().contains(password, Qt::CaseInsensitive);
}

bool isImageTypeIdentifier(const QString& typeIdentifier)
{
    // Our type identifiers are the MIME types the clipboard offered.
    const QMimeType type = QMimeDatabase().mimeTypeForName(typeIdentifier);
    if (type.isValid()) {
        if (type.name().startsWith(u"image/"))
            return true;
        // A type can be a specialised form of an image type without carrying the prefix in its own
        // name.
        for (const QString& ancestor : type.allAncestors())
            if (ancestor.startsWith(u"image/"))
                return true;
    }
    // Catches identifiers the MIME database does not know, such as "public.jpeg", by looking for a
    // telling part. Known types with no image ancestor also come through here.
    const QString lower = typeIdentifier.toLower();
    for (const char* part : { "image", "jpeg", "jpg", "png", "tiff", "heic", "heif", "webp", "gif", "bmp", "avif" })
        if (lower.contains(QLatin1String(part)))
            return true;
    return false;
}

} // namespace vorlen
