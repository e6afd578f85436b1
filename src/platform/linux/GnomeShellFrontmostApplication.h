#pragma once

#include "platform/DesktopEntryCatalog.h"
#include "platform/FrontmostApplication.h"
#include "platform/linux/GnomeShellBridge.h"

#include <memory>

namespace vorlen {

// The application of each copy under GNOME Shell: the one whose window the
// extension last reported focused, by the desktop id the shell matched it to
// (its class where it matched none).
class GnomeShellFrontmostApplication final : public FrontmostApplication {
public:
    GnomeShellFrontmostApplication(std::shared_ptr<GnomeShellBridge> bridge, std::shared_ptr<DesktopEntryCatalog> catalog, qint64 ownProcessId);
    ~GnomeShellFrontmostApplication() override;
    FrontmostApplicationInfo frontmostApplication() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vorlen
