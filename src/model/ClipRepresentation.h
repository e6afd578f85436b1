#pragma once

#include "model/ClipKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace vorlen {

// One sealed payload file in the vault; `byteCount` is the plaintext size.
struct ClipPayloadRef {
    QString fileName;
    qint64 byteCount = 0;

    QJsonObject toJson() const;
    static std::optional<ClipPayloadRef> fromJson(const QJsonValue& value);
    friend bool operator==(const ClipPayloadRef&, const ClipPayloadRef&) = default;
};

// One clipboard flavour of a clip. `typeIdentifier` is the target as it was
// offered; `role` says how its bytes are read.
struct ClipRepresentation {
    QString typeIdentifier;
    ClipRepresentationRole role = ClipRepresentationRole::raw;
    ClipPayloadRef payload;
    std::optional<QString> suggestedFilename;

    QJsonObject toJson() const;
    static std::optional<ClipRepresentation> fromJson(const QJsonValue& value);
    friend bool operator==(const ClipRepresentation&, const ClipRepresentation&) = default;
};

// A sealed payload carried inside a clip record: the vault file's bytes as stored.
struct SyncedClipPayload {
    QString fileName;
    QByteArray encryptedData;

    QJsonObject toJson() const;
    static std::optional<SyncedClipPayload> fromJson(const QJsonValue& value);
    friend bool operator==(const SyncedClipPayload&, const SyncedClipPayload&) = default;
};

// The stored JSON lists (a clip record's representationsData and
// syncedPayloadsData). Decoding gives no value when any element is unreadable.
QByteArray encodeRepresentations(const QList<ClipRepresentation>& representations);
std::optional<QList<ClipRepresentation>> decodeRepresentations(const QByteArray& bytes);
// The compact form a clip record stores its representations in (CBOR, with
// codes for the usual roles and targets and a payload file's id as its 16
// bytes); decodeRepresentations reads it as well as the JSON list.
QByteArray encodeStoredRepresentations(const QList<ClipRepresentation>& representations);
// Stored bytes in the compact form: a readable JSON list is encoded anew,
// anything else is kept as it stands.
QByteArray storedRepresentationsForm(const QByteArray& bytes);
// The reverse: stored bytes as the JSON list, for whoever is handed the field.
QByteArray jsonRepresentationsForm(const QByteArray& bytes);
QByteArray encodeSyncedPayloads(const QList<SyncedClipPayload>& payloads);
std::optional<QList<SyncedClipPayload>> decodeSyncedPayloads(const QByteArray& bytes);

size_t qHash(const ClipPayloadRef& ref, size_t seed = 0);
size_t qHash(const ClipRepresentation& representation, size_t seed = 0);
size_t qHash(const SyncedClipPayload& payload, size_t seed = 0);

} // namespace vorlen
