#include "model/PayloadVault.h"

#include "model/PayloadKeys.h"
#include "platform/AppPaths.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sodium.h>

#include <algorithm>

namespace vorlen {

namespace {

constexpr qsizetype boxOverhead = PayloadVault::nonceLength + PayloadVault::tagLength;

Error fileError(const QString& code, const QString& message)
{
    return Error { QStringLiteral("FileSystem"), code, message };
}

bool isExtensionCharacter(char32_t character)
{
    return QChar::isLetterOrNumber(character) || QChar::isMark(character);
}

// Text keys stay on this machine, so they hang off the device-only key; the
// context keeps the subkey apart from anything else that key may derive.
constexpr char textKeyContext[crypto_kdf_CONTEXTBYTES + 1] = "VlTxtKey";
constexpr quint64 textKeySubkeyID = 1;

QByteArray deriveTextKeyKey(const QByteArray& localKey)
{
    static_assert(PayloadVault::keyLength == crypto_kdf_KEYBYTES);
    QByteArray subkey(crypto_generichash_KEYBYTES, Qt::Uninitialized);
    crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(subkey.data()), size_t(subkey.size()), textKeySubkeyID,
        textKeyContext, reinterpret_cast<const unsigned char*>(localKey.constData()));
    return subkey;
}

} // namespace

const QByteArray& PayloadVault::localFileMagic()
{
    static const QByteArray magic("VORLEN-LOCAL-V2\0", 16);
    return magic;
}

PayloadVault::PayloadVault(QString payloadsDirectory, QByteArray key, QByteArray localKey, QList<QByteArray> legacyKeys)
    : m_payloadsDirectory(std::move(payloadsDirectory))
    , m_key(std::move(key))
    , m_localKey(std::move(localKey))
    , m_legacyKeys(std::move(legacyKeys))
    , m_textKeyKey(deriveTextKeyKey(m_localKey))
{
}

Expected<std::shared_ptr<PayloadVault>> PayloadVault::create(std::shared_ptr<Keychain> keychain, Options options)
{
    if (sodium_init() < 0)
        return std::unexpected(PayloadVaultError::missingCombinedCiphertext());

    QString folder;
    if (options.payloadsDirectory) {
        folder = *options.payloadsDirectory;
    } else {
        if (AppPaths::sharedDataDirectory().isEmpty())
            return std::unexpected(PayloadVaultError::applicationSupportUnavailable());
        folder = QDir(AppPaths::vaultDirectory()).filePath(QStringLiteral("Payloads"));
    }
    if (!QDir().mkpath(folder))
        return std::unexpected(fileError(QStringLiteral("createFolder"), QStringLiteral("The payload folder could not be created: ") + folder));
    // Only the user may list or open payloads, even sealed ones.
    QFile::setPermissions(folder, ownerOnlyFolder);
    if (!options.payloadsDirectory)
        QFile::setPermissions(QFileInfo(folder).absolutePath(), ownerOnlyFolder);

    QByteArray key;
    QByteArray localKey;
    QList<QByteArray> legacyKeys;
    if (options.keyData) {
        // Sealing needs exactly 32 bytes; a shorter or longer key would only
        // fail later, at the first write.
        if (options.keyData->size() != keyLength)
            return std::unexpected(PayloadVaultError::invalidKeyLength(options.keyData->size()));
        key = *options.keyData;
        localKey = *options.keyData;
    } else {
        if (!keychain)
            return std::unexpected(PayloadVaultError::keychain(KeychainStatus::notAvailable));
        key = VORLEN_TRY(PayloadKeys::loadSyncKey(*keychain, options.keychainService));
        localKey = VORLEN_TRY(PayloadKeys::loadLocalKey(*keychain, options.keychainService));
        VORLEN_TRY(PayloadKeys::saveLegacyKey(*keychain, options.keychainService, key));
        if (localKey.size() != keyLength)
            return std::unexpected(PayloadVaultError::invalidKeyLength(localKey.size()));
        // Read now rather than when an old file fails to open: reads run on
        // worker threads too, and a keychain call there could block on a
        // locked collection while every thumbnail waits. Only this process
        // adds keys on this machine (the keychain does not travel), so the
        // list cannot grow behind the vault's back.
        legacyKeys = VORLEN_TRY(PayloadKeys::loadLegacyKeys(*keychain, options.keychainService));
    }
    return std::shared_ptr<PayloadVault>(new PayloadVault(QDir::cleanPath(folder), std::move(key), std::move(localKey),
        std::move(legacyKeys)));
}

