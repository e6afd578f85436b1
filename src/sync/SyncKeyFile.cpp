/*
 * Export takes the passphrase, settles where the file may go, loads the key from the keychain,
 * seals it and hands one JSON document to writeDriveFile. Import runs the other way: it checks the
 * file's size and fields before it spends work on the key derivation, and replaces the key only
 * once the seal has opened and the caller has agreed. Both begin with takePassphrase, which also
 * starts libsodium for the random and sealing calls that follow. Secrets live in local byte arrays
 * paired with WipeOnExit guards, so the early returns through VORLEN_TRY wipe them too.
 */
#include "sync/SyncKeyFile.h"

#include "model/JsonFields.h"
#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "model/PayloadVaultError.h"
#include "sync/DriveFiles.h"
#include "sync/DriveKeys.h"
#include "sync/SortedJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <sodium.h>
#include <sys/stat.h>

namespace vorlen {

namespace {

const QString formatName = QStringLiteral("vorlen-sync-key");
const QString kdfName = QStringLiteral("argon2id13");
// The largest file an import reads: 65536 bytes still pass the size test, 65537 are refused as
// damaged.
constexpr qint64 maximumFileBytes = 64 * 1024;

Error keyFileError(const char* code, const QString& message)
{
    return Error { SyncKeyFileError::domain(), QLatin1String(code), message };
}

// Wipes a secret's bytes when it goes out of scope, on every path.
struct WipeOnExit {
    // Held by reference, so a guard is declared after the array it wipes: locals are destroyed in
    // reverse order, and the array still exists when the guard runs.
    QByteArray& bytes;
    ~WipeOnExit() { wipeBytes(bytes); }
};

// The passphrase as UTF-8; the caller's copy is wiped as it is taken.
Expected<QByteArray> takePassphrase(QString& passphrase)
{
    QByteArray bytes = passphrase.toUtf8();
    if (!passphrase.isEmpty())
        sodium_memzero(passphrase.data(), size_t(passphrase.size()) * sizeof(QChar));
    passphrase.clear();
    if (bytes.isEmpty())
        return std::unexpected(SyncKeyFileError::emptyPassphrase());
    // Only a negative result is a failure; libsodium returns 1 when it was already started, which
    // is fine here. The bytes are wiped by hand because the callers' guard does not exist until
    // this function has returned.
    if (sodium_init() < 0) {
        wipeBytes(bytes);
        return std::unexpected(SyncKeyFileError::unreadable(QStringLiteral("The encryption library could not start.")));
    }
    return bytes;
}

// The key a passphrase gives with these limits and salt.
Expected<QByteArray> deriveKey(const QByteArray& passphrase, const QByteArray& salt, const SyncKeyFile::Limits& limits)
{
    // As long as a secretbox key, so the result can seal or open without further stretching. The
    // salt is passed as a bare pointer and must hold crypto_pwhash_SALTBYTES bytes.
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    if (crypto_pwhash(reinterpret_cast<unsigned char*>(key.data()), quint64(key.size()), passphrase.constData(),
            quint64(passphrase.size()), reinterpret_cast<const unsigned char*>(salt.constData()), limits.operations,
            size_t(limits.memoryBytes), crypto_pwhash_ALG_ARGON2ID13)
        != 0) {
        wipeBytes(key);
        return std::unexpected(keyFileError("derivationFailed", QStringLiteral("There is not enough memory to open the key file.")));
    }
    return key;
}

// Compares text only, so both paths must already be absolute and resolved. The added slash keeps a
// sibling out: for the folder /a/Sync, /a/Sync/key is inside and /a/Sync2/key is not. The root
// folder already ends in a slash, and a second one would match nothing.
bool isInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

SyncKeyFile::Limits SyncKeyFile::Limits::moderate()
{
    return { crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE };
}

SyncKeyFile::Limits SyncKeyFile::Limits::minimum()
{
    return { crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN };
}

// The checks of the target come before the key is loaded, so a refused place never brings the key
// into memory.
Expected<void> SyncKeyFile::exportKey(Keychain& keychain, const QString& service, QString passphraseText, const QString& targetPath,
    const std::optional<QString>& syncFolder, Limits limits)
{
    QByteArray passphrase = VORLEN_TRY(takePassphrase(passphraseText));
    const WipeOnExit wipePassphrase { passphrase };

    // The folder the file goes into, links resolved, against the sync folder
    // with its links resolved: a link must not carry the key in.
    const QFileInfo target(targetPath);
    // canonicalFilePath() is empty for a folder that does not exist, and fileName() is empty for a
    // path that ends in a slash; neither names a place to write to.
    const QString folder = QFileInfo(target.absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || target.fileName().isEmpty())
        return std::unexpected(SyncKeyFileError::unwritable(QStringLiteral("The folder does not exist.")));
    // Only the folder is resolved, since the file itself need not exist yet and would then have no
    // canonical path.
    const QString resolvedTarget = QDir(folder).filePath(target.fileName());
    // A link at the name itself could point anywhere, the sync folder
    // included: the file goes only where the user named it.
    if (const std::optional<struct stat> existing = entryStatus(resolvedTarget); existing && S_ISLNK(existing->st_mode))
        return std::unexpected(SyncKeyFileError::unwritable(QStringLiteral("The name is taken by a link to another place.")));
    if (syncFolder && !syncFolder->isEmpty()) {
        const QString canonicalSync = QFileInfo(*syncFolder).canonicalFilePath();
        // A sync folder that is not there now has an empty canonical path, so its cleaned absolute
        // path stands in. Passing the empty one on would turn into "/" in isInside() and refuse
        // every target.
        const QString sync = canonicalSync.isEmpty() ? QDir::cleanPath(QFileInfo(*syncFolder).absoluteFilePath()) : canonicalSync;
        if (isInside(resolvedTarget, sync))
            return std::unexpected(SyncKeyFileError::insideSyncFolder());
    }

    QByteArray key = VORLEN_TRY(PayloadKeys::loadSyncKey(keychain, service));
    const WipeOnExit wipeKey { key };
    // Salt and nonce are drawn anew for each export, so the same key and passphrase give a
    // different file each time. Neither is secret; both go into the file because an import needs
    // them to repeat the derivation and open the seal.
    QByteArray salt(crypto_pwhash_SALTBYTES, Qt::Uninitialized);
    randombytes_buf(salt.data(), size_t(salt.size()));
    QByteArray nonce(crypto_secretbox_NONCEBYTES, Qt::Uninitialized);
    randombytes_buf(nonce.data(), size_t(nonce.size()));
    QByteArray derived = VORLEN_TRY(deriveKey(passphrase, salt, limits));
    const WipeOnExit wipeDerived { derived };
    // The sealed form is the key plus a 16-byte authentication tag, so a 32-byte key would take 48
    // bytes. The tag is what lets an import notice a wrong passphrase.
    QByteArray sealed(key.size() + crypto_secretbox_MACBYTES, Qt::Uninitialized);
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()), reinterpret_cast<const unsigned char*>(key.constData()),
        quint64(key.size()), reinterpret_cast<const unsigned char*>(nonce.constData()),
        reinterpret_cast<const unsigned char*>(derived.constData()));

