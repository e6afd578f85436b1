/*
 * Cuts text into characters, wrapped rows and lines. `TextCharacters` maps character numbers to
 * code unit offsets and `softWrap` counts its widths in those numbers, while the line functions
 * scan the raw code units and hand out views into the caller's text, which has to outlive them.
 */
#include "cards/TextCharacters.h"

#include "model/TextDecoding.h"

namespace vorlen {

namespace {

// ASCII without carriage returns: every code unit is a character of its own.
bool isSimple(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80 || c == u'\r')
            return false;
    }
    return true;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

TextCharacters::TextCharacters(QStringView text)
    : m_text(text)
    , m_simple(isSimple(text))
{
    if (m_simple)
        return;
    // One boundary more than there are characters: 0, then the end of each. Simple text needs no
    // table, as index and offset are equal there.
    m_starts.append(0);
    forEachCharacter(text, [this](qsizetype, qsizetype end) {
        m_starts.append(end);
        return true;
    });
}

QString TextCharacters::mid(qsizetype from, qsizetype length) const
{
    const qsizetype begin = offset(from);
    return m_text.mid(begin, offset(from + length) - begin).toString();
}

QStringList softWrap(const QString& line, const SoftWrapRule& rule)
{
    const TextCharacters characters(line);
    const qsizetype count = characters.count();
    if (count <= rule.width)
        return { line };
    // A break or a dropped space is a character of one code unit; an accent
    // on it makes it part of a letter.
    const auto isAlone = [&characters](qsizetype index) {
        return characters.offset(index + 1) - characters.offset(index) == 1;
    };
    QStringList rows;
    qsizetype position = 0;
    while (rule.rowLimit == 0 || rows.size() < rule.rowLimit) {
        if (count - position <= rule.width) {
            rows.append(characters.mid(position, count - position));
            break;
        }
        qsizetype cut = position + rule.width;
        // Looks back from the full width for the nearest break. A space is dropped, any other
        // break character stays at the row's end: "ab cdef gh" at width 5, breaking at spaces,
        // gives "ab", "cdef" and "gh". The character at `position` itself is not tried, since a
        // cut at a space there would leave an empty row.
        for (qsizetype index = position + rule.width - 1; index > position; --index) {
            const QChar c = characters.first(index);
            if (isAlone(index) && rule.breakCharacters.contains(c)) {
                cut = c == u' ' ? index : index + 1;
                break;
            }
        }
        const QString row = characters.mid(position, cut - position);
        if (!rule.trimsRows)
            rows.append(row);
        else if (const QString trimmed = row.trimmed(); !trimmed.isEmpty())
            rows.append(trimmed);
        position = cut;
        while (position < count && characters.first(position) == u' ' && isAlone(position))
            ++position;
        // Only spaces were left, so no empty row follows.
        if (position == count)
            break;
    }
    return rows;
}

void forEachLine(QStringView text, const std::function<bool(QStringView line)>& visit)
{
    qsizetype start = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        if ((c.unicode() > 0x0D && c.unicode() < 0x85) || !isLineBreak(c))
            continue;
        if (!visit(text.sliced(start, index - start)))
            return;
        // The pair is one break: "a\r\nb" gives two lines, not three.
        if (c == u'\r' && index + 1 < text.size() && text.at(index + 1) == u'\n')
            ++index;
        start = index + 1;
    }
    // Reached for empty text and after a closing break too; both give a last, empty line.
    visit(text.sliced(start));
}

QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    forEachLine(text, [&lines](QStringView line) {
        lines.append(line);
        return true;
    });
    return lines;
}

} // namespace vorlen
