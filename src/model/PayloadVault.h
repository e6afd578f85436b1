#pragma once

#include "model/ClipRepresentation.h"
#include "model/PayloadKeys.h"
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

class PayloadPack;
class RowSealing;

// The encrypted store of every payload's bytes, each under its own name: one
// file per payload in one folder (mode 0700, files 0600), except that small
// sealed payloads live as rows of a pack beside the folder ("<folder>.pack",
// see PayloadPack) rather than taking a block each. Sealed bytes are the
// 16-byte marker "VORLEN-LOCAL-V2\0" followed by nonce(12) || ciphertext ||
// tag(16) of ChaCha20-Poly1305 under the device-only key; bytes without the
// marker are older boxes under the synchronisable key or a remembered key.
// A payload of a clip is bound to that clip, its name and the form it holds
// (ClipPayloadRef::boundClip, boundForm): its marker is "VORLEN-LOCAL-V3\0",
// the binding is the box's associated data, and it follows the tag with its
// length (2 bytes, little-endian) after it, so that a reader that does not
// know the clip still opens it. Files are written unbound and bound in
// place once their clip is stored (bindPayload): only the tag, the marker
// and the binding's bytes are written, never a second copy of the content.
// Every operation answers by name, wherever the payload is kept; a write puts
// it in the pack or the folder by its sealed size and then drops any copy in
// the other place, so a name never holds two contents. Files written by
// earlier builds stay files and read as before. ".resolved-url" companions
// are always files.
//
// Immutable after construction: every operation may run on any thread at the
// same time (the thumbnail worker reads while the main thread writes). Every
// key is read from the keychain once, at construction, so no read waits on
// the keychain. Writes replace files atomically and commit pack rows before
// they return. The vault deletes a payload only when its owner asks
// (`remove`): whether a payload is still needed is the store's and the
// sync's knowledge, not the vault's.
class PayloadVault final : public std::enable_shared_from_this<PayloadVault> {
public:
    // One stored payload (or companion): a regular file of the folder or a packed row.
    struct StoredFile {
        QString fileName;
        qint64 size = 0;
        QDateTime modified;
    };

    // What a stored payload looks like to a check that reads as little as it can.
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
        QString keychainService = PayloadKeys::defaultService();
    };

    static constexpr qsizetype markerLength = 16;
    static constexpr qsizetype nonceLength = 12;
    static constexpr qsizetype tagLength = 16;
    static constexpr qsizetype keyLength = 32;
    static const QByteArray& localFileMagic();
    static const QByteArray& boundFileMagic();
    // What a reference binds its payload to: its clip's id (16 bytes), its
    // name and the form's name; empty for a reference that names no clip.
    static QByteArray bindingOf(const ClipPayloadRef& ref);

    // Loads (or creates) the keys and makes the folder. Fails with the
    // keychain's status when the keys cannot be had; there is no other place
    // a key is kept.
    static Expected<std::shared_ptr<PayloadVault>> create(std::shared_ptr<Keychain> keychain, Options options);
    static Expected<std::shared_ptr<PayloadVault>> create(std::shared_ptr<Keychain> keychain)
    {
        return create(std::move(keychain), Options {});
    }

    ~PayloadVault();

    const QString& payloadsDirectory() const { return m_payloadsDirectory; }
    // The pack of small payloads beside the folder (made on the first packed write).
    const QString& packPath() const;

    // Readies the write path (an existing pack, opened) before the first
    // capture needs it; makes no file.
    void prepareForWrites() const;
    // Lets go of the pack's file until its next use opens it again. While
    // open it is this vault's alone: a tool or a test that opens the file
    // meanwhile has the vault let go of it first.
    void releasePack() const;
    // Seals and writes a new payload under a new name "<UUID>.<extension>"
    // ("clip" when the extension has nothing left after trimming).
    Expected<ClipPayloadRef> storePayload(const QByteArray& data, const QString& fileExtension) const;
    // A reference to a new payload under a new name as storePayload makes
    // it, holding a short one (ClipPayloadRef::maximumHeldBytes) for its
    // clip's row instead of writing it: its clip's save keeps it, sealed.
    Expected<ClipPayloadRef> holdOrStorePayload(const QByteArray& data, const QString& fileExtension) const;
    // The bytes a reference holds for its row; fails like a missing payload
    // when it holds none, or bytes of another length than its count.
    static Expected<QByteArray> heldPayload(const ClipPayloadRef& ref);
    // Seals and writes under a caller's name; fails with invalidRecord, before
    // writing anything, for an unsafe name or a byte count unlike the data's.
    Expected<void> writePayload(const QByteArray& data, const QString& fileName, qint64 byteCount) const;
    // The plaintext of a payload, through its ".resolved-url" companion when present.
    Expected<QByteArray> payloadData(const ClipPayloadRef& ref) const;
    // Opens file bytes already in memory.
    Expected<QByteArray> readPayload(const QByteArray& fileBytes) const;
    // The size of every visible file below the folder and of the pack; 0 when it cannot be read.
    qint64 storedBytes() const;

    // Sealed bytes as this vault writes them (marker and box); for tests and tools.
    QByteArray seal(const QByteArray& plaintext) const;

    // Whether the payload of this name itself is there (its companion does not count).
    bool exists(const QString& fileName) const;
    // Deletes one payload wherever it is kept; one that is not there is no failure.
    Expected<void> remove(const QString& fileName) const;
    // The payload's bytes exactly as stored (marker and box), for copies that
    // travel sealed. A file is read only when it is a regular file, never
    // through a link.
    Expected<QByteArray> sealedBytes(const QString& fileName) const;
    // Writes sealed bytes back unchanged under their name (atomically, owner-only
    // like every payload), replacing what that name held.
    Expected<void> restoreSealed(const QString& fileName, const QByteArray& sealedBytes) const;
    // The regular files directly in the payload folder and the packed payloads;
    // empty when neither can be read.
    QList<StoredFile> storedFiles() const;
    // The plaintext a name holds in the pack or its own file (never
    // through a companion or a link), whole and of `byteCount` bytes;
    // nothing otherwise. For moving short payloads into their rows.
    std::optional<QByteArray> packedPayload(const QString& fileName, qint64 byteCount) const;
    // Drops names that now live elsewhere: packed ones in one step that
    // gives the pack's room back, and their files.
    Expected<void> dropPacked(const QStringList& fileNames) const;
    // Moves up to `limit` small payload files that an earlier build wrote into
    // the pack, keeping their write times: each slice is one committed
    // transaction before any of its files is removed, so a crash leaves a
    // payload twice, never nowhere. Files written at or after `writtenBefore`
    // stay (one may be a write under way), as do companions and any file
    // changed while it was moved. Answers how many files went.
    int packEarlierFiles(int limit, const QDateTime& writtenBefore) const;
    // The state of a stored payload: its presence and length always, and with
    // `open` also whether the keys held open it.
    FileState fileState(const ClipPayloadRef& ref, bool open) const;
    // Binds an unbound payload of this device's key to the clip and form the
    // reference names (see the class comment): a file in place, a packed one
    // sealed again. True when it was bound now; false when it was bound to
    // them already, is held in its row or missing, or is no box this device's
    // key opens (it stays as it is). Refuses as damaged a file bound to
    // anything else, one of another length, and anything but a regular
    // file. Every step leaves a file that opens (a crash between them included).
    Expected<bool> bindPayload(const ClipPayloadRef& ref) const;

    // A name is valid unless empty, "." or "..", or holding "/", "\" or NUL.
    static bool isValidPayloadFileName(const QString& name);
    // The path a valid name has as a file in the folder (a packed payload has
    // no file there: read it through the calls above); nothing for an invalid one.
    std::optional<QString> filePath(const QString& fileName) const;
    static QString companionSuffix() { return QStringLiteral(".resolved-url"); }
    static QString sanitizedExtension(const QString& extension);

    // What the store keeps in place of a text it compares clips by: a keyed
    // digest (BLAKE2b-256 under a subkey of the device-only key, 64
    // lower-case hexadecimal digits). Equal messages give equal digests on
    // this machine; without the keyring nothing of the message can be read
    // from it, nor a guess at it confirmed.
    QString textKeyDigest(const QString& message) const;
    // The name of a cached file made from a clip's content (a link's preview
    // picture, a map tile): the same kind of digest under a subkey of its
    // own, so that a cache folder tells nothing of the links behind it.
    QString cacheNameDigest(const QString& message) const;
    // Whether a stored value has that form (a value of an earlier build held
    // the text itself, behind a "text:", "url:" or "fileURL:" prefix).
    static bool isTextKeyDigest(QStringView value);

    // Seals the database's sealed fields (titles, source applications,
    // fingerprints) under subkeys of the device-only key: the clip database
    // is opened with it.
    std::shared_ptr<const RowSealing> rowSealing() const { return m_rowSealing; }

    // A bare box (nonce, ciphertext, tag) under `key`.
    static Expected<QByteArray> openBox(QByteArrayView box, const QByteArray& key);
    static QByteArray sealBox(const QByteArray& plaintext, const QByteArray& key);

