#pragma once

#include "model/UserPreferences.h"

#include <QRect>

#include <optional>

class QWidget;

namespace vorlen {

// Builds the shelf's root view. The application state implements it; the panel
// reaches the state only through this, since the state lives above the panels.
class ShelfViewMaking {
public:
    virtual ~ShelfViewMaking() = default;
    virtual QWidget* makeShelfView(QWidget* parent) = 0;
};

// How the application state reaches the floating shelf panel.
class ShelfPanelControlling {
public:
    virtual ~ShelfPanelControlling() = default;

    // True while the panel exists and is on screen (also while it animates out).
    virtual bool isVisible() const = 0;
    // The geometry of the screen the visible panel stands on; none while hidden.
    virtual std::optional<QRect> shownScreen() const = 0;
    // Hosts a fresh root view from `appState`, frames the panel at the bottom of
    // the chosen screen at `height` points and brings it in with `style`.
    virtual void show(ShelfAnimationStyle style, bool allowsThreeFingerSwipeDownToClose, bool showsDimmingOverlay,
        double height, ShelfViewMaking& appState) = 0;
    // Takes a visible panel away with `style`; nothing when it is hidden.
    virtual void hide(ShelfAnimationStyle style) = 0;
    // Re-frames a visible panel at `height` points.
    virtual void updateHeight(double height) = 0;
    // Lets a hidden panel's root view go (each showing makes its own); nothing
    // while the panel is on screen.
    virtual void releaseHiddenRootView() = 0;
};

} // namespace vorlen
