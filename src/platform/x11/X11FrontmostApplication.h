#pragma once

#include "platform/DesktopEntryCatalog.h"
#include "platform/FrontmostApplication.h"

#include <memory>

namespace vorlen {

// The active window by EWMH (_NET_ACTIVE_WINDOW), named through its desktop
// entry: _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE, WM_CLASS (by file name
// or StartupWMClass) and finally the process's executable are tried in turn.
// While a window of this process is active, the program that owns the
// clipboard is named instead (this program only when it copied): the copy
// the shelf sees arrive was made elsewhere.
class X11FrontmostApplication final : public FrontmostApplication {
public:
    // Desktop entries are looked up in `catalog`, which keeps them between copies.
    explicit X11FrontmostApplication(std::shared_ptr<DesktopEntryCatalog> catalog);
    ~X11FrontmostApplication() override;

    FrontmostApplicationInfo frontmostApplication() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vorlen
