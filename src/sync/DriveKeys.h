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
// folder travels where we do not control it, so every file of ours in it is a
// bare box (nonce || ciphertext || tag) under the synchronisable key; a box is
// opened with that key, then with every remembered key, so what a replaced
// key sealed still opens. Read again at every pass: a key imported meanwhile
// seals from the next pass on. The bytes are wiped when the last copy goes.
class DriveKeys final {
public:
    static constexpr qsizetype sealOverhead = 28;

    DriveKeys(QByteArray sealingKey, QList<QByteArray> rememberedKeys);
    ~DriveKeys();
    DriveKeys(const DriveKeys&) = delete;
    DriveKeys& operator=(const DriveKeys&) = delete;

    // The synchronisable key (created when missing) and the remembered keys.
    static Expected<std::shared_ptr<const DriveKeys>> load(Keychain& keychain, const QString& service);

    QByteArray seal(const QByteArray& plaintext) const;
    // The plaintext, or the sealing library's error when no key opens the box.
    Expected<QByteArray> open(QByteArrayView box) const;
    // Whether the box was sealed under the key this machine seals with now:
    // a file under a replaced key is written again, so that machines that
    // never had that key can read it.
    bool isSealedWithCurrentKey(QByteArrayView box) const;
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
};

// Where a pass takes its keys from.
using DriveKeySource = std::function<Expected<std::shared_ptr<const DriveKeys>>()>;
DriveKeySource keychainDriveKeys(std::shared_ptr<Keychain> keychain, QString service);

// Overwrites the bytes of a buffer no one else shares.
void wipeBytes(QByteArray& bytes);

} // namespace vorlen
