#pragma once

#include "platform/Keychain.h"

typedef struct _GCancellable GCancellable;

namespace vorlen {

// Keychain items as Secret Service items (GNOME Keyring, KWallet) through
// libsecret. Items carry their service, account, label and synchronizable
// flag as attributes, so searches by any of them are exact. When no Secret
// Service is reachable every call answers KeychainStatus::notAvailable: keys
// are never kept anywhere else.
class SecretServiceKeychain final : public Keychain {
public:
    SecretServiceKeychain();
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    KeychainSearchResult copyMatching(const KeychainQuery& query, bool all) override;
    qint32 add(const KeychainItem& item) override;
    qint32 update(const KeychainItem& item) override;
    // Dismisses an unlock prompt that is open and fails every call from then on.
    void interruptWaits() override;

private:
    // Handed to every call; cancelled once, for good.
    GCancellable* m_cancellable = nullptr;
};

} // namespace vorlen
