/*
 * Turns raw clipboard bytes into text and checks the result: choosing an encoding, undoing double
 * decoding, reading HTML and RTF as plain text, and cutting or counting text by user-perceived
 * characters. Nearly all the tests run a table of inputs and expected outputs through one loop,
 * and stream the row's name or input into the failure message. Inputs are spelled out as exact
 * bytes or read from two fixture folders fixed at compile time. The tests share no state, so they
 * can run in any order.
 */
#include "model/TextDecoding.h"
#include "support/SampleDocuments.h"

#include <QFile>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Reads up to the terminating zero, so a literal with an embedded U+0000 would be cut short there.
QString u16(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// Takes ints because a braced list of char would reject 0xE9 as a narrowing conversion where char
// is signed. Each value keeps its low eight bits, so letters and numbers above 0x7F can stand in
// one list.
QByteArray byteValues(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

// The folder macro must expand to a string literal, because it is joined to the rest of the path
// at compile time.
QByteArray fixture(const char* name)
{
    return test::readFileBytes(QStringLiteral(VORLEN_SOURCE_DIR "/tests/model/fixtures/") + QLatin1String(name));
}

QByteArray clipboardFixture(const char* path)
{
    return test::readFileBytes(QStringLiteral(VORLEN_FIXTURES_DIR "/clipboard/") + QLatin1String(path));
}

struct DecodeCase {
    const char* name;
    QByteArray input;
    QString expected;
};

} // namespace

TEST(DecodeText, EmptyInputGivesNothing)
{
    // No input is told apart from empty text: the result holds no value, not an empty string.
    EXPECT_FALSE(decodeText(QByteArray()).has_value());
}

// The rows without a byte-order mark are the delicate ones, since there the bytes alone must
// settle the encoding. A change that favours one encoding can easily break the row of another, so
// judge the table as a whole.
TEST(DecodeText, ReadsEachEncodingInTurn)
{
    // Byte 0xE9 is é in Windows-1252 but й in Windows-1251, so "café crème" must not turn
    // Cyrillic, while 0xE4 0xE0 after "OK, " must read as да. Even-length rows such as the four
    // bytes of "café" could also be paired up as UTF-16. In the last row the bytes after the mark
    // give 0xD83D, a high surrogate, then 0x6261, which is no low one; so the whole input, mark
    // included, is read byte by byte.
    const DecodeCase cases[] = {
        { "UTF-8", u16(u"é and Привет").toUtf8(), u16(u"é and Привет") },
        { "UTF-8 with its byte-order mark", byteValues({ 0xEF, 0xBB, 0xBF, 'o', 'k' }), QStringLiteral("ok") },
        { "UTF-16LE with BOM", byteValues({ 0xFF, 0xFE, 'H', 0, 'i', 0, 0xE9, 0, 0x2D, 0x4E }), u16(u"Hié中") },
        { "UTF-16BE with BOM", byteValues({ 0xFE, 0xFF, 0, 'H', 0x4E, 0x2D }), u16(u"H中") },
        { "UTF-16LE without BOM, plainly so", byteValues({ 'H', 0, 0xE9, 0, 'l', 0, 'l', 0, 'o', 0 }), u16(u"Héllo") },
        { "ASCII as UTF-16LE without BOM", byteValues({ 'O', 0, 'K', 0 }), QStringLiteral("OK") },
        { "Windows-1251 Russian", byteValues({ 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, ' ', 0xEC, 0xE8, 0xF0 }),
            u16(u"Привет мир") },
        { "Windows-1251 with Latin words apart", byteValues({ 'O', 'K', ',', ' ', 0xE4, 0xE0 }), u16(u"OK, да") },
        { "Windows-1252 Western, not read as Cyrillic", byteValues({ 'c', 'a', 'f', 0xE9, ' ', 'c', 'r', 0xE8, 'm', 'e' }),
            u16(u"café crème") },
        { "Windows-1252 byte that Windows-1251 leaves undefined", byteValues({ 0x98, 'x' }), u16(u"˜x") },
        { "even-length Latin-1 text stays Latin", byteValues({ 'M', 0xFC, 'l', 'l', 'e', 'r' }), u16(u"Müller") },
        { "even-length Western text of four bytes", byteValues({ 'c', 'a', 'f', 0xE9 }), u16(u"café") },
        { "Latin-1 when Windows-1252 has no such byte", byteValues({ 'c', 'a', 'f', 0xE9, 0x81 }),
            u16(u"café\u0081") },
        { "unpaired surrogate in UTF-16 is not UTF-16", byteValues({ 0xFF, 0xFE, 0x3D, 0xD8, 'a', 'b' }),
            u16(u"ÿþ=Øab") },
    };
    for (const auto& c : cases) {
        const auto decoded = decodeText(c.input);
        // Stops the test here, because the next line dereferences the optional.
        ASSERT_TRUE(decoded.has_value()) << c.name;
        EXPECT_EQ(*decoded, c.expected) << c.name;
    }
}

TEST(DecodeText, ReadsChromiumsUtf16WithoutByteOrderMark)
{
    const QByteArray mozUrl = clipboardFixture("chromium-copy-image/text__x-moz-url.bin");
    const auto text = decodeText(mozUrl);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->startsWith(QStringLiteral("http://127.0.0.1:18931/pic.png\ngradient"))) << text->toStdString();
    // UTF-16 read one byte at a time would leave a U+0000 after each ASCII letter.
    EXPECT_FALSE(text->contains(QChar(0)));
}

