#pragma once

#include "platform/DesktopEntryCatalog.h"
#include "platform/FrontmostApplication.h"

#include <memory>

namespace vorlen {

class WaylandWindowList;

// The activated toplevel's app_id, named through its desktop entry (the
// app_id is the desktop-file id by convention; the window-class matches of
// X11 stand in where it is not). This program's own windows name this
// program while one of them is shown. Where the compositor lists no
// toplevels, the application is unknown.
class WaylandFrontmostApplication final : public FrontmostApplication {
public:
    WaylandFrontmostApplication(std::shared_ptr<WaylandWindowList> toplevels, std::shared_ptr<DesktopEntryCatalog> catalog);
    ~WaylandFrontmostApplication() override;

    FrontmostApplicationInfo frontmostApplication() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vorlen
