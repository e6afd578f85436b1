#include "model/PayloadVault.h"

#include "model/LocalRowSealing.h"
#include "model/PayloadKeys.h"
#include "model/PayloadPack.h"
#include "model/SealedPayloadFile.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QtEndian>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen {

namespace {

constexpr qsizetype boxOverhead = SealedPayloadFile::boxOverhead;
static_assert(boxOverhead == PayloadVault::nonceLength + PayloadVault::tagLength);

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
constexpr char cacheNameContext[crypto_kdf_CONTEXTBYTES + 1] = "VlCacheN";
constexpr quint64 digestSubkeyID = 1;

QByteArray deriveDigestKey(const QByteArray& localKey, const char (&context)[crypto_kdf_CONTEXTBYTES + 1])
{
    static_assert(PayloadVault::keyLength == crypto_kdf_KEYBYTES);
    QByteArray subkey(crypto_generichash_KEYBYTES, Qt::Uninitialized);
    crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(subkey.data()), size_t(subkey.size()), digestSubkeyID,
        context, reinterpret_cast<const unsigned char*>(localKey.constData()));
    return subkey;
}

// 64 lower-case hexadecimal digits of the BLAKE2b-256 of the message under `key`.
QString keyedDigest(const QString& message, const QByteArray& key)
{
    const QByteArray utf8 = message.toUtf8();
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(utf8.constData()),
        static_cast<unsigned long long>(utf8.size()), reinterpret_cast<const unsigned char*>(key.constData()), size_t(key.size()));
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

} // namespace

const QByteArray& PayloadVault::localFileMagic()
{
    static const QByteArray magic("VORLEN-LOCAL-V2\0", 16);
    return magic;
}

const QByteArray& PayloadVault::boundFileMagic()
{
    static const QByteArray magic("VORLEN-LOCAL-V3\0", 16);
    return magic;
}

QByteArray PayloadVault::bindingOf(const ClipPayloadRef& ref)
{
    if (ref.boundClip.isNull())
        return {};
    // The length after the tag counts it in two bytes; no form comes near.
    // Its name too: a file moved under another name of the same clip and
    // form is refused as well.
    constexpr qsizetype longestBinding = 0xffff;
    return (ref.boundClip.toRfc4122() + ref.fileName.toUtf8() + '\0' + ref.boundForm.toUtf8()).left(longestBinding);
}

namespace {

constexpr qsizetype bindingLengthBytes = SealedPayloadFile::bindingLengthBytes;

} // namespace

PayloadVault::PayloadVault(QString payloadsDirectory, QByteArray key, QByteArray localKey, QList<QByteArray> legacyKeys)
    : m_payloadsDirectory(std::move(payloadsDirectory))
    , m_pack(std::make_unique<PayloadPack>(m_payloadsDirectory + QStringLiteral(".pack")))
    , m_key(std::move(key))
    , m_localKey(std::move(localKey))
    , m_legacyKeys(std::move(legacyKeys))
    , m_textKeyKey(deriveDigestKey(m_localKey, textKeyContext))
    , m_cacheNameKey(deriveDigestKey(m_localKey, cacheNameContext))
    , m_rowSealing(std::make_shared<LocalRowSealing>(m_localKey))
{
}

PayloadVault::~PayloadVault() = default;

const QString& PayloadVault::packPath() const
{
    return m_pack->path();
}

void PayloadVault::prepareForWrites() const
{
    // A pack that cannot be opened now fails again, and is reported, at the write.
    (void)m_pack->prepare();
}

