/*
 * Clipboard items go in and one sealed clip comes out, in two halves joined by ReadContent. read()
 * asks preferredTypes() which targets to try on each item and readTypeData() for their bytes;
 * sealing() then returns a function that runs sealContent() over those bytes. The order of the
 * candidates matters in both halves: the first chunk with a title names the clip, and earlier
 * chunks use up the size limit first. A failed seal ends the whole clip, whereas a chunk over the
 * limit is only left out and may leave a preview in its place.
 */
#include "capture/ClipboardParser.h"

#include "capture/ByteCountFormatter.h"
#include "capture/ClipPresentation.h"
#include "model/ImageHelpers.h"
#include "model/PayloadVault.h"
#include "model/TextDecoding.h"
#include "platform/Log.h"
#include "platform/PasteboardTypes.h"
#include "platform/Sha256.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QSet>
#include <QStringDecoder>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace vorlen {

namespace {

const QString previewTypeIdentifier = QString(PasteboardType::previewImage);

// The offered targets that stand for `type`, in the table's preference order,
// each under the name the owner offered it by.
QStringList offeredTargets(const QStringList& offered, const QString& type)
{
    // The outer loop runs over the table, so its preference decides the order and not the owner's.
    // A name that matches two table entries keeps its first, better place.
    QStringList result;
    for (const QString& target : targetsForType(type)) {
        for (const QString& name : offered) {
            if (sameTarget(name, target) && !result.contains(name))
                result.append(name);
        }
    }
    return result;
}

bool isTextType(const QString& type)
{
    return type == PasteboardType::string || type == PasteboardType::utf16PlainText || type == PasteboardType::plainText;
}

// Standard MIME types (the counterparts of the platform's public types) may
// be kept as raw data when nothing better is offered; owner-private names
// (no slash, or a vendor prefix such as chromium/) are not.
bool isStandardMimeTarget(const QString& target)
{
    static const QStringList topLevels { QStringLiteral("text/"), QStringLiteral("image/"), QStringLiteral("audio/"),
        QStringLiteral("video/"), QStringLiteral("application/"), QStringLiteral("font/"), QStringLiteral("model/") };
    // These must go before the prefix test, because a lossy text target can itself begin with
    // "text/" and would pass it.
    if (isIgnoredTarget(target) || isLossyTextTarget(target))
        return false;
    return std::any_of(topLevels.begin(), topLevels.end(),
        [&](const QString& prefix) { return target.startsWith(prefix, Qt::CaseInsensitive); });
}

QByteArray withoutTrailingNULs(QByteArray bytes)
{
    // Strips every NUL at the end but none inside the data. Bytes that are all NUL become empty,
    // which the callers treat as no data.
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    return bytes;
}

// Text as the program stores it: UTF-8, line feeds only (GTK and LibreOffice
// send CRLF on some targets and not on others), trimmed, doubly decoded
// UTF-8 repaired.
QByteArray normalizedTextBytes(QString text)
{
    // Only the pair CRLF is replaced here; this step leaves a lone carriage return in the text
    // alone.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return repairMojibake(trimmedText(text)).toUtf8();
}

QByteArray textTargetBytes(const QString& type, const QString& target, const QByteArray& raw)
{
    const QByteArray bytes = withoutTrailingNULs(raw);
    std::optional<QString> text;
    if (type == PasteboardType::utf16PlainText) {
        // Utf16 without a stated byte order follows a byte order mark when there is one and
        // otherwise assumes the order of the host.
        QStringDecoder utf16(QStringDecoder::Utf16, QStringDecoder::Flag::Stateless);
        QString decoded = utf16(bytes);
        if (!utf16.hasError())
            text = std::move(decoded);
    } else if (target == QLatin1String("STRING")) {
        // Latin-1 by the book; Chromium puts UTF-8 there.
        text = decodeUtf8Strict(bytes);
        // The order matters because fromLatin1() accepts any bytes and so cannot tell a wrong
        // guess. The bytes C3 A9 are valid UTF-8 and give one "é"; a lone E9 is not, and gives "é"
        // through Latin-1.
        if (!text)
            text = QString::fromLatin1(bytes);
    } else {
        text = decodeUtf8Strict(bytes);
    }
    // Undecodable text is kept as the owner sent it.
    if (!text)
        return bytes;
    return normalizedTextBytes(*text);
}

QList<QByteArray> uriListEntries(const QByteArray& raw, bool skipsOperationLine)
{
    QByteArray bytes = withoutTrailingNULs(raw);
    // Turning each CR into an LF lets one split handle every line ending. "a\r\nb\r\n" becomes
    // "a\n\nb\n\n" and splits into "a", "", "b", "", ""; the loop below drops the empty pieces and
    // two entries remain.
    bytes.replace('\r', '\n');
    QList<QByteArray> lines = bytes.split('\n');
    // x-special/gnome-copied-files starts with "copy" or "cut".
    if (skipsOperationLine && !lines.isEmpty())
        lines.removeFirst();
    QList<QByteArray> entries;
    for (const QByteArray& line : lines) {
        // Lines that start with '#' are comments in a URI list. A list of nothing but comments and
        // blanks gives no entries, so readTypeData() goes on to the next target.
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith('#'))
            continue;
        entries.append(entry);
    }
    return entries;
}