TEST(DecodeText, AnyNonEmptyInputGivesText)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // The lengths are odd and even. The shortest input is a single zero byte, and the long ones
    // contain 0x80 straight after 0x7F, a continuation byte without a lead, which is not valid
    // UTF-8.
    for (qsizetype length : { 1, 2, 3, 255, 256 })
        EXPECT_TRUE(decodeText(all.left(length)).has_value()) << length;
}

// Repair is all or nothing: either the whole text goes back to bytes and reads as UTF-8, or the
// input is returned unchanged.
TEST(RepairMojibake, UndoesDoubleDecodingAndLeavesOtherTextAlone)
{
    // é is C3 A9 in UTF-8, and those bytes read singly give Ã©. The euro sign is E2 82 AC, whose
    // middle byte is the low quotation mark U+201A in Windows-1252, so undoing Latin-1 alone would
    // not be enough.
    const std::pair<QString, QString> cases[] = {
        { u16(u"Ã©"), u16(u"é") },
        { u16(u"CafÃ© crÃ¨me"), u16(u"Café crème") },
        // é read wrongly twice: two passes.
        { u16(u"\u00C3\u0192\u00C2\u00A9"), u16(u"é") },
        { u16(u"ÐŸÑ€Ð¸Ð²ÐµÑ‚"), u16(u"Привет") },
        { u16(u"â‚¬ 5"), u16(u"€ 5") },
        { QStringLiteral("Plain English text, nothing to do."), QStringLiteral("Plain English text, nothing to do.") },
        { u16(u"Already fine: é, ü, Привет"), u16(u"Already fine: é, ü, Привет") },
        // A control character in the repaired text: keep the input.
        { u16(u"Ã©\u0001"), u16(u"Ã©\u0001") },
        // A character no single-byte reading produced: keep the input.
        { u16(u"Ã© 😀"), u16(u"Ã© 😀") },
        // Ã with a combining accent is one character and no lead.
        { u16(u"A\u0301\u00C3\u0301\u00A9"), u16(u"A\u0301\u00C3\u0301\u00A9") },
        // A lead followed by a byte that is no UTF-8 continuation.
        { u16(u"Ã("), u16(u"Ã(") },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(repairMojibake(input), expected) << input.toStdString();
}

TEST(RepairMojibake, StopsAfterThreeLayers)
{
    QString text = u16(u"é");
    // Latin-1 maps each byte to the character of the same number, so every pass doubles the
    // length: é becomes 2, 4, 8 and then 16 characters. One repair call must not get back to é
    // from there, but a second call on its result must.
    for (int layer = 0; layer < 4; ++layer)
        text = QString::fromLatin1(text.toUtf8());
    const QString repaired = repairMojibake(text);
    EXPECT_NE(repaired, u16(u"é"));
    EXPECT_EQ(repairMojibake(repaired), u16(u"é"));
}

TEST(HtmlToPlainText, UsesTheDeclaredOrDetectedEncoding)
{
    // In Latin-1 the bytes 0x93 and 0x94 are control characters; the expected curly quotes come
    // from Windows-1252. The words charset=utf-8 inside a paragraph are content and must come out
    // as text.
    const std::pair<const char*, std::pair<QByteArray, QString>> cases[] = {
        { "UTF-8 without a declaration",
            { u16(u"<html><body><p>Crème brûlée</p></body></html>").toUtf8(), u16(u"Crème brûlée") } },
        { "charset=utf-8 only in the body text",
            { u16(u"<p>Write charset=utf-8 here: Grüße</p>").toUtf8(), u16(u"Write charset=utf-8 here: Grüße") } },
        { "declared Windows-1251",
            { QByteArray("<meta charset=\"windows-1251\"><p>") + byteValues({ 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2 })
                    + "</p>",
                u16(u"Привет") } },
        { "declared ISO-8859-1 read as Windows-1252",
            { QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\"><p>")
                    + byteValues({ 0x93, 'q', 0x94, ' ', 0xE9 }) + "</p>",
                u16(u"“q” é") } },
        { "UTF-8 byte-order mark", { byteValues({ 0xEF, 0xBB, 0xBF }) + u16(u"<b>naïve</b>").toUtf8(), u16(u"naïve") } },
        { "Windows-1252 without a declaration", { QByteArray("<p>caf") + byteValues({ 0xE9 }) + "</p>", u16(u"café") } },
        { "mojibake in the document is repaired", { u16(u"<p>CafÃ©</p>").toUtf8(), u16(u"Café") } },
        { "unclosed tags", { QByteArray("<p><b>unclosed <i>tags"), QStringLiteral("unclosed tags") } },
        { "images leave nothing behind",
            { QByteArray("<p>before<img src=\"file:///etc/passwd\">after</p>"), QStringLiteral("beforeafter") } },
        { "empty", { QByteArray(), QString() } },
    };
    // White space at the ends is left to the shape tests below; only the decoding matters here.
    for (const auto& [name, c] : cases)
        EXPECT_EQ(htmlToPlainText(c.first).trimmed(), c.second) << name;
}

