#pragma once

#include "platform/FrontmostApplication.h"

#include <memory>

namespace vorlen {

// The active window by EWMH (_NET_ACTIVE_WINDOW), named through its desktop
// entry: _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE, WM_CLASS (by file name
// or StartupWMClass) and finally the process's executable are tried in turn.
// Windows of this process name this program.
class X11FrontmostApplication final : public FrontmostApplication {
public:
    X11FrontmostApplication();
    ~X11FrontmostApplication() override;

    FrontmostApplicationInfo frontmostApplication() override;

    // Where desktop entries are looked for: $XDG_DATA_HOME/applications, then
    // each of $XDG_DATA_DIRS/applications.
    static QStringList applicationDirectories();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vorlen
