#include "sync/DriveKeys.h"

#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "sync/DriveBlobs.h"

#include <sodium.h>

namespace vorlen {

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
        if (QByteArray naming = deriveBlobNamingKey(key); !naming.isEmpty())
            m_namingKeys.append(std::move(naming));
    };
    addNamingKey(m_sealingKey);
    for (const QByteArray& key : m_rememberedKeys)
        addNamingKey(key);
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
    if (sealingKey.size() != PayloadVault::keyLength)
        return std::unexpected(PayloadVaultError::invalidKeyLength(sealingKey.size()));
    QList<QByteArray> remembered = VORLEN_TRY(PayloadKeys::loadLegacyKeys(keychain, service));
    remembered.removeAll(sealingKey);
    return std::make_shared<const DriveKeys>(std::move(sealingKey), std::move(remembered));
}

QByteArray DriveKeys::seal(const QByteArray& plaintext) const
{
    return PayloadVault::sealBox(plaintext, m_sealingKey);
}

Expected<QByteArray> DriveKeys::open(QByteArrayView box) const
{
    Expected<QByteArray> opened = PayloadVault::openBox(box, m_sealingKey);
    for (qsizetype i = 0; !opened && i < m_rememberedKeys.size(); ++i)
        opened = PayloadVault::openBox(box, m_rememberedKeys[i]);
    return opened;
}

bool DriveKeys::isSealedWithCurrentKey(QByteArrayView box) const
{
    return PayloadVault::openBox(box, m_sealingKey).has_value();
}

DriveKeySource keychainDriveKeys(std::shared_ptr<Keychain> keychain, QString service)
{
    return [keychain = std::move(keychain), service = std::move(service)] { return DriveKeys::load(*keychain, service); };
}

} // namespace vorlen
