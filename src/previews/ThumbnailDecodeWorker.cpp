/*
 * Turns a warm request into a result by reading the clip's payloads from the vault and decoding
 * them into a thumbnail, a source icon, a text preview and a file URL, each only when asked for.
 * `warm` queues the request on the pool, where `warmNow` runs the parts one after another and lets
 * each fill its own fields. Failures do not stop the other parts: they show up as missing marks,
 * or as a request to fetch a picture from the web. The thumbnail part goes from the stored preview
 * to the image representations and then to what the clip's kind allows.
 */
#include "previews/ThumbnailDecodeWorker.h"

#include "capture/ClipPresentation.h"
#include "model/ImageHelpers.h"
#include "model/PayloadVault.h"
#include "model/TextDecoding.h"
#include "platform/PasteboardTypes.h"
#include "previews/LinkClassifiers.h"
#include "platform/RegularFile.h"
#include "previews/ThumbnailDecoding.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent>

namespace vorlen {

namespace {

using Snapshot = ThumbnailRepresentationSnapshot;

// The first match in list order wins. The pointer leads into the request's own list, so it is
// valid only while the request lives unchanged.
const Snapshot* firstWithRole(const ThumbnailWarmRequest& request, ClipRepresentationRole role)
{
    for (const Snapshot& representation : request.representations)
        if (representation.role == role)
            return &representation;
    return nullptr;
}

const Snapshot* storedPreview(const ThumbnailWarmRequest& request)
{
    for (const Snapshot& representation : request.representations)
        if (representation.typeIdentifier == PasteboardType::previewImage)
            return &representation;
    return nullptr;
}

// Accepts null, so the result of a lookup can be passed straight in. A representation that is
// absent and one the vault cannot read look the same to the caller.
std::optional<QByteArray> payload(const PayloadVault& vault, const Snapshot* representation)
{
    if (!representation)
        return std::nullopt;
    Expected<QByteArray> bytes = vault.payloadData(representation->payload);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

// The bytes must be valid UTF-8; there is no fallback to another encoding, so anything else counts
// as no link.
std::optional<QUrl> requestLinkURL(const ThumbnailWarmRequest& request, const PayloadVault& vault)
{
    const std::optional<QByteArray> bytes = payload(vault, firstWithRole(request, ClipRepresentationRole::url));
    if (!bytes)
        return std::nullopt;
    const std::optional<QString> text = decodeUtf8Strict(*bytes);
    if (!text)
        return std::nullopt;
    return urlWithScheme(trimmedText(*text));
}

std::optional<QUrl> requestFileURL(const ThumbnailWarmRequest& request, const PayloadVault& vault)
{
    const std::optional<QByteArray> bytes = payload(vault, firstWithRole(request, ClipRepresentationRole::fileURL));
    if (!bytes)
        return std::nullopt;
    return fileURLFromText(*bytes);
}

// Icon-theme names for a file's type, best first; the type is told by name
// and content, and special files (FIFOs, devices) by their kind alone.
QStringList fileIconNames(const QString& path)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path);
    QStringList names;
    if (type.isValid()) {
        names << type.iconName() << type.genericIconName();
        if (type.inherits(QStringLiteral("inode/directory")))
            names << QStringLiteral("folder");
    }
    names << QStringLiteral("text-x-generic");
    // Empty names are dropped, and of equal names the first stays, so the order of preference
    // survives.
    names.removeAll(QString());
    names.removeDuplicates();
    return names;
}

std::optional<QImage> fileImage(const QString& path, int maxPixelSize)
{
    // The video reader checks the extension itself, so other files pass through without being
    // opened. The two extension lists share no entry, so a video that gives no frame ends at the
    // check below and gets no image.
    if (auto frame = videoThumbnail(path, maxPixelSize))
        return frame;
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!ThumbnailDecodeWorker::imageFileExtensions().contains(extension))
        return std::nullopt;
    // `fileThumbnail` refuses SVG content, so drawings are read here, whole and under their
    // smaller size cap. When that read fails, the file still goes on to `fileThumbnail`, which can
    // only help if the content is not really SVG.
    if (extension == QLatin1String("svg")) {
        if (const auto bytes = readRegularFile(path, ThumbnailLimits::maximumSvgFileBytes))
            return decodeThumbnail(*bytes, maxPixelSize);
    }
    return fileThumbnail(path, maxPixelSize);
}

