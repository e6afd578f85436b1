#pragma once

#include "platform/Error.h"

#include <QList>
#include <QString>

#include <functional>

namespace vorlen {

// The program's own extension inside the desktop's shell, on a desktop that
// lets a program reach the compositor only that way (GNOME Shell): through
// it Vorlen pastes, names the application of each copy, takes its shortcuts
// and shows its menu in the top bar.
class ShellExtension {
public:
    struct Status {
        // In the user's extension folder, as this program ships it.
        bool installed = false;
        // Installed, but an older or other copy than this program's.
        bool outdated = false;
        // In the shell's list of extensions to load.
        bool enabled = false;
        // Running in the shell now and speaking with this program.
        bool answering = false;
    };

    virtual ~ShellExtension() = default;
    virtual Status status() = 0;
    // Installs (or updates) the extension into the user's extension folder
    // and adds it to the extensions the shell loads; the shell loads a new
    // extension at the next login.
    virtual Expected<void> installAndEnable() = 0;

    // One line of the tray's menu; an empty title stands for a separator.
    struct MenuLine {
        QString title;
        bool enabled = true;
    };
    // The tray's glyph (paused or not) and menu in the shell's top bar;
    // `chosen` runs with the index of the line the user picks. Kept, and
    // shown again whenever the extension starts anew.
    virtual void showMenu(bool paused, const QList<MenuLine>& lines, std::function<void(int)> chosen) = 0;
};

} // namespace vorlen
