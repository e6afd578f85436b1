#pragma once

#include "platform/Keychain.h"

namespace vorlen {

// Keychain items as Secret Service items (GNOME Keyring, KWallet) through
// libsecret. Items carry their service, account, label and synchronizable
// flag as attributes, so searches by any of them are exact. When no Secret
// Service is reachable every call answers KeychainStatus::notAvailable: keys
// are never kept anywhere else.
class SecretServiceKeychain final : public Keychain {
public:
    SecretServiceKeychain() = default;

    KeychainSearchResult copyMatching(const KeychainQuery& query, bool all) override;
    qint32 add(const KeychainItem& item) override;
    qint32 update(const KeychainItem& item) override;
};

} // namespace vorlen
