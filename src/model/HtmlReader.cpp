/*
 * Turns HTML into plain text in one pass, without building a tree. The scanner walks the input and
 * sends tags, character references and text to separate readers, which share one position, one
 * output string and a few flags about the end of that output. Tags write little themselves: block
 * elements mostly mark a paragraph break as due, and the next content turns it into a line feed. A
 * stack of open elements decides how white space is treated. Broken markup raises no error; it is
 * read as text, skipped or ends the input.
 */
#include "model/HtmlReader.h"

#include "model/CodePages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlen {

namespace {

struct NamedCharacter {
    std::string_view name;
    char32_t scalar;
};

// The named character references of HTML 4 (and &apos;, and the upper-case
// spellings of the four that old documents write so), sorted by name. Names
// of later HTML versions stay as they are written, as they always have.
constexpr NamedCharacter namedCharacters[] = {
    { "AElig", 0x00C6 }, { "AMP", 0x0026 }, { "Aacute", 0x00C1 }, { "Acirc", 0x00C2 }, { "Agrave", 0x00C0 },
    { "Alpha", 0x0391 }, { "Aring", 0x00C5 }, { "Atilde", 0x00C3 }, { "Auml", 0x00C4 }, { "Beta", 0x0392 },
    { "Ccedil", 0x00C7 }, { "Chi", 0x03A7 }, { "Dagger", 0x2021 }, { "Delta", 0x0394 }, { "ETH", 0x00D0 },
    { "Eacute", 0x00C9 }, { "Ecirc", 0x00CA }, { "Egrave", 0x00C8 }, { "Epsilon", 0x0395 }, { "Eta", 0x0397 },
    { "Euml", 0x00CB }, { "GT", 0x003E }, { "Gamma", 0x0393 }, { "Iacute", 0x00CD }, { "Icirc", 0x00CE },
    { "Igrave", 0x00CC }, { "Iota", 0x0399 }, { "Iuml", 0x00CF }, { "Kappa", 0x039A }, { "LT", 0x003C },
    { "Lambda", 0x039B }, { "Mu", 0x039C }, { "Ntilde", 0x00D1 }, { "Nu", 0x039D }, { "OElig", 0x0152 },
    { "Oacute", 0x00D3 }, { "Ocirc", 0x00D4 }, { "Ograve", 0x00D2 }, { "Omega", 0x03A9 }, { "Omicron", 0x039F },
    { "Oslash", 0x00D8 }, { "Otilde", 0x00D5 }, { "Ouml", 0x00D6 }, { "Phi", 0x03A6 }, { "Pi", 0x03A0 },
    { "Prime", 0x2033 }, { "Psi", 0x03A8 }, { "QUOT", 0x0022 }, { "Rho", 0x03A1 }, { "Scaron", 0x0160 },
    { "Sigma", 0x03A3 }, { "THORN", 0x00DE }, { "Tau", 0x03A4 }, { "Theta", 0x0398 }, { "Uacute", 0x00DA },
    { "Ucirc", 0x00DB }, { "Ugrave", 0x00D9 }, { "Upsilon", 0x03A5 }, { "Uuml", 0x00DC }, { "Xi", 0x039E },
    { "Yacute", 0x00DD }, { "Yuml", 0x0178 }, { "Zeta", 0x0396 }, { "aacute", 0x00E1 }, { "acirc", 0x00E2 },
    { "acute", 0x00B4 }, { "aelig", 0x00E6 }, { "agrave", 0x00E0 }, { "alefsym", 0x2135 }, { "alpha", 0x03B1 },
    { "amp", 0x0026 }, { "and", 0x2227 }, { "ang", 0x2220 }, { "apos", 0x0027 }, { "aring", 0x00E5 },
    { "asymp", 0x2248 }, { "atilde", 0x00E3 }, { "auml", 0x00E4 }, { "bdquo", 0x201E }, { "beta", 0x03B2 },
    { "brvbar", 0x00A6 }, { "bull", 0x2022 }, { "cap", 0x2229 }, { "ccedil", 0x00E7 }, { "cedil", 0x00B8 },
    { "cent", 0x00A2 }, { "chi", 0x03C7 }, { "circ", 0x02C6 }, { "clubs", 0x2663 }, { "cong", 0x2245 },
    { "copy", 0x00A9 }, { "crarr", 0x21B5 }, { "cup", 0x222A }, { "curren", 0x00A4 }, { "dArr", 0x21D3 },
    { "dagger", 0x2020 }, { "darr", 0x2193 }, { "deg", 0x00B0 }, { "delta", 0x03B4 }, { "diams", 0x2666 },
    { "divide", 0x00F7 }, { "eacute", 0x00E9 }, { "ecirc", 0x00EA }, { "egrave", 0x00E8 }, { "empty", 0x2205 },
    { "emsp", 0x2003 }, { "ensp", 0x2002 }, { "epsilon", 0x03B5 }, { "equiv", 0x2261 }, { "eta", 0x03B7 },
    { "eth", 0x00F0 }, { "euml", 0x00EB }, { "euro", 0x20AC }, { "exist", 0x2203 }, { "fnof", 0x0192 },
    { "forall", 0x2200 }, { "frac12", 0x00BD }, { "frac14", 0x00BC }, { "frac34", 0x00BE }, { "frasl", 0x2044 },
    { "gamma", 0x03B3 }, { "ge", 0x2265 }, { "gt", 0x003E }, { "hArr", 0x21D4 }, { "harr", 0x2194 },
    { "hearts", 0x2665 }, { "hellip", 0x2026 }, { "iacute", 0x00ED }, { "icirc", 0x00EE }, { "iexcl", 0x00A1 },
    { "igrave", 0x00EC }, { "image", 0x2111 }, { "infin", 0x221E }, { "int", 0x222B }, { "iota", 0x03B9 },
    { "iquest", 0x00BF }, { "isin", 0x2208 }, { "iuml", 0x00EF }, { "kappa", 0x03BA }, { "lArr", 0x21D0 },
    { "lambda", 0x03BB }, { "lang", 0x2329 }, { "laquo", 0x00AB }, { "larr", 0x2190 }, { "lceil", 0x2308 },
    { "ldquo", 0x201C }, { "le", 0x2264 }, { "lfloor", 0x230A }, { "lowast", 0x2217 }, { "loz", 0x25CA },
    { "lrm", 0x200E }, { "lsaquo", 0x2039 }, { "lsquo", 0x2018 }, { "lt", 0x003C }, { "macr", 0x00AF },
    { "mdash", 0x2014 }, { "micro", 0x00B5 }, { "middot", 0x00B7 }, { "minus", 0x2212 }, { "mu", 0x03BC },
    { "nabla", 0x2207 }, { "nbsp", 0x00A0 }, { "ndash", 0x2013 }, { "ne", 0x2260 }, { "ni", 0x220B },
    { "not", 0x00AC }, { "notin", 0x2209 }, { "nsub", 0x2284 }, { "ntilde", 0x00F1 }, { "nu", 0x03BD },
    { "oacute", 0x00F3 }, { "ocirc", 0x00F4 }, { "oelig", 0x0153 }, { "ograve", 0x00F2 }, { "oline", 0x203E },
    { "omega", 0x03C9 }, { "omicron", 0x03BF }, { "oplus", 0x2295 }, { "or", 0x2228 }, { "ordf", 0x00AA },
    { "ordm", 0x00BA }, { "oslash", 0x00F8 }, { "otilde", 0x00F5 }, { "otimes", 0x2297 }, { "ouml", 0x00F6 },
    { "para", 0x00B6 }, { "part", 0x2202 }, { "permil", 0x2030 }, { "perp", 0x22A5 }, { "phi", 0x03C6 },
    { "pi", 0x03C0 }, { "piv", 0x03D6 }, { "plusmn", 0x00B1 }, { "pound", 0x00A3 }, { "prime", 0x2032 },
    { "prod", 0x220F }, { "prop", 0x221D }, { "psi", 0x03C8 }, { "quot", 0x0022 }, { "rArr", 0x21D2 },
    { "radic", 0x221A }, { "rang", 0x232A }, { "raquo", 0x00BB }, { "rarr", 0x2192 }, { "rceil", 0x2309 },
    { "rdquo", 0x201D }, { "real", 0x211C }, { "reg", 0x00AE }, { "rfloor", 0x230B }, { "rho", 0x03C1 },
    { "rlm", 0x200F }, { "rsaquo", 0x203A }, { "rsquo", 0x2019 }, { "sbquo", 0x201A }, { "scaron", 0x0161 },
    { "sdot", 0x22C5 }, { "sect", 0x00A7 }, { "shy", 0x00AD }, { "sigma", 0x03C3 }, { "sigmaf", 0x03C2 },
    { "sim", 0x223C }, { "spades", 0x2660 }, { "sub", 0x2282 }, { "sube", 0x2286 }, { "sum", 0x2211 },
    { "sup", 0x2283 }, { "sup1", 0x00B9 }, { "sup2", 0x00B2 }, { "sup3", 0x00B3 }, { "supe", 0x2287 },
    { "szlig", 0x00DF }, { "tau", 0x03C4 }, { "there4", 0x2234 }, { "theta", 0x03B8 }, { "thetasym", 0x03D1 },
    { "thinsp", 0x2009 }, { "thorn", 0x00FE }, { "tilde", 0x02DC }, { "times", 0x00D7 }, { "trade", 0x2122 },
    { "uArr", 0x21D1 }, { "uacute", 0x00FA }, { "uarr", 0x2191 }, { "ucirc", 0x00FB }, { "ugrave", 0x00F9 },
    { "uml", 0x00A8 }, { "upsih", 0x03D2 }, { "upsilon", 0x03C5 }, { "uuml", 0x00FC }, { "weierp", 0x2118 },
    { "xi", 0x03BE }, { "yacute", 0x00FD }, { "yen", 0x00A5 }, { "yuml", 0x00FF }, { "zeta", 0x03B6 },
    { "zwj", 0x200D }, { "zwnj", 0x200C },
};

// The length of "thetasym", the longest name in the table. It also sizes the buffer in
// readReference, so a longer entry needs a larger value here or it will not be found.
constexpr qsizetype longestCharacterName = 8;

// The binary search needs the table in byte order, upper case before lower case. Case matters:
// "Alpha" and "alpha" are different characters.
std::optional<char32_t> namedCharacter(std::string_view name)
{
    const auto found = std::lower_bound(std::begin(namedCharacters), std::end(namedCharacters), name,
        [](const NamedCharacter& entry, std::string_view key) { return entry.name < key; });
    if (found == std::end(namedCharacters) || found->name != name)
        return std::nullopt;
    return found->scalar;
}

// How an element's text treats white space.
enum class Spacing : uint8_t { collapse, preserve, preserveBreaks };

// The branch that startTag and endTag take for an element. Names outside the table count as
// inlineText, so they add no line but can still carry a white-space style.
enum class Role : uint8_t {
    inlineText, // text flows on
    block, // starts and ends a paragraph
    preformatted, // a block that keeps its white space
    table,
    cell,
    tableRow, // row groups and columns too: structure that adds no line of its own
    rule, // a horizontal rule: an empty paragraph of its own
    lineBreak,
    hidden, // raw text that is not shown (scripts, styles, the title)
    document, // html: what follows its end is outside the document
};

// isVoid marks elements without content, which are not put on the open stack and whose end tags
// are ignored. For an unknown element the name still points into readTag's local buffer, so it
// must not be kept after that call.
struct ElementInfo {
    std::string_view name;
    Role role;
    bool isVoid;
};

// Must stay sorted by name for the binary search in elementInfo, and in lower case because readTag
// lowers the names it reads.
constexpr ElementInfo knownElements[] = {
    { "address", Role::block, false }, { "area", Role::inlineText, true }, { "article", Role::block, false },
    { "aside", Role::block, false }, { "base", Role::inlineText, true }, { "basefont", Role::inlineText, true },
    { "blockquote", Role::block, false }, { "body", Role::block, false }, { "br", Role::lineBreak, true },
    { "caption", Role::block, false }, { "center", Role::block, false }, { "col", Role::tableRow, true },
    { "colgroup", Role::tableRow, false }, { "dd", Role::block, false }, { "details", Role::block, false },
    { "dialog", Role::block, false }, { "dir", Role::block, false }, { "div", Role::block, false },
    { "dl", Role::block, false }, { "dt", Role::block, false }, { "embed", Role::inlineText, true },
    { "fieldset", Role::block, false }, { "figcaption", Role::block, false }, { "figure", Role::block, false },
    { "footer", Role::block, false }, { "form", Role::block, false }, { "frame", Role::inlineText, true },
    { "h1", Role::block, false }, { "h2", Role::block, false }, { "h3", Role::block, false },
    { "h4", Role::block, false }, { "h5", Role::block, false }, { "h6", Role::block, false },
    { "head", Role::block, false }, { "header", Role::block, false }, { "hgroup", Role::block, false },
    { "hr", Role::rule, true }, { "html", Role::document, false }, { "img", Role::inlineText, true },
    { "input", Role::inlineText, true }, { "keygen", Role::inlineText, true }, { "legend", Role::block, false },
    { "li", Role::block, false }, { "link", Role::inlineText, true }, { "listing", Role::preformatted, false },
    { "main", Role::block, false }, { "menu", Role::block, false }, { "meta", Role::inlineText, true },
    { "nav", Role::block, false }, { "ol", Role::block, false }, { "p", Role::block, false },
    { "param", Role::inlineText, true }, { "plaintext", Role::preformatted, false },
    { "pre", Role::preformatted, false }, { "script", Role::hidden, false }, { "section", Role::block, false },
    { "source", Role::inlineText, true }, { "style", Role::hidden, false }, { "summary", Role::block, false },
    { "table", Role::table, false }, { "tbody", Role::tableRow, false }, { "td", Role::cell, false },
    { "template", Role::hidden, false }, { "tfoot", Role::tableRow, false }, { "th", Role::cell, false },
    { "thead", Role::tableRow, false }, { "title", Role::hidden, false }, { "tr", Role::tableRow, false },
    { "track", Role::inlineText, true }, { "ul", Role::block, false }, { "wbr", Role::inlineText, true },
    { "xmp", Role::preformatted, false },
};

ElementInfo elementInfo(std::string_view name)
{
    const auto found = std::lower_bound(std::begin(knownElements), std::end(knownElements), name,
        [](const ElementInfo& entry, std::string_view key) { return entry.name < key; });
    if (found == std::end(knownElements) || found->name != name)
        return { name, Role::inlineText, false };
    return *found;
}

bool isAsciiAlpha(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiAlnum(char16_t c)
{
    return isAsciiAlpha(c) || (c >= u'0' && c <= u'9');
}

// The white space that separates parts of a tag. Unlike isCollapsibleSpace it leaves out the
// vertical tab and all spaces beyond ASCII.
bool isTagSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Every space character but the no-break space collapses, as the text has
// always been read; the no-break space becomes a plain space that stays.
bool isCollapsibleSpace(char16_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= u'\t' && c <= u'\r');
    return c != 0xA0 && QChar::isSpace(c);
}

// Text that is neither markup, a reference, white space, nor a character
// that is written otherwise or left out.
bool isPlain(char16_t c)
{
    // run() copies plain characters without calling character(), so whatever character() drops,
    // rewrites or treats as space must be refused here. A new special case there needs a matching
    // one here.
    if (c < 0x80)
        return c > u' ' && c != u'<' && c != u'&' && c != 0x7F;
    return c != 0xA0 && c != QChar::ObjectReplacementCharacter && !QChar::isSpace(c);
}

} // namespace

