#pragma once

#include "shelf/core/ShelfEmptyState.h"

#include <QRectF>

namespace vorlen {

// What a screen reader is told of the shelf's own view while no clip
// shows. The view answers it, so that the interfaces below need not know
// the view that installs them.
class ShelfEmptyStateReading {
public:
    virtual ~ShelfEmptyStateReading() = default;
    // What the empty state shows now.
    virtual ShelfEmptyState emptyState() const = 0;
    virtual bool showsEmptyState() const = 0;
    // Where the empty state's title and message are drawn, in design units.
    virtual QRectF emptyStateTitleFrame() const = 0;
    virtual QRectF emptyStateMessageFrame() const = 0;
};

// Gives the shelf's painted views (the rail and its cards, the folder tabs,
// their menu and editor, the search bar and its suggestions) interfaces a
// screen reader can walk, read and act on. Safe to call more than once.
void installShelfAccessibility();

} // namespace vorlen
