#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

namespace vorlen {

class WaylandConnection;

// KWin grants its privileged protocols (fake input, window management) to a
// client whose executable a desktop entry names in `Exec` and whose
// `X-KDE-Wayland-Interfaces` lists them; it looks the entry up when the
// client connects. The program keeps such an entry of its own in the user's
// applications folder, hidden from menus, with its real executable path, and
// rewrites it when the program has moved.
class KWinInterfaceGrant final {
public:
    // Whether the session is KDE Plasma's, from its environment.
    static bool isKdeSession(const QProcessEnvironment& environment);
    // Where the entry lives: the applications folder of the shared data folder.
    static QString entryPath();
    // The entry's text for `executable`; none for a path a desktop entry
    // cannot hold safely (control characters).
    static std::optional<QByteArray> entryText(const QString& executable);
    // Writes the entry unless it already says this; true when it was written
    // (KWin reads it only at the next connection).
    static Expected<bool> ensure(const QString& executable);
    // The program's own connection to the compositor at `socket`. Under KDE
    // the entry is put in place first; where it was only now written and
    // KWin still grants nothing, the connection is made once more.
    static std::shared_ptr<WaylandConnection> connectWithGrant(const QString& socket);
};

} // namespace vorlen