// Ends in one of four ways: an image, names of file icons, a wish for a link preview from the web,
// or the missing mark. The first source that decodes wins, and one that fails to decode just gives
// way to the next.
void makeThumbnail(const ThumbnailWarmRequest& request, const PayloadVault& vault, ThumbnailWarmResult& result)
{
    const int size = request.maxThumbnailPixelSize;
    std::optional<QUrl> link;
    bool usesStoredPreview = true;
    if (request.kind == ClipKind::link) {
        link = requestLinkURL(request, vault);
        // Music and video pages have better pictures than what capture stored.
        if (link && (youTubeVideoID(*link) || isMusicLink(*link)))
            usesStoredPreview = false;
    }
    const Snapshot* preview = storedPreview(request);
    if (usesStoredPreview) {
        // With no stored preview, or one that does not decode, control falls through to the other
        // representations.
        if (const auto bytes = payload(vault, preview)) {
            if (auto image = decodeThumbnail(*bytes, size)) {
                // A favicon-sized preview of a page: a picture from the web is better.
                if (request.kind == ClipKind::link && isIconSizedImage(*image)) {
                    // Returning here leaves the image empty and skips the clip's other
                    // representations. A 128 by 128 preview ends up here, while one of 400 by 200
                    // is kept, as its shorter side is not under 180.
                    result.shouldFetchLinkPreview = true;
                    return;
                }
                result.image = std::move(image);
                return;
            }
        }
    }
    for (ClipRepresentationRole role :
        { ClipRepresentationRole::png, ClipRepresentationRole::tiff, ClipRepresentationRole::pdf, ClipRepresentationRole::svg }) {
        const Snapshot* representation = firstWithRole(request, role);
        // A stored preview can also carry one of these roles. It was tried above or passed over on
        // purpose, so it must not come back in through this loop.
        if (!representation || representation->typeIdentifier == PasteboardType::previewImage)
            continue;
        if (const auto bytes = payload(vault, representation)) {
            if (auto image = decodeThumbnail(*bytes, size)) {
                result.image = std::move(image);
                return;
            }
        }
    }
    switch (request.kind) {
    case ClipKind::file: {
        const std::optional<QUrl> url = requestFileURL(request, vault);
        if (!url) {
            // Without a path there is nothing to take even an icon from.
            result.markImageMissing = true;
            return;
        }
        const QString path = url->toLocalFile();
        if (auto image = fileImage(path, size)) {
            // Must come before the image is moved into the result. A stored preview counts as
            // present here even if it failed to decode, so it is not replaced.
            if (!preview)
                result.previewPNGData = pngData(*image, size);
            result.image = std::move(image);
        } else {
            // The missing mark stays unset, because the type's icon stands in for the picture.
            result.fileIconNames = fileIconNames(path);
        }
        return;
    }
    case ClipKind::link:
        // `link` was parsed at the top. A link clip whose address could not be read has no page to
        // fetch a picture from.
        if (link)
            result.shouldFetchLinkPreview = true;
        else
            result.markImageMissing = true;
        return;
    default:
        result.markImageMissing = true;
        return;
    }
}

// Only plain text goes through the mojibake repair. Roles that hold no text give nothing.
std::optional<QString> textOf(ClipRepresentationRole role, const QByteArray& bytes)
{
    switch (role) {
    case ClipRepresentationRole::plainText:
        if (auto text = decodeText(bytes))
            return repairMojibake(*text);
        return std::nullopt;
    case ClipRepresentationRole::url:
    case ClipRepresentationRole::fileURL:
        return decodeText(bytes);
    case ClipRepresentationRole::html:
        return htmlToPlainText(bytes);
    case ClipRepresentationRole::richText:
        return rtfToPlainText(bytes);
    default:
        return std::nullopt;
    }
}