void PayloadVault::releasePack() const
{
    m_pack->release();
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
        // In the order of PayloadKeys::vaultSearches, which a launch makes ahead.
        key = VORLEN_TRY(PayloadKeys::loadSyncKey(*keychain, options.keychainService));
        localKey = VORLEN_TRY(PayloadKeys::loadLocalKey(*keychain, options.keychainService));
        if (localKey.size() != keyLength)
            return std::unexpected(PayloadVaultError::invalidKeyLength(localKey.size()));
        // Read now rather than when an old file fails to open: reads run on
        // worker threads too, and a keychain call there could block on a
        // locked collection while every thumbnail waits. Only this process
        // adds keys on this machine (the keychain does not travel), so the
        // list cannot grow behind the vault's back.
        legacyKeys = VORLEN_TRY(PayloadKeys::loadLegacyKeys(*keychain, options.keychainService));
        // The current key is remembered too, for the day it is replaced;
        // once it is, a launch has nothing to add.
        if (!legacyKeys.contains(key)) {
            VORLEN_TRY(PayloadKeys::saveLegacyKey(*keychain, options.keychainService, key));
            legacyKeys.append(key);
        }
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
    const auto* cipher = nonce + nonceLength;
    const qsizetype plainLength = box.size() - boxOverhead;
    const auto* tag = cipher + plainLength;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    // The tag is checked before anything is made for the plaintext (without
    // a message buffer the call only verifies): a box that does not open, of
    // any size, costs one pass over its bytes and no memory.
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(nullptr, nullptr, cipher, static_cast<unsigned long long>(plainLength), tag,
            nullptr, 0, nonce, keyBytes)
        != 0)
        return std::unexpected(SealedBoxError::authenticationFailure());
    // Verified: the plaintext is the keystream from block 1 over the
    // ciphertext, as the combined call makes it once its tag matched.
    QByteArray plaintext(plainLength, Qt::Uninitialized);
    crypto_stream_chacha20_ietf_xor_ic(reinterpret_cast<unsigned char*>(plaintext.data()), cipher,
        static_cast<unsigned long long>(plainLength), nonce, 1, keyBytes);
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

std::optional<QByteArray> PayloadVault::packedPayload(const QString& fileName, qint64 byteCount) const
{
    if (!isValidPayloadFileName(fileName) || QFileInfo::exists(*filePath(fileName + companionSuffix())))
        return std::nullopt;
    Expected<std::optional<QByteArray>> sealed = storedSealed(fileName, true);
    if (!sealed || !*sealed)
        return std::nullopt;
    // Opened, so authenticated: a row takes only what its box would give back.
    Expected<QByteArray> plain = (*sealed)->startsWith(localFileMagic()) || (*sealed)->startsWith(boundFileMagic())
        ? openLocalFileInPlace(std::move(**sealed))
        : readPayload(**sealed);
    if (!plain || plain->size() != byteCount)
        return std::nullopt;
    return std::move(*plain);
}

Expected<void> PayloadVault::dropPacked(const QStringList& fileNames) const
{
    VORLEN_TRY(m_pack->removeAll(fileNames));
    for (const QString& name : fileNames) {
        if (const std::optional<QString> path = filePath(name); path && QFileInfo(*path).isFile())
            QFile::remove(*path);
    }
    return {};
}

Expected<ClipPayloadRef> PayloadVault::holdOrStorePayload(const QByteArray& data, const QString& fileExtension) const
{
    if (data.size() > ClipPayloadRef::maximumHeldBytes)
        return storePayload(data, fileExtension);
    const QString fileName = newUuidString() + QLatin1Char('.') + sanitizedExtension(fileExtension);
    if (!filePath(fileName))
        return std::unexpected(CloudSyncError::invalidRecord());
    return ClipPayloadRef { fileName, data.size(), data };
}

Expected<QByteArray> PayloadVault::heldPayload(const ClipPayloadRef& ref)
{
    // A held payload is as its row's box gave it; one of another length is
    // a box that did not open, or a reference that does not fit it.
    if (!ref.heldBytes || ref.heldBytes->size() != ref.byteCount)
        return std::unexpected(PayloadVaultError::payloadMissing(ref.fileName));
    return *ref.heldBytes;
}

Expected<ClipPayloadRef> PayloadVault::storePayload(const QByteArray& data, const QString& fileExtension) const
{
    const QString fileName = newUuidString() + QLatin1Char('.') + sanitizedExtension(fileExtension);
    if (!filePath(fileName))
        return std::unexpected(CloudSyncError::invalidRecord());
    // A new name has no copy in the other place to drop.
    VORLEN_TRY(storePlain(fileName, data, true));
    return ClipPayloadRef { fileName, data.size() };
}

