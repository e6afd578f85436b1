#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace vorlen {

// A text seen as user-perceived characters (grapheme clusters): the card's
// length limits count what a reader sees, and a cut never splits an accent
// from its letter or a surrogate pair.
class TextCharacters final {
public:
    explicit TextCharacters(QStringView text);

    qsizetype count() const { return m_simple ? m_text.size() : m_starts.size() - 1; }
    // Offset in the text of character `index`; count() gives the text's size.
    qsizetype offset(qsizetype index) const { return m_simple ? index : m_starts.at(index); }
    // The first code unit of character `index`.
    QChar first(qsizetype index) const { return m_text.at(offset(index)); }
    // Characters [from, from + length) as text.
    QString mid(qsizetype from, qsizetype length) const;

private:
    QStringView m_text;
    bool m_simple = true;
    QList<qsizetype> m_starts;
};

// How a long line of code breaks into rows: lines of `width` characters or
// fewer stay whole; longer ones break after the last break character of each
// row (before it when it is a space), or at `width` when there is none, and
// the spaces that start a continuation are dropped.
struct SoftWrapRule {
    qsizetype width = 0;
    // 0: no limit; otherwise whatever is left after this many rows is dropped.
    qsizetype rowLimit = 0;
    QStringView breakCharacters;
    // Rows cut from the line lose surrounding white space; blank ones are left out.
    bool trimsRows = false;
};

QStringList softWrap(const QString& line, const SoftWrapRule& rule);

// Calls `visit` with each line (see splitLines) until it returns false.
void forEachLine(QStringView text, const std::function<bool(QStringView line)>& visit);

// Lines split at every line break (LF, CR, CR LF, VT, FF, NEL, LS, PS);
// empty lines are kept. The views point into `text`.
QList<QStringView> splitLines(QStringView text);

} // namespace vorlen
