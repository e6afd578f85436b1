/*
 * Reads colours written as text into QColor values and writes them back as hex. Input to
 * parseColor is trimmed and tried as hex digits first, which are packed into one integer and cut
 * into bytes, then as a functional form. There the text between the brackets is split into three
 * channels and an optional alpha, each read as a number with a unit, turned into a share of 0 to 1
 * and at last rounded to a byte. Failure at any step gives an empty optional, not a default
 * colour. colorNotation stands apart from this path: it matches patterns and computes no colour.
 */
#include "model/ColorHelpers.h"

#include "platform/HexDigits.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlen {

namespace {

// Reads the text as one unsigned 64-bit number in base 16 the way a standard
// integer parser does: one optional sign ("-" only for a value of zero), then
// at least one digit, nothing else, no overflow.
std::optional<quint64> parseUnsignedHex(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexDigitValue(text[i].unicode());
        // A value above max >> 4 has its top four bits in use, so the shift below would push them
        // out. Leading zeros do not count towards this limit, since they leave the value at 0.
        if (digit < 0 || value > (std::numeric_limits<quint64>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | quint64(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

// One number of a functional colour, with its unit ("%", "deg", ... or empty).
struct ColorArgument {
    double value = 0;
    QString unit;
};

// Splits the text into the longest run of number characters and a unit, so "120deg" gives 120 and
// "deg". The keyword "none" counts as a plain 0, which makes it a valid channel, hue or alpha.
std::optional<ColorArgument> colorArgument(QStringView text)
{
    if (text.compare(u"none", Qt::CaseInsensitive) == 0)
        return ColorArgument {};
    qsizetype end = 0;
    // An "e" belongs to the number just when a digit or a minus follows. "1e2" is read as 100,
    // while in "1em" the number ends at 1 and the unit "em" is refused below.
    while (end < text.size() && (text[end].isDigit() || text[end] == u'.' || text[end] == u'+' || text[end] == u'-'
               || ((text[end] == u'e' || text[end] == u'E') && end + 1 < text.size() && (text[end + 1].isDigit() || text[end + 1] == u'-'))))
        ++end;
    bool ok = false;
    // The scan above collects characters without checking their order, so this conversion is what
    // refuses an empty run, "1.2.3" or "1-2".
    const double value = text.left(end).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const QString unit = text.mid(end).toString().toLower();
    static const QStringList units { QString(), QStringLiteral("%"), QStringLiteral("deg"), QStringLiteral("grad"),
        QStringLiteral("rad"), QStringLiteral("turn") };
    if (!units.contains(unit))
        return std::nullopt;
    return ColorArgument { value, unit };
}

// Clamping comes before rounding, so a channel of 300 out of 255 ends as 255 and a negative one as
// 0. A share of 0.5 becomes 127.5 and rounds to 128.
int colorByte(double unit)
{
    return int(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

// A share 0...1 from a percentage or, for `numberScale` > 0, from a plain number of that scale.
std::optional<double> colorShare(const ColorArgument& argument, double numberScale)
{
    // The share is not clamped here: "150%" gives 1.5, and the HSL branch or colorByte limits it
    // later.
    if (argument.unit == QLatin1String("%"))
        return argument.value / 100.0;
    // The caller's scale decides what a plain number means: 1 for alpha, 100 for saturation and
    // lightness, 255 for red, green and blue.
    if (argument.unit.isEmpty() && numberScale > 0)
        return argument.value / numberScale;
    return std::nullopt;
}

// The result may be negative or above 360, and parseFunctionalColor wraps it. 100grad gives 90 and
// 0.5turn gives 180; a percentage is no hue and gives nothing.
std::optional<double> hueDegrees(const ColorArgument& argument)
{
    if (argument.unit.isEmpty() || argument.unit == QLatin1String("deg"))
        return argument.value;
    if (argument.unit == QLatin1String("grad"))
        return argument.value * 0.9;
    if (argument.unit == QLatin1String("rad"))
        return argument.value * 180.0 / std::numbers::pi;
    if (argument.unit == QLatin1String("turn"))
        return argument.value * 360.0;
    return std::nullopt;
}

// rgb(), rgba(), hsl() and hsla() as style sheets write them: comma-separated
// (the older form) or space-separated with an optional "/ alpha".
std::optional<QColor> parseFunctionalColor(const QString& trimmed)
{
    // The "a" in the name is optional and not looked at again, so rgb() may carry an alpha and
    // rgba() may go without one.
    static const QRegularExpression shape(QStringLiteral("^(rgba?|hsla?)\\s*\\((.*)\\)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = shape.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    const bool isHSL = match.captured(1).startsWith(u'h', Qt::CaseInsensitive);
    const QString body = match.captured(2).trimmed();

    QStringList parts;
    QString alphaText;
    // A single comma settles the older form, in which a slash has no meaning: in "1, 2, 3 / 0.5"
    // the third part has the unknown unit " / 0.5" and is refused. Five parts leave the list at
    // five and fail the size check below.
    if (body.contains(u',')) {
        parts = body.split(u',');
        if (parts.size() == 4)
            alphaText = parts.takeLast();
    } else {
        const QStringList halves = body.split(u'/');
        if (halves.size() > 2)
            return std::nullopt;
        if (halves.size() == 2) {
            alphaText = halves[1];
            // A slash with nothing behind it is an error. It is caught here because the isNull
            // test further down only asks whether an alpha was given.
            if (alphaText.trimmed().isEmpty())
                return std::nullopt;
        }
        parts = halves[0].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    }
    if (parts.size() != 3)
        return std::nullopt;
    std::optional<ColorArgument> arguments[3];
    for (int i = 0; i < 3; ++i) {
        arguments[i] = colorArgument(QStringView(parts[i]).trimmed());
        if (!arguments[i])
            return std::nullopt;
    }
    double alpha = 1.0;
    if (!alphaText.isNull()) {
        const std::optional<ColorArgument> argument = colorArgument(QStringView(alphaText).trimmed());
        const std::optional<double> share = argument ? colorShare(*argument, 1.0) : std::nullopt;
        if (!share)
            return std::nullopt;
        alpha = *share;
    }

    double red = 0, green = 0, blue = 0;
    if (isHSL) {
        const std::optional<double> hue = hueDegrees(*arguments[0]);
        const std::optional<double> saturation = colorShare(*arguments[1], 100.0);
        const std::optional<double> lightness = colorShare(*arguments[2], 100.0);
        if (!hue || !saturation || !lightness)
            return std::nullopt;
        // fmod keeps the sign of the hue, so -30 stays -30 and needs the extra turn to become 330.
        // The channel formula relies on a hue from 0 up to 360.
        double h = std::fmod(*hue, 360.0);
        if (h < 0)
            h += 360.0;
        const double s = std::clamp(*saturation, 0.0, 1.0);
        const double l = std::clamp(*lightness, 0.0, 1.0);
        // Half the spread between the strongest and weakest channel. For hue 120, full saturation
        // and lightness 0.5 it is 0.5; k is then 4 for red, 0 for green and 8 for blue, which
        // gives 0, 1 and 0, a pure green.
        const double a = s * std::min(l, 1 - l);
        const auto channel = [&](double n) {
            const double k = std::fmod(n + h / 30.0, 12.0);
            return l - a * std::max(-1.0, std::min({ k - 3, 9 - k, 1.0 }));
        };
        red = channel(0);
        green = channel(8);
        blue = channel(4);
    } else {
        double channels[3];
        for (int i = 0; i < 3; ++i) {
            const std::optional<double> share = colorShare(*arguments[i], 255.0);
            if (!share)
                return std::nullopt;
            channels[i] = *share;
        }
        red = channels[0];
        green = channels[1];
        blue = channels[2];
    }
    return QColor::fromRgb(colorByte(red), colorByte(green), colorByte(blue), colorByte(alpha));
}

} // namespace

std::optional<QColor> parseColor(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (std::optional<QColor> hex = parseHexColor(trimmed))
        return hex;
    return parseFunctionalColor(trimmed);
}

std::optional<QColor> parseHexColor(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(u'#'))
        hex.remove(0, 1);
    // Short forms repeat each digit: "F80" becomes "FF8800" and "F80C" becomes "FF8800CC".
    if (hex.size() == 3 || hex.size() == 4) {
        QString doubled;
        for (QChar c : hex)
            doubled += QString(2, c);
        hex = doubled;
    }
    if (hex.size() != 6 && hex.size() != 8)
        return std::nullopt;
    const auto value = parseUnsignedHex(hex);
    if (!value)
        return std::nullopt;
    const quint64 v = *value;
    // The number of digits, not the value, tells whether there is an alpha, because leading zeros
    // vanish in the number. Alpha sits in the lowest byte, so with it each colour channel lies
    // eight bits higher.
    if (hex.size() == 6)
        return QColor::fromRgb(int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff), 255);
    return QColor::fromRgb(int((v >> 24) & 0xff), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff));
}

std::optional<QString> hexString(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
    // A QColor may be held in another model such as HSV, so it is converted before its red, green
    // and blue are read.
    const QColor rgb = color.toRgb();
    auto component = [](float f) {
        // std::round rounds halves away from zero; clamp in case of extended-range input.
        return std::clamp(int(std::round(double(f) * 255.0)), 0, 255);
    };
    return QString::asprintf("#%02X%02X%02X", component(rgb.redF()), component(rgb.greenF()), component(rgb.blueF()));
}

std::optional<QString> colorNotation(const QString& text)
{
    constexpr auto unicode = QRegularExpression::UseUnicodePropertiesOption;
    constexpr auto caseless = QRegularExpression::CaseInsensitiveOption | unicode;
    static const QRegularExpression hex(QStringLiteral("^#?[0-9A-Fa-f]{3,8}$"), unicode);
    // Each pattern wants the bracket right after the name and optional white space, so "rgba("
    // cannot match the "rgb" pattern and the order of the entries does not matter.
    static const std::pair<QRegularExpression, QString> functions[] = {
        { QRegularExpression(QStringLiteral("^rgba\\s*\\("), caseless), QStringLiteral("RGBA") },
        { QRegularExpression(QStringLiteral("^rgb\\s*\\("), caseless), QStringLiteral("RGB") },
        { QRegularExpression(QStringLiteral("^hsla\\s*\\("), caseless), QStringLiteral("HSLA") },
        { QRegularExpression(QStringLiteral("^hsl\\s*\\("), caseless), QStringLiteral("HSL") },
    };
    const QString trimmed = text.trimmed();
    // "$" would also match before a final line break; the text is trimmed, so it cannot end in one.
    if (hex.match(trimmed).hasMatch())
        return QStringLiteral("HEX");
    for (const auto& [expression, name] : functions) {
        if (expression.match(trimmed).hasMatch())
            return name;
    }
    return std::nullopt;
}

} // namespace vorlen
