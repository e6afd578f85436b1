#pragma once

#include "model/CloudSyncError.h"
#include "platform/Error.h"

#include <QString>
#include <optional>

namespace vorlen {

// The errors of the payload vault and its keys, as Error values of the
// domain "PayloadVaultError" (case name as code).
struct PayloadVaultError {
    static QString domain() { return QStringLiteral("PayloadVaultError"); }

    // "Keyring operation failed with status -25300."
    static Error keychain(qint32 status);
    static Error payloadMissing(const QString& fileName);
    // A payload that is not the one its clip names (moved, swapped, or of
    // another length), or no regular file.
    static Error payloadDamaged(const QString& fileName);
    static Error applicationSupportUnavailable();
    static Error missingCombinedCiphertext();
    // A key given to or loaded by the vault that ChaCha20-Poly1305 cannot use.
    static Error invalidKeyLength(qsizetype length);

    // The status carried by a `keychain` error.
    static std::optional<qint32> keychainStatus(const Error& error);
    // The error as a sentence for the user: a keyring's status in words,
    // any other error's own message.
    static QString describe(const Error& error);
};

// Opening a sealed box.
struct SealedBoxError {
    static QString domain() { return QStringLiteral("SealedBoxError"); }
    static Error incorrectParameterSize();
    static Error authenticationFailure();
};

} // namespace vorlen
