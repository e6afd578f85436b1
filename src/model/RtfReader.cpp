/*
 * Extracts the plain text of an RTF document in one forward pass over its bytes, dropping
 * formatting and the contents of groups that hold no body text. The parser's read() loop splits
 * the input into braces, control words and literal bytes; braces save and restore the state that
 * belongs to a group. Text bytes collect in a buffer until the code page changes, a brace comes or
 * Unicode text is added, and are then decoded into the output. Anything that appends to the output
 * directly has to flush that buffer first, or the text would come out of order.
 */
#include "model/RtfReader.h"

#include "model/CodePages.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace vorlen {

namespace {

// Replaces unpaired surrogates (a malformed \uN pair) and drops NULs.
QString sanitized(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() == 0)
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

class RtfReader::Parser {
public:
    explicit Parser(const QByteArray& bytes)
        : m_in(bytes)
    {
    }

    QString read()
    {
        // Input cut off in the middle of a group simply ends the loop, and the text gathered so
        // far is returned.
        while (m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                flushBytes();
                m_skipCount = 0;
                // Only a copy is pushed and m_state stays as it is, so a nested group inherits its
                // parent's font and skip flag. A group inside a skipped one is thus skipped too.
                m_stack.push_back(m_state);
            } else if (c == '}') {
                ++m_pos;
                flushBytes();
                m_skipCount = 0;
                if (m_stack.empty())
                    break;
                m_state = m_stack.back();
                m_stack.pop_back();
                if (m_stack.empty())
                    break; // the document's own group closed; what follows (often a NUL) is not RTF
            } else if (c == '\\') {
                ++m_pos;
                readControl();
            } else {
                ++m_pos;
                literalByte(uchar(c));
            }
        }
        flushBytes();
        return sanitized(m_out);
    }

private:
    // What a closing brace undoes. Code page, default font and font table live outside it because
    // they hold for the whole document.
    struct State {
        bool skip = false;
        bool fontTable = false;
        int unicodeSkip = 1;
        int font = -1;
    };

    void literalByte(uchar b)
    {
        if (b == '\r' || b == '\n')
            return;
        if (b == '\t') {
            emitText(u"\t");
            return;
        }
        if (b < 0x20)
            return;
        textByte(b);
    }

