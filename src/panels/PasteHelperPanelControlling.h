#pragma once

#include "store/order/ClipItemList.h"

#include <QPointF>

class QWidget;

namespace vorlen {

// Where the helper popover sits relative to its anchor, and where its nub points.
struct PasteHelperPopoverLayout {
    enum class Placement { aboveAnchor, belowAnchor };
    Placement placement = Placement::belowAnchor;
    double nubOffsetX = 0; // points
};

// Builds the helper's root view for a placement and a list of clips. The
// application state implements it.
class PasteHelperViewMaking {
public:
    virtual ~PasteHelperViewMaking() = default;
    virtual QWidget* makePasteHelperView(const PasteHelperPopoverLayout& layout, const ClipItemList& clips, QWidget* parent) = 0;
};

// How the application state reaches the paste-helper panel.
class PasteHelperPanelControlling {
public:
    virtual ~PasteHelperPanelControlling() = default;

    // True while the panel exists and is on screen.
    virtual bool isVisible() const = 0;
    // Places the panel above or below `anchor` (screen coordinates) and shows
    // the clips (newest first).
    virtual void show(const ClipItemList& clips, PasteHelperViewMaking& appState, QPointF anchor) = 0;
    // Removes the outside-click monitors and orders the panel out.
    virtual void hide() = 0;
};

} // namespace vorlen
