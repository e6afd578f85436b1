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
// file, so stronger ones can come with a later version). The key never enters
// the sync folder: an export there is refused. Every copy of the key, the
// derived key and the passphrase made here is wiped after use.
//
// An export or an import is done in steps, so that the user hears about a
// wrong place or a wrong file before typing a passphrase, and so that the
// slow derivation runs off the UI thread: checkDestination() or read() first,
// then seal() or open() (any thread), then write() or install().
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
        // The most a file of `version` may ask for: what an export of that
        // version writes. Anything beyond would let a file make this machine
        // work or allocate for as long as it says.
        static std::optional<Limits> mostAcceptedFor(qint64 version);
    };

    static constexpr int currentVersion = 1;
    // A shorter passphrase is refused: the file leaves the user's hands, and
    // the derivation alone does not make a short one safe.
    static constexpr int minimumPassphraseLength = 10;

    // What a key file holds, read and checked without its passphrase.
    struct Sealed {
        Limits limits;
        QByteArray salt;
        QByteArray nonce;
        QByteArray sealedKey;
    };

    // Where an export of `targetPath` may be written: its folder exists, the
    // name is not a link, and it lies outside the sync folder (links
    // resolved). Returns the path to write.
    static Expected<QString> checkDestination(const QString& targetPath, const std::optional<QString>& syncFolder);
    // Reads and checks a key file: its size, format, version and limits.
    static Expected<Sealed> read(const QString& path);
    // Why a passphrase is too weak for a new key file; none when it will do.
    static std::optional<Error> passphraseWeakness(const QString& passphrase);
    // The passphrase as UTF-8; the caller's copy is wiped as it is taken.
    static Expected<QByteArray> takePassphrase(QString& passphrase);

    // The slow steps (Argon2id); they touch no shared state and run on any
    // thread. seal() refuses a weak passphrase; it returns the file's bytes.
    static Expected<QByteArray> seal(const QByteArray& key, const QByteArray& passphrase, Limits limits);
    static Expected<QByteArray> open(const Sealed& sealed, const QByteArray& passphrase);

    // Writes an export to a path checkDestination() returned (replaced
    // whole, readable only by the user).
    static Expected<void> write(const QString& checkedTarget, const QByteArray& document);
    // Makes `key` the keychain's synchronisable key; the key it replaces is
    // remembered, so what it sealed still opens. A key other than the current
    // one is first shown to `accept` (to try it on the sync folder); when it
    // answers no, nothing changes and this fails with `cancelled`.
    static Expected<void> install(Keychain& keychain, const QString& service, const QByteArray& key,
        const std::function<bool(const QByteArray& key)>& accept = {});

    // Every step at once, on the calling thread.
    static Expected<void> exportKey(Keychain& keychain, const QString& service, QString passphrase, const QString& targetPath,
        const std::optional<QString>& syncFolder, Limits limits = Limits::moderate());
    // Nothing changes when the passphrase is wrong or the file is damaged,
    // nor when `accept` answers no (see install()).
    static Expected<void> importKey(Keychain& keychain, const QString& service, QString passphrase, const QString& path,
        const std::function<bool(const QByteArray& key)>& accept = {});
};

// The errors of the key file, domain "SyncKeyFileError".
struct SyncKeyFileError {
    static QString domain() { return QStringLiteral("SyncKeyFileError"); }
    static Error emptyPassphrase();
    static Error weakPassphrase();
    static Error wrongPassphrase();
    static Error damaged();
    static Error excessiveLimits();
    static Error unsupportedVersion();
    static Error insideSyncFolder();
    static Error unwritable(const QString& reason);
    static Error unreadable(const QString& reason);
    static Error cancelled();
};

} // namespace vorlen
