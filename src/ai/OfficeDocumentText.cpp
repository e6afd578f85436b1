// Text of word-processing and slide documents: the text runs of their XML
// parts, found by a scanner of our own. A regular expression engine that
// recurses per character overflows the stack on the megabytes of XML a long
// document holds.

#include "ai/OfficeDocumentText.h"

#include "ai/ZipArchive.h"
#include "model/TextDecoding.h"

namespace vorlen {

namespace {

constexpr QStringView closingTags[] = { u"</w:t>", u"</a:t>" };

// The searches and comparisons of one scan, counted (the characters a search
// passes, one per comparison) so that tests can hold the scan to its linear
// bound: at most three per character of the text. Every search
// starts where the scan stands and the scan moves past what it found, so no
// stretch is searched twice; a search that finds nothing ends the scan, since
// a later one could find nothing either.
class RunScanner final {
public:
    RunScanner(QStringView xml, DocumentWork& work)
        : m_xml(xml)
        , m_work(work)
    {
    }

    template <class Needle>
    std::optional<qsizetype> find(Needle needle, qsizetype from)
    {
        const qsizetype at = m_xml.indexOf(needle, from);
        m_work.countScanned((at < 0 ? m_xml.size() : at) - from);
        if (at < 0)
            return std::nullopt;
        return at;
    }

    bool startsWith(qsizetype at, QStringView text)
    {
        m_work.countScanned(1);
        return m_xml.sliced(at).startsWith(text);
    }

    // The end of a run's opening tag ("<w:t>" or "<w:t attributes>") starting
    // at `start`, just past its ">"; nothing when no run opens there, and
    // `exhausted` when there is no ">" left at all. `selfClosed` tells an empty
    // element ("<w:t xml:space="preserve"/>"), which holds no text and must not
    // swallow the markup up to the next run's end.
    std::optional<qsizetype> openingTagEnd(qsizetype start, bool& selfClosed, bool& exhausted)
    {
        const qsizetype afterName = start + 4;
        if (afterName >= m_xml.size() || !(startsWith(start, u"<w:t") || startsWith(start, u"<a:t")))
            return std::nullopt;
        if (startsWith(afterName, u">")) {
            selfClosed = false;
            return afterName + 1;
        }
        if (!m_xml[afterName].isSpace())
            return std::nullopt;
        const std::optional<qsizetype> close = find(u'>', afterName);
        if (!close) {
            exhausted = true;
            return std::nullopt;
        }
        selfClosed = m_xml[*close - 1] == u'/';
        return *close + 1;
    }

    // The first "</w:t>" or "</a:t>" at or after `from`.
    std::optional<qsizetype> nextClosingTag(qsizetype from)
    {
        for (std::optional<qsizetype> at = find(u"</", from); at; at = find(u"</", *at + 2)) {
            for (QStringView tag : closingTags)
                if (startsWith(*at, tag))
                    return at;
        }
        return std::nullopt;
    }

private:
    QStringView m_xml;
    DocumentWork& m_work;
};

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

QString extractXMLRunText(QStringView xml, DocumentWork* work)
{
    DocumentWork ownWork;
    RunScanner scanner(xml, work ? *work : ownWork);
    QStringList runs;
    qsizetype position = 0;
    while (position < xml.size() && !(work && work->isCancelled())) {
        const std::optional<qsizetype> start = scanner.find(u'<', position);
        if (!start || *start + 4 > xml.size())
            break;
        bool selfClosed = false;
        bool exhausted = false;
        const std::optional<qsizetype> textStart = scanner.openingTagEnd(*start, selfClosed, exhausted);
        if (exhausted)
            break;
        if (!textStart) {
            position = *start + 1;
            continue;
        }
        if (selfClosed) {
            position = *textStart;
            continue;
        }
        const std::optional<qsizetype> textEnd = scanner.nextClosingTag(*textStart);
        if (!textEnd)
            break;
        const QString run = decodedEntities(xml.sliced(*textStart, *textEnd - *textStart).toString()).trimmed();
        if (!run.isEmpty())
            runs.append(run);
        position = *textEnd + 6;
    }
    return collapsedWhitespace(runs.join(u' ')).trimmed();
}

std::optional<QString> extractZipXMLText(const QByteArray& bytes, const std::function<bool(const QString&)>& usesPath,
    DocumentWork* givenWork)
{
    DocumentWork ownWork(maximumZipDocumentBytes);
    DocumentWork& work = givenWork ? *givenWork : ownWork;
    QStringList texts;
    for (const ZipEntry& entry : readZipEntries(bytes)) {
        if (work.isStopped())
            break;
        if (!usesPath(entry.path))
            continue;
        // However many parts there are, a document stops before its text
        // would pass the budget in all. The declared size bounds what an
        // entry gives; what decoding it costs is charged as it happens, so
        // an entry that fails costs the document as much as one that reads.
        const qint64 declared = entry.compressionMethod == 0 ? entry.compressedSize : entry.uncompressedSize;
        if (declared <= maximumZipEntryBytes && declared > work.remainingBytes())
            break;
        const std::optional<QByteArray> data = readZipEntryData(entry, bytes, &work);
        if (!data)
            continue;
        const std::optional<QString> xml = decodeUtf8Strict(*data);
        if (!xml)
            continue;
        QString text = extractXMLRunText(*xml, &work);
        if (!text.isEmpty())
            texts.append(std::move(text));
    }
    if (texts.isEmpty())
        return std::nullopt;
    return texts.join(QStringLiteral("\n\n"));
}

std::optional<QString> extractDocxText(const QByteArray& bytes, DocumentWork* work)
{
    return extractZipXMLText(bytes, isDocxTextPart, work);
}

std::optional<QString> extractPptxText(const QByteArray& bytes, DocumentWork* work)
{
    return extractZipXMLText(bytes, isPptxTextPart, work);
}

} // namespace vorlen