Expected<void> PayloadVault::writePayload(const QByteArray& data, const QString& fileName, qint64 byteCount) const
{
    const std::optional<QString> path = filePath(fileName);
    if (!path || data.size() != byteCount)
        return std::unexpected(CloudSyncError::invalidRecord());
    return storePlain(fileName, data);
}

Expected<void> PayloadVault::storePlain(const QString& fileName, const QByteArray& data, bool newName) const
{
    if (markerLength + boxOverhead + data.size() <= PayloadPack::maximumSealedBytes)
        return storeSealed(fileName, seal(data), newName);
    VORLEN_TRY(writeSealedFile(*filePath(fileName), data));
    if (newName)
        return {};
    if (Expected<void> unpacked = m_pack->remove(fileName); !unpacked)
        qCWarning(lcVault) << "an earlier packed copy could not be removed:" << unpacked.error().description();
    return {};
}

Expected<void> PayloadVault::storeSealed(const QString& fileName, const QByteArray& sealed, bool newName) const
{
    const QString path = *filePath(fileName);
    // Companions are looked for as files (see chosenName), so they stay files.
    if (sealed.size() <= PayloadPack::maximumSealedBytes && !fileName.endsWith(companionSuffix())) {
        if (Expected<void> packed = m_pack->put(fileName, sealed); packed) {
            // The row is committed first: a crash in between leaves the same
            // bytes twice, never none.
            if (!newName)
                QFile::remove(path);
            return {};
        } else {
            // Nothing is lost for want of the pack: the payload becomes a file.
            qCWarning(lcVault) << "a small payload is written as a file, the pack failing:" << packed.error().description();
        }
    }
    VORLEN_TRY(writeFile(path, sealed));
    if (newName)
        return {};
    if (Expected<void> unpacked = m_pack->remove(fileName); !unpacked)
        qCWarning(lcVault) << "an earlier packed copy could not be removed:" << unpacked.error().description();
    return {};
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

Expected<void> PayloadVault::writeSealedFile(const QString& path, const QByteArray& plaintext) const
{
    return SealedPayloadFile::write(path, localFileMagic(), m_localKey, plaintext);
}

Expected<bool> PayloadVault::bindPayload(const ClipPayloadRef& ref) const
{
    const QByteArray binding = bindingOf(ref);
    if (binding.isEmpty() || ref.heldBytes || !isValidPayloadFileName(ref.fileName))
        return false;

    // A packed payload is small: sealed again whole, in one committed row.
    // One of a bound one's length is not read (the check asks at every launch).
    const Expected<std::optional<qint64>> packedSize = m_pack->sealedSize(ref.fileName);
    if (packedSize && *packedSize && **packedSize == ref.byteCount + markerLength + boxOverhead + binding.size() + bindingLengthBytes)
        return false;
    if (Expected<std::optional<QByteArray>> packed = packedSize && *packedSize ? m_pack->sealedBytes(ref.fileName)
                                                                                : Expected<std::optional<QByteArray>>(std::nullopt);
        packed && *packed) {
        if (!(*packed)->startsWith(localFileMagic()))
            return false;
        Expected<QByteArray> plain = openForReference(std::move(**packed), ref);
        // One that does not open with this key is another key's, not ours to bind.
        if (!plain)
            return plain.error().domain == SealedBoxError::domain() ? Expected<bool>(false) : std::unexpected(plain.error());
        QByteArray sealed(markerLength + nonceLength + plain->size() + tagLength, Qt::Uninitialized);
        std::memcpy(sealed.data(), boundFileMagic().constData(), markerLength);
        auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + markerLength);
        randombytes_buf(nonce, nonceLength);
        crypto_aead_chacha20poly1305_ietf_encrypt(nonce + nonceLength, nullptr, reinterpret_cast<const unsigned char*>(plain->constData()),
            static_cast<unsigned long long>(plain->size()), reinterpret_cast<const unsigned char*>(binding.constData()),
            static_cast<unsigned long long>(binding.size()), nullptr, nonce, reinterpret_cast<const unsigned char*>(m_localKey.constData()));
        char length[bindingLengthBytes];
        qToLittleEndian(quint16(binding.size()), length);
        sealed.append(binding).append(length, bindingLengthBytes);
        VORLEN_TRY(m_pack->put(ref.fileName, sealed));
        return true;
    }

    // A file is bound where it lies.
    return SealedPayloadFile::bindInPlace(*filePath(ref.fileName), m_localKey, binding, ref.byteCount, ref.fileName);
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
    if (ref.heldBytes && chosen == ref.fileName)
        return heldPayload(ref);
    // Never through a link: a payload is a regular file of the folder or a packed row.
    std::optional<QByteArray> bytes = VORLEN_TRY(storedSealed(chosen, true));
    if (!bytes)
        return std::unexpected(PayloadVaultError::payloadMissing(chosen));
    const bool local = bytes->startsWith(localFileMagic()) || bytes->startsWith(boundFileMagic());
    // A companion holds other bytes than its payload, under no clip's binding.
    if (chosen != ref.fileName)
        return local ? openLocalFileInPlace(std::move(*bytes)) : readPayload(*bytes);
    if (local)
        return openForReference(std::move(*bytes), ref);
    Expected<QByteArray> plain = readPayload(*bytes);
    if (plain && !bindingOf(ref).isEmpty() && plain->size() != ref.byteCount)
        return std::unexpected(PayloadVaultError::payloadDamaged(ref.fileName));
    return plain;
}

