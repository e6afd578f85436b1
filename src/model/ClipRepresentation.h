#pragma once

#include "model/ClipKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace vorlen {

// One payload by its vault name; `byteCount` is the plaintext size. A short
// payload of a clip is held in the clip's row (in its sealed box) instead of
// the vault: `heldBytes` carries it wherever the reference goes in this
// process, and the vault answers such a reference from it. Nothing outside
// the row knows of it: peers and records see the name and the count only,
// and equal references are equal whether they carry the bytes or not.
struct ClipPayloadRef {
    QString fileName;
    qint64 byteCount = 0;
    // Held in the row; empty (but set) when the row's box did not open.
    std::optional<QByteArray> heldBytes = std::nullopt;
    // The clip whose list names the payload and the form it holds there, set
    // as the clip hands its list out (in this process only, like heldBytes):
    // a payload file bound to them opens for this reference alone, so that a
    // file moved or swapped under another clip's or form's name is refused.
    QUuid boundClip = QUuid();
    QString boundForm = QString();

    // The longest payload a row holds: a few lines of text, which in a file
    // of their own cost more in names, seals and index than their content.
    static constexpr qint64 maximumHeldBytes = 1024;
    bool isHeld() const { return heldBytes.has_value(); }

    QJsonObject toJson() const;
    static std::optional<ClipPayloadRef> fromJson(const QJsonValue& value);
    friend bool operator==(const ClipPayloadRef& a, const ClipPayloadRef& b)
    {
        return a.fileName == b.fileName && a.byteCount == b.byteCount;
    }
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
// bytes); decodeRepresentations reads it as well as the JSON list. A held
// payload is marked there (its bytes are kept in the row's box): it decodes
// with `heldBytes` set and empty, for the record to fill.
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