// Writes the output front to back; the one thing it takes back is a line feed at the end of
// preformatted text. A block is the stretch of output from m_blockStart on. Breaks are put off
// through m_pendingBreak, so that several block tags in a row make one line feed and not one each.
class HtmlReader::Scanner {
public:
    explicit Scanner(QStringView html)
        : m_in(html)
    {
        m_out.reserve(html.size());
    }

    // Each round must move m_pos forward. readMarkup and readReference do so themselves, while
    // character() leaves it to the loop. The output is moved out at the end, so a scanner serves
    // for one run.
    QString run()
    {
        while (m_pos < m_in.size()) {
            const char16_t c = m_in[m_pos].unicode();
            // When readMarkup returns false it has not moved, and the "<" falls through to
            // character() as ordinary text.
            if (c == u'<' && readMarkup())
                continue;
            if (c == u'&') {
                readReference();
                continue;
            }
            if (isPlain(c)) {
                // A run of characters that read the same in every spacing goes in whole.
                qsizetype end = m_pos + 1;
                while (end < m_in.size() && isPlain(m_in[end].unicode()))
                    ++end;
                beginContent();
                m_out.append(m_in.sliced(m_pos, end - m_pos));
                m_afterSpace = false;
                m_preNewline = false;
                m_pos = end;
                continue;
            }
            character(c);
            ++m_pos;
        }
        // What is still open ends with the document.
        endOfBreakSpaces(true);
        // Tables left open are closed as their end tags would do, one line feed for each. The
        // count is read once, since closeTable does not change it.
        for (qsizetype tables = openCount(hashOf("table")); tables > 0; --tables)
            closeTable();
        return std::move(m_out);
    }

private:
    // The name is kept as a hash only, enough to match an end tag. The spacing is the one in force
    // inside the element, so popping it brings back the parent's without further work.
    struct OpenElement {
        uint32_t name;
        Spacing spacing;
        bool preformatted;
    };

