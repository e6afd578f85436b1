#pragma once

#include "cards/CardContentClassifier.h"
#include "ui/look/ColorScheme.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

// The classes the tokeniser tells apart; each has one colour per scheme.
enum class CodeTokenKind { keyword, typeLike, word, string, number, punctuation, plain, comment };

// One coloured piece of a highlighted line. The runs of a line, joined, give
// the line back unchanged.
struct CodeRun {
    QString text;
    QColor color;
    CodeTokenKind kind = CodeTokenKind::plain;

    friend bool operator==(const CodeRun&, const CodeRun&) = default;
};

using HighlightedCodeLine = QList<CodeRun>;

// Light syntax colouring that knows no language: comments from "//", string
// literals in either quote, numbers, words (dotted names whole) against 42
// keywords, and punctuation.
namespace CodeHighlighter {

HighlightedCodeLine highlightCode(const QString& line, ColorScheme scheme);
// The class of one word: keyword, type-like (upper-case start or "@") or word.
CodeTokenKind codeWordKind(const QString& word);
QColor codeWordColor(const QString& word, ColorScheme scheme);
QColor tokenColor(CodeTokenKind kind, ColorScheme scheme);
// From the process-wide cache of 1,024 lines per scheme and text, highlighting
// on a miss. GUI thread only. Callers pass " " for an empty line.
HighlightedCodeLine highlightedLine(const QString& line, ColorScheme scheme);

// The popover's rows of a clip's text: tabs as four spaces, every line
// numbered from 1, soft-wrapped at 48 characters.
QList<CodePreviewRow> codePreviewRows(const QString& previewText);
QStringList wrapCodeLine(const QString& line);

} // namespace CodeHighlighter

} // namespace vorlen