bool PayloadVault::isValidPayloadFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(u'\0'));
}

std::optional<QString> PayloadVault::filePath(const QString& fileName) const
{
    if (!isValidPayloadFileName(fileName))
        return std::nullopt;
    return m_payloadsDirectory + QLatin1Char('/') + fileName;
}

QString PayloadVault::sanitizedExtension(const QString& extension)
{
    const QList<uint> characters = extension.toUcs4();
    qsizetype begin = 0;
    qsizetype end = characters.size();
    while (begin < end && !isExtensionCharacter(characters[begin]))
        ++begin;
    while (end > begin && !isExtensionCharacter(characters[end - 1]))
        --end;
    if (begin == end)
        return QStringLiteral("clip");
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()) + begin, end - begin);
}

namespace {

// Seals into `out` from `offset` on: nonce, ciphertext, tag. One buffer for
// the whole file keeps large payloads to a single allocation.
void sealInto(QByteArray& out, qsizetype offset, const QByteArray& plaintext, const QByteArray& key)
{
    Q_ASSERT(key.size() == PayloadVault::keyLength);
    out.resize(offset + PayloadVault::nonceLength + plaintext.size() + PayloadVault::tagLength);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data() + offset);
    randombytes_buf(nonce, PayloadVault::nonceLength);
    unsigned long long cipherLength = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(nonce + PayloadVault::nonceLength, &cipherLength,
        reinterpret_cast<const unsigned char*>(plaintext.constData()), static_cast<unsigned long long>(plaintext.size()),
        nullptr, 0, nullptr, nonce, reinterpret_cast<const unsigned char*>(key.constData()));
}

} // namespace

QByteArray PayloadVault::sealBox(const QByteArray& plaintext, const QByteArray& key)
{
    QByteArray box;
    sealInto(box, 0, plaintext, key);
    return box;
}

Expected<QByteArray> PayloadVault::openBox(QByteArrayView box, const QByteArray& key)
{
    if (box.size() < boxOverhead)
        return std::unexpected(SealedBoxError::incorrectParameterSize());
    if (key.size() != keyLength)
        return std::unexpected(SealedBoxError::authenticationFailure());
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
    QByteArray plaintext(box.size() - boxOverhead, Qt::Uninitialized);
    unsigned long long plainLength = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plaintext.data()), &plainLength, nullptr,
            nonce + nonceLength, static_cast<unsigned long long>(box.size() - nonceLength), nullptr, 0, nonce,
            reinterpret_cast<const unsigned char*>(key.constData()))
        != 0)
        return std::unexpected(SealedBoxError::authenticationFailure());
    plaintext.resize(qsizetype(plainLength));
    return plaintext;
}

QByteArray PayloadVault::seal(const QByteArray& plaintext) const
{
    QByteArray sealed;
    sealed.reserve(markerLength + nonceLength + plaintext.size() + tagLength);
    sealed.append(localFileMagic());
    sealInto(sealed, markerLength, plaintext, m_localKey);
    return sealed;
}

Expected<ClipPayloadRef> PayloadVault::storePayload(const QByteArray& data, const QString& fileExtension) const
{
    const QString fileName = newUuidString() + QLatin1Char('.') + sanitizedExtension(fileExtension);
    VORLEN_TRY(writePayload(data, fileName, data.size()));
    return ClipPayloadRef { fileName, data.size() };
}

