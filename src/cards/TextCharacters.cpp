#include "cards/TextCharacters.h"

#include <QTextBoundaryFinder>

#include <optional>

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
    m_starts.append(0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        m_starts.append(next);
    if (m_starts.last() != text.size())
        m_starts.append(text.size());
}

QString TextCharacters::mid(qsizetype from, qsizetype length) const
{
    const qsizetype begin = offset(from);
    return m_text.mid(begin, offset(from + length) - begin).toString();
}

QString leadingCharacters(const QString& text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    // Walks only as far as the cut: the text may be a whole document.
    std::optional<QTextBoundaryFinder> finder;
    qsizetype end = 0;
    for (qsizetype index = 0; index < count; ++index) {
        if (end == text.size())
            return text;
        const bool asciiAlone = text.at(end).unicode() < 0x80 && text.at(end) != u'\r'
            && (end + 1 == text.size() || text.at(end + 1).unicode() < 0x80);
        if (asciiAlone) {
            ++end;
            continue;
        }
        if (!finder)
            finder.emplace(QTextBoundaryFinder::Grapheme, text);
        finder->setPosition(end);
        end = finder->toNextBoundary();
        if (end < 0)
            return text;
    }
    return text.left(end);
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
        if (position == count)
            break;
    }
    return rows;
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        if (!isLineBreak(c))
            continue;
        lines.append(text.mid(start, index - start));
        if (c == u'\r' && index + 1 < text.size() && text.at(index + 1) == u'\n')
            ++index;
        start = index + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

QStringList splitOnWhitespace(const QString& text)
{
    QStringList words;
    qsizetype start = -1;
    for (qsizetype index = 0; index <= text.size(); ++index) {
        const bool space = index == text.size() || text.at(index).isSpace();
        if (space && start >= 0) {
            words.append(text.mid(start, index - start));
            start = -1;
        } else if (!space && start < 0) {
            start = index;
        }
    }
    return words;
}

} // namespace vorlen
