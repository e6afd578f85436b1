#include "cards/ClipCardPresentation.h"

#include "capture/ByteCountFormatter.h"
#include "capture/ClipPresentation.h"
#include "cards/TextCharacters.h"
#include "model/ClipItem.h"
#include "model/ColorHelpers.h"
#include "platform/PasteboardTypes.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>

namespace vorlen {

namespace {

constexpr qsizetype cardTextLimit = 900;

bool containsWhitespace(const QString& text)
{
    for (QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}

bool isEmailAddress(const QString& text)
{
    const QString trimmed = trimmedText(text);
    if (containsWhitespace(trimmed))
        return false;
    static const QRegularExpression address(QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return address.match(trimmed).hasMatch();
}

qsizetype nonBlankLineCount(const QString& text)
{
    qsizetype count = 0;
    for (const QString& line : splitLines(text)) {
        if (!trimmedText(line).isEmpty())
            ++count;
    }
    return count;
}

} // namespace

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
    for (const QString& candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        if (const std::optional<QUrl> url = urlWithScheme(candidate)) {
            if (url->scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
                return url;
        }
        if (candidate.startsWith(QLatin1Char('/')))
            return QUrl::fromLocalFile(candidate);
        if (candidate.startsWith(QLatin1String("~/")))
            return QUrl::fromLocalFile(QDir::homePath() + candidate.mid(1));
    }
    return std::nullopt;
}

ClipCardPresentation ClipCardPresentation::make(const ClipItem& clip, const std::optional<QString>& textPreview,
    const std::optional<QUrl>& fileURL)
{
    ClipCardPresentation p;
    const ClipKind kind = clip.kind();
    const QString text = trimmedText(textPreview.value_or(clip.previewTitle()));
    p.previewText = text;

    const TextCharacters characters(text);
    p.characterCount = characters.count();
    p.cardTextPreview = p.characterCount > cardTextLimit
        ? text.left(characters.offset(cardTextLimit)) + QStringLiteral("\n...")
        : text;

    QString linkAddress;
    p.resolvedLinkURL = resolveLinkURL({ text, clip.previewSubtitle(), clip.previewTitle() }, &linkAddress);
    if (p.resolvedLinkURL)
        p.resolvedLinkAddress = linkAddress;
    p.resolvedFileURL = fileURL ? fileURL : resolveFileURL({ text, clip.previewTitle(), clip.previewSubtitle() });

    p.previewColor = parseHexColor(text);
    if (looksLikeColor(text))
        p.colorLabel = text;
    p.colorFormatLabel = colorNotation(text).value_or(QStringLiteral("Color"));

    p.isCodePreview = CardContentClassifier::looksLikeCode(kind, text);
    p.isPathPreview = CardContentClassifier::looksLikePath(kind, text);
    p.isMapLink = CardContentClassifier::isMapLink(kind, text);
    p.isGoogleMapLink = CardContentClassifier::isGoogleMapLink(kind, text);
    if (p.isMapLink)
        p.mapPreviewCoordinate = CardContentClassifier::mapCoordinate(text);

    if (kind == ClipKind::link && p.resolvedLinkURL)
        p.musicService = ClipMusicService::detect(*p.resolvedLinkURL);

    p.lineCount = nonBlankLineCount(text);

    if (p.isCodePreview) {
        p.codePreviewLines = CardContentClassifier::codePreviewLines(text);
        p.codeLanguageLabel = CardContentClassifier::languageLabel(text);
    }

    p.isFigmaObjectPlaceholder = CardContentClassifier::isFigmaObjectPlaceholder(clip);
    p.fileContentIdentity = CardContentClassifier::fileKind(p.resolvedFileURL);
    p.fileDisplayName = CardContentClassifier::fileDisplayName(clip, p.resolvedFileURL);
    p.filePreviewDetail = CardContentClassifier::filePreviewDetail(clip, p.resolvedFileURL);
    p.fileHeaderDetail = p.fileContentIdentity.detail;

    p.looksLikeEmailAddress = isEmailAddress(text);
    p.looksLikePhoneNumber = CardContentClassifier::looksLikePhoneNumber(text);

    const QList<ClipRepresentation> representations = clip.representations();
    for (const ClipRepresentation& representation : representations) {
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

    p.linkHost = CardContentClassifier::linkHost(clip, p.resolvedLinkAddress);
    if (clip.width() >= 1 && clip.height() >= 1)
        p.mediaDetailLabel = QString::number(clip.width()) + QStringLiteral(" x ") + QString::number(clip.height())
            + QStringLiteral(" px");
    p.byteCountLabel = formattedByteCount(clip.payloadByteCount());
    p.characterCountLabel = p.characterCount == 1
        ? QStringLiteral("1 character")
        : QLocale().toString(qlonglong(p.characterCount)) + QStringLiteral(" characters");
    p.lineCountLabel = p.lineCount == 1 ? QStringLiteral("1 line") : QString::number(p.lineCount) + QStringLiteral(" lines");
    p.identity = QUuid::createUuid();
    return p;
}

} // namespace vorlen
