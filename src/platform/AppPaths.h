#pragma once

#include "platform/Error.h"

#include <QFile>
#include <QString>

namespace vorlen {

// What the program keeps is its user's alone.
inline constexpr QFile::Permissions ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
inline constexpr QFile::Permissions ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

// Every location the program reads or writes comes from here. By default these
// are the XDG locations; one override (setRoot, or VORLEN_HOME in the
// environment) moves all of them below one folder, for tests and second instances.
class AppPaths final {
public:
    // The program's own support folder: $XDG_DATA_HOME/Vorlen (owner only).
    // The database, its recovery copy and the payload vault all live below it.
    static QString applicationSupport();
    // The main database file in it.
    static QString mainDatabasePath();
    // The payload vault's folder in it, under the name the vault has always had.
    static QString vaultDirectory();
    // The data folder every program shares: $XDG_DATA_HOME (~/.local/share).
    static QString sharedDataDirectory();

    // Makes the support folder, private to the user, and moves what earlier
    // versions kept loose in the shared data folder into it: the database
    // with its -wal and -shm files (all or none) and the vault's folder. Runs
    // before anything opens them; what is already in place is left alone, so
    // the move happens once. A failed move is undone and reported.
    static Expected<void> prepareApplicationSupport();
    // Our own configuration folder: $XDG_CONFIG_HOME/Vorlen.
    static QString configDirectory();
    // Where XDG autostart entries live: $XDG_CONFIG_HOME/autostart.
    static QString autostartDirectory();
    // Caches that can be rebuilt: $XDG_CACHE_HOME/Vorlen.
    static QString cacheDirectory();
    // The program's own runtime folder, for files that live no longer than a
    // session (drag-out files): $XDG_RUNTIME_DIR/Vorlen, or "runtime" below
    // the root when one is set; owner only, made on first use. Empty when it
    // cannot be made.
    static QString runtimeDirectory();

    static void setRoot(const QString& root);
    static void clearRoot();
    static QString root();
};

} // namespace vorlen