    // 32-bit FNV-1a. readTag computes the same hash while it reads a name, and the two must stay
    // alike, or the count of open tables in run() would find none.
    static uint32_t hashOf(std::string_view name)
    {
        uint32_t hash = 2166136261u;
        for (char c : name)
            hash = (hash ^ uint8_t(c)) * 16777619u;
        return hash;
    }

    Spacing spacing() const { return m_open.empty() ? Spacing::collapse : m_open.back().spacing; }

    // Answers from the counts instead of walking the stack, so a stray end tag costs little even
    // in deeply nested input.
    qsizetype openCount(uint32_t name) const
    {
        const auto found = m_counts.find(name);
        return found == m_counts.end() ? 0 : found->second;
    }

    bool blockEmpty() const { return m_out.size() == m_blockStart; }

    // Ends the current block with a line feed and starts an empty one. Marking it as after a space
    // is what drops white space at its start. A break that is still due is left for the caller to
    // clear.
    void newBlock()
    {
        m_out.append(u'\n');
        m_blockStart = m_out.size();
        m_sealed = false;
        m_afterSpace = true;
        m_preNewline = false;
    }

    // Inline content is about to be written: a paragraph break that is due
    // starts a new block, unless the current one is still empty and free.
    void beginContent()
    {
        // In "<div><p>a</p><p>b" the first two tags meet an empty block, so "a" gets no line feed
        // before it, and the two tags between "a" and "b" make just one: "a\nb". A sealed block
        // counts as used though it is empty, which keeps the blank line of a rule or table.
        if (m_pendingBreak) {
            if (!blockEmpty() || m_sealed)
                newBlock();
            m_pendingBreak = false;
        }
        m_breakSpaces = 0;
        m_skipNewline = false;
    }