    // The order of the add() calls does not matter, as encode() sorts the keys. The limits are
    // written as used, so an import derives the same key even if the default for exports changes.
    const Expected<QByteArray> document = SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("format"), SortedJson::string(formatName))
            .add(QStringLiteral("version"), SortedJson::integer(currentVersion))
            .add(QStringLiteral("kdf"), SortedJson::string(kdfName))
            .add(QStringLiteral("opslimit"), SortedJson::integer(qint64(limits.operations)))
            .add(QStringLiteral("memlimit"), SortedJson::integer(qint64(limits.memoryBytes)))
            .add(QStringLiteral("salt"), SortedJson::bytes(salt))
            .add(QStringLiteral("nonce"), SortedJson::bytes(nonce))
            .add(QStringLiteral("sealedKey"), SortedJson::bytes(sealed)))
            .encode();
    if (!document)
        return std::unexpected(document.error());

    // Made exclusively beside the target and renamed over it: nothing that
    // appears at the name meanwhile is written through.
    if (Expected<void> written = writeDriveFile(resolvedTarget, *document); !written)
        return std::unexpected(SyncKeyFileError::unwritable(written.error().description()));
    return {};
}

Expected<void> SyncKeyFile::importKey(Keychain& keychain, const QString& service, QString passphraseText, const QString& path,
    const std::function<bool(const QByteArray& key)>& accept)
{
    QByteArray passphrase = VORLEN_TRY(takePassphrase(passphraseText));
    const WipeOnExit wipePassphrase { passphrase };

    // stat() follows links, so a link to a regular file is accepted. Folders and pipes are turned
    // away before the open, which could wait without end on a pipe.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::unexpected(SyncKeyFileError::unreadable(QStringLiteral("It is not a file.")));
    if (status.st_size > maximumFileBytes)
        return std::unexpected(SyncKeyFileError::damaged());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(SyncKeyFileError::unreadable(file.errorString()));
    // The read has a bound of its own, because the file may have grown since its size was taken.
    const QByteArray bytes = file.read(maximumFileBytes + 1);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(SyncKeyFileError::damaged());
    JsonFields fields(QJsonValue(document.object()));
    const QString format = fields.string(QStringLiteral("format"));
    const qint64 version = fields.integer(QStringLiteral("version"));
    if (!fields.ok() || format != formatName)
        return std::unexpected(SyncKeyFileError::damaged());
    // The version is judged before the remaining fields are read, so a file of version 2 is
    // reported as unsupported even if its other fields are unknown here.
    if (version != currentVersion)
        return std::unexpected(SyncKeyFileError::unsupportedVersion());
    const QString kdf = fields.string(QStringLiteral("kdf"));
    const qint64 operations = fields.integer(QStringLiteral("opslimit"));
    const qint64 memory = fields.integer(QStringLiteral("memlimit"));
    // The lengths of these three are checked below because libsodium takes salt and nonce without
    // a length and would read past the end of a short one, and because the length of the sealed
    // key decides how many bytes are written on opening.
    const QByteArray salt = fields.bytes(QStringLiteral("salt"));
    const QByteArray nonce = fields.bytes(QStringLiteral("nonce"));
    const QByteArray sealed = fields.bytes(QStringLiteral("sealedKey"));
    // Limits beyond the strongest the library names would let a file make
    // this machine work or allocate without end.
    if (!fields.ok() || kdf != kdfName || salt.size() != qsizetype(crypto_pwhash_SALTBYTES)
        || nonce.size() != qsizetype(crypto_secretbox_NONCEBYTES)
        || sealed.size() != PayloadVault::keyLength + qsizetype(crypto_secretbox_MACBYTES)
        || operations < qint64(crypto_pwhash_OPSLIMIT_MIN) || operations > qint64(crypto_pwhash_OPSLIMIT_SENSITIVE)
        || memory < qint64(crypto_pwhash_MEMLIMIT_MIN) || memory > qint64(crypto_pwhash_MEMLIMIT_SENSITIVE))
        return std::unexpected(SyncKeyFileError::damaged());

    // The range check above makes these casts exact; a negative limit such as -1 would otherwise
    // become an enormous unsigned one.
    QByteArray derived = VORLEN_TRY(deriveKey(passphrase, salt, Limits { quint64(operations), quint64(memory) }));
    const WipeOnExit wipeDerived { derived };
    QByteArray key(PayloadVault::keyLength, Qt::Uninitialized);
    const WipeOnExit wipeKey { key };
    // Opening writes the sealed length less the tag, which the check above made exactly keyLength.
    // A failed tag cannot tell a wrong passphrase from an altered salt, nonce or sealed key, so
    // all of these are reported as wrongPassphrase.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(key.data()), reinterpret_cast<const unsigned char*>(sealed.constData()),
            quint64(sealed.size()), reinterpret_cast<const unsigned char*>(nonce.constData()),
            reinterpret_cast<const unsigned char*>(derived.constData()))
        != 0)
        return std::unexpected(SyncKeyFileError::wrongPassphrase());

    // The key being replaced stays among the remembered keys first, so that
    // nothing it sealed is lost even if the replacement fails half-way.
    QByteArray current = VORLEN_TRY(PayloadKeys::loadSyncKey(keychain, service));
    const WipeOnExit wipeCurrent { current };
    // Importing the key already in use succeeds at once, without asking accept or writing to the
    // keychain.
    if (current == key)
        return {};
    // An empty accept counts as consent. The question comes before the writes below, so a refusal
    // leaves them all undone.
    if (accept && !accept(key))
        return std::unexpected(SyncKeyFileError::cancelled());
    VORLEN_TRY(PayloadKeys::saveLegacyKey(keychain, service, current));
    // The new key is remembered too, before it becomes the current one. If either save fails, the
    // function returns with the synchronisable key not yet replaced.
    VORLEN_TRY(PayloadKeys::saveLegacyKey(keychain, service, key));
    const KeychainItem item { service, PayloadKeys::syncKeyAccount(), std::nullopt, true, KeychainAccessibility::afterFirstUnlock, key };
    // Updating first and adding only when there is no item covers both a keychain that holds the
    // key and one that does not. Any other status goes back to the caller, with both keys already
    // remembered.
    qint32 keychainStatus = keychain.update(item);
    if (keychainStatus == KeychainStatus::itemNotFound)
        keychainStatus = keychain.add(item);
    if (keychainStatus != KeychainStatus::success)
        return std::unexpected(PayloadVaultError::keychain(keychainStatus));
    return {};
}

