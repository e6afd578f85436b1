#include "model/ColorHelpers.h"

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

struct ParseCase {
    const char* text;
    std::optional<QRgb> expected; // ARGB
};

} // namespace

TEST(ParseHexColor, AcceptsShortAndLongFormsOnly)
{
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
        ASSERT_EQ(color.has_value(), c.expected.has_value()) << c.text;
        if (color)
            EXPECT_EQ(color->rgba(), *c.expected) << c.text;
    }
}

TEST(HexString, FormatsSrgbComponentsRoundingHalvesUp)
{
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