    // White space after the end of a paragraph, before the next block element,
    // is dropped when it is a single character, and otherwise ends the
    // finished paragraph with one space; at the end of the document any of it
    // does. White space that opens a block is dropped.
    void endOfBreakSpaces(bool atEnd)
    {
        // Two spaces between paragraphs, as in "a</p>  <p>b", give "a \nb", but one space gives
        // "a\nb". Nothing is added when the paragraph already ends in white space or the html
        // element has been closed.
        if (m_pendingBreak && !blockEmpty() && !m_afterSpace && !m_outsideDocument
            && (m_breakSpaces >= 2 || (atEnd && m_breakSpaces >= 1))) {
            m_out.append(u' ');
            m_afterSpace = true;
        }
        m_breakSpaces = 0;
    }

    void character(char16_t c)
    {
        // Both are left out before any state changes, so a dropped character neither starts a due
        // paragraph nor separates two spaces.
        if (c == 0 || c == QChar::ObjectReplacementCharacter)
            return;
        switch (spacing()) {
        case Spacing::preserve:
            // Line ends become a single line feed. For a carriage return followed by a line feed
            // nothing is written yet, as the line feed comes next and is written then.
            if (c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
                if (c == u'\r' && m_pos + 1 < m_in.size() && m_in[m_pos + 1] == u'\n')
                    return;
                c = u'\n';
            }
            if (c == u'\n' && m_skipNewline) {
                m_skipNewline = false;
                return;
            }
            beginContent();
            m_out.append(QChar(c == 0xA0 ? u' ' : c));
            // Tested on the original character, so a no-break space does not count as white space
            // although a plain space was written for it.
            m_afterSpace = isCollapsibleSpace(c);
            m_preNewline = c == u'\n';
            return;
        // Line feeds are kept as breaks, while other white space falls through to the collapsing
        // rules below.
        case Spacing::preserveBreaks:
            if (c == u'\n') {
                lineBreak();
                return;
            }
            break;
        case Spacing::collapse:
            break;
        }
        if (isCollapsibleSpace(c)) {
            // White space during a due break is only counted, and only after an end tag that
            // closed a block with content. endOfBreakSpaces decides later whether it leaves a
            // trace.
            if (m_pendingBreak) {
                if (m_afterEndTag && !blockEmpty() && !m_sealed)
                    ++m_breakSpaces;
                return;
            }
            if (m_outsideDocument || blockEmpty() || m_afterSpace)
                return;
            // The space is written at once, without knowing what follows, so "a <p>b" keeps it
            // before the line feed: "a \nb".
            m_out.append(u' ');
            m_afterSpace = true;
            return;
        }
        // A no-break space also arrives here. It is written as a plain space but leaves
        // m_afterSpace false, so an ordinary space after it is kept and "a&nbsp; b" has two.
        beginContent();
        m_out.append(QChar(c == 0xA0 ? u' ' : c));
        m_afterSpace = false;
        m_preNewline = false;
    }