private:
    // Opens this device's file bytes, bound or not; `binding` is set to what
    // the file is bound to (empty when unbound).
    Expected<QByteArray> openLocalFileInPlace(QByteArray fileBytes, QByteArray* binding = nullptr) const;
    // The same, refusing for a reference that names its clip a file bound to
    // anything else, and bytes of another length than it counts.
    Expected<QByteArray> openForReference(QByteArray fileBytes, const ClipPayloadRef& ref) const;
    Expected<void> writeFile(const QString& path, const QByteArray& bytes) const;
    // Seals plaintext straight into a new file at `path`, replacing it atomically.
    Expected<void> writeSealedFile(const QString& path, const QByteArray& plaintext) const;
    // Seals and stores under a name: a small payload in the pack as
    // storeSealed does, a large one sealed into its file piece by piece.
    Expected<void> storePlain(const QString& fileName, const QByteArray& data, bool newName = false) const;
    // Puts sealed bytes in the pack or the folder by their size, then drops
    // the name's copy in the other place (which a new name cannot have).
    Expected<void> storeSealed(const QString& fileName, const QByteArray& sealed, bool newName = false) const;
    // The sealed bytes a valid name holds, packed or in a file; nothing when neither has it.
    Expected<std::optional<QByteArray>> storedSealed(const QString& fileName, bool regularFileOnly) const;
    // The name read for a payload: its companion when one exists.
    QString chosenName(const QString& fileName) const;

    PayloadVault(QString payloadsDirectory, QByteArray key, QByteArray localKey, QList<QByteArray> legacyKeys);

    const QString m_payloadsDirectory;
    // Lives as long as the vault; its own lock makes it safe from every thread.
    const std::unique_ptr<PayloadPack> m_pack;
    const QByteArray m_key;
    const QByteArray m_localKey;
    // Every key this machine has met, in the keychain's order; marker-less
    // files that the synchronisable key does not open are tried with these.
    const QList<QByteArray> m_legacyKeys;
    // Derived from the local key when the vault is made; kept nowhere else.
    const QByteArray m_textKeyKey;
    const QByteArray m_cacheNameKey;
    const std::shared_ptr<const RowSealing> m_rowSealing;
};

} // namespace vorlen