Expected<QByteArray> PayloadVault::openForReference(QByteArray fileBytes, const ClipPayloadRef& ref) const
{
    QByteArray binding;
    Expected<QByteArray> plain = openLocalFileInPlace(std::move(fileBytes), &binding);
    if (!plain)
        return plain;
    // A file of an earlier build is bound to nothing and opens as before;
    // the length its clip counts still tells one swapped for another.
    const QByteArray expected = bindingOf(ref);
    if (!expected.isEmpty() && ((!binding.isEmpty() && binding != expected) || plain->size() != ref.byteCount))
        return std::unexpected(PayloadVaultError::payloadDamaged(ref.fileName));
    return plain;
}

namespace {

Error readError(const QString& detail)
{
    return fileError(QStringLiteral("readFailed"), QStringLiteral("The payload file could not be read: ") + detail);
}

// The whole file, unbuffered, into one buffer of its size: payloads reach
// tens of megabytes and every extra copy shows. Nothing when it is not there.
Expected<std::optional<QByteArray>> readVaultFile(const QString& path, bool regularFileOnly)
{
    QFile file;
    if (regularFileOnly) {
        // lstat and O_NOFOLLOW: a link put in the folder is not followed.
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return std::nullopt;
        if (!S_ISREG(status.st_mode))
            return std::unexpected(readError(QStringLiteral("it is not a regular file")));
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        if (descriptor < 0 || !file.open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            if (descriptor >= 0)
                ::close(descriptor);
            return std::unexpected(readError(QStringLiteral("it could not be opened")));
        }
    } else {
        file.setFileName(path);
        if (!file.exists())
            return std::nullopt;
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return std::unexpected(readError(file.errorString()));
    }
    QByteArray bytes(file.size(), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const qint64 chunk = file.read(bytes.data() + filled, bytes.size() - filled);
        if (chunk <= 0)
            break;
        filled += qsizetype(chunk);
    }
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(readError(file.errorString()));
    bytes.truncate(filled);
    return bytes;
}

} // namespace

Expected<std::optional<QByteArray>> PayloadVault::storedSealed(const QString& fileName, bool regularFileOnly) const
{
    Expected<std::optional<QByteArray>> packed = m_pack->sealedBytes(fileName);
    if (packed && *packed)
        return packed;
    Expected<std::optional<QByteArray>> file = readVaultFile(*filePath(fileName), regularFileOnly);
    // An unreadable pack keeps no file from being read, but a payload found
    // nowhere else may be in it.
    if (!packed && file && !*file)
        return std::unexpected(readError(packed.error().message));
    return file;
}

