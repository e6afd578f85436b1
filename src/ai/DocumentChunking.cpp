/*
 * Cuts long text into pieces small enough for a model call, measuring in whole user-perceived
 * characters. chunkDocument gathers paragraphs until the next would overflow, and sends a
 * paragraph too long by itself through splitText. Order is kept throughout, and work ends as soon
 * as the chunk limit is reached.
 */
#include "ai/DocumentChunking.h"

#include "model/TextDecoding.h"

#include <QRegularExpression>

#include <vector>

namespace vorlen {

namespace {

// Whitespace, line breaks included, judged by the character's first code point
// (no whitespace lies outside the basic plane).
bool isWhitespaceAt(const QString& text, qsizetype offset)
{
    // `offset` must lie inside the text; splitText ensures this by staying below its character
    // count.
    return text.at(offset).isSpace();
}

} // namespace

QStringList splitText(qsizetype maximumLength, const QString& text)
{
    // Where each user-perceived character starts, then where the last ends.
    std::vector<qsizetype> boundaries { 0 };
    // Character i runs from boundaries[i] to boundaries[i + 1], so a cut made at a boundary cannot
    // split a surrogate pair or a combined emoji.
    forEachCharacter(text, [&boundaries](qsizetype, qsizetype end) {
        boundaries.push_back(end);
        return true;
    });
    const qsizetype count = qsizetype(boundaries.size()) - 1;
    if (maximumLength <= 0 || count <= maximumLength)
        return { text };

    QStringList pieces;
    qsizetype start = 0;
    while (true) {
        const qsizetype tentativeEnd = std::min(start + maximumLength, count);
        qsizetype cut = tentativeEnd;
        if (tentativeEnd < count) {
            // Searches backwards and stops before `start`, so a cut is always beyond it and the
            // loop advances. Without white space the piece is cut at the limit. With a limit of 5,
            // "ab cd ef" gives "ab", then "cd ef".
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
    // A stretch of nothing but white space trims to an empty piece.
    pieces.removeAll(QString());
    return pieces;
}

QStringList chunkDocument(const QString& text)
{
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
        // The 2 is the blank line that would join them: 5,000 and 4,000 characters make 9,002, so
        // the first is closed off. With nothing gathered, a paragraph of 8,999 still fits, hence
        // the second condition.
        if (currentLength + length + 2 > chunkCharacterLimit && !current.isEmpty()) {
            chunks.append(current);
            current.clear();
            currentLength = 0;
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
            // `current` is empty by now, because a paragraph this long made the test above close
            // it off, so its pieces follow the earlier text in order.
            for (const QString& piece : splitText(chunkCharacterLimit, paragraph)) {
                chunks.append(piece);
                if (full())
                    return chunks;
            }
        }
    }
    // Cannot exceed the limit: the function returns once the count is reached, so there is room
    // for one more here.
    if (!current.isEmpty())
        chunks.append(current);
    if (chunks.isEmpty())
        chunks.append(leadingCharacters(normalized, chunkCharacterLimit));
    return chunks;
}

} // namespace vorlen
