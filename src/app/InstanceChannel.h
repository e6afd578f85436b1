#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vorlen {

// What a second start of the program asks of the one running for the same
// home (`vorlen --show-shelf` bound to a key in a Wayland compositor, which
// lets no program grab keys itself): a local socket in the runtime folder.
// Only the same user is heard, and only the shortcuts' command-line options
// (GlobalShortcuts::commandLineOption); anything else is answered "unknown".
// A connection idle for a few seconds is closed, and only a few are held at
// once, so a peer that connects and says nothing holds nothing for long.
class InstanceChannel final {
public:
    // Where the running program listens.
    static QString socketPath();

    // Hands `option` to the running program. True when it took it, false when
    // it answered otherwise, none when no program listens (or none answered
    // within `timeoutMs`).
    static std::optional<bool> send(const QString& option, int timeoutMs = 3000);

    // Listens for requests; `handle` runs each, by the name of the shortcut
    // its option stands for, on the main thread and says whether it was
    // taken. Null (and logged) when the socket cannot be made.
    static QObject* listen(std::function<bool(const QString& shortcutName)> handle, QObject* parent);
};

} // namespace vorlen
