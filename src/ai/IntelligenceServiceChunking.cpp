/*
 * Cuts a long text into chunks, has the model analyse them one by one, then has it merge the
 * partial answers. Lengths and cuts count user-perceived characters, not UTF-16 units:
 * characterBoundaries maps character indexes to string offsets, and characterCount, prefix and
 * splitText are built on it. chunkDocument packs whole paragraphs together and hands only those
 * over the limit to splitText. respondToLongDocument runs it on the thread pool and sends the
 * results through partContent and mergeContent.
 */
#include "ai/IntelligenceService.h"

#include <QCoro/QCoroFuture>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

namespace vorlen {

namespace {

// Offsets of the starts of the first `limit` user-perceived characters of
// `text` (all when `limit` is negative), then the offset where the last ends.
std::vector<qsizetype> characterBoundaries(const QString& text, qsizetype limit = -1)
{
    // The result has one entry more than the characters it covers: "abc" gives 0, 1, 2, 3 and an
    // empty text gives just 0, so callers may use back() and subtract 1 from the size.
    std::vector<qsizetype> boundaries { 0 };
    if (text.isEmpty())
        return boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (limit < 0 || qsizetype(boundaries.size()) <= limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        boundaries.push_back(next);
    }
    return boundaries;
}

// Whitespace, line breaks included, judged by the character's first code point
// (no whitespace lies outside the basic plane).
bool isWhitespaceAt(const QString& text, qsizetype offset)
{
    return text.at(offset).isSpace();
}

} // namespace

qsizetype IntelligenceService::characterCount(const QString& text)
{
    return qsizetype(characterBoundaries(text).size()) - 1;
}

QString IntelligenceService::prefix(const QString& text, qsizetype characters)
{
    return text.left(characterBoundaries(text, characters).back());
}

QStringList IntelligenceService::splitText(qsizetype maximumLength, const QString& text)
{
    const std::vector<qsizetype> boundaries = characterBoundaries(text);
    const qsizetype count = qsizetype(boundaries.size()) - 1;
    // A text that fits, or a limit of zero or less, gives the text back untrimmed.
    if (maximumLength <= 0 || count <= maximumLength)
        return { text };

    QStringList pieces;
    qsizetype start = 0;
    while (true) {
        const qsizetype tentativeEnd = std::min(start + maximumLength, count);
        qsizetype cut = tentativeEnd;
        if (tentativeEnd < count) {
            // Looks back for the last white space so that words stay whole: in "alpha beta gamma"
            // with a limit of 8 it goes from index 7 to the space at 5, giving "alpha". Without
            // any, the cut stays at the limit. Stopping above start means each round moves
            // forward.
            for (qsizetype index = tentativeEnd - 1; index > start; --index) {
                if (isWhitespaceAt(text, boundaries[index])) {
                    cut = index;
                    break;
                }
            }
        }
        pieces.append(text.mid(boundaries[start], boundaries[cut] - boundaries[start]).trimmed());
        qsizetype next = cut;
        while (next < count && isWhitespaceAt(text, boundaries[next]))
            ++next;
        if (next >= count)
            break;
        start = next;
    }
    // A cut within leading white space leaves a piece that trims to nothing.
    pieces.removeAll(QString());
    return pieces;
}

QStringList IntelligenceService::chunkDocument(const QString& text)
{
    // Each thread has its own expression, as chunking runs on pool threads. CRLF and a lone CR
    // both become a line feed, so the split at blank lines finds them.
    static thread_local const QRegularExpression carriageReturns(QStringLiteral("\r\n?"));
    const QString normalized = QString(text).replace(carriageReturns, QStringLiteral("\n")).trimmed();
    if (normalized.isEmpty())
        return {};

    QStringList chunks;
    QString current;
    qsizetype currentLength = 0;
    const auto full = [&chunks] { return chunks.size() >= chunkCountLimit; };
    for (const QString& rawParagraph : normalized.split(QStringLiteral("\n\n"))) {
        const QString paragraph = rawParagraph.trimmed();
        if (paragraph.isEmpty())
            continue;
        const qsizetype length = characterCount(paragraph);
        // The 2 counts the line feeds that would join the two: with a limit of 10, a current
        // length of 5 and a paragraph of 4 make 11, so a new chunk starts. A paragraph over the
        // limit also flushes here, which keeps chunks in document order.
        if (currentLength + length + 2 > chunkCharacterLimit && !current.isEmpty()) {
            chunks.append(current);
            current.clear();
            currentLength = 0;
            // At the chunk limit the rest of the document is dropped, this paragraph included.
            if (full())
                return chunks;
        }
        if (length <= chunkCharacterLimit) {
            if (current.isEmpty()) {
                current = paragraph;
                currentLength = length;
            } else {
                current += QStringLiteral("\n\n") + paragraph;
                currentLength += 2 + length;
            }
        } else {
            // Here current is empty, and the last piece is not joined with the next paragraph.
            for (const QString& piece : splitText(chunkCharacterLimit, paragraph)) {
                chunks.append(piece);
                if (full())
                    return chunks;
            }
        }
    }
    if (!current.isEmpty())
        chunks.append(current);
    if (chunks.isEmpty())
        chunks.append(prefix(normalized, chunkCharacterLimit));
    return chunks;
}

QString IntelligenceService::partContent(qsizetype part, qsizetype partCount, const QString& chunk)
{
    // The chunk is appended after both arg calls, so a "%1" in the document is not taken for a
    // placeholder.
    return QStringLiteral("Document part %1 of %2.\nAnalyze only this part. Preserve names, numbers, dates, "
                          "decisions, and action items.\n\n")
               .arg(part)
               .arg(partCount)
        + chunk;
}

QString IntelligenceService::mergeContent(const QStringList& partAnswers)
{
    return QStringLiteral("These are partial analyses from a longer document.\nCombine them into one final "
                          "answer.\nRemove duplicates, preserve important details from later parts, and do not "
                          "mention that the document was chunked.\n\n")
        + partAnswers.join(QStringLiteral("\n\n"));
}

QCoro::Task<Expected<QString>> IntelligenceService::respondToLongDocument(IntelligenceAction action, QString input,
    IntelligenceGenerationSettings settings) const
{
    const IntelligenceService self = *this;
    const auto chunk = [input] { return chunkDocument(input); };
    const QStringList chunks = co_await QtConcurrent::run(chunk);
    // A lone or missing chunk needs no merge; the call then uses the start of the input itself,
    // not the chunk.
    if (chunks.size() < 2)
        co_return co_await self.respond(action, prefix(input, singleCallCharacterLimit), settings);

    // Parts go one after another; the first failure ends the analysis.
    QStringList partAnswers;
    for (qsizetype index = 0; index < chunks.size(); ++index) {
        const Expected<QString> answer
            = co_await self.respond(action, partContent(index + 1, chunks.size(), chunks[index]), settings);
        if (!answer)
            co_return answer;
        const QString trimmed = answer->trimmed();
        if (!trimmed.isEmpty())
            partAnswers.append(QStringLiteral("Part %1:\n").arg(index + 1) + trimmed);
    }
    co_return co_await self.respond(action, mergeContent(partAnswers), settings);
}

} // namespace vorlen
