#pragma once

#include <QString>
#include <QStringList>

namespace vorlen {

// Limits in user-perceived characters (extended grapheme clusters). A text
// longer than one call takes goes to the model in chunks, when the action
// and the settings allow; the chunks after the last are left out.
inline constexpr qsizetype singleCallCharacterLimit = 12'000;
inline constexpr qsizetype chunkCharacterLimit = 9'000;
inline constexpr int chunkCountLimit = 10;

// Paragraphs gathered into chunks of at most chunkCharacterLimit characters,
// a longer paragraph cut at white space; at most chunkCountLimit chunks.
QStringList chunkDocument(const QString& text);
// Pieces of at most `maximumLength` characters, trimmed, cut at the last
// white space before the limit where there is one; the text itself when it is
// short enough or the limit is not positive.
QStringList splitText(qsizetype maximumLength, const QString& text);

} // namespace vorlen