Expected<void> PayloadVault::writePayload(const QByteArray& data, const QString& fileName, qint64 byteCount) const
{
    const std::optional<QString> path = filePath(fileName);
    if (!path || data.size() != byteCount)
        return std::unexpected(CloudSyncError::invalidRecord());
    return writeFile(*path, seal(data));
}

Expected<void> PayloadVault::writeFile(const QString& path, const QByteArray& bytes) const
{
    const auto failed = [](const QSaveFile& file) {
        return std::unexpected(fileError(QStringLiteral("writeFailed"), QStringLiteral("The payload file could not be written: ") + file.errorString()));
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file);
    file.setPermissions(ownerOnlyFile);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return failed(file);
    }
    if (!file.commit())
        return failed(file);
    return {};
}

QString PayloadVault::chosenName(const QString& fileName) const
{
    // The companion's name is formed only from a name already known to be
    // safe, so no probe leaves the folder.
    const QString companion = fileName + companionSuffix();
    return QFileInfo::exists(*filePath(companion)) ? companion : fileName;
}

Expected<QByteArray> PayloadVault::payloadData(const ClipPayloadRef& ref) const
{
    if (!isValidPayloadFileName(ref.fileName))
        return std::unexpected(CloudSyncError::invalidRecord());
    const QString chosen = chosenName(ref.fileName);
    const std::optional<QString> path = filePath(chosen);
    if (!path)
        return std::unexpected(CloudSyncError::invalidRecord());
    QFile file(*path);
    if (!file.exists())
        return std::unexpected(PayloadVaultError::payloadMissing(chosen));
    // Unbuffered, into one buffer of the file's size: payloads reach tens of
    // megabytes and every extra copy shows.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::unexpected(fileError(QStringLiteral("readFailed"), QStringLiteral("The payload file could not be read: ") + file.errorString()));
    QByteArray bytes(file.size(), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const qint64 chunk = file.read(bytes.data() + filled, bytes.size() - filled);
        if (chunk <= 0)
            break;
        filled += qsizetype(chunk);
    }
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(fileError(QStringLiteral("readFailed"), QStringLiteral("The payload file could not be read: ") + file.errorString()));
    bytes.truncate(filled);
    if (bytes.startsWith(localFileMagic()))
        return openLocalFileInPlace(std::move(bytes));
    return readPayload(bytes);
}

Expected<QByteArray> PayloadVault::openLocalFileInPlace(QByteArray fileBytes) const
{
    // The plaintext replaces the ciphertext in the file's own buffer, so a
    // large payload costs one allocation instead of two.
    const qsizetype boxStart = markerLength;
    if (fileBytes.size() - boxStart < boxOverhead)
        return std::unexpected(SealedBoxError::incorrectParameterSize());
    auto* nonce = reinterpret_cast<unsigned char*>(fileBytes.data() + boxStart);
    unsigned char* cipher = nonce + nonceLength;
    const qsizetype cipherAndTag = fileBytes.size() - boxStart - nonceLength;
    unsigned long long plainLength = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(cipher, &plainLength, nullptr, cipher, static_cast<unsigned long long>(cipherAndTag),
            nullptr, 0, nonce, reinterpret_cast<const unsigned char*>(m_localKey.constData()))
        != 0)
        return std::unexpected(SealedBoxError::authenticationFailure());
    fileBytes.remove(0, boxStart + nonceLength);
    fileBytes.truncate(qsizetype(plainLength));
    return fileBytes;
}

Expected<QByteArray> PayloadVault::readPayload(const QByteArray& fileBytes) const
{
    if (fileBytes.startsWith(localFileMagic()))
        return openBox(QByteArrayView(fileBytes).sliced(markerLength), m_localKey);

    Expected<QByteArray> opened = openBox(fileBytes, m_key);
    for (qsizetype i = 0; !opened && i < m_legacyKeys.size(); ++i) {
        if (m_legacyKeys[i] != m_key)
            opened = openBox(fileBytes, m_legacyKeys[i]);
    }
    return opened;
}

