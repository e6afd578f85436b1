/*
 * Turns a clip, its optional text preview and its file URL into the plain fields a card reads. The
 * text is trimmed once and the text detectors all work on that one string. Later steps build on
 * earlier ones: the resolved link feeds the music service and the host, the code and map answers
 * gate their details, and the file count rewrites the file labels before the header detail is
 * copied from them. Nothing is cached between calls, so each build does the full work again.
 */
#include "cards/ClipCardPresentation.h"

#include "capture/ByteCountFormatter.h"
#include "capture/ClipPresentation.h"
#include "cards/TextCharacters.h"
#include "model/ClipItem.h"
#include "model/ColorHelpers.h"
#include "model/TextDecoding.h"
#include "platform/PasteboardTypes.h"
#include "ui/look/NumberFormat.h"

#include <QRegularExpression>

#include <algorithm>

namespace vorlen {

namespace {

// Compared with the user-perceived character count, not with QString::size(): a text of exactly
// 900 stays whole, one of 901 is cut.
constexpr qsizetype cardTextLimit = 900;

bool containsWhitespace(const QString& text)
{
    for (QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}

// White space inside the text refuses it before the expression runs, so a sentence containing an
// address doesn't count, and ordinary prose costs only a scan to its first space.
bool isEmailAddress(const QString& text)
{
    const QString trimmed = trimmedText(text);
    if (containsWhitespace(trimmed))
        return false;
    static const QRegularExpression address(QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return address.match(trimmed).hasMatch();
}

// A line holding only spaces counts as blank: "a", "  " and "b" on three lines give 2.
qsizetype nonBlankLineCount(const QString& text)
{
    qsizetype count = 0;
    forEachLine(text, [&count](QStringView line) {
        count += line.trimmed().isEmpty() ? 0 : 1;
        return true;
    });
    return count;
}

} // namespace

// The order of the candidates is their priority. `address` is written only on success, so the
// caller's string stays as it was when nothing resolves.
std::optional<QUrl> ClipCardPresentation::resolveLinkURL(const QStringList& candidates, QString* address)
{
    for (const QString& candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        if (std::optional<QUrl> url = urlWithScheme(candidate)) {
            if (address)
                *address = candidate;
            return url;
        }
    }
    return std::nullopt;
}

std::optional<QUrl> ClipCardPresentation::resolveFileURL(const QStringList& candidates)
{
    // Capture stores titles trimmed, so reading them as a copied path does
    // (which trims) answers as the candidates stand.
    for (const QString& candidate : candidates) {
        // The prefix test keeps ordinary titles from being parsed as paths. The scheme matches in
        // any letter case, so "FILE:" passes too.
        const bool mayBeFile = candidate.startsWith(QLatin1Char('/')) || candidate.startsWith(QLatin1String("~/"))
            || candidate.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
        if (!mayBeFile)
            continue;
        // A candidate with a fitting prefix that still gives no URL is passed over, and the next
        // one is tried.
        if (std::optional<QUrl> url = fileURLFromText(candidate.toUtf8()))
            return url;
    }
    return std::nullopt;
}

ClipCardPresentation ClipCardPresentation::make(const ClipItem& clip, const std::optional<QString>& textPreview,
    const std::optional<QUrl>& fileURL, std::optional<qsizetype> textCharacterCount)
{
    ClipCardPresentation p;
    p.isSealedWithAnotherKey = clip.isSealedWithAnotherKey();
    const ClipKind kind = clip.kind();
    // The title stands in only when there is no preview at all; a preview that is present but
    // empty stays empty.
    const QString text = trimmedText(textPreview.value_or(clip.previewTitle()));
    p.previewText = text;

    const qsizetype previewCharacters = vorlen::characterCount(text);
    // The passed count is used only together with a preview. For a preview of 2,000 characters
    // taken from a text of 50,000 this gives 50,000, while the cut below still goes by the
    // preview's own 2,000.
    p.characterCount = textPreview && textCharacterCount ? *textCharacterCount : previewCharacters;
    p.cardTextPreview = previewCharacters > cardTextLimit ? leadingCharacters(text, cardTextLimit) + QStringLiteral("\n...") : text;

    QString linkAddress;
    // The subtitle is tried before the title here; the file lookup below tries the title first.
    p.resolvedLinkURL = resolveLinkURL({ text, clip.previewSubtitle(), clip.previewTitle() }, &linkAddress);
    if (p.resolvedLinkURL)
        p.resolvedLinkAddress = linkAddress;
    // A file URL from the caller wins, and the clip's texts are then not searched.
    p.resolvedFileURL = fileURL ? fileURL : resolveFileURL({ text, clip.previewTitle(), clip.previewSubtitle() });

    // A hex colour has at most nine characters, and the colour functions name
    // themselves: other texts never reach the expressions, which check the
    // whole text on every match.
    const bool shortText = text.size() <= 9;
    const bool namesFunction = text.contains(QLatin1String("rgb"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("hsl"), Qt::CaseInsensitive);
    if (shortText || namesFunction)
        p.previewColor = parseColor(text);
    // The label has its own test and doesn't follow from previewColor, which is why footerContent
    // can fall back to the hex form when only previewColor is set.
    if ((shortText || namesFunction) && looksLikeColor(text))
        p.colorLabel = text;
    p.colorFormatLabel = QStringLiteral("Color");
    if (shortText || namesFunction)
        p.colorFormatLabel = colorNotation(text).value_or(p.colorFormatLabel);

    p.isCodePreview = CardContentClassifier::looksLikeCode(kind, text);
    p.isPathPreview = CardContentClassifier::looksLikePath(kind, text);
    p.isMapLink = CardContentClassifier::isMapLink(kind, text);
    p.isGoogleMapLink = CardContentClassifier::isGoogleMapLink(kind, text);
    if (p.isMapLink)
        p.mapPreviewCoordinate = CardContentClassifier::mapCoordinate(text);

    // Other kinds keep musicService unset even when their text is a music link; footerContent
    // tests this field before it looks at the kind.
    if (kind == ClipKind::link && p.resolvedLinkURL)
        p.musicService = ClipMusicService::detect(*p.resolvedLinkURL);

    p.lineCount = nonBlankLineCount(text);

    if (p.isCodePreview) {
        p.codePreviewLines = CardContentClassifier::codePreviewLines(text);
        p.codeLanguageLabel = CardContentClassifier::languageLabel(text);
    }

    const QList<ClipRepresentation> representations = clip.representations();
    p.isFigmaObjectPlaceholder = CardContentClassifier::isFigmaObjectPlaceholder(clip);
    p.fileContentIdentity = CardContentClassifier::fileKind(p.resolvedFileURL);
    p.fileDisplayName = CardContentClassifier::fileDisplayName(clip, p.resolvedFileURL);
    p.filePreviewDetail = CardContentClassifier::filePreviewDetail(clip, p.resolvedFileURL);
    p.fileCount = std::count_if(representations.cbegin(), representations.cend(),
        [](const ClipRepresentation& r) { return r.role == ClipRepresentationRole::fileURL; });
    // Must run after the single-file labels are filled in, because it builds on the first file's
    // name and detail.
    if (p.fileCount > 1) {
        const QString files = countedNoun(p.fileCount, QStringLiteral("file"), QStringLiteral("files"));
        // Passing both values to one arg call replaces the markers in a single pass, so a file
        // name that itself contains "%2" stays intact.
        p.fileDisplayName = QStringLiteral("%1 and %2 more").arg(p.fileDisplayName, formattedCount(p.fileCount - 1));
        p.fileContentIdentity.detail = files;
        // The first file's folder stands for all: a file manager copies from one.
        const qsizetype folder = p.filePreviewDetail.indexOf(QStringLiteral(" \u00B7 "));
        // mid keeps the separator: with three files, "TXT · Documents" becomes "3 files ·
        // Documents". A detail without a separator is replaced whole.
        p.filePreviewDetail = folder >= 0 ? files + p.filePreviewDetail.mid(folder) : files;
    }
    // Copied after the block above, so that several files give "3 files" here and not the first
    // file's own detail.
    p.fileHeaderDetail = p.fileContentIdentity.detail;

    p.looksLikeEmailAddress = isEmailAddress(text);
    p.looksLikePhoneNumber = CardContentClassifier::looksLikePhoneNumber(text);

    for (const ClipRepresentation& representation : representations) {
        // The cached preview is recognised by its type identifier, while the PDF and SVG checks
        // below go by role.
        if (representation.typeIdentifier == PasteboardType::previewImage) {
            p.hasCachedPreviewImage = true;
            break;
        }
    }
    for (const ClipRepresentation& representation : representations) {
        if (representation.role == ClipRepresentationRole::pdf) {
            p.hasPDFRepresentation = true;
            break;
        }
    }
    for (const ClipRepresentation& representation : representations) {
        if (representation.role == ClipRepresentationRole::svg) {
            p.hasSVGRepresentation = true;
            break;
        }
    }

    // Takes the address as written rather than the resolved URL, because QUrl turns hosts to lower
    // case.
    p.linkHost = CardContentClassifier::linkHost(clip, p.resolvedLinkAddress);
    // Both sides must be at least 1; otherwise the label stays unset and the footer's media line
    // shows the byte count instead.
    if (clip.width() >= 1 && clip.height() >= 1)
        p.mediaDetailLabel = QString::number(clip.width()) + QStringLiteral(" x ") + QString::number(clip.height())
            + QStringLiteral(" px");
    p.byteCountLabel = formattedByteCount(clip.payloadByteCount());
    p.characterCountLabel = characterCountText(p.characterCount);
    p.lineCountLabel = countedNoun(p.lineCount, QStringLiteral("line"), QStringLiteral("lines"));
    p.identity = QUuid::createUuid();
    return p;
}

QString ClipCardPresentation::characterCountText(qint64 count)
{
    return countedNoun(count, QStringLiteral("character"), QStringLiteral("characters"));
}

} // namespace vorlen