    // One byte of text in the current code page (a raw byte or \'hh).
    void textByte(uchar b)
    {
        // Counted down before the skip flag is looked at, so fallback bytes are used up in skipped
        // groups as well.
        if (m_skipCount > 0) {
            --m_skipCount;
            return;
        }
        if (m_state.skip)
            return;
        const int codePage = currentCodePage();
        // The buffer holds bytes of a single code page. After a font change the old bytes must be
        // decoded before the new page is noted.
        if (!m_bytes.isEmpty() && codePage != m_bytesCodePage)
            flushBytes();
        m_bytesCodePage = codePage;
        m_bytes.append(char(b));
    }

    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        // Bytes are gathered first so that double-byte code pages see both halves.
        m_out += decodeCodePage(m_bytes, m_bytesCodePage);
        m_bytes.clear();
    }

    void emitText(QStringView text)
    {
        if (m_state.skip)
            return;
        flushBytes();
        m_out += text;
    }

    int currentCodePage() const
    {
        // With neither \f nor \deff the number is -1, which is never a key of the map since
        // entries need a table font of at least 0; the ANSI code page then applies.
        const int font = m_state.font >= 0 ? m_state.font : m_defaultFont;
        const auto it = m_fontCodePages.constFind(font);
        if (it != m_fontCodePages.constEnd())
            return *it;
        return m_ansiCodePage;
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void readControl()
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        if (!isLetter(c)) {
            ++m_pos;
            controlSymbol(c);
            return;
        }
        const qsizetype wordStart = m_pos;
        while (m_pos < m_in.size() && isLetter(m_in[m_pos]) && m_pos - wordStart < 32)
            ++m_pos;
        const QByteArray word = m_in.mid(wordStart, m_pos - wordStart);
        bool hasParameter = false;
        qint64 parameter = 0;
        bool negative = false;
        // A minus sign belongs to the parameter only when a digit follows; otherwise it stays in
        // the input as text.
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() && isDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        const qsizetype digitsStart = m_pos;
        while (m_pos < m_in.size() && isDigit(m_in[m_pos])) {
            // Digits past the tenth are consumed but not added, which keeps the value at
            // 9,999,999,999 or below and rules out overflow.
            if (m_pos - digitsStart < 10)
                parameter = parameter * 10 + (m_in[m_pos] - '0');
            ++m_pos;
            hasParameter = true;
        }
        if (negative)
            parameter = -parameter;
        // One space merely ends the control word and is swallowed; a second one is text.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;
        controlWord(word, hasParameter, parameter);
    }

    void controlSymbol(char c)
    {
        switch (c) {
        case '\'': {
            if (m_pos + 1 < m_in.size()) {
                const int hi = hexValue(m_in[m_pos]);
                const int lo = hexValue(m_in[m_pos + 1]);
                // Both digits must be valid: \'e9 gives 14 * 16 + 9 = 233. Otherwise nothing is
                // consumed here and the characters after the quote are read as ordinary input.
                if (hi >= 0 && lo >= 0) {
                    m_pos += 2;
                    textByte(uchar(hi * 16 + lo));
                }
            }
            return;
        }
        case '\\':
        case '{':
        case '}':
            textByte(uchar(c));
            return;
        case '*':
            // An ignorable destination: nothing of it is text for us.
            m_state.skip = true;
            return;
        case '\r':
        case '\n':
            if (consumeSkipped())
                return;
            emitText(u"\n");
            return;
        case '~':
            if (consumeSkipped())
                return;
            emitText(u"\u00A0");
            return;
        case '_':
            if (consumeSkipped())
                return;
            emitText(u"\u2011");
            return;
        default:
            // \- (optional hyphen), \| and \: (index marks) and unknown symbols add nothing.
            return;
        }
    }

    // After \uN the next N "characters" are the fallback for readers without
    // Unicode; a control word counts as one of them.
    bool consumeSkipped()
    {
        if (m_skipCount > 0) {
            --m_skipCount;
            return true;
        }
        return false;
    }

    void controlWord(const QByteArray& word, bool hasParameter, qint64 parameter)
    {
        if (word == "bin") {
            // Binary data: skip it whole, braces and backslashes included.
            const qint64 length = hasParameter ? std::max<qint64>(parameter, 0) : 0;
            m_pos = std::min<qsizetype>(m_in.size(), m_pos + qsizetype(length));
            return;
        }
        // Inside the table \f names the entry being defined and does not select a font for text,
        // so this branch returns before the general handling. A later \cpg replaces the page that
        // \fcharset set for the same entry.
        if (m_state.fontTable) {
            if (word == "f" && hasParameter)
                m_tableFont = int(parameter);
            else if (word == "fcharset" && hasParameter && m_tableFont >= 0)
                m_fontCodePages.insert(m_tableFont, codePageForCharset(int(parameter), m_ansiCodePage));
            else if (word == "cpg" && hasParameter && m_tableFont >= 0 && parameter > 0)
                m_fontCodePages.insert(m_tableFont, int(parameter));
            return;
        }
        if (word == "u") {
            if (consumeSkipped())
                return;
            if (!hasParameter)
                return;
            // Parameters may be written as signed 16-bit numbers: -3913 + 65536 = 61623, which is
            // U+F0B7.
            qint64 unit = parameter;
            if (unit < 0)
                unit += 65536;
            if (unit >= 0 && unit <= 0xFFFF)
                emitText(QString(QChar(char16_t(unit))));
            // Set even when the value was out of range and nothing was emitted, since the fallback
            // characters follow all the same.
            m_skipCount = m_state.unicodeSkip;
            return;
        }
        // A destination word is exempt from being swallowed as fallback: its skip flag has to be
        // set, or its contents would appear as text.
        if (m_skipCount > 0 && !isDestination(word)) {
            --m_skipCount;
            return;
        }
        if (word == "uc") {
            if (hasParameter && parameter >= 0 && parameter < 16)
                m_state.unicodeSkip = int(parameter);
        } else if (word == "ansicpg") {
            if (hasParameter && parameter > 0)
                m_ansiCodePage = int(parameter);
        } else if (word == "ansi") {
            m_ansiCodePage = 1252;
        } else if (word == "mac") {
            m_ansiCodePage = 10000;
        } else if (word == "pc") {
            m_ansiCodePage = 437;
        } else if (word == "pca") {
            m_ansiCodePage = 850;
        } else if (word == "deff") {
            if (hasParameter)
                m_defaultFont = int(parameter);
        } else if (word == "f") {
            if (hasParameter)
                m_state.font = int(parameter);
        } else if (word == "plain") {
            // Back to the default font, and so to its code page.
            m_state.font = -1;
        } else if (word == "fonttbl") {
            // Tested before isDestination(), which lists this word too but would set the skip flag
            // alone, leaving the fonts' code pages unread.
            m_state.fontTable = true;
            m_state.skip = true;
        } else if (isDestination(word)) {
            m_state.skip = true;
        } else if (const char16_t* text = textForWord(word)) {
            emitText(QStringView(text));
        }
    }

    static bool isDestination(const QByteArray& word)
    {
        static const QSet<QByteArray> skipped = {
            "fonttbl", "colortbl", "stylesheet", "info", "pict", "objdata", "nonshppict", "shppict",
            "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf",
            "listtable", "listoverridetable", "revtbl", "rsidtbl", "xmlnstbl", "filetbl", "themedata",
            "colorschememapping", "datastore", "latentstyles", "pgdsctbl", "fldinst", "bkmkstart",
            "bkmkend", "template", "docvar", "annotation", "atnid", "atnauthor", "xe", "tc", "generator",
            "mmathPr", "listpicture", "pnseclvl", "panose", "falt", "fontemb", "fontfile", "userprops",
        };
        return skipped.contains(word);
    }

    static const char16_t* textForWord(const QByteArray& word)
    {
        static const QHash<QByteArray, const char16_t*> words = {
            { "par", u"\n" }, { "line", u"\n" }, { "sect", u"\n" }, { "page", u"\n" }, { "row", u"\n" },
            { "nestrow", u"\n" }, { "tab", u"\t" }, { "cell", u"\t" }, { "nestcell", u"\t" },
            { "emdash", u"\u2014" }, { "endash", u"\u2013" }, { "bullet", u"\u2022" },
            { "lquote", u"\u2018" }, { "rquote", u"\u2019" }, { "ldblquote", u"\u201C" },
            { "rdblquote", u"\u201D" }, { "emspace", u"\u2003" }, { "enspace", u"\u2002" },
            { "qmspace", u"\u2005" }, { "zwj", u"\u200D" }, { "zwnj", u"\u200C" },
            { "zwbo", u"\u200B" }, { "ltrmark", u"\u200E" }, { "rtlmark", u"\u200F" },
        };
        // A word not listed gives null and is ignored by the caller, which is how pure formatting
        // words disappear.
        return words.value(word, nullptr);
    }

    // A reference, not a copy: the array must outlive the parser.
    const QByteArray& m_in;
    qsizetype m_pos = 0;
    QString m_out;
    QByteArray m_bytes;
    int m_bytesCodePage = 1252;
    std::vector<State> m_stack;
    State m_state;
    int m_skipCount = 0;
    int m_ansiCodePage = 1252;
    int m_defaultFont = -1;
    int m_tableFont = -1;
    QHash<int, int> m_fontCodePages;
};

bool RtfReader::looksLikeRtf(const QByteArray& bytes)
{
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    // For empty or all-blank input i equals the size; the slice is then empty and the answer
    // false.
    return QByteArrayView(bytes).sliced(i).startsWith("{\\rtf");
}


std::optional<QString> RtfReader::documentText(const QByteArray& rtf)
{
    // Nothing means that the bytes are not RTF; a document without text gives an empty string
    // instead.
    if (!looksLikeRtf(rtf))
        return std::nullopt;
    return Parser(rtf).read();
}

} // namespace vorlen
