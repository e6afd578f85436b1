#pragma once

namespace vorlen {

// What the settings window asks of the application around it: the shelf,
// the first-run window, the appearance and the selection. The window sits
// below the application and never names it; the application implements this
// and hands it in with the services.
class SettingsHosting {
public:
    virtual ~SettingsHosting() = default;

    virtual void hideShelf() = 0;
    virtual void presentShelf() = 0;
    virtual bool isShelfVisible() const = 0;
    virtual void showOnboarding() = 0;
    // Explains auto-paste on this desktop (the application owns that window).
    virtual void openAccessibilitySettings() = 0;
    // Applies the theme now chosen to the application's windows.
    virtual void applyAppearance() = 0;
    // No clip stays selected after the history was cleared.
    virtual void clearSelectedClip() = 0;
    // Keeps the settings window in front after the shelf came up.
    virtual void bringSettingsWindowToFront() = 0;
};

} // namespace vorlen
