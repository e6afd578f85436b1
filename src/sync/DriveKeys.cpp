/*
 * Seals and opens the sync folder's files under one sealing key and the remembered older keys. The
 * constructor derives an id for each of them and, where it can, a blob naming key; after that a
 * shared object is const. The position of an id links a header to its key: 0 is the sealing key, i
 * is remembered key i - 1. Opening and head checks both classify the first bytes with readHead(),
 * then use the key named there or, without a header, try the sealing key and the remembered ones
 * in turn.
 */
#include "sync/DriveKeys.h"

#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "sync/DriveBlobs.h"

#include <sodium.h>

namespace vorlen {

namespace {

constexpr char headerMagic[4] = { 'V', 'L', 'N', '\x01' };

// The length is tested first, so the four bytes compared exist and readHead() can slice the id
// without another check. Eleven bytes that begin with the magic count as no header.
bool hasHeader(QByteArrayView sealed)
{
    return sealed.size() >= DriveKeys::headerLength && QByteArrayView(sealed.data(), 4) == QByteArrayView(headerMagic, 4);
}

} // namespace

void wipeBytes(QByteArray& bytes)
{
    // A shared buffer is someone else's too: wiping it would break them.
    if (!bytes.isEmpty() && bytes.isDetached())
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

DriveKeys::DriveKeys(QByteArray sealingKey, QList<QByteArray> rememberedKeys)
    : m_sealingKey(std::move(sealingKey))
    , m_rememberedKeys(std::move(rememberedKeys))
{
    const auto addNamingKey = [this](const QByteArray& key) {
        // A key that yields no naming key is skipped, so positions in m_namingKeys need not match
        // those in m_keyIDs.
        if (QByteArray naming = deriveBlobNamingKey(key); !naming.isEmpty())
            m_namingKeys.append(std::move(naming));
    };
    addNamingKey(m_sealingKey);
    // Appended even when empty: open() turns a position in this list into a key, and a gap would
    // shift the keys after it. An empty id matches no header, whose id has eight bytes.
    m_keyIDs.append(keyIDOf(m_sealingKey));
    for (const QByteArray& key : m_rememberedKeys) {
        addNamingKey(key);
        m_keyIDs.append(keyIDOf(key));
    }
}

DriveKeys::~DriveKeys()
{
    wipeBytes(m_sealingKey);
    for (QByteArray& key : m_rememberedKeys)
        wipeBytes(key);
    for (QByteArray& key : m_namingKeys)
        wipeBytes(key);
}

Expected<std::shared_ptr<const DriveKeys>> DriveKeys::load(Keychain& keychain, const QString& service)
{
    QByteArray sealingKey = VORLEN_TRY(PayloadKeys::loadSyncKey(keychain, service));
    // checkHead() gives libsodium a bare pointer to the key without its length, so a sealing key
    // of another size must stop here.
    if (sealingKey.size() != PayloadVault::keyLength)
        return std::unexpected(PayloadVaultError::invalidKeyLength(sealingKey.size()));
    QList<QByteArray> remembered = VORLEN_TRY(PayloadKeys::loadLegacyKeys(keychain, service));
    // Left among the remembered keys, the sealing key would be tried twice on a file without a
    // header.
    remembered.removeAll(sealingKey);
    return std::make_shared<const DriveKeys>(std::move(sealingKey), std::move(remembered));
}

QByteArray DriveKeys::keyIDOf(const QByteArray& key)
{
    // sodium_init() returns 1 when the library is already set up, so just a negative result is a
    // failure.
    if (key.size() != crypto_kdf_KEYBYTES || sodium_init() < 0)
        return {};
    unsigned char derived[crypto_kdf_BYTES_MIN];
    // The context is exactly eight characters. Changing it or the subkey number 1 changes the ids,
    // and files sealed before would then read as another key's.
    static const char context[crypto_kdf_CONTEXTBYTES + 1] = "VlnKeyId";
    crypto_kdf_derive_from_key(derived, sizeof derived, 1, context, reinterpret_cast<const unsigned char*>(key.constData()));
    return QByteArray(reinterpret_cast<const char*>(derived), keyIDLength);
}

QString DriveKeys::keyLabel(QByteArrayView keyID)
{
    // Four bytes give the eight digits: an id beginning 0a 1b 2c 3d reads "0A1B2C3D". A shorter id
    // gives fewer digits, an empty one an empty label.
    return QString::fromLatin1(keyID.first(std::min<qsizetype>(4, keyID.size())).toByteArray().toHex().toUpper());
}

QByteArray DriveKeys::seal(const QByteArray& plaintext) const
{
    QByteArray sealed = QByteArray(headerMagic, 4) + keyID();
    sealed.append(PayloadVault::sealBox(plaintext, m_sealingKey));
    return sealed;
}

DriveKeys::Head DriveKeys::readHead(QByteArrayView head) const
{
    if (!hasHeader(head))
        return {};
    const QByteArray id = head.sliced(4, keyIDLength).toByteArray();
    // The first match counts, so an id at position 0 means the current key even if a later key had
    // the same id.
    const qsizetype index = m_keyIDs.indexOf(id);
    if (index < 0)
        return { Sealing::otherKey, id };
    return { index == 0 ? Sealing::currentKey : Sealing::rememberedKey, id };
}

Expected<QByteArray> DriveKeys::open(QByteArrayView sealed) const
{
    const Head head = readHead(sealed);
    switch (head.sealing) {
    case Sealing::otherKey:
        return std::unexpected(DriveSealError::otherKey(head.keyID));
    case Sealing::currentKey:
    case Sealing::rememberedKey: {
        const qsizetype index = m_keyIDs.indexOf(head.keyID);
        // readHead() has just found this id, so the index is not negative. Index 2 is
        // m_rememberedKeys[1].
        const QByteArray& key = index == 0 ? m_sealingKey : m_rememberedKeys.at(index - 1);
        Expected<QByteArray> opened = PayloadVault::openBox(sealed.sliced(headerLength), key);
        if (!opened)
            return std::unexpected(DriveSealError::damaged());
        return opened;
    }
    case Sealing::legacy:
        break;
    }
    // Without a header the whole input is the box, so nothing is sliced off. The loop ends at the
    // first key that opens it.
    Expected<QByteArray> opened = PayloadVault::openBox(sealed, m_sealingKey);
    for (qsizetype i = 0; !opened && i < m_rememberedKeys.size(); ++i)
        opened = PayloadVault::openBox(sealed, m_rememberedKeys[i]);
    if (!opened)
        return std::unexpected(DriveSealError::notOpened());
    return opened;
}

Expected<void> DriveKeys::checkHead(QByteArrayView head, qint64 size, QByteArrayView legacyPrefix) const
{
    const Head read = readHead(head);
    if (read.sealing == Sealing::otherKey)
        return std::unexpected(DriveSealError::otherKey(read.keyID));
    // With a header, 12 bytes of it and 28 of box are the least a file can have, so 39 bytes are
    // damaged and 40 pass.
    if (read.sealing != Sealing::legacy)
        return size >= sealOverhead ? Expected<void>() : std::unexpected(DriveSealError::damaged());
    if (size < legacySealOverhead + legacyPrefix.size())
        return std::unexpected(DriveSealError::notOpened());
    if (legacyPrefix.isEmpty())
        return {};
    const qsizetype nonceLength = PayloadVault::nonceLength;
    // A head too short for nonce and prefix proves nothing either way, so it passes and open()
    // decides.
    if (head.size() < nonceLength + legacyPrefix.size())
        return {};
    // The box's cipher is ChaCha20 from block 1 (block 0 keys the tag): the
    // first bytes of the plaintext come from the keystream alone.
    const auto* nonce = reinterpret_cast<const unsigned char*>(head.data());
    const auto* cipher = nonce + nonceLength;
    QByteArray plain(legacyPrefix.size(), Qt::Uninitialized);
    const auto begins = [&](const QByteArray& key) {
        // XOR with the keystream both encrypts and decrypts, so this yields the first plaintext
        // bytes if the key is right and noise if it is not.
        crypto_stream_chacha20_ietf_xor_ic(reinterpret_cast<unsigned char*>(plain.data()), cipher, quint64(plain.size()), nonce, 1,
            reinterpret_cast<const unsigned char*>(key.constData()));
        return QByteArrayView(plain) == legacyPrefix;
    };
    bool found = begins(m_sealingKey);
    for (qsizetype i = 0; !found && i < m_rememberedKeys.size(); ++i)
        found = begins(m_rememberedKeys[i]);
    wipeBytes(plain);
    if (!found)
        return std::unexpected(DriveSealError::notOpened());
    return {};
}

Error DriveSealError::otherKey(QByteArrayView keyID)
{
    return Error { domain(), QStringLiteral("otherKey"),
        QStringLiteral("It is sealed with a sync key this computer does not have (key %1).").arg(DriveKeys::keyLabel(keyID)) };
}

Error DriveSealError::damaged()
{
    return Error { domain(), QStringLiteral("damaged"), QStringLiteral("It is sealed with this computer's sync key but damaged.") };
}

Error DriveSealError::notOpened()
{
    return Error { domain(), QStringLiteral("notOpened"),
        QStringLiteral("It does not open with this computer's sync keys: another key sealed it, or it is no file of Vorlen.") };
}

DriveKeySource keychainDriveKeys(std::shared_ptr<Keychain> keychain, QString service)
{
    // The function owns its keychain and service and loads anew at each call, so a key set already
    // handed out does not change.
    return [keychain = std::move(keychain), service = std::move(service)] { return DriveKeys::load(*keychain, service); };
}

} // namespace vorlen