    // Characters from references take the same way as typed ones, so "&#32;" collapses like a
    // space. Those beyond U+FFFF need two UTF-16 units and are written directly, as none of the
    // special cases concern them.
    void scalar(char32_t value)
    {
        if (QChar::requiresSurrogates(value)) {
            beginContent();
            m_out.append(QChar(QChar::highSurrogate(value)));
            m_out.append(QChar(QChar::lowSurrogate(value)));
            m_afterSpace = false;
            m_preNewline = false;
        } else {
            character(char16_t(value));
        }
    }

    // A due paragraph break is written first, so a break between two paragraphs gets its own line.
    // m_preNewline stays false so that a break just before the end of preformatted text is not
    // removed with it.
    void lineBreak()
    {
        beginContent();
        m_out.append(u'\n');
        m_afterSpace = true;
        m_preNewline = false;
    }

    // &name; &#digits; &#xhex; — the semicolon may be left off only at the
    // very end; anything else is the ampersand as written.
    void readReference()
    {
        // Nothing is consumed until the reference proves valid. Otherwise only the ampersand is
        // written and skipped, and the rest is read again as text, so "&foo;" comes out unchanged.
        const qsizetype start = m_pos + 1;
        qsizetype end = start;
        std::optional<char32_t> value;
        if (end < m_in.size() && m_in[end] == u'#') {
            ++end;
            const bool hex = end < m_in.size() && (m_in[end] == u'x' || m_in[end] == u'X');
            if (hex)
                ++end;
            const qsizetype digitsStart = end;
            uint32_t number = 0;
            for (; end < m_in.size(); ++end) {
                const char16_t d = m_in[end].unicode();
                int digit = -1;
                if (d >= u'0' && d <= u'9')
                    digit = d - u'0';
                else if (hex && asciiLower(d) >= u'a' && asciiLower(d) <= u'f')
                    digit = asciiLower(d) - u'a' + 10;
                if (digit < 0)
                    break;
                // Capped just above the last valid code point, so a long row of digits cannot wrap
                // round to a valid number: the largest step, 0x110000 * 16 + 15, still fits in 32
                // bits. numericCharacter turns the capped value into U+FFFD.
                number = std::min<uint32_t>(number * (hex ? 16 : 10) + uint32_t(digit), 0x110000);
            }
            if (end > digitsStart)
                value = numericCharacter(number);
        } else {
            // May read one character more than the longest name, so that a name that is too long
            // is noticed and refused instead of being cut to a known one.
            while (end < m_in.size() && isAsciiAlnum(m_in[end].unicode()) && end - start <= longestCharacterName)
                ++end;
            if (end > start && end - start <= longestCharacterName) {
                std::array<char, longestCharacterName> name {};
                for (qsizetype i = start; i < end; ++i)
                    name[size_t(i - start)] = char(m_in[i].unicode());
                value = namedCharacter(std::string_view(name.data(), size_t(end - start)));
            }
        }
        // "&amp" at the very end is a reference, but in "&copy 2" the space follows the name and
        // the text stays as written.
        const bool terminated = end < m_in.size() ? m_in[end] == u';' : true;
        if (!value || !terminated) {
            character(u'&');
            ++m_pos;
            return;
        }
        m_pos = end < m_in.size() ? end + 1 : end;
        scalar(*value);
    }