TEST(HtmlToPlainText, MalformedInputGivesText)
{
    QByteArray binary;
    // 7919 is odd, so the low byte takes all 256 values in each run of 256 steps, in a scattered
    // order: 0x00, 0xEF, 0xDE and so on. The input is the same on every run.
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919) & 0xFF));
    // Besides the noise these are a long run of unfinished tags, 6000 elements nested without an
    // end tag, an unknown charset name, and UTF-16 that stops in the middle of a code unit.
    const QByteArray cases[] = {
        binary,
        QByteArray(20000, '<'),
        QByteArray("<div><b>").repeated(3000) + "deep",
        QByteArray("<meta charset=\"no-such-charset\"><p>caf") + byteValues({ 0xE9 }) + "</p>",
        byteValues({ 0xFF, 0xFE, '<', 0, 'b', 0, '>', 0, 'x' }),
    };
    for (const QByteArray& input : cases) {
        const QString text = htmlToPlainText(input);
        // A lone surrogate cannot be encoded in UTF-8 and would come back changed, so an equal
        // round trip shows that the text is well formed.
        EXPECT_EQ(QString::fromUtf8(text.toUtf8()), text);
    }
    EXPECT_TRUE(htmlToPlainText(QByteArray("<div><b>").repeated(3000) + "deep").contains(QStringLiteral("deep")));
    // An unknown charset name must fall back to detection instead of losing the é.
    EXPECT_EQ(htmlToPlainText(QByteArray("<meta charset=\"no-such-charset\"><p>caf") + byteValues({ 0xE9 }) + "</p>")
                  .trimmed(),
        u16(u"café"));
}

