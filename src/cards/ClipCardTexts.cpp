/*
 * Works out the words on a clip's card by asking a fixed series of questions of the clip and its
 * presentation, where the first that applies decides. The title comes first in the chain: the
 * subtitle is checked against it, and the footer details are checked against both, so that one
 * card does not say the same thing twice. Most of these comparisons go through sameCardText, which
 * ignores case and outer white space. Calls run one way, from footer to subtitle to title, and a
 * call back up the chain would recurse without end.
 */
#include "cards/ClipCardTexts.h"

#include "capture/ClipPresentation.h"
#include "cards/ClipCardPresentation.h"
#include "model/ClipItem.h"
#include "model/ClipRepresentation.h"

namespace vorlen {

QString anotherComputerLabel() { return QStringLiteral("Another computer"); }

// Two blank texts count as equal, so a caller for whom a blank must not match tests for emptiness
// first.
bool sameCardText(const QString& a, const QString& b)
{
    return trimmedText(a).toLower() == trimmedText(b).toLower();
}

ClipCardTexts::ClipCardTexts(const ClipItem& clip, const ClipCardPresentation& presentation,
    const QList<ClipCategory>& categories)
    : m_clip(clip)
    , m_presentation(presentation)
    , m_categories(categories)
{
}

QString ClipCardTexts::kindWord() const
{
    if (m_presentation.isFigmaObjectPlaceholder)
        return QStringLiteral("Figma Object");
    // The qualified name reaches the free function; unqualified, the lookup would stop at this
    // member, which takes no argument.
    return vorlen::kindWord(m_clip.kind());
}

std::optional<QString> ClipCardTexts::sourceLabel() const
{
    // Decided before the stored name is read, so a clip from another device has a label even when
    // its name is blank.
    if (m_clip.isFromUniversalClipboard())
        return anotherComputerLabel();
    const QString name = trimmedText(m_clip.sourceName());
    // A source named " Unknown " gives no label, and neither does one that only repeats the kind,
    // since the card shows the kind elsewhere.
    if (name.isEmpty() || sameCardText(name, QStringLiteral("unknown")) || sameCardText(name, vorlen::kindWord(m_clip.kind())))
        return std::nullopt;
    return name;
}

bool ClipCardTexts::hasCustomTitle() const
{
    // A custom title of nothing but spaces counts as none, which lets the card fall back to its
    // own wording.
    return m_clip.customTitle() && !trimmedText(*m_clip.customTitle()).isEmpty();
}

// ---------------------------------------------------------------------------
// Header

ClipCategory ClipCardTexts::clipFolder() const
{
    for (const ClipCategory& category : m_categories) {
        if (category.id == m_clip.categoryRaw())
            return category;
    }
    // A clip can carry the id of a folder that the list does not hold; it still gets a folder to
    // show.
    return ClipCategory::fallback(m_clip.categoryRaw());
}

bool ClipCardTexts::isInHistory() const
{
    return m_clip.categoryRaw() == ClipCategory::historyID();
}

// The order is the rule here. A sealed clip is named before anything of its content is read, and a
// title given by the user beats every derived one. Outside the history the kind heads the card;
// inside it, the content does where it can.
QString ClipCardTexts::cardTitle() const
{
    const ClipCardPresentation& p = m_presentation;
    if (p.isSealedWithAnotherKey)
        return QStringLiteral("Locked clip");
    if (hasCustomTitle())
        return m_clip.displayTitle();
    // A clip from another device always has a label, so it ends here. A Figma placeholder without
    // a usable source goes on to the steps below.
    if (isInHistory() && (m_clip.isFromUniversalClipboard() || p.isFigmaObjectPlaceholder)) {
        if (std::optional<QString> label = sourceLabel())
            return *label;
    }
    if (!isInHistory())
        return kindTitleAndSymbol().title;
    switch (m_clip.kind()) {
    case ClipKind::color:
        return QStringLiteral("Color");
    case ClipKind::link:
        return linkDisplayTitle();
    default:
        break;
    }
    // The code and path checks stand before the file check, so a file flagged as a path preview is
    // titled "Path" and not by its name.
    if (p.isCodePreview)
        return QStringLiteral("Code Snippet");
    if (p.isPathPreview)
        return QStringLiteral("Path");
    if (m_clip.kind() == ClipKind::file)
        return p.fileDisplayName;
    if (p.isFigmaObjectPlaceholder)
        return QStringLiteral("Figma Object");
    return m_clip.displayTitle();
}

namespace {

// A card is read as its name, then its role, then its description: what
// the card holds goes in the name, to about a paragraph, so that a reader
// hears it before the kind, the source and the time, and never after them.
constexpr qsizetype readerExcerptLength = 600;

// A text cut after its last word that fits the excerpt, marked as cut.
QString readerExcerpt(const QString& text)
{
    if (text.size() <= readerExcerptLength)
        return text;
    // One character more than the limit is taken, so that a space right after the 600th character
    // is seen and a word ending exactly there stays whole.
    const QString fits = text.left(readerExcerptLength + 1);
    const qsizetype space = fits.lastIndexOf(u' ');
    // The space must lie past the 300th character. If the last one is at 120 and one long unbroken
    // word follows, cutting there would lose most of the excerpt, so the text is cut flat at 600
    // instead.
    return (space > readerExcerptLength / 2 ? fits.left(space) : fits.left(readerExcerptLength)).trimmed()
        + QStringLiteral("…");
}

} // namespace

QString ClipCardTexts::readerContent(const QString& title) const
{
    if (m_clip.kind() == ClipKind::file) {
        QStringList names;
        // Only file references that carry a name are counted, so the number read out is that of
        // the names and may be lower than that of the representations.
        for (const ClipRepresentation& representation : m_clip.representations())
            if (representation.role == ClipRepresentationRole::fileURL && representation.suggestedFilename)
                names.append(*representation.suggestedFilename);
        // An empty list yields an empty string from value(0), so no names and one name share this
        // line. A single name equal to the title adds nothing and is dropped.
        if (names.size() < 2)
            return names.value(0) == title ? QString() : names.value(0);
        // The count is filled in first, so a "%1" inside a file name is left as it stands.
        return QStringLiteral("%1 files: %2").arg(names.size()).arg(names.join(QStringLiteral(", ")));
    }
    // Line breaks and runs of spaces become single spaces before the comparison. With the title
    // "Dear Ann" and a text that has "thanks" on its second line, what remains to be read is
    // "thanks".
    QString text = m_presentation.previewText.simplified();
    // A title that is the text's beginning is not read twice: the text goes on from there.
    if (text.startsWith(title))
        text = text.mid(title.size()).trimmed();
    return text;
}

QString ClipCardTexts::readerName() const
{
    const QString title = cardTitle();
    // An untitled text's card is headed by its kind, with the text below,
    // or by the text cut short: either way the text is what tells one such
    // card from the next, and the name is that text.
    const bool headedByItsText = m_clip.kind() == ClipKind::text && title == m_clip.displayTitle();
    if (!hasCustomTitle() && (headedByItsText || sameCardText(title, kindWord()))) {
        QString text = m_presentation.previewText.simplified();
        // The preview title stands in for an empty preview text, and the card title for both, so
        // the name does not end up blank while the card has a title.
        if (text.isEmpty())
            text = m_clip.previewTitle().simplified();
        return readerExcerpt(text.isEmpty() ? title : text);
    }
    const QString content = readerContent(title);
    // The limit applies to title and content together, so a long title leaves less room for the
    // content.
    return content.isEmpty() ? title : readerExcerpt(title + QStringLiteral(". ") + content);
}

QString ClipCardTexts::headerSubtitle() const
{
    if (m_presentation.isSealedWithAnotherKey)
        return QStringLiteral("Sealed with another key");
    // In this case the source may have taken the title, so the subtitle has to say what the clip
    // is. The condition matches the one in cardTitle and the two must change together.
    if (isInHistory() && (m_clip.isFromUniversalClipboard() || m_presentation.isFigmaObjectPlaceholder))
        return sourceHeaderSubtitle();
    if (!isInHistory())
        return kindTitleAndSymbol().subtitle;
    const QString subtitle = defaultHeaderSubtitle();
    // A color clip titled "Color" whose format label is also "Color" gets "Color" as its subtitle
    // too; the comparison catches that and the fallback says "Color Value".
    if (sameCardText(subtitle, cardTitle()))
        return fallbackHeaderSubtitle();
    return subtitle;
}

// Call only when musicService is set: value_or evaluates its argument even when there is a
// distinct subtitle, so the service is dereferenced either way. The three callers test it first.
QString ClipCardTexts::musicSubtitle() const
{
    return distinctSubtitle().value_or(m_presentation.musicService->displayName());
}

QString ClipCardTexts::sourceHeaderSubtitle() const
{
    const ClipCardPresentation& p = m_presentation;
    if (p.musicService)
        return musicSubtitle();
    if (p.isFigmaObjectPlaceholder)
        return QStringLiteral("Figma Object");
    if (p.isCodePreview)
        return QStringLiteral("Code Snippet");
    if (p.isPathPreview)
        return QStringLiteral("Path");
    if (m_clip.kind() == ClipKind::color)
        return colorWording();
    if (m_clip.kind() == ClipKind::file)
        return p.fileHeaderDetail;
    return kindWord();
}

QString ClipCardTexts::defaultHeaderSubtitle() const
{
    const ClipCardPresentation& p = m_presentation;
    if (p.musicService)
        return musicSubtitle();
    // The title already says "Code Snippet" here unless the user named the clip, so the subtitle
    // gives the language. Where the source heads the card, sourceHeaderSubtitle uses the fuller
    // words instead.
    if (p.isCodePreview)
        return p.codeLanguageLabel.value_or(QStringLiteral("Snippet"));
    if (p.isFigmaObjectPlaceholder)
        return QStringLiteral("Design object");
    if (m_clip.kind() == ClipKind::color)
        return colorWording();
    if (m_clip.kind() == ClipKind::file)
        return p.fileHeaderDetail;
    return kindWord();
}

QString ClipCardTexts::fallbackHeaderSubtitle() const
{
    const ClipCardPresentation& p = m_presentation;
    // There is no default branch, so a compiler can warn when a kind is added. Text leaves the
    // switch and takes the last line.
    switch (m_clip.kind()) {
    case ClipKind::link:
        return QStringLiteral("URL");
    case ClipKind::image:
        return p.mediaDetailLabel.value_or(QStringLiteral("Media"));
    case ClipKind::screenshot:
        return p.mediaDetailLabel.value_or(QStringLiteral("Image"));
    case ClipKind::file:
        return QStringLiteral("Document");
    case ClipKind::color:
        return QStringLiteral("Color Value");
    case ClipKind::richText:
        return QStringLiteral("Rich Text");
    case ClipKind::unknown:
        return p.isFigmaObjectPlaceholder ? QStringLiteral("Design object") : QStringLiteral("Clipboard");
    case ClipKind::text:
        break;
    }
    return QStringLiteral("Plain Text");
}

// Title and subtitle are picked in one place so that they belong together; cardTitle and
// headerSubtitle each take their half. Traits found in the content come before the kind, so a link
// to a music service is headed as music and not as a link.
KindTitleAndSymbol ClipCardTexts::kindTitleAndSymbol() const
{
    const ClipCardPresentation& p = m_presentation;
    const ClipKind kind = m_clip.kind();
    if (p.musicService)
        return { linkTitle().value_or(QStringLiteral("Music")), musicSubtitle(), QStringLiteral("music.note") };
    if (p.isFigmaObjectPlaceholder)
        return { QStringLiteral("Figma Object"), QStringLiteral("Design object"), QStringLiteral("cube") };
    if (p.isCodePreview)
        return { QStringLiteral("Code"), QStringLiteral("Snippet"), QStringLiteral("curlybraces") };
    if (p.isPathPreview)
        return { QStringLiteral("Path"), QStringLiteral("File path"),
            QStringLiteral("point.topleft.down.curvedto.point.bottomright.up") };
    if (p.hasPDFRepresentation)
        return { QStringLiteral("PDF"), p.mediaDetailLabel.value_or(QStringLiteral("Document")), QStringLiteral("doc") };
    switch (kind) {
    case ClipKind::file:
        return { p.fileContentIdentity.title, p.fileContentIdentity.detail, p.fileContentIdentity.symbolName };
    case ClipKind::link:
        if (p.isMapLink)
            return { QStringLiteral("Map Link"), p.linkHost, QStringLiteral("map") };
        return { QStringLiteral("Link"), p.linkHost, QStringLiteral("link") };
    case ClipKind::screenshot:
        return { QStringLiteral("Screenshot"), p.mediaDetailLabel.value_or(QStringLiteral("Image")),
            QStringLiteral("camera.viewfinder") };
    case ClipKind::image:
        if (p.hasSVGRepresentation)
            return { QStringLiteral("Vector Image"), p.mediaDetailLabel.value_or(QStringLiteral("SVG")),
                QStringLiteral("point.3.connected.trianglepath.dotted") };
        return { QStringLiteral("Image"), p.mediaDetailLabel.value_or(QStringLiteral("Photo")), QStringLiteral("photo") };
    case ClipKind::richText:
        return { QStringLiteral("Formatted Text"), QStringLiteral("Rich Text"), QStringLiteral("text.word.spacing") };
    case ClipKind::color:
        return { QStringLiteral("Color"), colorWording(), QStringLiteral("eyedropper") };
    // Only these two kinds reach the checks below, as the other cases return. An email address
    // flagged on a text clip is titled "Email", while the same flag on a link clip changes
    // nothing.
    case ClipKind::text:
    case ClipKind::unknown:
        break;
    }
    if (p.looksLikeEmailAddress)
        return { QStringLiteral("Email"), QStringLiteral("Address"), QStringLiteral("envelope") };
    if (p.looksLikePhoneNumber)
        return { QStringLiteral("Phone"), QStringLiteral("Number"), QStringLiteral("phone") };
    if (kind == ClipKind::unknown)
        return { QStringLiteral("Clip"), QStringLiteral("Clipboard item"), QStringLiteral("doc.on.clipboard") };
    return { QStringLiteral("Text"), QStringLiteral("Plain Text"), QStringLiteral("text.alignleft") };
}

QString ClipCardTexts::colorWording() const
{
    // Joined as usual, this label would give "Color Color".
    if (m_presentation.colorFormatLabel == QLatin1String("Color"))
        return QStringLiteral("Color");
    return QStringLiteral("Color ") + m_presentation.colorFormatLabel;
}

// ---------------------------------------------------------------------------
// Links

std::optional<QString> ClipCardTexts::linkTitle() const
{
    // A title the user gave is kept as it is, even if it repeats the host.
    if (hasCustomTitle())
        return m_clip.displayTitle();
    const QString title = trimmedText(m_clip.previewTitle());
    if (title.isEmpty() || sameCardText(title, m_presentation.linkHost) || sameCardText(title, QStringLiteral("link")))
        return std::nullopt;
    // The address is compared exactly, unlike the host, because upper and lower case can matter in
    // an address.
    if (m_presentation.resolvedLinkAddress && title == *m_presentation.resolvedLinkAddress)
        return std::nullopt;
    return title;
}

QString ClipCardTexts::linkDisplayTitle() const
{
    // The custom title plays no part here, as cardTitle returns it earlier. The result is not
    // empty: the host and then the word "Link" stand in for a missing title.
    const QString title = trimmedText(m_clip.previewTitle());
    if (!title.isEmpty() && title != QLatin1String("Link"))
        return title;
    if (!m_presentation.linkHost.isEmpty())
        return m_presentation.linkHost;
    return QStringLiteral("Link");
}

QString ClipCardTexts::linkAddress() const
{
    // The resolved address is preferred, then the preview subtitle, then the whole preview text,
    // which can itself be empty.
    if (m_presentation.resolvedLinkAddress && !m_presentation.resolvedLinkAddress->isEmpty())
        return *m_presentation.resolvedLinkAddress;
    const QString subtitle = trimmedText(m_clip.previewSubtitle());
    if (!subtitle.isEmpty())
        return subtitle;
    return m_presentation.previewText;
}

QString ClipCardTexts::linkSecondaryText() const
{
    const QString address = linkAddress();
    const QString text = distinctFooterDetail(address).value_or(address);
    // An address that is blank or just the word "link" tells nothing, and the host takes its
    // place.
    if (!text.isEmpty() && !sameCardText(text, QStringLiteral("link")))
        return text;
    return m_presentation.linkHost;
}

std::optional<QString> ClipCardTexts::distinctSubtitle() const
{
    const QString subtitle = trimmedText(m_clip.previewSubtitle());
    if (subtitle.isEmpty() || sameCardText(subtitle, m_presentation.linkHost))
        return std::nullopt;
    if (m_presentation.resolvedLinkAddress && subtitle == *m_presentation.resolvedLinkAddress)
        return std::nullopt;
    // Whatever starts with "http", in either case, is taken for an address and not for a
    // description.
    if (subtitle.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return std::nullopt;
    // A missing link title becomes an empty string, which cannot match, since the subtitle is
    // known to hold text by now.
    if (sameCardText(subtitle, linkTitle().value_or(QString())))
        return std::nullopt;
    return subtitle;
}

// ---------------------------------------------------------------------------
// Footer

std::optional<QString> ClipCardTexts::distinctFooterDetail(const QString& text) const
{
    // The text is trimmed only for the test and handed back with its own white space.
    if (trimmedText(text).isEmpty() || sameCardText(text, cardTitle()) || sameCardText(text, headerSubtitle()))
        return std::nullopt;
    return text;
}

std::optional<QString> ClipCardTexts::linkFooterDetail() const
{
    const QString displayTitle = linkDisplayTitle();
    if (std::optional<QString> detail = distinctFooterDetail(displayTitle))
        return detail;
    const QString host = m_presentation.linkHost;
    // The display title repeats the header at this point. It is shown again all the same if the
    // secondary line would hold only the host: with the title "Manual" and a host as the whole
    // address, the footer says "Manual".
    if (sameCardText(linkSecondaryText(), host) && !sameCardText(displayTitle, host))
        return displayTitle;
    return std::nullopt;
}

std::optional<QString> ClipCardTexts::mediaFooterDetail() const
{
    const QString title = trimmedText(m_clip.displayTitle());
    // A missing source label is compared as an empty string, which the non-empty title cannot
    // equal.
    if (title.isEmpty() || sameCardText(title, sourceLabel().value_or(QString())) || sameCardText(title, headerSubtitle())
        || sameCardText(title, kindWord()))
        return std::nullopt;
    return title;
}

QString ClipCardTexts::footerMetrics() const
{
    const ClipCardPresentation& p = m_presentation;
    QStringList parts;
    if (p.isCodePreview) {
        parts << p.codeLanguageLabel.value_or(QStringLiteral("Code")) << p.lineCountLabel;
    } else if (p.isPathPreview) {
        parts << QStringLiteral("Path");
    } else if (m_clip.kind() == ClipKind::richText) {
        parts << QStringLiteral("Formatted");
    }
    // With this label code has three parts, a path or formatted text two and other clips one. The
    // limit of two below therefore lets the source in for all but code.
    parts << p.characterCountLabel;
    // Code already fills the line with language and counts; its source would crowd it.
    if (std::optional<QString> source = sourceLabel(); source && parts.size() <= 2)
        parts << *source;
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace vorlen