Expected<QByteArray> PayloadVault::openLocalFileInPlace(QByteArray fileBytes, QByteArray* binding) const
{
    // The plaintext replaces the ciphertext in the file's own buffer, so a
    // large payload costs one allocation instead of two.
    if (fileBytes.size() - markerLength < boxOverhead)
        return std::unexpected(SealedBoxError::incorrectParameterSize());
    const std::optional<SealedPayloadFile::Trailer> trailer = SealedPayloadFile::trailerOf(fileBytes);
    const QByteArray bound = trailer ? fileBytes.mid(trailer->boxEnd, trailer->length) : QByteArray();
    const auto opened = [&](const QByteArray& found) {
        if (binding)
            *binding = found;
        return std::move(fileBytes);
    };
    if (fileBytes.startsWith(boundFileMagic())) {
        if (!trailer)
            return std::unexpected(SealedBoxError::incorrectParameterSize());
        if (!SealedPayloadFile::openInPlace(fileBytes, trailer->boxEnd, bound, m_localKey, false))
            return std::unexpected(SealedBoxError::authenticationFailure());
        return opened(bound);
    }
    if (!trailer) {
        if (!SealedPayloadFile::openInPlace(fileBytes, fileBytes.size(), {}, m_localKey, false))
            return std::unexpected(SealedBoxError::authenticationFailure());
        return opened({});
    }
    // Unbound, or stopped between the steps of its binding (bindPayload):
    // its binding written after it, and then perhaps its new tag.
    if (SealedPayloadFile::openInPlace(fileBytes, fileBytes.size(), {}, m_localKey, true))
        return opened({});
    if (SealedPayloadFile::openInPlace(fileBytes, trailer->boxEnd, {}, m_localKey, true))
        return opened({});
    if (SealedPayloadFile::openInPlace(fileBytes, trailer->boxEnd, bound, m_localKey, false))
        return opened(bound);
    return std::unexpected(SealedBoxError::authenticationFailure());
}

Expected<QByteArray> PayloadVault::readPayload(const QByteArray& fileBytes) const
{
    if (fileBytes.startsWith(localFileMagic()) || fileBytes.startsWith(boundFileMagic()))
        return openLocalFileInPlace(fileBytes);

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
    if (!path)
        return false;
    const Expected<std::optional<qint64>> packed = m_pack->sealedSize(fileName);
    return (packed && *packed) || QFileInfo::exists(*path);
}

Expected<void> PayloadVault::remove(const QString& fileName) const
{
    const std::optional<QString> path = filePath(fileName);
    if (!path)
        return std::unexpected(CloudSyncError::invalidRecord());
    if (Expected<void> unpacked = m_pack->remove(fileName); !unpacked)
        return std::unexpected(fileError(QStringLiteral("removeFailed"), QStringLiteral("The packed payload could not be removed: ") + unpacked.error().message));
    QFile file(*path);
    if (!file.exists() || file.remove())
        return {};
    return std::unexpected(fileError(QStringLiteral("removeFailed"), QStringLiteral("The payload file could not be removed: ") + file.errorString()));
}

Expected<QByteArray> PayloadVault::sealedBytes(const QString& fileName) const
{
    if (!isValidPayloadFileName(fileName))
        return std::unexpected(CloudSyncError::invalidRecord());
    std::optional<QByteArray> bytes = VORLEN_TRY(storedSealed(fileName, true));
    if (!bytes)
        return std::unexpected(PayloadVaultError::payloadMissing(fileName));
    return std::move(*bytes);
}

Expected<void> PayloadVault::restoreSealed(const QString& fileName, const QByteArray& sealedBytes) const
{
    const std::optional<QString> path = filePath(fileName);
    if (!path)
        return std::unexpected(CloudSyncError::invalidRecord());
    return storeSealed(fileName, sealedBytes);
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
    Expected<QList<PayloadPack::Entry>> packed = m_pack->entries();
    if (!packed) {
        qCWarning(lcVault) << "the packed payloads could not be listed:" << packed.error().description();
        return files;
    }
    for (PayloadPack::Entry& entry : *packed)
        files.append(StoredFile { std::move(entry.name), entry.size, std::move(entry.modified) });
    return files;
}