TEST(HtmlToPlainText, ReadsRealClipboardHtml)
{
    const QString chromium = htmlToPlainText(clipboardFixture("chromium-paragraph/text__html.bin"));
    const QString chromiumText = QString::fromUtf8(clipboardFixture("chromium-paragraph/UTF8_STRING.bin"));
    // The expected text is the plain-text form stored in the same fixture folder. Both sides are
    // simplified, so only the words and their order are compared.
    EXPECT_EQ(chromium.simplified(), chromiumText.simplified());

    const QString writer = htmlToPlainText(clipboardFixture("libreoffice-writer-richtext/text__html.bin"));
    EXPECT_TRUE(writer.contains(QStringLiteral("Quarterly Notes"))) << writer.toStdString();
    EXPECT_TRUE(writer.contains(u16(u"Grüße"))) << writer.toStdString();
    EXPECT_FALSE(writer.contains(QChar(0))) << writer.toStdString();
}

// The text's exact shape (which elements break lines, where white space
// collapses, what tables and rules leave behind) is what stored clips were
// keyed and titled with, so it is pinned here case by case.
TEST(HtmlToPlainText, KeepsTheShapeOfTheText)
{
    // Results are compared untrimmed, so white space at the ends counts. For tables, a newline
    // opens the table and one follows each cell: the cells a, b, c and an empty one give
    // "\na\nb\nc\n" and one more newline before "after". Among the numeric entities, &#128; and
    // &#150; are read through Windows-1252 as € and –, while &#xD800; is a surrogate and becomes
    // U+FFFD.
    const struct {
        const char* name;
        QString html;
        QString text;
    } cases[] = {
        { "paragraphs", u16(u"<p>a</p><p>b</p>"), u16(u"a\nb") },
        { "text around a paragraph", u16(u"a<p>b</p>c"), u16(u"a\nb\nc") },
        { "line breaks", u16(u"a<br>b<br><br>c"), u16(u"a\nb\n\nc") },
        { "break ending a paragraph", u16(u"<p>a<br></p><p>b</p>"), u16(u"a\n\nb") },
        { "break between paragraphs", u16(u"<p>a</p><br><p>b</p>"), u16(u"a\n\n\nb") },
        { "empty blocks leave nothing", u16(u"<p></p><p></p><p>x</p><div></div><div>y</div>"), u16(u"x\ny") },
        { "white space collapses", u16(u"<p>  lots   of \n\t spaces  </p>"), u16(u"lots of spaces ") },
        { "white space across inline tags", u16(u"x   <b>  y  </b>   z"), u16(u"x y z") },
        { "space after a break", u16(u"a<br> b a <br>c"), u16(u"a\nb a \nc") },
        { "other space characters collapse", u16(u"a\u3000\u2003\u2028b\u000b\u000cc"), u16(u"a b c") },
        { "preformatted", u16(u"<pre>\n  pre\n  line\n\n</pre>after"), u16(u"  pre\n  line\n\nafter") },
        { "preformatted by style",
            u16(u"<span style=\"white-space: pre\">a   b</span><p style=\"color: red; white-space:pre-wrap\">c   d</p>"),
            u16(u"a   b\nc   d") },
        { "lists", u16(u"<ul>\n<li>one</li>\n<li>two</li>\n</ul>after<ol><li>three<li>four</ol>"),
            u16(u"one\ntwo\nafter\nthree\nfour") },
        { "headings, quotes and centred text", u16(u"<h1>T</h1>text<blockquote>q</blockquote>r<center>c</center>d"),
            u16(u"T\ntext\nq\nr\nc\nd") },
        { "definition lists", u16(u"<dl><dt>t</dt><dd>d</dd></dl>"), u16(u"t\nd") },
        { "table cells one to a line",
            u16(u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td></td></tr></table>after"),
            u16(u"\na\nb\nc\n\nafter") },
        { "text before and between tables",
            u16(u"x<table><tr><th>h</th></tr></table><table><tr><td>  b  </td></tr></table>"), u16(u"x\nh\n\nb \n") },
        { "paragraph after a table", u16(u"<table><tr><td>a</td></tr></table><p>y</p>"), u16(u"\na\n\ny") },
        { "rules", u16(u"a<hr>b<p>c</p><hr><p>d</p>"), u16(u"a\n\nb\nc\n\nd") },
        { "named entities",
            u16(u"a &amp; b &lt; c &gt; d &quot; &apos; &copy;&euro;&hellip;&mdash;&Eacute;&eacute;&notin;&AMP;"),
            u16(u"a & b < c > d \" ' ©€…—Éé∉&") },
        { "unknown or unterminated entities stay", u16(u"&bogus; &ampx &lt &not it &amp"), u16(u"&bogus; &ampx &lt &not it &") },
        { "numeric entities", u16(u"&#65;&#x42;&#x1F389;&#128;&#150;&#65x &#32;&#10; c"), u16(u"AB🎉€–&#65x c") },
        { "no-break spaces become spaces", u16(u"a&nbsp; &nbsp;b\u00a0c"), u16(u"a   b c") },
        { "head, scripts, styles and comments leave nothing",
            u16(u"<head><title>T</title><style>p { x: y }</style><script>if (a<b) x = '</p>';</script></head>"
                u"<body>body<!-- <p>c</p> --></body>"),
            u16(u"body") },
        { "tags in any case", u16(u"<P TITLE=\"a>b\">x</P><Br>z<SCRIPT>y</SCRIPT>"), u16(u"x\n\nz") },
        { "inline elements", u16(u"<span>a</span> <a href=\"x\">b</a><sub>c</sub><q>d</q><tt>e  f</tt>"), u16(u"a bcde f") },
        { "white space between blocks", u16(u"<p>a</p>\n<p>b</p>\n\n<p>c</p>\n"), u16(u"a\nb \nc ") },
        // Read as a browser shows them, where the text once ran words together or lost some.
        { "text after a nested block", u16(u"<div>a<div>b</div>c</div>"), u16(u"a\nb\nc") },
        { "sections are blocks", u16(u"<section>a</section><article>b</article><form>c</form>d"), u16(u"a\nb\nc\nd") },
        { "text after an empty element after a paragraph", u16(u"<p>x</p><script>y</script>z"), u16(u"x\nz") },
        { "space after a comment", u16(u"<p>a<!-- c --> b</p>"), u16(u"a b") },
        { "a lone less-than sign is text", u16(u"1 < 2 and 3 > 2, a <= b"), u16(u"1 < 2 and 3 > 2, a <= b") },
        { "references to no character", u16(u"a&#0;b&#xD800;c&#x110000;d&#99999999999;"), u16(u"a\uFFFDb\uFFFDc\uFFFDd\uFFFD") },
        { "unclosed tags", u16(u"<p><b>unclosed <i>tags<p>next<pre>\nx\n"), u16(u"unclosed tags\nnext\nx\n") },
        { "open table at the end", u16(u"<table><tr><td>a<td>b"), u16(u"\na\nb\n") },
        { "end tags of what is not open", u16(u"a</div></td></table>b</pre>  c"), u16(u"ab c") },
        { "markup cut off", u16(u"a<b title=\"x>y"), u16(u"a") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(htmlToPlainText(c.html.toUtf8()).toStdString(), c.text.toStdString()) << c.name;
}

TEST(HtmlToPlainText, KeepsTheShapeOfRealClipboardHtml)
{
    const std::pair<const char*, QString> cases[] = {
        { "chromium-paragraph",
            u16(u"Hello bold and italic world — see the example docs 🎉 for más información.\n\n") },
        { "chromium-copy-image", QString() },
        { "libreoffice-calc-3x3", u16(u"\nName\nQty\nPrice\nApple\n3\n1.25\nBirne ü €\n12\n0.5\n") },
        { "libreoffice-writer-richtext",
            u16(u"Quarterly Notes\nThis paragraph has bold text, italic text and a link to the report.\n"
                u"First bullet — with an em dash \nSecond bullet: Grüße \nThird bullet \nLast line.") },
    };
    // The joined path is a temporary that lives until the end of the whole statement, so the
    // pointer from constData() stays valid during the call.
    for (const auto& [folder, text] : cases)
        EXPECT_EQ(htmlToPlainText(clipboardFixture((folder + QByteArray("/text__html.bin")).constData())).toStdString(),
            text.toStdString())
            << folder;
}

TEST(RtfToPlainText, ReadsWhatWordProcessorsWrite)
{
    const QString writer = rtfToPlainText(clipboardFixture("libreoffice-writer-richtext/text__rtf.bin"));
    for (const QString& expected : { QStringLiteral("Quarterly Notes\n"),
             QStringLiteral("This paragraph has bold text, italic text and a link to the report.\n"),
             u16(u"•\tFirst bullet — with an em dash \n"), u16(u"Second bullet: Grüße \n"),
             QStringLiteral("Last line.") }) {
        EXPECT_TRUE(writer.contains(expected)) << expected.toStdString() << " in:\n" << writer.toStdString();
    }
    // Field instructions, font names and style names sit in the RTF next to the text and must not
    // leak into it.
    for (const char* absent : { "HYPERLINK", "Times New Roman", "Heading 1", "OpenSymbol", "Arial Unicode" })
        EXPECT_FALSE(writer.contains(QLatin1String(absent))) << absent;

    // These small files are compared whole, final newline included, where the larger one above is
    // only searched for fragments.
    EXPECT_EQ(rtfToPlainText(fixture("wordpad-western.rtf")),
        u16(u"Café crème brûlée\nSecond\tline\nsame paragraph\n"));
    EXPECT_EQ(rtfToPlainText(fixture("wordpad-russian-font-charset.rtf")), u16(u"Hello Привет world\n"));
    EXPECT_EQ(rtfToPlainText(fixture("ansicpg1251.rtf")), u16(u"Привет, мир!\n"));
    EXPECT_EQ(rtfToPlainText(fixture("word-unicode.rtf")),
        u16(u"She said “naïve café” 😀 and the site.\nTwo-byte fallback: 起あ done.\n"));
}

TEST(RtfToPlainText, ControlSymbolsAndEscapes)
{
    const std::pair<QByteArray, QString> cases[] = {
        { "{\\rtf1 a\\{b\\}c\\\\d}", QStringLiteral("a{b}c\\d") },
        { "{\\rtf1 non\\~breaking\\_hyphen\\-ated}", u16(u"non\u00A0breaking\u2011hyphenated") },
        { "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}", u16(u"—–•‘’“”") },
        { "{\\rtf1 line\\\nbreak}", QStringLiteral("line\nbreak") },
        { "{\\rtf1 \\uc0\\u233 x}", u16(u"éx") },
        { "{\\rtf1 {\\*\\unknowndest hidden}shown}", QStringLiteral("shown") },
        { "{\\rtf1 a\\bin3 {}\\b}", QStringLiteral("ab") },
        { "{\\rtf1 before}trailing", QStringLiteral("before") },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(rtfToPlainText(input), expected) << input.toStdString();
}

TEST(RtfToPlainText, MalformedInputNeverFails)
{
    // The rows stop inside an escape, give numbers too large for an integer, claim more bytes or
    // fallback characters than there are, or open 100000 groups, which a parser recursing once per
    // group could not survive.
    const QByteArray cases[] = {
        "{\\rtf1 unbalanced {group",
        "{\\rtf1 }}}} extra closers",
        "{\\rtf1 truncated hex \\'e",
        "{\\rtf1 \\u",
        "{\\rtf1 \\u-99999999999999999999 x}",
        "{\\rtf1 \\bin999999999 x}",
        "{\\rtf1 \\uc99999\\u65 abc}",
        "{\\rtf1 \\u55357 lone high surrogate}",
        "{\\rtf1 \\",
        QByteArray(100000, '{').prepend("{\\rtf1 "),
    };
    for (const QByteArray& input : cases) {
        // Whatever comes out is well-formed text.
        const QString text = rtfToPlainText(input);
        EXPECT_EQ(QString::fromUtf8(text.toUtf8()), text) << input.left(60).toStdString();
    }
    EXPECT_EQ(rtfToPlainText("{\\rtf1 \\u55357 x}"), u16(u"\uFFFD"));
}

// Input that is not RTF still goes through encoding detection and mojibake repair. A caller that
// must know whether it was RTF uses readRtfDocumentText, which gives no value.
TEST(RtfToPlainText, NonRtfGivesTheDecodedBytes)
{
    EXPECT_EQ(rtfToPlainText("just some text"), QStringLiteral("just some text"));
    EXPECT_EQ(rtfToPlainText(u16(u"CafÃ©").toUtf8()), u16(u"Café"));
    EXPECT_EQ(rtfToPlainText(QByteArray()), QString());
    EXPECT_FALSE(readRtfDocumentText("not rtf").has_value());
}

TEST(CollapsedTruncated, CollapsesWhiteSpaceAndCountsCharacters)
{
    struct Case {
        QString input;
        qsizetype limit;
        QString expected;
    };
    // The limit counts user-perceived characters after white space has collapsed, and the three
    // dots come on top of it: "abcdef" at 5 gives eight characters. Three é built from e and
    // U+0301 are six code units but fit a limit of 3, and a flag made of two regional indicators
    // is never split.
    const Case cases[] = {
        { QStringLiteral("  a \n\t b  "), 10, QStringLiteral("a b") },
        { QStringLiteral("abcde"), 5, QStringLiteral("abcde") },
        { QStringLiteral("abcdef"), 5, QStringLiteral("abcde...") },
        { u16(u"e\u0301e\u0301e\u0301"), 3, u16(u"e\u0301e\u0301e\u0301") },
        { u16(u"e\u0301e\u0301e\u0301"), 2, u16(u"e\u0301e\u0301...") },
        { u16(u"🇩🇪🇫🇷"), 1, u16(u"🇩🇪...") },
        { u16(u"a\u00A0\u2028b"), 5, QStringLiteral("a b") },
        { QString(), 3, QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(collapsedTruncated(c.input, c.limit), c.expected) << c.input.toStdString();
}

TEST(FirstCharacterString, TakesOneUserPerceivedCharacter)
{
    EXPECT_FALSE(firstCharacterString(QString()).has_value());
    EXPECT_EQ(firstCharacterString(u16(u"e\u0301x")), u16(u"e\u0301"));
    // The thumb and its skin tone are two code points and four code units, yet one character.
    EXPECT_EQ(firstCharacterString(u16(u"👍🏽ok")), u16(u"👍🏽"));
    EXPECT_EQ(firstCharacterString(QStringLiteral("abc")), QStringLiteral("a"));
}

// The count walks easy stretches (ASCII, Latin, CJK, ...) by itself and hands
// only the rest to the full grapheme rules; it must split every text where
// the rules split it.
TEST(CharacterCount, AgreesWithTheGraphemeRulesOnMixedText)
{
    // The samples mix easy stretches with joined emoji, flags, Hangul, Indic and Thai clusters,
    // lone surrogates and long runs of marks. In "\r\r\n\n" only the middle pair joins, which
    // makes three characters.
    const QString texts[] = {
        u16(u"caf\u00E9 cafe\u0301 \u00E9\u0301x"),
        u16(u"a\r\nb\r\r\n\nc"),
        u16(u"hi \U0001F468\u200D\U0001F469\u200D\U0001F467 and \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"),
        u16(u"\u2764\uFE0F \u263A\uFE0E x\u20DD"),
        u16(u"\u1100\u1161\u11A8 \uAC00\u11A8 \u0915\u094D\u0937 \u0E01\u0E33"),
        u16(u"\u0600\u0661 \u05E9\u05C1 \u65E5\u672C\u8A9E\u3099 \uFF76\uFF9E"),
        u16(u"\u0301start ") + QChar(0xD800) + u16(u" lone ") + QChar(0xDC00) + u16(u" surrogates"),
        QString(300, QChar(0x0301)) + u16(u"\u00E9") + QString(300, QChar(u'e')),
    };
    for (const QString& text : texts) {
        std::vector<qsizetype> expected;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        // The finder starts at 0 and returns -1 after the last boundary, which ends the loop. The
        // list therefore holds the end position of each character, the last one being the text's
        // length.
        for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
            expected.push_back(next);
        std::vector<qsizetype> ends;
        forEachCharacter(text, [&ends](qsizetype, qsizetype end) {
            ends.push_back(end);
            return true;
        });
        EXPECT_EQ(ends, expected) << text.toStdString();
        EXPECT_EQ(characterCount(text), qsizetype(expected.size())) << text.toStdString();
        // The end of the nth character is at index n - 1. Half of a one-character text would be
        // zero, and the check keeps the unsigned index from wrapping round.
        for (std::size_t count : { std::size_t(1), expected.size() / 2, expected.size() })
            EXPECT_EQ(leadingCharacters(text, qsizetype(count)), text.left(count ? expected[count - 1] : 0)) << count;
    }
}

TEST(RtfToPlainText, CodePageTablesAgreeWithTheSystemConverters)
{
    // Our tables are written out by hand; every defined byte must read as
    // ICU's converters read it, which Debian's Qt (scripts/install-deps) carries.
    for (const char* name : { "windows-1251", "windows-1252" }) {
        // Stateless makes every one-byte decode start afresh, so no byte can affect the next one.
        QStringDecoder reference(name, QStringDecoder::Flag::Stateless);
        ASSERT_TRUE(reference.isValid()) << "this Qt has no ICU converter for " << name;
        // Drops the eight characters of "windows-" and leaves the number that \ansicpg takes.
        const QByteArray codePage = QByteArray(name).mid(8);
        // Bytes below 0x80 are plain ASCII in both code pages, so only the upper half can differ.
        for (int b = 0x80; b <= 0xFF; ++b) {
            const QString expected = reference.decode(QByteArray(1, char(b)));
            if (expected == QString(QChar(QChar::ReplacementCharacter)) || expected.isEmpty())
                continue;
            const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg" + codePage + " \\'" + QByteArray::number(b, 16) + "}";
            if (expected.at(0).unicode() >= 0x80 && expected.at(0).unicode() < 0xA0)
                continue; // bytes the code page leaves undefined
            EXPECT_EQ(rtfToPlainText(rtf), expected) << name << " byte " << b;
        }
    }
}

TEST(CharacterPrefix, CutsAfterWholeCharacters)
{
    // Three people joined by U+200D make one character of eight code units, so a cut by code units
    // would split the family.
    const QString family = QStringLiteral("👩‍👩‍👧");
    EXPECT_EQ(leadingCharacters(family + family + family, 2), family + family);
    EXPECT_EQ(leadingCharacters(QStringLiteral("ab"), 5), QStringLiteral("ab"));
    EXPECT_EQ(characterCount(QStringLiteral("e\u0301\r\n")), 2);
}
