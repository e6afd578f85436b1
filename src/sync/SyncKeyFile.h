#pragma once

#include "platform/Error.h"
#include "platform/Keychain.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace vorlen {

// How the synchronisable key reaches the user's other machines: a small file
// the user carries, the key sealed (secretbox) under a key derived from a
// passphrase (Argon2id with a random salt; the limits used are kept in the
// file, so stronger ones can come later). The key never enters the sync
// folder: an export there is refused. Every copy of the key, the derived key
// and the passphrase made here is wiped after use.
class SyncKeyFile final {
public:
    struct Limits {
        quint64 operations = 0;
        quint64 memoryBytes = 0;
        // What an export uses: the file may travel by mail or on a stick, so
        // a guess at the passphrase is made expensive.
        static Limits moderate();
        // The cheapest a reader accepts (for tests).
        static Limits minimum();
    };

    static constexpr int currentVersion = 1;

    // Writes the keychain's synchronisable key to `targetPath` (replaced
    // whole, readable only by the user).
    static Expected<void> exportKey(Keychain& keychain, const QString& service, QString passphrase, const QString& targetPath,
        const std::optional<QString>& syncFolder, Limits limits = Limits::moderate());
    // Opens the file with the passphrase and makes its key the keychain's
    // synchronisable key; the key it replaces is remembered, so what it
    // sealed still opens. Nothing changes when the passphrase is wrong or
    // the file is damaged, nor when `accept` (shown the key first, to try
    // it on the sync folder) answers no: that fails with `cancelled`.
    static Expected<void> importKey(Keychain& keychain, const QString& service, QString passphrase, const QString& path,
        const std::function<bool(const QByteArray& key)>& accept = {});
};

// The errors of the key file, domain "SyncKeyFileError".
struct SyncKeyFileError {
    static QString domain() { return QStringLiteral("SyncKeyFileError"); }
    static Error emptyPassphrase();
    static Error wrongPassphrase();
    static Error damaged();
    static Error unsupportedVersion();
    static Error insideSyncFolder();
    static Error unwritable(const QString& reason);
    static Error unreadable(const QString& reason);
    static Error cancelled();
};

} // namespace vorlen