int PayloadVault::packEarlierFiles(int limit, const QDateTime& writtenBefore) const
{
    QList<PayloadPack::EarlierFile> earlier;
    QList<qint64> sizes;
    QDirIterator entries(m_payloadsDirectory, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (entries.hasNext() && earlier.size() < limit) {
        const QFileInfo entry = entries.nextFileInfo();
        const QDateTime modified = entry.lastModified();
        if (entry.size() > PayloadPack::maximumSealedBytes || entry.fileName().endsWith(companionSuffix())
            || !modified.isValid() || modified >= writtenBefore)
            continue;
        Expected<std::optional<QByteArray>> bytes = readVaultFile(entry.filePath(), true);
        if (!bytes || !*bytes || (*bytes)->size() != entry.size())
            continue;
        earlier.append(PayloadPack::EarlierFile { entry.fileName(), modified, std::move(**bytes) });
        sizes.append(entry.size());
    }
    if (earlier.isEmpty())
        return 0;
    if (Expected<void> packed = m_pack->putEarlier(earlier); !packed) {
        qCWarning(lcVault) << "earlier payload files could not be packed:" << packed.error().description();
        return 0;
    }
    int moved = 0;
    for (qsizetype i = 0; i < earlier.size(); ++i) {
        const QString path = *filePath(earlier[i].name);
        const QFileInfo now(path);
        if (!now.exists())
            continue;
        // Rewritten since it was read: the file is what counts, and the row
        // goes if it is the one just added.
        if (now.size() != sizes[i] || now.lastModified() != earlier[i].modified) {
            (void)m_pack->remove(earlier[i].name, earlier[i].sealed);
            continue;
        }
        if (QFile::remove(path))
            ++moved;
    }
    return moved;
}

PayloadVault::FileState PayloadVault::fileState(const ClipPayloadRef& ref, bool open) const
{
    if (!isValidPayloadFileName(ref.fileName))
        return FileState::missing;
    const QString chosen = chosenName(ref.fileName);
    if (ref.heldBytes && chosen == ref.fileName)
        return heldPayload(ref) ? FileState::intact : FileState::notOpened;
    const Expected<std::optional<qint64>> packed = m_pack->sealedSize(chosen);
    std::optional<qint64> size = packed ? *packed : std::nullopt;
    if (!size) {
        const QFileInfo info(*filePath(chosen));
        // A link is never read in a payload's place.
        if (info.isSymLink())
            return FileState::damaged;
        if (info.exists())
            size = info.size();
        else
            // Found nowhere: gone, unless an unreadable pack may hold it.
            return packed ? FileState::missing : FileState::damaged;
    }
    // A companion holds other bytes than the reference counts, so only a
    // payload read under its own name can be measured. A bound file carries
    // its binding (its clip's id, its name and its form's) after its box.
    const qint64 beyondBox = *size - (ref.byteCount + markerLength + boxOverhead);
    const qsizetype binding = bindingOf(ref).size();
    const bool fits = beyondBox == 0 || *size == ref.byteCount + boxOverhead
        || (binding > 0 ? beyondBox == bindingLengthBytes + binding
                        : beyondBox >= bindingLengthBytes + 16 && beyondBox <= bindingLengthBytes + 0xffff);
    if (chosen == ref.fileName && !fits)
        return FileState::damaged;
    if (!open)
        return FileState::intact;
    const Expected<QByteArray> opened = payloadData(ref);
    if (opened)
        return FileState::intact;
    const Error& error = opened.error();
    if (error.is(PayloadVaultError::domain(), QStringLiteral("payloadMissing")))
        return FileState::missing;
    if (error.is(SealedBoxError::domain(), QStringLiteral("incorrectParameterSize")) || error.domain == u"FileSystem"
        || error.is(PayloadVaultError::domain(), QStringLiteral("payloadDamaged")))
        return FileState::damaged;
    return FileState::notOpened;
}

QString PayloadVault::textKeyDigest(const QString& message) const
{
    return keyedDigest(message, m_textKeyKey);
}

QString PayloadVault::cacheNameDigest(const QString& message) const
{
    return keyedDigest(message, m_cacheNameKey);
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
    return folderBytes(m_payloadsDirectory) + m_pack->fileBytes();
}

} // namespace vorlen
