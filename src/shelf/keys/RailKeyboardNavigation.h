#pragma once

#include "shelf/rail/RailScrollRequest.h"

#include <QList>
#include <QRectF>
#include <QUuid>

#include <functional>
#include <optional>

namespace vorlen {

enum class RailMoveDirection { left, right, up, down };

// What the arrow keys know of the rail: card frames in content coordinates
// (they do not move when the rail scrolls), the visible width and the real
// scroll offset.
struct RailViewport {
    double width = 0;
    double offset = 0;
    bool hasFrames = false;
    std::function<std::optional<QRectF>(const QUuid&)> frameOf;
};

struct RailMove {
    QUuid clipID;
    // An open preview moves along (only when the move started from a selection).
    bool movesPreview = false;
    // Set when the card must be scrolled into view.
    std::optional<RailScrollAnchor> reveal;
};

// The arrow keys' walk over the rail, display-free.
class RailKeyboardNavigation final {
public:
    static constexpr double edgeMargin = 28;
    // After each move the rail's automatic positioning waits this long.
    static constexpr double navigationWindow = 0.7;

    // One card left or right (no wrap); with nothing selected, a card of the
    // leading span. None for up and down, or an empty rail.
    static std::optional<RailMove> move(RailMoveDirection direction, const QList<QUuid>& ids,
        std::optional<QUuid> selectedClipID, const RailViewport& viewport);

    // The cards that reach into the first `width` points of the rail, inside its margins.
    static QList<QUuid> leadingSpanClips(const QList<QUuid>& ids, const RailViewport& viewport);
    static std::optional<QUuid> fallbackClipID(RailMoveDirection direction, const QList<QUuid>& ids,
        const RailViewport& viewport);
    // None when the card already lies within the visible range's margins.
    // Judged against what the rail really shows (offset to offset plus
    // width), so a card off screen after a manual scroll is always brought back.
    static std::optional<RailScrollAnchor> revealAnchor(const QUuid& clipID, RailMoveDirection direction,
        const RailViewport& viewport);
};

} // namespace vorlen