    // As browsers read them: the C1 range as Windows-1252, nothing that is
    // not a character (NUL, surrogates, beyond U+10FFFF) but U+FFFD.
    static char32_t numericCharacter(uint32_t number)
    {
        if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF))
            return 0xFFFD;
        if (number >= 0x80 && number <= 0x9F) {
            // "&#128;" becomes the euro sign, U+20AC. A byte that does not decode keeps its own
            // number.
            if (auto text = decodeWindows1252(QByteArray(1, char(number)), CodePageLeniency::strict))
                return text->at(0).unicode();
        }
        return number;
    }

    // At '<': a tag, comment or declaration is consumed and true returned; a
    // '<' that starts none of them is text.
    bool readMarkup()
    {
        // Called with m_pos on the "<". Each true return has moved m_pos past the markup and each
        // false one has left it alone. "a < b" and "<3" are text, as neither has a letter, "!",
        // "?" or "/" after the sign.
        const qsizetype size = m_in.size();
        const qsizetype next = m_pos + 1;
        if (next >= size)
            return false;
        const char16_t c = m_in[next].unicode();
        if (c == u'!') {
            if (m_in.sliced(next).startsWith(u"!--")) {
                // The search starts behind the opening "<!--", so its own dashes cannot close it.
                // A comment that is never closed takes the rest of the input with it.
                const qsizetype close = m_in.indexOf(u"-->", next + 3);
                m_pos = close < 0 ? size : close + 3;
            } else {
                skipPast(u'>');
            }
            return true;
        }
        if (c == u'?') {
            skipPast(u'>');
            return true;
        }
        if (c == u'/') {
            // "</" at the end of the input is text, but "</" before anything other than a letter
            // is skipped up to the next ">".
            if (next + 1 >= size)
                return false;
            if (!isAsciiAlpha(m_in[next + 1].unicode())) {
                skipPast(u'>');
                return true;
            }
            readTag(next + 1, true);
            return true;
        }
        if (!isAsciiAlpha(c))
            return false;
        readTag(next, false);
        return true;
    }

    void skipPast(char16_t c)
    {
        const qsizetype found = m_in.indexOf(QChar(c), m_pos + 1);
        m_pos = found < 0 ? m_in.size() : found + 1;
    }

    // Reads one tag from its name to the closing ">", then hands it to startTag or endTag. Name,
    // hash and length are gathered in one pass. A tag that the input cuts off has no effect on the
    // open elements and ends the scan.
    void readTag(qsizetype nameStart, bool closing)
    {
        const qsizetype size = m_in.size();
        qsizetype i = nameStart;
        // Sixteen characters hold every name in knownElements. A longer name is looked up as empty
        // and so counts as unknown, but its hash covers the whole name, so its end tag still finds
        // it.
        std::array<char, 16> lowered {};
        uint32_t hash = 2166136261u;
        qsizetype length = 0;
        for (; i < size; ++i) {
            const char16_t c = m_in[i].unicode();
            if (isTagSpace(c) || c == u'/' || c == u'>')
                break;
            const char16_t lower = asciiLower(c);
            hash = (hash ^ uint8_t(lower)) * 16777619u;
            if (length < qsizetype(lowered.size()))
                lowered[size_t(length)] = char(lower < 0x80 ? lower : 0x7F);
            ++length;
        }
        const std::string_view name
            = length <= qsizetype(lowered.size()) ? std::string_view(lowered.data(), size_t(length)) : std::string_view();
        // Attributes: only a style's white-space is of interest, but quoted
        // values are skipped whole, since they may hold '>'.
        std::optional<Spacing> styled;
        bool selfClosing = false;
        while (true) {
            while (i < size && (isTagSpace(m_in[i].unicode()) || m_in[i] == u'/')) {
                // Ends up true only if the slash stands directly before the ">". A space or an
                // attribute after it sets it back to false.
                selfClosing = m_in[i] == u'/';
                ++i;
            }
            if (i >= size) {
                m_pos = size; // a tag cut off by the end of the input is no tag
                return;
            }
            if (m_in[i] == u'>')
                break;
            selfClosing = false;
            const qsizetype attributeStart = i;
            while (i < size && !isTagSpace(m_in[i].unicode()) && m_in[i] != u'/' && m_in[i] != u'>' && m_in[i] != u'=')
                ++i;
            const QStringView attribute = m_in.sliced(attributeStart, i - attributeStart);
            while (i < size && isTagSpace(m_in[i].unicode()))
                ++i;
            if (i >= size || m_in[i] != u'=')
                continue;
            ++i;
            while (i < size && isTagSpace(m_in[i].unicode()))
                ++i;
            qsizetype valueStart = i;
            qsizetype valueEnd = i;
            if (i < size && (m_in[i] == u'"' || m_in[i] == u'\'')) {
                const qsizetype close = m_in.indexOf(m_in[i], i + 1);
                // Without its closing quote the value would run on to the end, so the rest of the
                // input is dropped, as with a tag that is cut off.
                if (close < 0) {
                    m_pos = size;
                    return;
                }
                valueStart = i + 1;
                valueEnd = close;
                i = close + 1;
            } else {
                // A slash is part of an unquoted value, so "<a href=x/>" is not self-closing.
                while (i < size && !isTagSpace(m_in[i].unicode()) && m_in[i] != u'>')
                    ++i;
                valueEnd = i;
            }
            // A repeated style attribute replaces the earlier result, even when it says nothing
            // about white space.
            if (!closing && attribute.compare(u"style", Qt::CaseInsensitive) == 0)
                styled = styleSpacing(m_in.sliced(valueStart, valueEnd - valueStart));
        }
        // Must be set before startTag runs, because skipRawText looks for the end tag from this
        // position.
        m_pos = i + 1;
        const ElementInfo info = elementInfo(name);
        if (closing)
            endTag(info, hash);
        else
            startTag(info, hash, styled, selfClosing);
    }

    static std::optional<Spacing> styleSpacing(QStringView style)
    {
        const qsizetype property = style.indexOf(u"white-space", 0, Qt::CaseInsensitive);
        if (property < 0)
            return std::nullopt;
        // 11 is the length of "white-space". Colons and spaces are then skipped together to reach
        // the value.
        qsizetype i = property + 11;
        while (i < style.size() && (isTagSpace(style[i].unicode()) || style[i] == u':'))
            ++i;
        const QStringView value = style.sliced(i);
        // The longer values must be tested before plain "pre", which is a prefix of both:
        // "pre-line" would otherwise be taken for preserve.
        if (value.startsWith(u"pre-wrap", Qt::CaseInsensitive))
            return Spacing::preserve;
        if (value.startsWith(u"pre-line", Qt::CaseInsensitive))
            return Spacing::preserveBreaks;
        if (value.startsWith(u"pre", Qt::CaseInsensitive))
            return Spacing::preserve;
        if (value.startsWith(u"normal", Qt::CaseInsensitive) || value.startsWith(u"nowrap", Qt::CaseInsensitive))
            return Spacing::collapse;
        return std::nullopt;
    }

    // First settles what the element does to the current block, then, for one that can have
    // content, puts it on the stack with the spacing its text will use. Void and self-closing
    // elements stop after the first part, so they need no end tag.
    void startTag(const ElementInfo& info, uint32_t hash, std::optional<Spacing> styled, bool selfClosing)
    {
        switch (info.role) {
        case Role::hidden:
            // The content is skipped as raw text together with its end tag, so hidden elements are
            // not put on the stack and markup inside them is not read.
            if (!selfClosing)
                skipRawText(info.name);
            return;
        case Role::lineBreak:
            m_breakSpaces = 0;
            lineBreak();
            return;
        case Role::rule:
            endOfBreakSpaces(false);
            // "a<hr>b" becomes "a\n\nb". The rule takes an empty block of its own, and sealing it
            // forces the following text into another one.
            if (!blockEmpty() || m_sealed)
                newBlock();
            m_sealed = true;
            m_pendingBreak = true;
            return;
        case Role::block:
        case Role::preformatted:
        case Role::document:
            endOfBreakSpaces(false);
            m_pendingBreak = true;
            m_afterEndTag = false;
            break;
        case Role::table:
            m_breakSpaces = 0;
            m_pendingBreak = false;
            break;
        case Role::cell:
            m_breakSpaces = 0;
            // Each cell starts a block even if the one before is empty, so empty cells keep their
            // line. A table with the cells "a" and "b", followed by "c", reads "\na\nb\nc"; the
            // last line feed comes from closeTable.
            newBlock();
            m_pendingBreak = false;
            break;
        case Role::tableRow:
        case Role::inlineText:
            m_breakSpaces = 0;
            break;
        }
        if (info.isVoid || selfClosing)
            return;
        // Without a style of its own an element takes over the spacing around it. Preformatted
        // elements preserve white space regardless of their surroundings, unless their own style
        // says otherwise.
        Spacing spacing = styled.value_or(this->spacing());
        const bool preformatted = info.role == Role::preformatted;
        if (preformatted && !styled)
            spacing = Spacing::preserve;
        m_open.push_back({ hash, spacing, preformatted || spacing == Spacing::preserve });
        // m_open and m_counts must change together. endTag trusts a count above zero to mean that
        // a match is on the stack.
        ++m_counts[hash];
        if (preformatted)
            m_skipNewline = true;
    }

    void endTag(const ElementInfo& info, uint32_t hash)
    {
        // An end tag without an open element does nothing, so a stray one cannot close the
        // elements around it.
        if (info.isVoid || openCount(hash) == 0)
            return;
        // Elements left open inside this one end with it.
        while (!m_open.empty()) {
            // The count checked above ensures that a match will be found, so the loop stops there
            // and leaves the outer elements open.
            const OpenElement element = m_open.back();
            m_open.pop_back();
            if (--m_counts[element.name] == 0)
                m_counts.erase(element.name);
            // The line feed that ends preformatted text is not a line of its own.
            if (element.preformatted && spacing() != Spacing::preserve && m_preNewline && !blockEmpty()) {
                // Turns "<pre>a\n</pre>b" into "a\nb" instead of leaving a blank line. The element
                // is already popped, so spacing() is that of its surroundings: if they preserve
                // white space too, the line feed stays.
                m_out.chop(1);
                m_preNewline = false;
                // Testing for an empty block first keeps back() from being called on an empty
                // output.
                m_afterSpace = blockEmpty() || m_out.back() == u' ';
            }
            if (element.name == hash)
                break;
        }
        switch (info.role) {
        case Role::block:
        case Role::preformatted:
        case Role::document:
            endOfBreakSpaces(false);
            m_pendingBreak = true;
            m_afterEndTag = true;
            // Once set it stays set. Later text is still written, but loose white space after the
            // end of the document is not.
            m_outsideDocument = m_outsideDocument || info.role == Role::document;
            break;
        case Role::table:
            closeTable();
            break;
        case Role::cell:
            m_breakSpaces = 0;
            m_pendingBreak = true;
            // White space between two cells is layout of the source, so it must not be counted
            // towards a space at the end of the cell.
            m_afterEndTag = false;
            break;
        default:
            m_breakSpaces = 0;
            break;
        }
    }

    // A table is always followed by a paragraph of its own, empty until text
    // comes that belongs to no other block.
    void closeTable()
    {
        m_breakSpaces = 0;
        // Sealing makes a following block element start one more line, while loose text after the
        // table goes straight into this one.
        newBlock();
        m_sealed = true;
        m_pendingBreak = false;
    }

    // Past the end tag of a raw-text element, or to the end of the input.
    void skipRawText(std::string_view name)
    {
        const qsizetype size = m_in.size();
        const qsizetype length = qsizetype(name.size());
        for (qsizetype i = m_in.indexOf(u"</", m_pos); i >= 0; i = m_in.indexOf(u"</", i + 2)) {
            const qsizetype nameStart = i + 2;
            // A later "</" would have even less room for the name, so the search can stop.
            if (nameStart + length > size)
                break;
            bool same = true;
            for (qsizetype k = 0; k < length && same; ++k)
                same = asciiLower(m_in[nameStart + k].unicode()) == char16_t(name[size_t(k)]);
            const qsizetype after = nameStart + length;
            // The name must end here, so "</scripts>" does not close a script. The comparison
            // ignores case on the input side only, as the table's names are in lower case.
            if (same && (after == size || isTagSpace(m_in[after].unicode()) || m_in[after] == u'/' || m_in[after] == u'>')) {
                // skipPast starts one character after m_pos, so stepping back by one lets it find
                // a ">" directly behind the name.
                m_pos = after - 1;
                skipPast(u'>');
                return;
            }
        }
        m_pos = size;
    }

    // A view, not a copy: the caller's text must stay alive and unchanged while the scanner runs.
    QStringView m_in;
    qsizetype m_pos = 0;
    QString m_out;
    // An index into m_out where the current block starts; it equals the output's length exactly
    // when the block is empty.
    qsizetype m_blockStart = 0;
    std::vector<OpenElement> m_open;
    std::unordered_map<uint32_t, qsizetype> m_counts;
    bool m_pendingBreak = false; // a block element began or ended since the last content
    bool m_sealed = false; // the current block is empty but taken (after a table or rule)
    bool m_afterSpace = true; // the last character written swallows following white space
    bool m_preNewline = false; // the last character written is a preformatted line feed
    bool m_skipNewline = false; // a line feed right after <pre> is not content
    bool m_outsideDocument = false; // past </html>
    bool m_afterEndTag = false; // the break that is due comes from an end tag
    qsizetype m_breakSpaces = 0; // white space seen while a paragraph break is due
};

// Each call gets a fresh scanner, so no open elements or flags carry over from one document to the
// next.
QString HtmlReader::documentText(QStringView html)
{
    return Scanner(html).run();
}

} // namespace vorlen
