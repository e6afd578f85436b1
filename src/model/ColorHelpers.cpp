#include "model/ColorHelpers.h"

#include "platform/HexDigits.h"

#include <QRegularExpression>
#include <cmath>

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
        if (digit < 0 || value > (std::numeric_limits<quint64>::max() >> 4))
            return std::nullopt;
        value = (value << 4) | quint64(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QColor> parseHexColor(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(u'#'))
        hex.remove(0, 1);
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
    if (hex.size() == 6)
        return QColor::fromRgb(int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff), 255);
    return QColor::fromRgb(int((v >> 24) & 0xff), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff));
}

std::optional<QString> hexString(const QColor& color)
{
    if (!color.isValid())
        return std::nullopt;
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
