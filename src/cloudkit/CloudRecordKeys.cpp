/*
 * Derives two subkeys from the synchronisable key, one for keyed digests that become names and one
 * for sealing bytes. Instances come from make, directly or through load, so the key length and
 * libsodium's start are checked before the constructor derives anything.
 */
#include "cloudkit/CloudRecordKeys.h"

#include "model/CloudSyncError.h"
#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "sync/DriveKeys.h"

#include <sodium.h>

namespace vorlen {

namespace {

// One context for the engine's subkeys, apart from anything else the
// synchronisable key may derive; the ids tell its two keys apart.
constexpr char recordKeyContext[crypto_kdf_CONTEXTBYTES + 1] = "VlCldRec";
// Both ids and the context feed the derivation: changing one yields other keys, so existing names
// no longer match or sealed bytes no longer open.
constexpr quint64 namingSubkeyID = 1;
constexpr quint64 sealingSubkeyID = 2;

QByteArray subkey(const QByteArray& syncKey, quint64 id, size_t length)
{
    QByteArray key(qsizetype(length), Qt::Uninitialized);
    crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(key.data()), length, id, recordKeyContext,
        reinterpret_cast<const unsigned char*>(syncKey.constData()));
    return key;
}

} // namespace

// Checks nothing itself: the derivation reads a fixed 32 bytes from syncKey, whose size make has
// verified.
CloudRecordKeys::CloudRecordKeys(const QByteArray& syncKey)
    : m_namingKey(subkey(syncKey, namingSubkeyID, crypto_generichash_KEYBYTES))
    , m_sealingKey(subkey(syncKey, sealingSubkeyID, size_t(PayloadVault::keyLength)))
{
}

CloudRecordKeys::~CloudRecordKeys()
{
    wipeBytes(m_namingKey);
    wipeBytes(m_sealingKey);
}

Expected<std::shared_ptr<const CloudRecordKeys>> CloudRecordKeys::make(const QByteArray& syncKey)
{
    static_assert(PayloadVault::keyLength == crypto_kdf_KEYBYTES);
    if (syncKey.size() != PayloadVault::keyLength)
        return std::unexpected(PayloadVaultError::invalidKeyLength(syncKey.size()));
    // A negative result alone means failure; libsodium returns 1 when it was already initialised.
    if (sodium_init() < 0)
        return std::unexpected(PayloadVaultError::missingCombinedCiphertext());
    return std::shared_ptr<const CloudRecordKeys>(new CloudRecordKeys(syncKey));
}

Expected<std::shared_ptr<const CloudRecordKeys>> CloudRecordKeys::load(Keychain& keychain, const QString& service)
{
    QByteArray syncKey = VORLEN_TRY(PayloadKeys::loadSyncKey(keychain, service));
    // The result is held in a local so that this copy of the key is wiped whether make succeeds or
    // fails.
    Expected<std::shared_ptr<const CloudRecordKeys>> keys = make(syncKey);
    wipeBytes(syncKey);
    return keys;
}

QString CloudRecordKeys::contentDigest(const QByteArray& bytes) const
{
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.constData()),
        static_cast<unsigned long long>(bytes.size()), reinterpret_cast<const unsigned char*>(m_namingKey.constData()),
        size_t(m_namingKey.size()));
    // fromRawData only borrows the stack buffer; toHex makes the copy that outlives it, 64 digits
    // for 32 bytes.
    return QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

QString CloudRecordKeys::recordName(const QString& kind, const QString& identity) const
{
    return kind + QLatin1Char('-') + contentDigest(identity.toUtf8());
}

QString CloudRecordKeys::assetName(const ClipPayloadRef& payload, qint64 index) const
{
    // Index 3 gives "asset-", 64 digits and "-3", 72 characters in all.
    return recordName(QStringLiteral("asset"), payload.fileName) + QLatin1Char('-') + QString::number(index);
}

QByteArray CloudRecordKeys::seal(const QByteArray& plaintext) const
{
    return PayloadVault::sealBox(plaintext, m_sealingKey);
}

Expected<QByteArray> CloudRecordKeys::open(QByteArrayView box) const
{
    Expected<QByteArray> opened = PayloadVault::openBox(box, m_sealingKey);
    if (!opened)
        return std::unexpected(CloudSyncError::invalidRecord());
    return opened;
}

} // namespace vorlen
