/*
 * Checks how the bytes of a clip turn into the title, subtitle, kind and pixel size shown for it.
 * The first test sends inputs of each role it lists through makePresentation(); the later ones
 * mostly call the helpers for image sizes, generated names, links, SVG sizes and file paths
 * directly, where edge cases are easier to pin down. A last test covers the wording of byte
 * counts. The tests share no state: each table row is an input with its expected result, and its
 * label or text is printed on failure.
 */
#include "capture/ByteCountFormatter.h"
#include "capture/ClipPresentation.h"
#include "support/NamedCase.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorlen {

// GoogleTest finds this function through the namespace of its argument, so it has to stay in
// vorlen and outside the unnamed namespace. Without it, a failed comparison would print the raw
// bytes of the struct.
inline void PrintTo(const ClipPresentation& p, std::ostream* os)
{
    *os << rawValue(p.kind).toStdString() << " [" << p.title.toStdString() << "] [" << p.subtitle.toStdString() << "] "
        << p.width << "x" << p.height;
}

namespace {

using Role = ClipRepresentationRole;

// Takes the kind first so that table rows read well, then puts the fields in the order the struct
// declares them. A width and height of 0 stand for a size that is not known.
ClipPresentation presentation(ClipKind kind, QString title, QString subtitle, qint64 width = 0, qint64 height = 0)
{
    return { std::move(title), std::move(subtitle), kind, width, height };
}

// Character counts are taken from the trimmed text before inner spaces are joined: the first row
// has 24 characters, 20 after trimming and 17 in the title, and 20 is expected. They count what a
// reader sees as one character, so two accented letters, a space and a joined family emoji make 4.
TEST(ClipPresentation, ByRole)
{
    struct Case {
        const char* label;
        Role role;
        // Built from a plain literal, this stops at the first zero byte. The colour row starts
        // with one and therefore passes its length of 8. Its four 16-bit values are 0000, 8080,
        // FFFF and FFFF; the first three give #0080FF, and as both bytes of each value are equal,
        // the byte order does not matter.
        QByteArray bytes;
        ClipPresentation expected;
    };
    // Read at run time because the row with ~/Documents must show the home folder of whoever runs
    // the test.
    const QString home = QDir::homePath();
    // In the grapheme row the literal is split after \x81 because the following e is a hex digit
    // and would be read as part of the escape. In the two rows with generated names, a folder or
    // file name made of hex digits is replaced by File, while the readable half of the path is
    // still shown.
    const Case cases[] {
        { "text", Role::plainText, "  Hello   world\n\nagain \n", presentation(ClipKind::text, "Hello world again", "20 characters") },
        { "hex colour", Role::plainText, " #FF8800 ", presentation(ClipKind::color, "#FF8800", "7 characters") },
        { "five digits", Role::plainText, "abcde", presentation(ClipKind::color, "abcde", "5 characters") },
        { "a year passes the colour test", Role::plainText, "2024", presentation(ClipKind::color, "2024", "4 characters") },
        { "colour function in a sentence", Role::plainText, "set it to HSLA(0, 100%, 50%, .5) please",
            presentation(ClipKind::color, "set it to HSLA(0, 100%, 50%, .5) please", "39 characters") },
        { "nine digits are text", Role::plainText, "123456789", presentation(ClipKind::text, "123456789", "9 characters") },
        { "characters are graphemes", Role::plainText, "e\xCC\x81" "e\xCC\x81 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
            presentation(ClipKind::text, "e\u0301e\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467", "4 characters") },
        { "blank text has no title", Role::plainText, " \n\t", presentation(ClipKind::unknown, "", "") },
        { "HTML that is one web link", Role::html, "<p> https://Example.com/path?q=1 </p>",
            presentation(ClipKind::link, "Example.com", "https://Example.com/path?q=1") },
        { "RTF with another scheme stays formatted", Role::richText, "{\\rtf1\\ansi ftp://files.example.com/a}",
            presentation(ClipKind::richText, "ftp://files.example.com/a", "25 characters") },
        { "formatted text", Role::html, "<h1>Title</h1><p>Body   text</p>", presentation(ClipKind::richText, "Title Body text", "15 characters") },
        { "URL with user and port", Role::url, "https://user@www.example.com:8080/x",
            presentation(ClipKind::link, "www.example.com", "https://user@www.example.com:8080/x") },
        { "URL without host", Role::url, "mailto:someone@example.com",
            presentation(ClipKind::link, "mailto:someone@example.com", "mailto:someone@example.com") },
        { "file in the home folder", Role::fileURL, "~/Documents/report.pdf",
            presentation(ClipKind::file, "report.pdf", home + "/Documents") },
        { "absolute path", Role::fileURL, "/srv/share/plan.odt", presentation(ClipKind::file, "plan.odt", "/srv/share") },
        { "no file URL", Role::fileURL, "relative/path.txt", presentation(ClipKind::file, "File", "File URL") },
        { "generated folder", Role::fileURL, "file:///tmp/0123456789abcdef0123/notes.txt",
            presentation(ClipKind::file, "notes.txt", "File") },
        { "generated file name", Role::fileURL, "file:///tmp/docs/C0FFEE00-1234-4321-ABCD-0123456789AB.txt",
            presentation(ClipKind::file, "File", "/tmp/docs") },
        { "unreadable image", Role::png, "not a png", presentation(ClipKind::image, "Image", "9 bytes") },
        { "PDF page size", Role::pdf, "%PDF-1.4\n1 0 obj << /Type /Page /MediaBox [0 0 612 792] >> endobj",
            presentation(ClipKind::image, "Image", "612 x 792 pixels", 612, 792) },
        { "SVG by attributes", Role::svg, "<svg width=\"120.5\" height='80'>", presentation(ClipKind::image, "Image", "120 x 80 px", 120, 80) },
        { "SVG without a size", Role::svg, "<svg/>", presentation(ClipKind::image, "Image", "6 bytes") },
        { "colour", Role::color, QByteArray("\x00\x00\x80\x80\xFF\xFF\xFF\xFF", 8), presentation(ClipKind::color, "#0080FF", "8 bytes") },
        { "no colour", Role::color, "xyz", presentation(ClipKind::color, "Color", "3 bytes") },
        { "raw", Role::raw, "data", presentation(ClipKind::unknown, "Clip", "application/x-thing") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(makePresentation(c.role, QStringLiteral("application/x-thing"), c.bytes), c.expected) << c.label;
}

TEST(ClipPresentation, APNGsSizeIsReadFromItsHeaderAndAnythingElseByTheImageReader)
{
    // The images passed in are not filled, since their size is all that is compared.
    const auto encoded = [](const QImage& image, const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    // A width of 301 needs two bytes in the header (256 + 45), so a reader that took just the
    // lowest byte would report 45 and fail.
    const QByteArray png = encoded(QImage(301, 17, QImage::Format_RGB32), "PNG");
    QByteArray badHeaderCRC = png;
    // The header's checksum starts at byte 29: 8 bytes of signature, 4 of length, 4 of type and 13
    // of data come before it. XOR with a value other than 0 is sure to change the byte. The copy
    // detaches on writing, so png stays intact for the other rows.
    badHeaderCRC[29] = char(badHeaderCRC[29] ^ 0x5a);
    const struct {
        const char* label;
        QByteArray bytes;
        // A size of 0 x 0 means that none could be read. The row cut at 20 bytes ends after the
        // width (8 + 4 + 4 + 4), so the height is missing.
        std::pair<qint64, qint64> size;
    } cases[] {
        { "a PNG", png, { 301, 17 } },
        { "a PNG whose header fails its check", badHeaderCRC, { 0, 0 } },
        { "a JPEG offered as PNG", encoded(QImage(40, 30, QImage::Format_RGB32), "JPEG"), { 40, 30 } },
        { "only the signature", png.left(8), { 0, 0 } },
        { "a header cut short", png.left(20), { 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(imagePixelSize(Role::png, c.bytes), c.size) << c.label;
}

TEST(ClipPresentation, LongTextIsCutForTheTitle)
{
    // One repeated letter leaves no spaces to join or trim, so the cut falls at an exact count.
    const QString text = QString(2000, QLatin1Char('a'));
    const ClipPresentation p = makePresentation(Role::plainText, QString(), text.toUtf8());
    // Plain text keeps 96 characters before the dots and formatted text 80. The subtitle still
    // counts the whole text.
    EXPECT_EQ(p.title, text.left(96) + QStringLiteral("..."));
    EXPECT_EQ(p.subtitle, QStringLiteral("2000 characters"));
    const ClipPresentation rich = makePresentation(Role::html, QString(), ("<p>" + text + "</p>").toUtf8());
    EXPECT_EQ(rich.title, text.left(80) + QStringLiteral("..."));
}

TEST(ClipPresentation, GeneratedNames)
{
    // At least 16 hex digits are needed, in either case, and dashes and outer spaces do not count:
    // 15 digits fail, and so does a g among 16 characters. The row of escapes spells the same 16
    // digits in full-width Unicode forms, which count as well.
    const std::pair<const char*, bool> cases[] {
        { "0123456789abcdef", true },
        { "0123-4567-89AB-cdef", true },
        { "c0ffee00-1234-4321-abcd-0123456789ab", true },
        { " 0123456789ABCDEF0123 ", true },
        { "\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96\xEF\xBC\x97"
          "\xEF\xBC\x98\xEF\xBC\x99\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83\xEF\xBD\x84\xEF\xBD\x85\xEF\xBD\x86", true },
        { "0123456789abcde", false },
        { "0123456789abcdeg", false },
        { "holiday-photos-2024", false },
        { "", false },
        { "   ", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(isTokenLike(QString::fromUtf8(text)), expected) << text;
}

TEST(ClipPresentation, StrictURLs)
{
    // A scheme has to start with a letter, which rules out 12:30. Note:buy passes as scheme and
    // path, while the space in Note: buy milk makes it text. Letters outside ASCII are accepted;
    // spaces, tabs, backslashes, angle brackets and broken percent escapes are not.
    const std::pair<const char*, bool> cases[] {
        { "https://example.com", true },
        { "mailto:a@b.c", true },
        { "tel:+49-30-123", true },
        { "Note:buy", true },
        { "https://ex\xC3\xA4mple.com/caf\xC3\xA9", true },
        { "https://example.com/a%20b", true },
        { "Note: buy milk", false },
        { "https://example.com/a b", false },
        { "https://example.com/\t", false },
        { "12:30", false },
        { "C:\\Users\\x", false },
        { "https://example.com/%zz", false },
        { "<https://example.com>", false },
        { "no scheme here", false },
        { "", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(urlWithScheme(QString::fromUtf8(text)).has_value(), expected) << text;

    // A web link may have space around it and a scheme in capitals, but it needs a host and must
    // be the whole text.
    EXPECT_EQ(webLinkInText(QStringLiteral("\n HTTPS://example.com/x \n")).has_value(), true);
    EXPECT_EQ(webLinkInText(QStringLiteral("https:///path-only")).has_value(), false);
    EXPECT_EQ(webLinkInText(QStringLiteral("see https://example.com")).has_value(), false);
}

TEST(ClipPresentation, SvgSizes)
{
    struct Case {
        const char* svg;
        double width;
        double height;
    };
    // The viewBox is used for both sides as soon as one of them is missing or is no number: width
    // 10 without a height gives 7 x 9, not 10 x 9. A viewBox with fewer than four numbers gives
    // nothing. In the row with two shapes, 2 comes from stroke-width and 5 from the rect's height.
    const Case cases[] {
        { "<svg width='64' height=\"48.5\">", 64, 48.5 },
        { "<svg viewBox='0 0 30 20'>", 30, 20 },
        { "<svg viewBox=\"0,0, 30,20\">", 30, 20 },
        // The first width anywhere wins, whatever carries it.
        { "<svg><path stroke-width='2'/><rect width='10' height='5'/></svg>", 2, 5 },
        { "<svg width='10' viewBox='0 0 7 9'>", 7, 9 },
        { "<svg width='1.2.3' height='4' viewBox='0 0 7 9'>", 7, 9 },
        { "<svg viewBox='0 0 30'>", 0, 0 },
        // Only the digits after the quote are read.
        { "<svg width='100%' height='50%'>", 100, 50 },
        { "<svg>", 0, 0 },
    };
    for (const Case& c : cases) {
        const auto [width, height] = svgSize(QString::fromUtf8(c.svg));
        EXPECT_DOUBLE_EQ(width, c.width) << c.svg;
        EXPECT_DOUBLE_EQ(height, c.height) << c.svg;
    }
    // 400 nines are far above the largest double, about 1.8e308, so the width is expected to
    // become infinity.
    const auto [hugeWidth, hugeHeight] = svgSize(QStringLiteral("<svg width='") + QString(400, QLatin1Char('9')) + QStringLiteral("' height='1'>"));
    EXPECT_TRUE(std::isinf(hugeWidth));
    // Converting infinity or NaN to an integer is undefined in C++, so these values must be dealt
    // with before the cast. Fractions are cut towards zero: -3.7 gives -3, not -4.
    EXPECT_EQ(clampedPixelCount(hugeWidth), std::numeric_limits<qint64>::max());
    EXPECT_EQ(clampedPixelCount(-hugeWidth), std::numeric_limits<qint64>::min());
    EXPECT_EQ(clampedPixelCount(std::nan("")), 0);
    EXPECT_EQ(clampedPixelCount(12.9), 12);
    EXPECT_EQ(clampedPixelCount(-3.7), -3);
}

TEST(ClipPresentation, FileURLsFromText)
{
    EXPECT_EQ(fileURLFromText(" file:///tmp/a%20b.txt \n"), QUrl(QStringLiteral("file:///tmp/a%20b.txt")));
    EXPECT_EQ(fileURLFromText("FILE:///tmp/x"), QUrl(QStringLiteral("FILE:///tmp/x")));
    EXPECT_EQ(fileURLFromText("/tmp/with space.txt"), QUrl::fromLocalFile(QStringLiteral("/tmp/with space.txt")));
    EXPECT_EQ(fileURLFromText("~/x.txt"), QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/x.txt")));
    EXPECT_EQ(fileURLFromText("https://example.com/x"), std::nullopt);
    // Only a tilde followed by a slash stands for the home folder; ~x is not expanded.
    EXPECT_EQ(fileURLFromText("~x"), std::nullopt);
    // The byte FF never occurs in valid UTF-8, so the text is refused instead of being decoded
    // with a replacement character.
    EXPECT_EQ(fileURLFromText(QByteArray("/tmp/\xFF", 6)), std::nullopt);
}

TEST(ByteCountFormatter, FileStyle)
{
    // Units are steps of 1000, with no decimals for KB, up to one for MB and two for GB; zeros at
    // the end are dropped. 1499 rounds down to 1 KB and 1500 up to 2 KB. 999,999 would round to
    // 1000 KB and therefore moves on to 1 MB.
    const std::pair<qint64, const char*> cases[] {
        { 0, "Zero KB" }, { 1, "1 byte" }, { 999, "999 bytes" }, { 1000, "1 KB" }, { 1499, "1 KB" }, { 1500, "2 KB" },
        { 999'999, "1 MB" }, { 1'234'567, "1.2 MB" }, { 50'000'000, "50 MB" }, { 1'234'567'890, "1.23 GB" },
        { 2'000'000'000'000, "2 TB" }, { -2048, "-2 KB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formattedByteCount(bytes), QString::fromLatin1(text)) << bytes;
}

} // namespace
} // namespace vorlen
