#pragma once

#include "platform/Date.h"

#include <QUuid>

#include <optional>

namespace vorlen {

// Where the pointer rests and when the search was last typed into. Plain
// fields: writing them redraws nothing, so hovering over cards costs no repaint
// of the shelf.
struct ClipPointerTracker {
    std::optional<QUuid> hoveredClipID;
    Date hoveredAt = Date::distantPast();
    Date lastSearchEditAt = Date::distantPast();

    // Entering a card takes the hover; leaving clears it only while this card
    // still holds it, since the next card may have been entered first.
    void updateHover(bool isHovering, const QUuid& clipID, Date now)
    {
        if (isHovering) {
            hoveredClipID = clipID;
            hoveredAt = now;
        } else if (hoveredClipID == clipID) {
            hoveredClipID.reset();
        }
    }

    void reset() { *this = ClipPointerTracker {}; }
};

} // namespace vorlen