void makeTextPreview(const ThumbnailWarmRequest& request, const PayloadVault& vault, ThumbnailWarmResult& result)
{
    // The roles stand in order of preference. One that is absent, undecodable or blank after
    // trimming is passed over for the next, so a clip with blank plain text can still show its
    // HTML.
    for (ClipRepresentationRole role : { ClipRepresentationRole::plainText, ClipRepresentationRole::url,
             ClipRepresentationRole::fileURL, ClipRepresentationRole::html, ClipRepresentationRole::richText }) {
        const std::optional<QByteArray> bytes = payload(vault, firstWithRole(request, role));
        if (!bytes)
            continue;
        const std::optional<QString> decoded = textOf(role, *bytes);
        if (!decoded)
            continue;
        const QString text = trimmedText(*decoded);
        if (text.isEmpty())
            continue;
        // Counted on the whole trimmed text before any cut: 1500 characters give a count of 1500
        // and a preview of the first 1200 plus a line with three dots, while exactly 1200 are kept
        // as they are.
        result.textCharacterCount = characterCount(text);
        if (result.textCharacterCount <= ThumbnailDecodeWorker::textPreviewLimit)
            result.textPreview = text;
        else
            result.textPreview = leadingCharacters(text, ThumbnailDecodeWorker::textPreviewLimit) + QStringLiteral("\n...");
        return;
    }
    result.markTextPreviewMissing = true;
}

} // namespace

ThumbnailDecodeWorker::ThumbnailDecodeWorker()
{
    // One request at a time, in the order they came.
    m_pool.setMaxThreadCount(1);
}

ThumbnailDecodeWorker::~ThumbnailDecodeWorker()
{
    // Nothing clears the queue, so requests still waiting in it run as well before this returns.
    m_pool.waitForDone();
}

const QStringList& ThumbnailDecodeWorker::imageFileExtensions()
{
    static const QStringList extensions { QStringLiteral("pdf"), QStringLiteral("png"), QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("gif"), QStringLiteral("tiff"),
        QStringLiteral("tif"), QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("svg") };
    return extensions;
}

QFuture<ThumbnailWarmResult> ThumbnailDecodeWorker::warm(ThumbnailWarmRequest request, const PayloadVault& vault)
{
    // The request moves into the task, which then owns it, but the vault is held by reference
    // only.
    return QtConcurrent::run(&m_pool, [request = std::move(request), &vault] { return warmNow(request, vault); });
}

ThumbnailWarmResult ThumbnailDecodeWorker::warmNow(const ThumbnailWarmRequest& request, const PayloadVault& vault)
{
    ThumbnailWarmResult result;
    // The id and the icon key are copied whatever else happens, so the receiver can tell which
    // clip and source the result belongs to.
    result.clipID = request.clipID;
    result.sourceIconKey = request.sourceIconKey;
    if (request.needsImage)
        makeThumbnail(request, vault, result);
    // When an icon is asked for but no bytes came along, neither an icon nor the missing mark is
    // set; the mark means that bytes were there and could not be read.
    if (request.needsSourceIcon && request.sourceIconPNGData) {
        const QImage icon = readImage(*request.sourceIconPNGData);
        if (icon.isNull())
            result.markSourceIconMissing = true;
        else
            result.sourceIcon = icon;
    }
    if (request.needsTextPreview)
        makeTextPreview(request, vault, result);
    // Done for a clip of any kind, as long as it has a file URL representation.
    if (request.needsFileURL) {
        result.fileURL = requestFileURL(request, vault);
        result.markFileURLMissing = !result.fileURL;
    }
    return result;
}

} // namespace vorlen
