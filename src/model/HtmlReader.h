#pragma once

#include <QString>
#include <QStringView>

namespace vorlen {

// Enough of HTML to get the text out of what browsers and office programs put
// on the clipboard, in one pass over the characters: block elements, table
// cells and rules as line breaks, white space collapsed as a browser shows it
// (kept in preformatted text), character references decoded, and scripts,
// styles, titles and comments left out. Open elements are kept on an explicit
// stack, so deep nesting costs memory in proportion to the input, never the
// call stack, and nothing is ever fetched.
class HtmlReader final {
public:
    // The text of a decoded document, paragraphs as line feeds; unrepaired.
    static QString documentText(QStringView html);

private:
    class Scanner;
};

} // namespace vorlen
