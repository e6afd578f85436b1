#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace vorlen {

// Bytes that are valid UTF-8, as text; nothing when any sequence is invalid
// (no replacement characters are made up).
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

// Bytes of undeclared encoding to text. Tries UTF-8, UTF-16 (only with a
// byte-order mark, or when the bytes plainly are UTF-16), Windows-1251,
// Windows-1252 and ISO Latin-1, in this order, each strictly; nothing for
// empty input. Latin-1 accepts every byte, so any other input gives a string.
std::optional<QString> decodeText(const QByteArray& bytes);

// Undoes UTF-8 that was read as Windows-1252 or Latin-1 (U+00C3 U+00A9 for
// U+00E9), up to three layers deep; returns the input when nothing improves.
QString repairMojibake(const QString& text);

// Plain text of an HTML document, with the encoding the document names, or
// UTF-8 when the bytes are UTF-8 and name none. Never fails: unreadable
// input gives its decoded bytes.
QString htmlToPlainText(const QByteArray& html);

// Plain text of an RTF document (paragraphs as line feeds). Input that is not
// RTF gives its bytes decoded with decodeText, repaired.
QString rtfToPlainText(const QByteArray& rtf);

// Plain text of an RTF document, or nothing when the bytes are not RTF. The
// unrepaired reading that rtfToPlainText starts from.
std::optional<QString> readRtfDocumentText(const QByteArray& rtf);

// One-line preview: trimmed, every run of white space made one space, and cut
// to `limit` user-perceived characters followed by "..." when longer.
QString collapsedTruncated(const QString& text, qsizetype limit);

// The first user-perceived character (grapheme cluster), or nothing for an
// empty text.
std::optional<QString> firstCharacterString(const QString& text);

// Number of user-perceived characters (grapheme clusters).
qsizetype characterCount(const QString& text);

// The first `count` user-perceived characters, or the whole text when it is shorter.
QString leadingCharacters(const QString& text, qsizetype count);

// Calls `visit` with the start and end offsets of each user-perceived
// character in order, until it returns false.
void forEachCharacter(QStringView text, const std::function<bool(qsizetype start, qsizetype end)>& visit);

} // namespace vorlen
