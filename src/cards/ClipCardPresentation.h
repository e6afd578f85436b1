#pragma once

#include "cards/CardContentClassifier.h"
#include "cards/ClipMusicService.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace vorlen {

class ClipItem;

// How one version of a clip is shown on its card: texts, resolved URLs, the
// colour reading, every detector's answer and the ready-made labels. Detection
// and string work are costly, so they run once per clip version here and the
// card only reads fields. Never changed after it is made; share it as a
// `std::shared_ptr<const ClipCardPresentation>`.
struct ClipCardPresentation {
    // Drawn fresh at every build; cards compare presentations by it alone.
    QUuid identity;
    // previewText, or its first 900 characters, a line feed and "...".
    QString cardTextPreview;
    // The clip's text trimmed of white space and line breaks.
    QString previewText;
    std::optional<QUrl> resolvedLinkURL;
    // The text resolvedLinkURL was read from, as written (hosts keep their case).
    std::optional<QString> resolvedLinkAddress;
    std::optional<QUrl> resolvedFileURL;
    std::optional<QColor> previewColor;
    // previewText when it reads as a colour notation.
    std::optional<QString> colorLabel;
    // "HEX", "RGB", "RGBA", "HSL", "HSLA" or "Color".
    QString colorFormatLabel;
    bool isCodePreview = false;
    bool isPathPreview = false;
    bool isMapLink = false;
    bool isGoogleMapLink = false;
    // Only for map links.
    std::optional<MapCoordinate> mapPreviewCoordinate;
    // Empty unless isCodePreview.
    QList<CodePreviewRow> codePreviewLines;
    // Only for link clips.
    std::optional<ClipMusicService> musicService;
    // User-perceived characters of the clip's whole text: the text preview
    // stops at a limit, so its own count would understate a long clip.
    qsizetype characterCount = 0;
    // Lines of previewText that are not blank; for code, every line (as its rows number them).
    qsizetype lineCount = 0;
    // Only for code.
    std::optional<QString> codeLanguageLabel;
    bool isFigmaObjectPlaceholder = false;
    // The clip's content is sealed with a key this keyring lacks: nothing of
    // it can be shown (ClipItem::isSealedWithAnotherKey).
    bool isSealedWithAnotherKey = false;
    FolderContentIdentity fileContentIdentity;
    // A copy of several files names its first and how many more it holds:
    // "notes.txt and 2 more", "3 files" in the identity's detail and in
    // filePreviewDetail ("3 files · Documents").
    QString fileDisplayName;
    QString filePreviewDetail;
    // The files the clip holds (one representation each); 0 for other clips.
    qsizetype fileCount = 0;
    // Always fileContentIdentity.detail.
    QString fileHeaderDetail;
    bool looksLikeEmailAddress = false;
    bool looksLikePhoneNumber = false;
    bool hasCachedPreviewImage = false;
    bool hasPDFRepresentation = false;
    bool hasSVGRepresentation = false;
    QString linkHost;
    // "1920 x 1080 px" for a clip with a pixel size.
    std::optional<QString> mediaDetailLabel;
    QString byteCountLabel;
    // "1 character", "12,480 characters" (grouped as the current locale groups).
    QString characterCountLabel;
    // "1 line", "0 lines", "1,200 lines".
    QString lineCountLabel;

    // The presentation of `clip` with the thumbnail service's text preview,
    // the character count of the text it was taken from and the file URL for
    // it. Without a count the preview's own text is counted. Never fails;
    // does not change the clip.
    static ClipCardPresentation make(const ClipItem& clip, const std::optional<QString>& textPreview,
        const std::optional<QUrl>& fileURL, std::optional<qsizetype> textCharacterCount = std::nullopt);

    // The first candidate that reads as a URL with a scheme (any scheme);
    // `address` receives that candidate's text.
    static std::optional<QUrl> resolveLinkURL(const QStringList& candidates, QString* address = nullptr);
    // The first candidate that is a file URL, or a path beginning with "/" or
    // "~/" (the tilde being the home folder).
    static std::optional<QUrl> resolveFileURL(const QStringList& candidates);
    // "1 character", "12,480 characters": the count as the locale writes numbers.
    static QString characterCountText(qint64 count);
};

} // namespace vorlen
