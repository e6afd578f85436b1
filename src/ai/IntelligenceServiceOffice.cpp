// Text of word-processing and slide documents: the text runs of their XML
// parts, found by a scanner of our own. A regular expression engine that
// recurses per character overflows the stack on the megabytes of XML a long
// document holds.

#include "ai/IntelligenceService.h"

#include "model/TextDecoding.h"

namespace vorlen {

namespace {

constexpr QStringView closingTags[] = { u"</w:t>", u"</a:t>" };

// The end of a run's opening tag ("<w:t>" or "<w:t attributes>") starting
// at `start`, just past its ">"; nothing when no run opens there. `selfClosed`
// tells an empty element ("<w:t xml:space="preserve"/>"), which holds no text
// and must not swallow the markup up to the next run's end.
std::optional<qsizetype> openingTagEnd(QStringView xml, qsizetype start, bool& selfClosed)
{
    const QStringView name = xml.sliced(start + 1, 3);
    if (name != u"w:t" && name != u"a:t")
        return std::nullopt;
    const qsizetype afterName = start + 4;
    if (afterName >= xml.size())
        return std::nullopt;
    if (xml[afterName] == u'>') {
        selfClosed = false;
        return afterName + 1;
    }
    if (!xml[afterName].isSpace())
        return std::nullopt;
    const qsizetype close = xml.indexOf(u'>', afterName);
    if (close < 0)
        return std::nullopt;
    selfClosed = xml[close - 1] == u'/';
    return close + 1;
}

// The first "</w:t>" or "</a:t>" at or after `from`, and its length.
std::optional<qsizetype> nextClosingTag(QStringView xml, qsizetype from)
{
    for (qsizetype at = xml.indexOf(u"</", from); at >= 0; at = xml.indexOf(u"</", at + 2)) {
        const QStringView rest = xml.sliced(at);
        for (QStringView tag : closingTags)
            if (rest.startsWith(tag))
                return at;
    }
    return std::nullopt;
}

QString decodedEntities(QString text)
{
    if (!text.contains(u'&'))
        return text;
    // "&amp;" last, once: "&amp;lt;" stays the text "&lt;".
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// Every stretch of two or more white-space characters as one space; a single
// tab or line feed stays.
QString collapsedWhitespace(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype index = 0;
    while (index < text.size()) {
        if (!text[index].isSpace()) {
            result.append(text[index++]);
            continue;
        }
        qsizetype end = index;
        while (end < text.size() && text[end].isSpace())
            ++end;
        if (end - index >= 2)
            result.append(u' ');
        else
            result.append(text[index]);
        index = end;
    }
    return result;
}

bool isDocxTextPart(const QString& path)
{
    return path == u"word/document.xml" || path.startsWith(u"word/header") || path.startsWith(u"word/footer")
        || path.startsWith(u"word/footnotes") || path.startsWith(u"word/endnotes");
}

bool isPptxTextPart(const QString& path)
{
    return path.startsWith(u"ppt/slides/slide") || path.startsWith(u"ppt/notesSlides/notesSlide");
}

} // namespace

QString IntelligenceService::extractXMLRunText(QStringView xml)
{
    QStringList runs;
    qsizetype position = 0;
    while (position < xml.size()) {
        const qsizetype start = xml.indexOf(u'<', position);
        if (start < 0 || start + 4 > xml.size())
            break;
        bool selfClosed = false;
        const std::optional<qsizetype> textStart = openingTagEnd(xml, start, selfClosed);
        if (!textStart) {
            position = start + 1;
            continue;
        }
        if (selfClosed) {
            position = *textStart;
            continue;
        }
        const std::optional<qsizetype> textEnd = nextClosingTag(xml, *textStart);
        if (!textEnd)
            break;
        const QString run = decodedEntities(xml.sliced(*textStart, *textEnd - *textStart).toString()).trimmed();
        if (!run.isEmpty())
            runs.append(run);
        position = *textEnd + 6;
    }
    return collapsedWhitespace(runs.join(u' ')).trimmed();
}

std::optional<QString> IntelligenceService::extractZipXMLText(const QByteArray& bytes,
    const std::function<bool(const QString&)>& usesPath)
{
    QStringList texts;
    qint64 inflated = 0;
    for (const ZipEntry& entry : readZipEntries(bytes)) {
        if (!usesPath(entry.path))
            continue;
        // However many parts there are, a document stops before its text
        // would pass this in all. The declared size bounds what an entry gives.
        const qint64 declared = entry.compressionMethod == 0 ? entry.compressedSize : entry.uncompressedSize;
        if (declared <= maximumZipEntryBytes && inflated + declared > maximumZipDocumentBytes)
            break;
        const std::optional<QByteArray> data = readZipEntryData(entry, bytes);
        if (!data)
            continue;
        inflated += data->size();
        const std::optional<QString> xml = decodeUtf8Strict(*data);
        if (!xml)
            continue;
        QString text = extractXMLRunText(*xml);
        if (!text.isEmpty())
            texts.append(std::move(text));
    }
    if (texts.isEmpty())
        return std::nullopt;
    return texts.join(QStringLiteral("\n\n"));
}

std::optional<QString> IntelligenceService::extractDocxText(const QByteArray& bytes)
{
    return extractZipXMLText(bytes, isDocxTextPart);
}

std::optional<QString> IntelligenceService::extractPptxText(const QByteArray& bytes)
{
    return extractZipXMLText(bytes, isPptxTextPart);
}

} // namespace vorlen