Error SyncKeyFileError::emptyPassphrase()
{
    return keyFileError("emptyPassphrase", QStringLiteral("Enter a passphrase for the key file."));
}

Error SyncKeyFileError::wrongPassphrase()
{
    return keyFileError("wrongPassphrase", QStringLiteral("The passphrase does not open this key file."));
}

// Covers content that is too large, is not a JSON object, carries another format name, or has
// fields of the wrong length or limits out of range.
Error SyncKeyFileError::damaged()
{
    return keyFileError("damaged", QStringLiteral("This file is damaged or is not a Vorlen sync key file."));
}

Error SyncKeyFileError::unsupportedVersion()
{
    return keyFileError("unsupportedVersion", QStringLiteral("This sync key file requires a newer version of Vorlen."));
}

Error SyncKeyFileError::insideSyncFolder()
{
    return keyFileError("insideSyncFolder",
        QStringLiteral("The sync key cannot be saved inside the sync folder. Choose a place that is not synced, such as a USB stick."));
}

// The reason is appended as it stands, so it should be a whole sentence fit for the user.
Error SyncKeyFileError::unwritable(const QString& reason)
{
    return keyFileError("unwritable", QStringLiteral("The sync key file could not be saved: ") + reason);
}

Error SyncKeyFileError::cancelled()
{
    return keyFileError("cancelled", QStringLiteral("The sync key was not imported."));
}

Error SyncKeyFileError::unreadable(const QString& reason)
{
    return keyFileError("unreadable", QStringLiteral("The sync key file could not be read: ") + reason);
}

} // namespace vorlen
