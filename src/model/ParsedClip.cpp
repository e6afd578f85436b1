/*
 * Turns fingerprints and source applications into JSON and back, recognises copies from the
 * cross-device clipboard, and hashes both types. Reading goes through JsonFields, which collects
 * failures, so the fields are read first and ok() is checked once before a value is returned.
 */
#include "model/ParsedClip.h"

#include "model/JsonFields.h"

#include <QHashFunctions>

namespace vorlen {

QJsonObject ClipFingerprint::toJson() const
{
    return QJsonObject { { QStringLiteral("value"), value } };
}

std::optional<ClipFingerprint> ClipFingerprint::fromJson(const QJsonValue& json)
{
    JsonFields fields(json);
    ClipFingerprint fingerprint { fields.string(QStringLiteral("value")) };
    if (!fields.ok())
        return std::nullopt;
    return fingerprint;
}

bool SourceApplication::isUniversalClipboard() const
{
    return isUniversalClipboardSource(bundleIdentifier, name);
}

bool SourceApplication::isUniversalClipboardSource(const std::optional<QString>& bundleIdentifier, const QString& name)
{
    // One match is enough: a source without a bundle identifier is still recognised by either
    // name.
    if (bundleIdentifier && *bundleIdentifier == universalClipboardBundleIdentifier())
        return true;
    if (name == handoffName())
        return true;
    return name == QLatin1String("Apple Universal Clipboard");
}

QJsonObject SourceApplication::toJson() const
{
    QJsonObject object { { QStringLiteral("name"), name } };
    // An absent optional leaves its key out, and fromJson reads a missing key as absent, so the
    // difference between absent and empty survives.
    if (bundleIdentifier)
        object.insert(QStringLiteral("bundleIdentifier"), *bundleIdentifier);
    if (iconPNGData)
        object.insert(QStringLiteral("iconPNGData"), encodeBase64(*iconPNGData));
    return object;
}

std::optional<SourceApplication> SourceApplication::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    SourceApplication source;
    source.bundleIdentifier = fields.optionalString(QStringLiteral("bundleIdentifier"));
    source.name = fields.string(QStringLiteral("name"));
    source.iconPNGData = fields.optionalBytes(QStringLiteral("iconPNGData"));
    if (!fields.ok())
        return std::nullopt;
    return source;
}

size_t qHash(const ClipFingerprint& fingerprint, size_t seed)
{
    return qHash(fingerprint.value, seed);
}

size_t qHash(const SourceApplication& source, size_t seed)
{
    // The has_value flags keep an absent field apart from an empty one, which value_or alone would
    // merge although operator== tells them apart.
    return qHashMulti(seed, source.bundleIdentifier.has_value(), source.bundleIdentifier.value_or(QString()), source.name,
        source.iconPNGData.has_value(), source.iconPNGData.value_or(QByteArray()));
}

} // namespace vorlen