// Must run before read(), as the scaled size and the limit only affect a later decode.
void configureReader(QImageReader& reader, int maxSide)
{
    reader.setAutoTransform(true);
    reader.setAllocationLimit(ClipboardParser::imageAllocationLimitMegabytes);
    // A format that does not declare its size gives an invalid one here. No scaled read is set
    // then, and previewFromReader() shrinks the decoded image instead.
    const QSize size = reader.size();
    // Images that already fit are not enlarged. With a limit of 560, 4000x3000 is read as 560x420.
    // A 10000x10 strip would come out as 560x0 in whole numbers, so expandedTo() raises it to
    // 560x1.
    if (size.isValid() && std::max(size.width(), size.height()) > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
}

std::optional<QByteArray> previewFromReader(QImageReader& reader, int maxSide)
{
    // A scaled PNG read decodes row by row into the small image, so the
    // allocation limit never sees the declared size; a few bytes declaring
    // billions of pixels would still keep the main thread busy for minutes.
    const QSize declared = reader.size();
    // The product is taken in 64 bits because two int sides can overflow an int. 16000x16000 is
    // exactly 256,000,000 and still passes; one more row is refused. An undeclared size passes too
    // and is left to the allocation limit.
    if (declared.isValid() && qint64(declared.width()) * declared.height() > ClipboardParser::maxPreviewSourcePixels)
        return std::nullopt;
    configureReader(reader, maxSide);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (std::max(image.width(), image.height()) > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pngData(image);
}

// Drawn at the preview size: the declared size of an SVG can be anything,
// and a bitmap of that size is never allocated.
std::optional<QByteArray> svgPreview(const QString& path, int maxSide)
{
    QSvgRenderer renderer(path);
    return pngData(drawnSvg(renderer, maxSide, false));
}

std::optional<QByteArray> convertedToPNG(const QByteArray& bytes)
{
    // QBuffer wants a pointer to a non-const array. The copy shares its data with the original, so
    // this costs no second image in memory, but it has to outlive the buffer and the reader.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Turns the pixels as the source's orientation data asks, for example the EXIF tag of a JPEG.
    // There is no scaling here, unlike in the previews, because the result is kept as the payload
    // itself.
    reader.setAutoTransform(true);
    reader.setAllocationLimit(ClipboardParser::imageAllocationLimitMegabytes);
    return pngData(reader.read());
}

std::optional<QByteArray> previewOfBytes(const QByteArray& imageBytes, int maxSide)
{
    if (imageBytes.isEmpty())
        return std::nullopt;
    QByteArray copy = imageBytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return previewFromReader(reader, maxSide);
}

std::optional<QByteArray> previewOfFile(const QUrl& fileURL, int maxSide)
{
    if (!fileURL.isLocalFile())
        return std::nullopt;
    const QString path = fileURL.toLocalFile();
    // Only regular files: a FIFO or a device would block the parse or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    const QByteArray format = QImageReader::imageFormat(path);
    // SVG has to leave before QImageReader is used for reading: previewFromReader() judges an
    // image by its declared size, which means little for a drawing that can be made at any size.
    if (format == "svg" || format == "svgz")
        return svgPreview(path, maxSide);
    QImageReader reader(path);
    // The content decides and not the file name, so a PNG saved with a .jpg ending still gets its
    // preview.
    reader.setDecideFormatFromContent(true);
    return previewFromReader(reader, maxSide);
}

QString lastPathComponent(QString path)
{
    // A copied folder may end in a slash: "/home/docs/" is cut to "/home/docs" and gives "docs".
    // The size check keeps the root as "/". Without any slash lastIndexOf() gives -1, and mid(0)
    // returns the whole name.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

Error ClipboardParserError::payloadTooLarge(qint64 limit)
{
    return Error { domain(), QStringLiteral("payloadTooLarge"),
        QStringLiteral("Skipped large clipboard data over ") + formattedByteCount(limit) + QStringLiteral(".") };
}

Error ClipboardParserError::unsupportedPasteboard()
{
    return Error { domain(), QStringLiteral("unsupportedPasteboard"), QStringLiteral("This clipboard type cannot be saved.") };
}

ClipboardParser::ClipboardParser(std::shared_ptr<PayloadVault> vault, qint64 maxPayloadBytes, int maxPreviewPixelSize)
    : m_vault(std::move(vault))
    , m_maxPayloadBytes(maxPayloadBytes)
    , m_maxPreviewPixelSize(maxPreviewPixelSize)
{
}

// The order of the add() calls is the order in which sealContent() sees the data, so moving one
// can change which type names the clip and which payloads fit under the limit.
QList<ClipboardParser::TypeCandidate> ClipboardParser::preferredTypes(const PasteboardItem& item)
{
    const QStringList offered = item.types();
    QList<TypeCandidate> candidates;
    // A type that nobody offers is left out, so a candidate has at least one target to try.
    const auto add = [&](const QString& type, bool convertsToPNG = false) {
        const QStringList targets = offeredTargets(offered, type);
        if (!targets.isEmpty())
            candidates.append({ type, targets, convertsToPNG });
    };

    add(PasteboardType::fileURL);
    add(PasteboardType::url);
    // One raster image is enough: owners such as image viewers offer every
    // format they can write. PNG is kept, TIFF only without PNG, anything
    // else is converted to PNG.
    const bool offersPNG = !offeredTargets(offered, PasteboardType::png).isEmpty();
    const bool offersTIFF = !offeredTargets(offered, PasteboardType::tiff).isEmpty();
    if (offersPNG) {
        add(PasteboardType::png);
    } else if (offersTIFF) {
        add(PasteboardType::tiff);
    } else {
        // All other raster formats share one candidate, so at most one of them is kept. If the BMP
        // does not decode, readTypeData() tries the GIF, then the WebP, then the JPEG.
        QStringList rasters;
        for (const QLatin1String type : { PasteboardType::bmp, PasteboardType::gif, PasteboardType::webp, PasteboardType::jpeg })
            rasters.append(offeredTargets(offered, type));
        if (!rasters.isEmpty())
            candidates.append({ QString(PasteboardType::png), rasters, true });
    }
    add(PasteboardType::pdf);
    add(PasteboardType::svg);
    add(PasteboardType::html);
    add(PasteboardType::rtf);

    // Text is read from one target only. Any UTF-8 target makes the others
    // unnecessary, and the lossy ones (Latin-1 STRING, GTK's escaped plain
    // text/plain) would add a second, different text.
    const QStringList utf8 = offeredTargets(offered, PasteboardType::string);
    if (!utf8.isEmpty()) {
        candidates.append({ QString(PasteboardType::string), utf8 });
    } else {
        // Both may be added here. readTypeData() turns decodable text from either into the same
        // normalised UTF-8, so equal texts meet the duplicate check in sealContent() and are
        // stored once.
        add(PasteboardType::utf16PlainText);
        add(PasteboardType::plainText);
    }
    add(PasteboardType::color);

    // These types are kept beside the known ones, each as its own single target. The none_of()
    // test stops a name offered twice from being added twice.
    for (const QString& type : offered) {
        if (type.startsWith(QLatin1String("com.figma."))
            && std::none_of(candidates.begin(), candidates.end(), [&](const TypeCandidate& c) { return c.type == type; }))
            candidates.append({ type, { type } });
    }
    if (!candidates.isEmpty())
        return candidates;
    // Without a type capture knows, an offer cut short could be anything:
    // whatever it lists first would make a clip two different copies share.
    if (item.leftTypesOut())
        return candidates;

    for (const QString& target : offered) {
        if (isStandardMimeTarget(target) || target.startsWith(QLatin1String("com.figma.")))
            candidates.append({ target, { target } });
    }
    return candidates;
}

std::optional<ClipboardParser::TypeData> ClipboardParser::readTypeData(PasteboardItem& item, const TypeCandidate& candidate)
{
    // A target counts as failed when it gives no bytes, and also when nothing is left after
    // trimming, listing or conversion. The next one is then tried with a fresh TypeData, so
    // nothing carries over from the failed attempt.
    for (const QString& target : candidate.targets) {
        const std::optional<QByteArray> raw = item.data(target);
        if (!raw || raw->isEmpty())
            continue;
        TypeData data { candidate.type, target, {} };
        if (candidate.type == PasteboardType::fileURL) {
            const bool gnomeList = sameTarget(target, QStringLiteral("x-special/gnome-copied-files"));
            data.chunks = uriListEntries(*raw, gnomeList);
            // Each entry is stored as a one-line URI list, whichever target named it.
            data.target = QStringLiteral("text/uri-list");
        } else if (isTextType(candidate.type)) {
            // The target that answered decides the type, which in turn picks the decoder in
            // textTargetBytes(); the candidate's own type is only the fallback.
            data.type = typeForTarget(target).value_or(candidate.type);
            const QByteArray bytes = textTargetBytes(data.type, target, *raw);
            if (!bytes.isEmpty())
                data.chunks.append(bytes);
        } else if (candidate.convertsToPNG) {
            // This branch goes by the flag because candidate.type is PNG both for a real PNG and
            // for a format to convert. The target is renamed along with the bytes, so that the
            // stored target describes what is really stored. A real PNG falls through to the last
            // branch and is kept unchanged.
            if (auto png = convertedToPNG(*raw)) {
                data.chunks.append(*png);
                data.target = QStringLiteral("image/png");
            }
        } else if (candidate.type == PasteboardType::html || candidate.type == PasteboardType::rtf) {
            // LibreOffice ends both with a NUL.
            const QByteArray bytes = withoutTrailingNULs(*raw);
            if (!bytes.isEmpty())
                data.chunks.append(bytes);
        } else {
            data.chunks.append(*raw);
        }
        if (!data.chunks.isEmpty())
            return data;
    }
    return std::nullopt;
}

ClipRepresentationRole ClipboardParser::roleForType(const QString& type, const QString& target, const QByteArray& bytes)
{
    if (isTextType(type)) {
        // Text that is nothing but a URL with a scheme is given the same role as a URL type. Bytes
        // that do not decode are judged as an empty string.
        const QString text = trimmedText(decodeText(bytes).value_or(QString()));
        return urlWithScheme(text) ? ClipRepresentationRole::url : ClipRepresentationRole::plainText;
    }
    if (type == PasteboardType::url)
        return ClipRepresentationRole::url;
    if (type == PasteboardType::fileURL)
        return ClipRepresentationRole::fileURL;
    if (type == PasteboardType::png)
        return ClipRepresentationRole::png;
    if (type == PasteboardType::tiff)
        return ClipRepresentationRole::tiff;
    if (type == PasteboardType::pdf)
        return ClipRepresentationRole::pdf;
    if (type == PasteboardType::html)
        return ClipRepresentationRole::html;
    if (type == PasteboardType::rtf)
        return ClipRepresentationRole::richText;
    if (type == PasteboardType::color)
        return ClipRepresentationRole::color;
    // Matching part of the name, in the type or the target, also catches SVG under a MIME name
    // such as image/svg+xml. It comes after the exact comparisons, which therefore win.
    if (type.contains(QLatin1String("svg")) || target.contains(QLatin1String("svg")))
        return ClipRepresentationRole::svg;
    return ClipRepresentationRole::raw;
}

QString ClipboardParser::plainTextFingerprint(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The empty target is enough because roleForType() settles a text type before it looks at the
    // target.
    const ClipRepresentationRole role = roleForType(QString(PasteboardType::string), QString(), bytes);
    return makeFingerprint({ vorlen::fingerprintComponent(role, bytes, representationPlainText(role, bytes)) });
}

QString ClipboardParser::payloadFileExtension(ClipRepresentationRole role, const QString& target)
{
    // There is no default label, so the compiler can warn when a new role has no extension. Only
    // raw leaves the switch and asks the MIME database: application/zip gives "zip", and a name it
    // does not know gives "clip".
    switch (role) {
    case ClipRepresentationRole::richText: return QStringLiteral("rtf");
    case ClipRepresentationRole::html: return QStringLiteral("html");
    case ClipRepresentationRole::png: return QStringLiteral("png");
    case ClipRepresentationRole::tiff: return QStringLiteral("tiff");
    case ClipRepresentationRole::pdf: return QStringLiteral("pdf");
    case ClipRepresentationRole::svg: return QStringLiteral("svg");
    case ClipRepresentationRole::color: return QStringLiteral("color");
    case ClipRepresentationRole::plainText:
    case ClipRepresentationRole::url:
    case ClipRepresentationRole::fileURL:
        return QStringLiteral("txt");
    case ClipRepresentationRole::raw:
        break;
    }
    static const QMimeDatabase database;
    const QMimeType mime = database.mimeTypeForName(target);
    const QString suffix = mime.isValid() ? mime.preferredSuffix() : QString();
    return suffix.isEmpty() ? QStringLiteral("clip") : suffix;
}

std::optional<QString> ClipboardParser::suggestedFilename(ClipRepresentationRole role, const QByteArray& bytes)
{
    if (role != ClipRepresentationRole::fileURL)
        return std::nullopt;
    const auto text = decodeUtf8Strict(bytes);
    if (!text)
        return std::nullopt;
    QString path;
    if (auto url = urlWithScheme(*text)) {
        // Decoding turns percent escapes into characters, so a path of "/tmp/a%20b.txt" suggests
        // "a b.txt".
        path = url->path(QUrl::FullyDecoded);
    } else {
        // A URL without a scheme is a relative reference: a plain path.
        for (QChar c : *text) {
            // An ordinary space may be part of a plain path, but a tab or a line break means the
            // text is not a single path, and no name is suggested.
            if (c.isSpace() && c != QLatin1Char(' '))
                return std::nullopt;
        }
        const QUrl relative(*text, QUrl::TolerantMode);
        if (!relative.isValid() || text->isEmpty())
            return std::nullopt;
        path = relative.path(QUrl::FullyDecoded);
    }
    const QString name = lastPathComponent(path);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QByteArray> ClipboardParser::makePreview(const QByteArray& imageBytes) const
{
    return previewOfBytes(imageBytes, m_maxPreviewPixelSize);
}

std::optional<QByteArray> ClipboardParser::makePreview(const QUrl& fileURL) const
{
    return previewOfFile(fileURL, m_maxPreviewPixelSize);
}

Expected<std::optional<ParsedClip>> ClipboardParser::parse(Pasteboard& pasteboard, const SourceApplication& source)
{
    return parse(pasteboard.items(), source);
}

Expected<std::optional<ParsedClip>> ClipboardParser::parse(const std::vector<std::shared_ptr<PasteboardItem>>& items,
    const SourceApplication& source)
{
    if (items.empty())
        return std::nullopt;
    return sealing(read(items), source)();
}

ClipboardParser::ReadContent ClipboardParser::read(const std::vector<std::shared_ptr<PasteboardItem>>& items) const
{
    ReadContent content;
    // The limit travels with the content, so changing it on the parser later does not affect a
    // sealing that has yet to run.
    content.maxPayloadBytes = m_maxPayloadBytes;
    for (const auto& item : items) {
        if (!item)
            continue;
        for (const TypeCandidate& candidate : preferredTypes(*item)) {
            std::optional<TypeData> data = readTypeData(*item, candidate);
            if (!data) {
                // Content the clipboard would not read for its size is over the limit too.
                if (std::any_of(candidate.targets.cbegin(), candidate.targets.cend(),
                        [&](const QString& target) { return item->exceededReadLimit(target); }))
                    content.exceededReadLimit = true;
                // The flag set above lets sealContent() report the size limit instead of an empty
                // clipboard when nothing else could be kept. It is not set if another target of
                // the same candidate gave data.
                continue;
            }
            // Counts the bytes after normalising and conversion, not as the owner sent them.
            // Nothing is refused here; the limit is applied to these chunks in sealContent().
            for (const QByteArray& chunk : data->chunks)
                content.byteCount += chunk.size();
            content.types.push_back(std::move(*data));
        }
    }
    return content;
}

namespace {

// What sealing needs of the parser, copied so that it can outlive it.
struct SealingSetup {
    std::shared_ptr<PayloadVault> vault;
    int maxPreviewPixelSize;
    ClipboardParser::SealCheck sealCheck;
};

// The clip its sealed parts make: named by its presentation (else by its
// kind and size), known by the fingerprint of its parts and by each part's digest.
ParsedClip parsedClipOf(const ClipPresentation& presentation, const QList<QByteArray>& components,
    QList<ClipRepresentation> representations, qint64 payloadByteCount, const SourceApplication& source)
{
    ParsedClip clip;
    clip.kind = presentation.kind;
    clip.previewTitle = presentation.title.isEmpty() ? kindWord(presentation.kind) : presentation.title;
    clip.previewSubtitle = presentation.subtitle.isEmpty() ? formattedByteCount(payloadByteCount) : presentation.subtitle;
    clip.fingerprint = ClipFingerprint { vorlen::makeFingerprint(components) };
    for (const QByteArray& component : components)
        clip.partDigests.append(sha256(component));
    // std::unique() only removes neighbours, so the sort must come first. Repeats can occur
    // because sealContent() adds the component of an oversized chunk before its duplicate check.
    std::sort(clip.partDigests.begin(), clip.partDigests.end());
    clip.partDigests.erase(std::unique(clip.partDigests.begin(), clip.partDigests.end()), clip.partDigests.end());
    clip.source = source;
    clip.representations = std::move(representations);
    clip.width = presentation.width;
    clip.height = presentation.height;
    clip.payloadByteCount = payloadByteCount;
    return clip;
}

Expected<std::optional<ParsedClip>> sealContent(const SealingSetup& setup, const ClipboardParser::ReadContent& content,
    const SourceApplication& source)
{
    QList<ClipRepresentation> representations;
    QList<QByteArray> components;
    QSet<QByteArray> duplicateKeys;
    // Two sums with different uses: keptBytes is what counts against the limit and leaves out file
    // URLs, while payloadByteCount is the size shown for the clip and includes chunks too large to
    // keep.
    qint64 keptBytes = 0;
    qint64 payloadByteCount = 0;
    bool skippedForSize = content.exceededReadLimit;
    bool hasPreview = false;
    // Several copied files are one clip named after the first: only the first
    // may give the picture, so title and picture name the same file.
    bool seenFileURL = false;
    ClipPresentation presentation;
    QStringList sealedFiles;

    const auto removeSealed = [&] {
        for (const QString& name : sealedFiles)
            (void)setup.vault->remove(name);
    };
    const auto seal = [&](const QByteArray& bytes, const QString& extension) -> Expected<ClipPayloadRef> {
        // The check runs before the vault is called, so a payload it turns down leaves nothing
        // behind.
        if (setup.sealCheck) {
            if (auto error = setup.sealCheck(bytes, extension))
                return std::unexpected(*error);
        }
        auto ref = setup.vault->holdOrStorePayload(bytes, extension);
        // A reference that carries its bytes in memory has no file to take back. Only the others
        // are noted for removeSealed().
        if (ref && !ref->heldBytes)
            sealedFiles.append(ref->fileName);
        return ref;
    };
    const auto sealPreview = [&](const QByteArray& png) -> Expected<ClipRepresentation> {
        const ClipPayloadRef ref = VORLEN_TRY(seal(png, QStringLiteral("png")));
        // Set only once the preview is sealed. From then on no other chunk may add a picture, so a
        // clip has at most one.
        hasPreview = true;
        return ClipRepresentation { previewTypeIdentifier, ClipRepresentationRole::png, ref, QStringLiteral("preview.png") };
    };
    const auto failed = [&](Error error) -> Expected<std::optional<ParsedClip>> {
        // Nothing refers to these files yet; left behind they would only fill the vault.
        removeSealed();
        qCWarning(lcCapture) << "Sealing a clipboard payload failed:" << error.message;
        return std::unexpected(std::move(error));
    };

    for (const ClipboardParser::TypeData& data : content.types) {
        for (const QByteArray& bytes : data.chunks) {
            const ClipRepresentationRole role = ClipboardParser::roleForType(data.type, data.target, bytes);
            const std::optional<QString> plainText = representationPlainText(role, bytes);
            const QByteArray component = vorlen::fingerprintComponent(role, bytes, plainText);
            // The first chunk with a title supplies the whole presentation: kind, subtitle and
            // pixel size as well as the title. This comes before the size check, so content too
            // large to keep can still name its clip.
            if (presentation.title.isEmpty()) {
                ClipPresentation candidatePresentation = makePresentation(role, data.target, bytes, plainText);
                if (!candidatePresentation.title.isEmpty())
                    presentation = std::move(candidatePresentation);
            }

            const qint64 size = bytes.size();
            // The limit applies to the sum, and reaching it exactly is allowed. With a limit of
            // 50,000,000 and 30,000,000 kept, a chunk of 25,000,000 is skipped, yet a later one of
            // 10,000,000 still fits. File URLs are exempt, so a long list of files is not cut
            // short.
            if (role != ClipRepresentationRole::fileURL && keptBytes + size > content.maxPayloadBytes) {
                payloadByteCount += size;
                // The fingerprint covers skipped content too, so two clips that differ only in the
                // part left out stay different.
                components.append(component);
                const bool isImage = role == ClipRepresentationRole::png || role == ClipRepresentationRole::tiff
                    || role == ClipRepresentationRole::pdf;
                if (isImage && !hasPreview) {
                    if (auto png = previewOfBytes(bytes, setup.maxPreviewPixelSize)) {
                        auto preview = sealPreview(*png);
                        if (!preview)
                            return failed(preview.error());
                        representations.append(*preview);
                    }
                }
                skippedForSize = true;
                continue;
            }

            // The role is part of the key, so the same content is kept once for each role. The NUL
            // marks where the role ends and the component begins.
            QByteArray key = rawValue(role).toUtf8();
            key.append('\0');
            key.append(component);
            if (duplicateKeys.contains(key))
                continue;
            duplicateKeys.insert(key);

            // Sealing comes before the sums and lists below, so they only ever count payloads that
            // the vault accepted.
            auto ref = seal(bytes, ClipboardParser::payloadFileExtension(role, data.target));
            if (!ref)
                return failed(ref.error());
            payloadByteCount += size;
            if (role != ClipRepresentationRole::fileURL)
                keptBytes += size;
            representations.append({ data.target, role, *ref, ClipboardParser::suggestedFilename(role, bytes) });
            components.append(component);

            // std::exchange() returns the old flag and sets it in one step, and runs only for file
            // URLs. The first file uses up the chance even if it has no picture: for a text file
            // followed by a PNG, the clip gets no preview.
            const bool firstFile = role == ClipRepresentationRole::fileURL && !std::exchange(seenFileURL, true);
            if (firstFile && !hasPreview) {
                if (auto url = fileURLFromText(bytes)) {
                    if (auto png = previewOfFile(*url, setup.maxPreviewPixelSize)) {
                        auto preview = sealPreview(*png);
                        if (!preview)
                            return failed(preview.error());
                        representations.append(*preview);
                        // Here the preview adds to the shown size, as the payload is only the
                        // file's address. The preview of an oversized image is not added, since
                        // the full size of that image was counted already.
                        payloadByteCount += png->size();
                    }
                }
            }
        }
    }

    // The size error is only for a clip with nothing to show. If anything was kept, even just the
    // preview of an oversized image, the clip is returned and the skipped parts are not reported.
    if (representations.isEmpty()) {
        if (skippedForSize)
            return std::unexpected(ClipboardParserError::payloadTooLarge(content.maxPayloadBytes));
        return std::nullopt;
    }

    return parsedClipOf(presentation, components, std::move(representations), payloadByteCount, source);
}

} // namespace

ClipboardParser::Sealing ClipboardParser::sealing(ReadContent content, SourceApplication source) const
{
    // The lambda captures copies and not `this`. Sharing the vault pointer keeps the vault alive
    // until the function is destroyed, and a seal check set on the parser afterwards has no effect
    // on it. Each call of the function seals the content anew.
    return [setup = SealingSetup { m_vault, m_maxPreviewPixelSize, m_sealCheck }, content = std::move(content),
               source = std::move(source)] { return sealContent(setup, content, source); };
}

} // namespace vorlen
