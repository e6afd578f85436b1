/*
 * Finds, creates and remembers payload keys as keychain items. The sync and local keys share one
 * path: search, make a value when nothing is found, add it, and search again if another caller
 * added the item first. The sync key first tries the value of the original item before random
 * bytes are drawn. Legacy keys are stored one item per key and read back together by their shared
 * label.
 */
#include "model/PayloadKeys.h"

#include "model/PayloadVaultError.h"
#include "platform/Sha256.h"

#include <sodium.h>

namespace vorlen {

namespace {

std::unexpected<Error> keychainFailure(qint32 status)
{
    return std::unexpected(PayloadVaultError::keychain(status));
}

// Search one item's value: the value, nothing when not found, or the error.
Expected<std::optional<QByteArray>> findOne(Keychain& keychain, const KeychainQuery& query)
{
    const KeychainSearchResult result = keychain.copyMatching(query, false);
    if (result.status == KeychainStatus::itemNotFound)
        return std::optional<QByteArray>();
    if (result.status != KeychainStatus::success)
        return keychainFailure(result.status);
    // A success without a value is an error here rather than "not found", which would make
    // loadOrCreate add a new key.
    if (!result.returnedData || result.values.isEmpty())
        return keychainFailure(KeychainStatus::success);
    return std::optional<QByteArray>(result.values.first());
}

// Loads the item of `query`, or adds `item` made by `makeValue` when there is
// none; a duplicate item on add means another caller won, so its item is read.
template <class MakeValue>
Expected<QByteArray> loadOrCreate(Keychain& keychain, const KeychainQuery& query, KeychainItem item, MakeValue makeValue)
{
    // The first attempt is not a restart, so a maximum of 3 allows four searches in all.
    for (int attempt = 0; attempt <= PayloadKeys::maximumDuplicateRestarts; ++attempt) {
        std::optional<QByteArray> stored = VORLEN_TRY(findOne(keychain, query));
        if (stored)
            return *stored;
        // The value is made only after a search found nothing, and an error in making it ends the
        // load before anything is added.
        item.value = VORLEN_TRY(makeValue());
        const qint32 status = keychain.add(item);
        if (status == KeychainStatus::success)
            return item.value;
        // On a duplicate the value just made is dropped and the loop searches again, so both
        // callers end up with the stored key.
        if (status != KeychainStatus::duplicateItem)
            return keychainFailure(status);
    }
    return keychainFailure(KeychainStatus::duplicateItem);
}

KeychainQuery syncKeyQuery(const QString& service)
{
    return { service, PayloadKeys::syncKeyAccount(), std::nullopt, true };
}

KeychainQuery localKeyQuery(const QString& service)
{
    return { service, PayloadKeys::localKeyAccount(), std::nullopt, false };
}

KeychainQuery legacyKeysQuery(const QString& service)
{
    // The search goes by label because each legacy item has its own account, built from the hash
    // of its key.
    return { service, std::nullopt, PayloadKeys::legacyKeyLabel(), false };
}

} // namespace

QList<KeychainReadAhead::Search> PayloadKeys::vaultSearches(const QString& service)
{
    // These must stay the same queries and flags that the load functions pass to copyMatching:
    // false for the two single keys, true for the legacy keys, of which there may be several.
    return { { syncKeyQuery(service), false }, { localKeyQuery(service), false }, { legacyKeysQuery(service), true } };
}

Expected<QByteArray> PayloadKeys::loadSyncKey(Keychain& keychain, const QString& service)
{
    const KeychainQuery query = syncKeyQuery(service);
    KeychainItem item { service, syncKeyAccount(), std::nullopt, true, KeychainAccessibility::afterFirstUnlock, {} };
    return loadOrCreate(keychain, query, item, [&]() -> Expected<QByteArray> {
        // The original key is looked up only when no sync item exists. An error in that lookup
        // fails the load instead of falling through to a new random key.
        std::optional<QByteArray> original = VORLEN_TRY(migrateOriginalKey(keychain, service));
        if (original)
            return *original;
        return generateKeyData();
    });
}

Expected<QByteArray> PayloadKeys::loadLocalKey(Keychain& keychain, const QString& service)
{
    const KeychainQuery query = localKeyQuery(service);
    KeychainItem item { service, localKeyAccount(), std::nullopt, false, KeychainAccessibility::afterFirstUnlockThisDeviceOnly, {} };
    return loadOrCreate(keychain, query, item, [] { return generateKeyData(); });
}

Expected<std::optional<QByteArray>> PayloadKeys::migrateOriginalKey(Keychain& keychain, const QString& service)
{
    const KeychainSearchResult result = keychain.copyMatching(KeychainQuery { service, originalKeyAccount(), std::nullopt, std::nullopt }, false);
    if (result.status == KeychainStatus::itemNotFound)
        return std::optional<QByteArray>();
    if (result.status != KeychainStatus::success)
        return keychainFailure(result.status);
    if (!result.returnedData || result.values.isEmpty())
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(result.values.first());
}

Expected<QByteArray> PayloadKeys::generateKeyData()
{
    // The random bytes are drawn only once sodium is ready; its failure is reported as a keychain
    // status, like the other failures here.
    if (sodium_init() < 0)
        return keychainFailure(KeychainStatus::parameterError);
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return bytes;
}

Expected<void> PayloadKeys::saveLegacyKey(Keychain& keychain, const QString& service, const QByteArray& key)
{
    // The account is derived from the key itself, so saving the same key twice meets the first
    // item, and the duplicate status below counts as success.
    const KeychainItem item { service, legacyKeyAccountPrefix() + sha256Hex(key), legacyKeyLabel(), false,
        KeychainAccessibility::afterFirstUnlockThisDeviceOnly, key };
    const qint32 status = keychain.add(item);
    if (status == KeychainStatus::success || status == KeychainStatus::duplicateItem)
        return {};
    return keychainFailure(status);
}

Expected<QList<QByteArray>> PayloadKeys::loadLegacyKeys(Keychain& keychain, const QString& service)
{
    const KeychainSearchResult result = keychain.copyMatching(legacyKeysQuery(service), true);
    // Having no legacy keys is a normal state and gives an empty list; other failures are passed
    // on, so a caller can tell the two apart.
    if (result.status == KeychainStatus::itemNotFound)
        return QList<QByteArray>();
    if (result.status != KeychainStatus::success)
        return keychainFailure(result.status);
    if (!result.returnedData)
        return QList<QByteArray>();
    return result.values;
}

} // namespace vorlen
