#pragma once

#include "platform/Error.h"
#include "platform/Keychain.h"
#include "platform/KeychainReadAhead.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vorlen {

// The payload keys as keychain items. Each function stands alone (no state
// between calls) and fails with PayloadVaultError::keychain(status).
// A key is its raw bytes (32 when made here).
struct PayloadKeys {
    static QString defaultService() { return QStringLiteral("com.kelmora.Tamrix"); }
    static QString syncKeyAccount() { return QStringLiteral("Tamrix.PayloadVault.SyncKey.v1"); }
    static QString localKeyAccount() { return QStringLiteral("Tamrix.PayloadVault.LocalKey.v2"); }
    static QString legacyKeyAccountPrefix() { return QStringLiteral("Tamrix.PayloadVault.Legacy."); }
    static QString originalKeyAccount() { return QStringLiteral("Tamrix.PayloadVault"); }
    static QString legacyKeyLabel() { return QStringLiteral("Vorlen Legacy Payload Key"); }
    // How often a load starts again after the keychain reported a duplicate
    // item that its search could not see, before it gives up.
    static constexpr int maximumDuplicateRestarts = 3;

    // The searches of a vault's creation (PayloadVault::create), which a
    // launch may make ahead.
    static QList<KeychainReadAhead::Search> vaultSearches(const QString& service);

    // The synchronisable key, created (from the original key when there is
    // one, else from new random bytes) when missing.
    static Expected<QByteArray> loadSyncKey(Keychain& keychain, const QString& service);
    // The device-only key, created when missing.
    static Expected<QByteArray> loadLocalKey(Keychain& keychain, const QString& service);
    // The single key of an earlier release, if its item exists; never changed.
    static Expected<std::optional<QByteArray>> migrateOriginalKey(Keychain& keychain, const QString& service);
    static Expected<QByteArray> generateKeyData();
    // Remembers a key as a legacy item (one per distinct key).
    static Expected<void> saveLegacyKey(Keychain& keychain, const QString& service, const QByteArray& key);
    // Every remembered key, in the keychain's order.
    static Expected<QList<QByteArray>> loadLegacyKeys(Keychain& keychain, const QString& service);
};

} // namespace vorlen
