#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vorlen {

// Enough of RTF to get the text out of what word processors put on the
// clipboard: paragraphs, tabs and cells, \uN with its fallback, \'hh in the
// document's and each font's code page; destinations that hold no text
// (font and colour tables, pictures, fields' instructions) are left out.
// Groups are kept on an explicit stack, so deep nesting costs memory, not the
// call stack.
class RtfReader final {
public:
    // The document's text, unrepaired; nothing when the bytes are not RTF.
    static std::optional<QString> documentText(const QByteArray& rtf);
    // Starts with "{\rtf" after white space.
    static bool looksLikeRtf(const QByteArray& bytes);

private:
    class Parser;
};

} // namespace vorlen
