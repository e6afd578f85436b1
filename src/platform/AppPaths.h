#pragma once

#include <QString>

namespace vorlen {

// Every location the program reads or writes comes from here. By default these
// are the XDG locations; one override (setRoot, or VORLEN_HOME in the
// environment) moves all of them below one folder, for tests and second instances.
class AppPaths final {
public:
    // The platform's "Application Support": $XDG_DATA_HOME (~/.local/share).
    static QString applicationSupport();
    // Our own configuration folder: $XDG_CONFIG_HOME/Vorlen.
    static QString configDirectory();
    // Where XDG autostart entries live: $XDG_CONFIG_HOME/autostart.
    static QString autostartDirectory();
    // Caches that can be rebuilt: $XDG_CACHE_HOME/Vorlen.
    static QString cacheDirectory();
    // A temporary folder of this process (drag-out files and the like), made on first use.
    static QString processTemporaryDirectory();

    static void setRoot(const QString& root);
    static void clearRoot();
    static QString root();
};

} // namespace vorlen
