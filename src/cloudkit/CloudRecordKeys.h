#pragma once

#include "model/ClipRepresentation.h"
#include "platform/Error.h"
#include "platform/Keychain.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

namespace vorlen {

// What the record engine names and seals its records with, so that the
// cloud service holds nothing it could read or check a guess against: record
// names are keyed digests of what they stand for (a clip's id, a folder's id,
// a deleted clip's fingerprint, a payload's file name), and the "data" and
// "sha256" fields and every chunk's bytes are sealed before any service sees
// them. Both keys are subkeys of the synchronisable key, which every machine
// of the user holds: each names a record alike and opens what another
// sealed. The service's own encryption of its fields comes on top.
//
// Immutable: any thread may use it. The key bytes are wiped when it goes.
class CloudRecordKeys final {
public:
    // A ChaCha20-Poly1305 box: nonce(12) || ciphertext || tag(16).
    static constexpr qsizetype sealOverhead = 28;

    // From the synchronisable key; invalidKeyLength unless it has 32 bytes.
    static Expected<std::shared_ptr<const CloudRecordKeys>> make(const QByteArray& syncKey);
    // From the keychain's synchronisable key (created when missing).
    static Expected<std::shared_ptr<const CloudRecordKeys>> load(Keychain& keychain, const QString& service);
    ~CloudRecordKeys();
    CloudRecordKeys(const CloudRecordKeys&) = delete;
    CloudRecordKeys& operator=(const CloudRecordKeys&) = delete;

    // `kind`, "-" and the 64 lower-case hexadecimal digits of the keyed
    // digest (BLAKE2b-256) of `identity`'s UTF-8.
    QString recordName(const QString& kind, const QString& identity) const;
    // The name of one chunk of a payload: "asset-", the keyed digest of the
    // payload's file name, "-" and the index. The byte count is no part of it.
    QString assetName(const ClipPayloadRef& payload, qint64 index) const;
    // The keyed digest of some bytes, for names made from content (portable
    // archives): equal contents get one name on every machine of the user.
    QString contentDigest(const QByteArray& bytes) const;

    QByteArray seal(const QByteArray& plaintext) const;
    // The plaintext; invalidRecord when the box does not open with this key.
    Expected<QByteArray> open(QByteArrayView box) const;

private:
    explicit CloudRecordKeys(const QByteArray& syncKey);

    QByteArray m_namingKey;
    QByteArray m_sealingKey;
};

} // namespace vorlen
