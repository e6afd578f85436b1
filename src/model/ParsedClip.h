#pragma once

#include "model/ClipKind.h"
#include "model/ClipRepresentation.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace vorlen {

// The duplicate key of a clip: lower-case hex SHA-256 over its representation
// components. Its JSON form is an object with the single key "value".
struct ClipFingerprint {
    QString value;

    QJsonObject toJson() const;
    static std::optional<ClipFingerprint> fromJson(const QJsonValue& value);
    friend bool operator==(const ClipFingerprint&, const ClipFingerprint&) = default;
};

// The application a clip came from.
struct SourceApplication {
    std::optional<QString> bundleIdentifier;
    QString name;
    std::optional<QByteArray> iconPNGData;

    // A copy that arrived from another device through the cross-device clipboard.
    bool isUniversalClipboard() const;
    static bool isUniversalClipboardSource(const std::optional<QString>& bundleIdentifier, const QString& name);

    // What capture records for such a copy.
    static QString universalClipboardBundleIdentifier() { return QStringLiteral("com.apple.universalclipboard"); }
    static QString handoffName() { return QStringLiteral("Apple Handoff"); }

    QJsonObject toJson() const;
    static std::optional<SourceApplication> fromJson(const QJsonValue& value);
    friend bool operator==(const SourceApplication&, const SourceApplication&) = default;
};

// What capture (and the demo-clip builder) hands to the store. No JSON form.
struct ParsedClip {
    ClipKind kind = ClipKind::unknown;
    ClipFingerprint fingerprint;
    QString previewTitle;
    QString previewSubtitle;
    SourceApplication source;
    // In the order capture read the flavours.
    QList<ClipRepresentation> representations;
    qint64 width = 0;
    qint64 height = 0;
    qint64 payloadByteCount = 0;
    // A SHA-256 of each distinct part the fingerprint is made of, sorted:
    // what capture needs to tell that one copy holds nothing another did not,
    // without keeping any of it readable.
    QList<QByteArray> partDigests;

    friend bool operator==(const ParsedClip&, const ParsedClip&) = default;
};

size_t qHash(const ClipFingerprint& fingerprint, size_t seed = 0);
size_t qHash(const SourceApplication& source, size_t seed = 0);

} // namespace vorlen
