/*
 * Checks colour text in both directions: hex text to a colour, a colour back to hex, the name of a
 * notation, and the wider parser that also takes rgb and hsl forms. The hex parser is tested
 * against plain ARGB numbers first and then supplies the expected colours for the wider one, so
 * those later cases rely on it.
 */
#include "model/ColorHelpers.h"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// QRgb is laid out as 0xAARRGGBB while the text puts alpha last, so the pairs look rotated:
// "#12345678" is 0x78123456.
struct ParseCase {
    const char* text;
    std::optional<QRgb> expected; // ARGB
};

} // namespace

TEST(ParseHexColor, AcceptsShortAndLongFormsOnly)
{
    // Surrounding space and one leading # are dropped, then only 3, 4, 6 or 8 characters count.
    // Short forms double each digit: "F0A8" becomes FF 00 AA 88, which is 0x88FF00AA. Without an
    // alpha part the colour is opaque.
    const ParseCase cases[] = {
        { "#fff", 0xFFFFFFFF },
        { "fff", 0xFFFFFFFF },
        { "FFFFFF", 0xFFFFFFFF },
        { "  #FFF \n", 0xFFFFFFFF },
        { "#FFF0", 0x00FFFFFF },
        { "#F0A", 0xFFFF00AA },
        { "F0A8", 0x88FF00AA },
        { "#12345678", 0x78123456 },
        { "#aBcDeF", 0xFFABCDEF },
        // The integer reading takes a sign: "+" and five digits is that five-digit number.
        { "+12345", 0xFF012345 },
        { "-00000", 0xFF000000 },
        { "#12345", std::nullopt },
        { "#1234567", std::nullopt },
        { "#GG0000", std::nullopt },
        { "##fff", std::nullopt },
        { "-12345", std::nullopt },
        { "++abcd", std::nullopt },
        { "+ab", std::nullopt },
        { "", std::nullopt },
        { "#", std::nullopt },
        { "# fff", std::nullopt },
        { "１２３", std::nullopt },
    };
    for (const auto& c : cases) {
        const auto color = parseHexColor(QString::fromUtf8(c.text));
        // ASSERT ends the test on a mismatch, so the expected value below is read only when it
        // exists.
        ASSERT_EQ(color.has_value(), c.expected.has_value()) << c.text;
        if (color)
            EXPECT_EQ(color->rgba(), *c.expected) << c.text;
    }
}

TEST(HexString, FormatsSrgbComponentsRoundingHalvesUp)
{
    // Half of 255 is 127.5, which goes up to 128, hex 80. The next line shows that alpha is
    // dropped.
    EXPECT_EQ(hexString(QColor::fromRgbF(0.5f, 0.5f, 0.5f)), QStringLiteral("#808080"));
    EXPECT_EQ(hexString(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.2f)), QStringLiteral("#808080"));
    EXPECT_EQ(hexString(QColor(0x12, 0xAB, 0xEF)), QStringLiteral("#12ABEF"));
    EXPECT_EQ(hexString(QColor::fromHsv(0, 255, 255)), QStringLiteral("#FF0000"));
    EXPECT_EQ(hexString(QColor()), std::nullopt);
    // Round trip through the parser for every byte value of one channel.
    for (int v = 0; v < 256; ++v) {
        const QString text = QString::asprintf("#%02X%02X%02X", v, 255 - v, v / 2);
        EXPECT_EQ(hexString(*parseHexColor(text)), text);
    }
}

