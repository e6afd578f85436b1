#pragma once

#include "platform/Error.h"
#include "platform/Keychain.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace vorlen {

// The keys of the sync folder as the keychain holds them at one moment. The
// folder travels where we do not control it, so every file of ours in it is
// sealed under the synchronisable key: a header ("VLN", 1, and the key id)
// and a box (nonce || ciphertext || tag). The key id, a keyed digest of the
// key that gives nothing of it away, tells a reader from the first twelve
// bytes whether the file was sealed under a key it has, under another key,
// or is damaged, without reading the rest. A file without the header (as the
// builds before it wrote them) is a bare box, opened with every key here.
// What a replaced key sealed still opens: its key is remembered. Read again
// at every pass: a key imported meanwhile seals from the next pass on. The
// bytes are wiped when the last copy goes.
class DriveKeys final {
public:
    static constexpr qsizetype keyIDLength = 8;
    static constexpr qsizetype headerLength = 4 + keyIDLength;
    static constexpr qsizetype boxOverhead = 28;
    // What sealing adds to a plaintext, header included.
    static constexpr qsizetype sealOverhead = headerLength + boxOverhead;
    // What it added before the header.
    static constexpr qsizetype legacySealOverhead = boxOverhead;

    // Which key sealed a file, as its first bytes say.
    enum class Sealing {
        currentKey, // the key this machine seals with now
        rememberedKey, // a key it replaced
        otherKey, // a key it does not have: `keyID` names it
        legacy, // no header: a bare box of an earlier build, or no file of ours
    };
    struct Head {
        Sealing sealing = Sealing::legacy;
        QByteArray keyID;
    };

    DriveKeys(QByteArray sealingKey, QList<QByteArray> rememberedKeys);
    ~DriveKeys();
    DriveKeys(const DriveKeys&) = delete;
    DriveKeys& operator=(const DriveKeys&) = delete;

    // The synchronisable key (created when missing) and the remembered keys.
    static Expected<std::shared_ptr<const DriveKeys>> load(Keychain& keychain, const QString& service);

    // The key id of a synchronisable key (empty for a key of another length).
    static QByteArray keyIDOf(const QByteArray& key);
    // A key id as people compare it: eight hexadecimal digits, upper case.
    static QString keyLabel(QByteArrayView keyID);
    const QByteArray& keyID() const { return m_keyIDs.first(); }

    QByteArray seal(const QByteArray& plaintext) const;
    // The plaintext; fails with DriveSealError's otherKey (a header naming a
    // key not here), damaged (a header naming a key here, a box that does not
    // open) or notOpened (no header, and no key here opens the box).
    Expected<QByteArray> open(QByteArrayView sealed) const;
    Head readHead(QByteArrayView head) const;
    // A check of a sealed file's first bytes, for DriveFolder::read: fails as
    // open() would when the header names a key not here, and, for a file
    // without one, when `legacyPrefix` is given and no key here can have
    // sealed a plaintext that begins with it (learnt from the first bytes
    // alone, by the keystream; the tag is checked when the file is opened).
    Expected<void> checkHead(QByteArrayView head, qint64 size, QByteArrayView legacyPrefix = {}) const;
    // Whether the file was sealed under the key this machine seals with now:
    // a file under a replaced key is written again, so that machines that
    // never had that key can read it.
    bool isSealedWithCurrentKey(QByteArrayView sealed) const { return readHead(sealed).sealing == Sealing::currentKey; }
    bool sealsLike(const DriveKeys& other) const { return m_sealingKey == other.m_sealingKey; }
    // The same sealing key and the same remembered keys: what did not open
    // under the one set opens under the other no better.
    bool opensLike(const DriveKeys& other) const { return sealsLike(other) && m_rememberedKeys == other.m_rememberedKeys; }

    // The keys blobs are named with (DriveBlobs.h): that of the sealing key
    // first, then those of the remembered keys, whose names a machine still
    // on a replaced key wrote.
    const QList<QByteArray>& blobNamingKeys() const { return m_namingKeys; }

private:
    QByteArray m_sealingKey;
    QList<QByteArray> m_rememberedKeys;
    QList<QByteArray> m_namingKeys;
    // The sealing key's id first, then the remembered keys' in their order.
    QList<QByteArray> m_keyIDs;
};

// Why a sealed file did not open, domain "DriveSealError".
struct DriveSealError {
    static QString domain() { return QStringLiteral("DriveSealError"); }
    static Error otherKey(QByteArrayView keyID);
    static Error damaged();
    static Error notOpened();
    static bool isOtherKey(const Error& error) { return error.domain == domain() && error.code == QStringLiteral("otherKey"); }
    static bool isNotOpened(const Error& error) { return error.domain == domain() && error.code == QStringLiteral("notOpened"); }
};

// Where a pass takes its keys from.
using DriveKeySource = std::function<Expected<std::shared_ptr<const DriveKeys>>()>;
DriveKeySource keychainDriveKeys(std::shared_ptr<Keychain> keychain, QString service);

// Overwrites the bytes of a buffer no one else shares.
void wipeBytes(QByteArray& bytes);

} // namespace vorlen