bool PayloadVault::exists(const QString& fileName) const
{
    const std::optional<QString> path = filePath(fileName);
    return path && QFileInfo::exists(*path);
}

Expected<void> PayloadVault::remove(const QString& fileName) const
{
    const std::optional<QString> path = filePath(fileName);
    if (!path)
        return std::unexpected(CloudSyncError::invalidRecord());
    QFile file(*path);
    if (!file.exists() || file.remove())
        return {};
    return std::unexpected(fileError(QStringLiteral("removeFailed"), QStringLiteral("The payload file could not be removed: ") + file.errorString()));
}

Expected<QByteArray> PayloadVault::sealedBytes(const QString& fileName) const
{
    const std::optional<QString> path = filePath(fileName);
    if (!path)
        return std::unexpected(CloudSyncError::invalidRecord());
    QFile file(*path);
    if (!file.exists())
        return std::unexpected(PayloadVaultError::payloadMissing(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(fileError(QStringLiteral("readFailed"), QStringLiteral("The payload file could not be read: ") + file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(fileError(QStringLiteral("readFailed"), QStringLiteral("The payload file could not be read: ") + file.errorString()));
    return bytes;
}

Expected<void> PayloadVault::restoreSealed(const QString& fileName, const QByteArray& sealedBytes) const
{
    const std::optional<QString> path = filePath(fileName);
    if (!path)
        return std::unexpected(CloudSyncError::invalidRecord());
    return writeFile(*path, sealedBytes);
}

QList<PayloadVault::StoredFile> PayloadVault::storedFiles() const
{
    // One file at a time and unsorted: a history of many clips has as many
    // files, and a whole sorted list of file infos cost megabytes at once.
    QList<StoredFile> files;
    QDirIterator entries(m_payloadsDirectory, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        files.append(StoredFile { entry.fileName(), entry.size(), entry.lastModified() });
    }
    return files;
}

PayloadVault::FileState PayloadVault::fileState(const ClipPayloadRef& ref, bool open) const
{
    if (!isValidPayloadFileName(ref.fileName))
        return FileState::missing;
    const QString chosen = chosenName(ref.fileName);
    const QFileInfo info(*filePath(chosen));
    if (!info.exists())
        return FileState::missing;
    // A companion holds other bytes than the reference counts, so only a
    // payload read under its own name can be measured.
    if (chosen == ref.fileName) {
        const qint64 size = info.size();
        if (size != ref.byteCount + markerLength + boxOverhead && size != ref.byteCount + boxOverhead)
            return FileState::damaged;
    }
    if (!open)
        return FileState::intact;
    const Expected<QByteArray> opened = payloadData(ref);
    if (opened)
        return FileState::intact;
    const Error& error = opened.error();
    if (error.is(PayloadVaultError::domain(), QStringLiteral("payloadMissing")))
        return FileState::missing;
    if (error.is(SealedBoxError::domain(), QStringLiteral("incorrectParameterSize")) || error.domain == u"FileSystem")
        return FileState::damaged;
    return FileState::notOpened;
}

QString PayloadVault::textKeyDigest(const QString& message) const
{
    const QByteArray utf8 = message.toUtf8();
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(utf8.constData()),
        static_cast<unsigned long long>(utf8.size()), reinterpret_cast<const unsigned char*>(m_textKeyKey.constData()),
        size_t(m_textKeyKey.size()));
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

bool PayloadVault::isTextKeyDigest(QStringView value)
{
    if (value.size() != 2 * crypto_generichash_BYTES)
        return false;
    return std::all_of(value.begin(), value.end(),
        [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

namespace {

qint64 folderBytes(const QString& path)
{
    qint64 total = 0;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            total += folderBytes(entry.filePath());
        else if (entry.isFile())
            total += entry.size();
    }
    return total;
}

} // namespace

qint64 PayloadVault::storedBytes() const
{
    return folderBytes(m_payloadsDirectory);
}

} // namespace vorlen