TEST(ColorNotation, NamesTheFirstMatchingNotation)
{
    // Naming a notation is looser than parsing it: "#1234567" counts as HEX although parseHexColor
    // refuses it, and "HSLA  (1" needs no closing parenthesis.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        { "#abc", QStringLiteral("HEX") },
        { " 12345 ", QStringLiteral("HEX") },
        { "#1234567", QStringLiteral("HEX") },
        { "RGB (1, 2, 3)", QStringLiteral("RGB") },
        { "rgba(1,2,3,0.5)", QStringLiteral("RGBA") },
        { "hsl(120, 50%, 50%)", QStringLiteral("HSL") },
        { "HSLA  (1", QStringLiteral("HSLA") },
        { "hsl 120", std::nullopt },
        { "#abcdefabc", std::nullopt },
        { "color: rgb(1,2,3)", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(colorNotation(QString::fromUtf8(text)), expected) << text;
}

// Each notation of one colour reads to exactly what its hex form reads to.
TEST(ParseColor, EveryNotationReadsToItsHexColour)
{
    // Percentages are taken of 255, so 20.4% is 52.02 and rounds to 52. The hue forms come to 135
    // degrees: 0.375 of 360, 150 grad times 0.9, -225 plus 360 and 495 minus 360. An alpha of 0.5
    // becomes 128, written as 80 at the end of the hex text.
    const std::pair<const char*, const char*> cases[] = {
        { "#34C759", "#34C759" },
        { "34c759", "#34C759" },
        { "#3C5", "#33CC55" },
        { "#34C75980", "#34C75980" },
        { "rgb(52, 199, 89)", "#34C759" },
        { "RGB (52,199,89)", "#34C759" },
        { "rgb(52 199 89)", "#34C759" },
        { "  rgb( 52 , 199 , 89 )\n", "#34C759" },
        { "rgb(20.4%, 78.04%, 34.9%)", "#34C759" },
        { "rgb(52.4, 198.6, 89)", "#34C759" },
        { "rgba(52, 199, 89, 0.5)", "#34C75980" },
        { "rgba(52, 199, 89, 50%)", "#34C75980" },
        { "rgb(52 199 89 / 0.5)", "#34C75980" },
        { "rgba(52,199,89,1)", "#34C759" },
        { "rgb(300, -20, 89)", "#FF0059" }, // out of range is clamped
        { "rgb(none 199 89)", "#00C759" },
        { "hsl(135, 59%, 49%)", "#33C758" },
        { "HSL(135deg 59% 49%)", "#33C758" },
        { "hsl(0.375turn, 59%, 49%)", "#33C758" },
        { "hsl(150grad, 59%, 49%)", "#33C758" },
        { "hsl(2.35619rad, 59%, 49%)", "#33C758" },
        { "hsl(-225, 59%, 49%)", "#33C758" },
        { "hsl(495 59 49)", "#33C758" },
        { "hsla(135, 59%, 49%, 0.5)", "#33C75880" },
        { "hsl(135 59% 49% / 50%)", "#33C75880" },
        { "hsl(0, 100%, 50%)", "#FF0000" },
        { "hsl(240, 100%, 25%)", "#000080" },
        { "hsl(0, 0%, 100%)", "#FFFFFF" },
    };
    for (const auto& [text, hex] : cases) {
        const std::optional<QColor> color = parseColor(QString::fromUtf8(text));
        const std::optional<QColor> expected = parseHexColor(QString::fromUtf8(hex));
        ASSERT_TRUE(expected.has_value()) << hex;
        ASSERT_TRUE(color.has_value()) << text;
        // Compares 8-bit channels. QColor's own equality also looks at the colour model and at
        // finer 16-bit components, where colours that look equal can differ.
        EXPECT_EQ(color->rgba(), expected->rgba()) << text << " should read as " << hex;
    }
}

TEST(ParseColor, TextThatIsNotOneColourReadsAsNone)
{
    // The whole text must be one colour. Wrong component counts, an empty or second slash part, an
    // unknown unit, angles used as percentages, text around the colour and a missing closing
    // parenthesis each give nothing.
    const char* const cases[] = {
        "", "rgb", "rgb()", "rgb(1, 2)", "rgb(1, 2, 3, 4, 5)", "rgb(1 2 3 / )", "rgb(1 2 3 / 4 / 5)", "rgb(a, b, c)",
        "rgb(1px, 2, 3)", "hsl(120, 50%)", "hsl(120, 50%, 50%) x", "color: rgb(1, 2, 3)", "the rgb(1, 2, 3) colour",
        "cmyk(0, 0, 0, 0)", "#12345", "hsl(1deg, 2deg, 3deg)", "rgb(1 2 3",
    };
    for (const char* text : cases)
        EXPECT_FALSE(parseColor(QString::fromUtf8(text)).has_value()) << text;
}
