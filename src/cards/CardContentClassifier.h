#pragma once

#include "model/ClipKind.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace vorlen {

class ClipItem;

// A place in degrees.
struct MapCoordinate {
    double latitude = 0;
    double longitude = 0;

    friend bool operator==(const MapCoordinate&, const MapCoordinate&) = default;
};

// One row of a code view: the rows a long line wraps into carry no number.
struct CodePreviewRow {
    std::optional<int> lineNumber;
    QString text;

    friend bool operator==(const CodePreviewRow&, const CodePreviewRow&) = default;
};

// What a file card says the item is: kind title, describing line, symbol name.
struct FolderContentIdentity {
    QString title;
    QString detail;
    QString symbolName;

    friend bool operator==(const FolderContentIdentity&, const FolderContentIdentity&) = default;
};

// The text heuristics behind a card's canvas: code, markup, paths, map links
// and their coordinates, phone numbers, design-tool objects, link hosts, code
// rows and language labels, file identities. Pure functions of their inputs;
// the card presentation calls each once per clip version, so none caps the
// length of its text unless it says so.
namespace CardContentClassifier {

// Source code or markup, for text, rich-text and unknown clips of 8 or more characters.
bool looksLikeCode(ClipKind kind, const QString& text);
bool looksLikeMarkup(QStringView text);
bool isCodeLikeLine(QStringView line);
// `line` is already lower-cased.
bool isConditionLine(QStringView line);
bool containsCodePunctuation(QStringView text);
bool isIndentedCodeOrCommentLine(QStringView line);
// A bulleted or numbered list of plain sentences: vetoes code.
bool looksLikeProseList(const QList<QStringView>& lines, int hits);
// A Markdown list (with headings and quotes between its items): vetoes code,
// whatever brackets its links and check boxes bring.
bool looksLikeMarkdownList(const QList<QStringView>& lines);
// One SQL statement: a statement keyword first, written in capitals or ended by ";".
bool looksLikeSQLStatement(QStringView text);
// A JSON object or array spread over lines, as a formatter writes it. On one
// line the code tokens already tell.
bool looksLikeJSONDocument(QStringView text);
// A shell one-liner: a loop or condition written on one line ("for f in *.log;
// do gzip "$f"; done"), or commands joined by pipes, "&&", "||" or ";" with
// something only a shell reads (an option, a variable, a redirection, a
// filter at the end of a pipe).
bool looksLikeShellCommand(QStringView text);

// Text and file clips beginning with "/", "~/" or a drive letter, colon and backslash.
bool looksLikePath(ClipKind kind, const QString& text);
bool looksLikeWindowsPath(const QString& text);

bool isMapLink(ClipKind kind, const QString& text);
bool isGoogleMapLink(ClipKind kind, const QString& text);
// The first coordinate a map link spells out, within ±90 and ±180 degrees.
std::optional<MapCoordinate> mapCoordinate(const QString& text);

bool looksLikePhoneNumber(const QString& text);
// An unknown clip copied from the design tool, whose data cannot be shown.
bool isFigmaObjectPlaceholder(const ClipItem& clip);
// The host of the link as written (`linkAddress`, the resolved link URL's
// text), else the clip's trimmed preview title.
QString linkHost(const ClipItem& clip, const std::optional<QString>& linkAddress);

// At most 9 rows of at most 34 characters: the card's code canvas. Each row
// of a line's first carries the line's number.
QList<CodePreviewRow> codePreviewLines(const QString& text);
// 1 to 4 rows of one line, the first at the line's indentation and the rest
// two spaces further in; what does not fit in four is dropped.
QStringList wrapCodeLine(const QString& line);
// "XML", "HTML", "JSON", "Swift", "Python", "JavaScript", "SQL", "C++" or "CSS".
std::optional<QString> languageLabel(const QString& text);

FolderContentIdentity fileKind(const std::optional<QUrl>& url);
QString fileDisplayName(const ClipItem& clip, const std::optional<QUrl>& url);
QString filePreviewDetail(const ClipItem& clip, const std::optional<QUrl>& url);

// The text with %XX escapes decoded as UTF-8; nothing when an escape is
// malformed or the bytes are no UTF-8.
std::optional<QString> removingPercentEncoding(const QString& text);

} // namespace CardContentClassifier

} // namespace vorlen
