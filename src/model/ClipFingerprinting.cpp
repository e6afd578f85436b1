/*
 * Turns the representations of a clip into the bytes that decide whether two clips hold the same
 * content. A representation becomes one component: its normalised text if it has some, the
 * normalised URL text for the two URL roles, and otherwise a digest of its raw bytes. The
 * components are then sorted, stripped of repeats and hashed into one key.
 * textFingerprintComponent follows the same order of choices but stops before the digest.
 */
#include "model/ClipFingerprinting.h"

#include "model/TextDecoding.h"
#include "platform/Sha256.h"

#include <QRegularExpression>

#include <algorithm>

namespace vorlen {

namespace {

bool isTrimmable(QChar c)
{
    return c.isSpace();
}

QString trimmedWhitespaceAndNewlines(const QString& text)
{
    // begin is inclusive and end exclusive, so text of nothing but spaces ends with both equal and
    // gives an empty string. For "  a b\n" (6 characters) begin stops at 2 and end at 5, and
    // mid(2, 3) is "a b".
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmable(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString normalizedText(const QString& text)
{
    // Unicode-aware so that no-break and ideographic spaces collapse like ASCII ones.
    static const QRegularExpression whitespaceRun(QStringLiteral("\\s+"),
        QRegularExpression::UseUnicodePropertiesOption);
    // Trimming comes first because the replacement alone would leave one space at an end that had
    // a run. " Foo \n Bar " becomes "Foo \n Bar", then "Foo Bar", then "foo bar".
    QString result = trimmedWhitespaceAndNewlines(text);
    result.replace(whitespaceRun, QStringLiteral(" "));
    return result.toLower();
}

std::optional<QString> representationPlainText(ClipRepresentationRole role, const QByteArray& bytes)
{
    switch (role) {
    case ClipRepresentationRole::plainText: {
        auto decoded = decodeText(bytes);
        if (!decoded)
            return std::nullopt;
        return repairMojibake(*decoded);
    }
    case ClipRepresentationRole::richText:
        return rtfToPlainText(bytes);
    case ClipRepresentationRole::html:
        return htmlToPlainText(bytes);
    default:
        return std::nullopt;
    }
}

namespace {

// Blank text counts as no text. A representation holding only spaces is therefore told apart by
// its bytes instead of sharing an empty text component with other blank ones.
std::optional<QString> normalizedNonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString normalized = normalizedText(*text);
    if (normalized.isEmpty())
        return std::nullopt;
    return normalized;
}

} // namespace

std::optional<QString> representationText(ClipRepresentationRole role, const QByteArray& bytes)
{
    return normalizedNonEmpty(representationPlainText(role, bytes));
}

QByteArray componentData(const QString& prefix, const QString& body)
{
    QByteArray data = prefix.toUtf8();
    data.append('\0');
    data.append(body.toUtf8());
    return data;
}

std::optional<QString> utf8Text(const QByteArray& bytes)
{
    auto text = decodeUtf8Strict(bytes);
    if (!text)
        return std::nullopt;
    QString normalized = normalizedText(*text);
    if (normalized.isEmpty())
        return std::nullopt;
    return normalized;
}

QByteArray fingerprintComponent(ClipRepresentationRole role, const QByteArray& bytes)
{
    return fingerprintComponent(role, bytes, representationPlainText(role, bytes));
}

QByteArray fingerprintComponent(ClipRepresentationRole role, const QByteArray& bytes, const std::optional<QString>& plainText)
{
    // Text wins over the role, which is what lets an RTF and a plain copy of the same words meet
    // in one component.
    if (auto text = normalizedNonEmpty(plainText))
        return componentData(QStringLiteral("text"), *text);
    if (role == ClipRepresentationRole::url || role == ClipRepresentationRole::fileURL) {
        if (auto text = utf8Text(bytes))
            return componentData(rawValue(role), *text);
    }
    // The role stays in the prefix, so equal bytes under two roles give two components.
    QByteArray data = rawValue(role).toUtf8();
    data.append('\0');
    data.append(sha256(bytes));
    return data;
}

QString makeFingerprint(const QList<QByteArray>& components)
{
    QList<QByteArray> distinct = components;
    // QByteArray orders like memcmp: unsigned bytes, a prefix before its extensions.
    std::sort(distinct.begin(), distinct.end());
    // std::unique drops only neighbours that are equal, so it depends on the sort above: b, a, b
    // becomes a, b, b and then a, b. An empty list is hashed as zero bytes and still gives a key.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    QByteArray joined;
    for (const QByteArray& component : distinct) {
        joined.append(component);
        joined.append('\0');
    }
    return sha256Hex(joined);
}

std::optional<QString> textFingerprintComponent(ClipRepresentationRole role, const QByteArray& bytes)
{
    if (auto text = representationText(role, bytes))
        return QStringLiteral("text:") + *text;
    if (role == ClipRepresentationRole::url || role == ClipRepresentationRole::fileURL) {
        if (auto text = utf8Text(bytes))
            return rawValue(role) + QLatin1Char(':') + *text;
    }
    return std::nullopt;
}

} // namespace vorlen
