#pragma once

#include "model/ClipRepresentation.h"
#include "model/PayloadVaultError.h"
#include "platform/Error.h"
#include "platform/Keychain.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace vorlen {

// The encrypted store of every payload's bytes: one file per payload in one
// folder (mode 0700, files 0600). A file is the 16-byte marker
// "VORLEN-LOCAL-V2\0" followed by nonce(12) || ciphertext || tag(16) of
// ChaCha20-Poly1305 under the device-only key; files without the marker are
// older boxes under the synchronisable key or a remembered key.
//
// Immutable after construction: every operation may run on any thread at the
// same time (the thumbnail worker reads while the main thread writes). Every
// key is read from the keychain once, at construction, so no read waits on
// the keychain. Writes replace files atomically. The vault deletes a file only
// when its owner asks (`remove`): whether a payload is still needed is the
// store's and the sync's knowledge, not the vault's.
class PayloadVault final {
public:
    // One regular file of the payload folder.
    struct StoredFile {
        QString fileName;
        qint64 size = 0;
        QDateTime modified;
    };

    // What a payload file looks like to a check that reads as little as it can.
    enum class FileState {
        intact,
        missing,
        // Its length does not fit its byte count, or its box is cut short.
        damaged,
        // The box does not open with any key this keyring holds (another key, or altered bytes).
        notOpened,
    };

    struct Options {
        // The payload folder; by default "Payloads" in the vault folder of the support folder.
        std::optional<QString> payloadsDirectory;
        // Use these bytes as both keys and leave the keychain alone.
        std::optional<QByteArray> keyData;
        // The keychain items' service.
        QString keychainService = QStringLiteral("com.kelmora.Tamrix");
    };

    static constexpr qsizetype markerLength = 16;
    static constexpr qsizetype nonceLength = 12;
    static constexpr qsizetype tagLength = 16;
    static constexpr qsizetype keyLength = 32;
    static const QByteArray& localFileMagic();

    // Loads (or creates) the keys and makes the folder. Fails with the
    // keychain's status when the keys cannot be had; there is no other place
    // a key is kept.
    static Expected<std::shared_ptr<PayloadVault>> create(std::shared_ptr<Keychain> keychain, Options options);
    static Expected<std::shared_ptr<PayloadVault>> create(std::shared_ptr<Keychain> keychain)
    {
        return create(std::move(keychain), Options {});
    }

    const QString& payloadsDirectory() const { return m_payloadsDirectory; }

    // Seals and writes a new payload under a new name "<UUID>.<extension>"
    // ("clip" when the extension has nothing left after trimming).
    Expected<ClipPayloadRef> storePayload(const QByteArray& data, const QString& fileExtension) const;
    // Seals and writes under a caller's name; fails with invalidRecord, before
    // writing anything, for an unsafe name or a byte count unlike the data's.
    Expected<void> writePayload(const QByteArray& data, const QString& fileName, qint64 byteCount) const;
    // The plaintext of a payload file, through its ".resolved-url" companion when present.
    Expected<QByteArray> payloadData(const ClipPayloadRef& ref) const;
    // Opens file bytes already in memory.
    Expected<QByteArray> readPayload(const QByteArray& fileBytes) const;
    // The size of every visible file below the folder; 0 when it cannot be read.
    qint64 storedBytes() const;

    // Sealed bytes as this vault writes them (marker and box); for tests and tools.
    QByteArray seal(const QByteArray& plaintext) const;

    // Whether the file of this name itself is there (its companion does not count).
    bool exists(const QString& fileName) const;
    // Deletes one payload file; one that is not there is no failure.
    Expected<void> remove(const QString& fileName) const;
    // The file's bytes exactly as stored (marker and box), for copies that travel sealed.
    Expected<QByteArray> sealedBytes(const QString& fileName) const;
    // Writes sealed bytes back unchanged under their name (atomically, owner-only
    // like every payload file), replacing a file of that name.
    Expected<void> restoreSealed(const QString& fileName, const QByteArray& sealedBytes) const;
    // The regular files directly in the payload folder; empty when it cannot be read.
    QList<StoredFile> storedFiles() const;
    // The state of a payload's file: its presence and length always, and with
    // `open` also whether the keys held open it.
    FileState fileState(const ClipPayloadRef& ref, bool open) const;

    // A name is valid unless empty, "." or "..", or holding "/", "\" or NUL.
    static bool isValidPayloadFileName(const QString& name);
    // The path of a valid name in the folder; nothing for an invalid one.
    std::optional<QString> filePath(const QString& fileName) const;
    static QString companionSuffix() { return QStringLiteral(".resolved-url"); }
    static QString sanitizedExtension(const QString& extension);

    // What the store keeps in place of a text it compares clips by: a keyed
    // digest (BLAKE2b-256 under a subkey of the device-only key, 64
    // lower-case hexadecimal digits). Equal messages give equal digests on
    // this machine; without the keyring nothing of the message can be read
    // from it, nor a guess at it confirmed.
    QString textKeyDigest(const QString& message) const;
    // Whether a stored value has that form (a value of an earlier build held
    // the text itself, behind a "text:", "url:" or "fileURL:" prefix).
    static bool isTextKeyDigest(QStringView value);

    // A bare box (nonce, ciphertext, tag) under `key`.
    static Expected<QByteArray> openBox(QByteArrayView box, const QByteArray& key);
    static QByteArray sealBox(const QByteArray& plaintext, const QByteArray& key);

private:
    Expected<QByteArray> openLocalFileInPlace(QByteArray fileBytes) const;
    Expected<void> writeFile(const QString& path, const QByteArray& bytes) const;
    // The name read for a payload: its companion when one exists.
    QString chosenName(const QString& fileName) const;

    PayloadVault(QString payloadsDirectory, QByteArray key, QByteArray localKey, QList<QByteArray> legacyKeys);

    const QString m_payloadsDirectory;
    const QByteArray m_key;
    const QByteArray m_localKey;
    // Every key this machine has met, in the keychain's order; marker-less
    // files that the synchronisable key does not open are tried with these.
    const QList<QByteArray> m_legacyKeys;
    // Derived from the local key when the vault is made; kept nowhere else.
    const QByteArray m_textKeyKey;
};

} // namespace vorlen
