/*
 * Decides which card an arrow key selects and whether the rail must scroll to show it, from the
 * passed list and viewport alone. A move steps from the selected card; without one it falls back
 * to a card near the rail's start. Either way the chosen card is then checked against the visible
 * range. An unknown width or missing frames do not stop a move: the whole list and an anchor based
 * on direction stand in.
 */
#include "shelf/keys/RailKeyboardNavigation.h"

#include <cmath>

namespace vorlen {

namespace {

RailScrollAnchor anchorOf(RailMoveDirection direction)
{
    switch (direction) {
    case RailMoveDirection::left: return RailScrollAnchor::leading;
    case RailMoveDirection::right: return RailScrollAnchor::trailingInset;
    case RailMoveDirection::up:
    case RailMoveDirection::down: break;
    }
    return RailScrollAnchor::center;
}

bool knowsWidth(const RailViewport& viewport)
{
    return std::isfinite(viewport.width) && viewport.width > 0;
}

} // namespace

QList<QUuid> RailKeyboardNavigation::leadingSpanClips(const QList<QUuid>& ids, const RailViewport& viewport)
{
    if (!knowsWidth(viewport) || !viewport.hasFrames || !viewport.frameOf)
        return ids;
    QList<QUuid> span;
    for (const QUuid& id : ids) {
        const std::optional<QRectF> frame = viewport.frameOf(id);
        // A card without a frame is passed over and does not end the span.
        if (!frame)
            continue;
        // The scroll offset plays no part here. With width 400 a card must end past 28 and start
        // before 372, so one at 360 to 600 counts and one starting at 380 does not.
        if (frame->right() > edgeMargin && frame->left() < viewport.width - edgeMargin)
            span.append(id);
        else if (!span.isEmpty())
            break; // frames run left to right in list order: the span has ended
    }
    return span;
}

std::optional<QUuid> RailKeyboardNavigation::fallbackClipID(RailMoveDirection direction, const QList<QUuid>& ids,
    const RailViewport& viewport)
{
    if (ids.isEmpty())
        return std::nullopt;
    if (direction != RailMoveDirection::left && direction != RailMoveDirection::right)
        return ids.first();
    const QList<QUuid> span = leadingSpanClips(ids, viewport);
    const QList<QUuid>& from = span.isEmpty() ? ids : span;
    // If cards A to C of five make up the span, left selects C and right selects A.
    return direction == RailMoveDirection::left ? from.last() : from.first();
}

std::optional<RailScrollAnchor> RailKeyboardNavigation::revealAnchor(const QUuid& clipID,
    RailMoveDirection direction, const RailViewport& viewport)
{
    if (!knowsWidth(viewport) || !viewport.hasFrames || !viewport.frameOf)
        return anchorOf(direction);
    const std::optional<QRectF> frame = viewport.frameOf(clipID);
    if (!frame)
        return anchorOf(direction);
    // With offset 500 and width 400 the range is 528 to 872. A card at 800 to 1000 starts inside
    // it and gets trailingInset; one at 400 to 600 gets leading.
    const double start = viewport.offset + edgeMargin;
    const double end = viewport.offset + viewport.width - edgeMargin;
    if (frame->left() >= start && frame->right() <= end)
        return std::nullopt;
    return frame->left() >= start ? RailScrollAnchor::trailingInset : RailScrollAnchor::leading;
}

std::optional<RailMove> RailKeyboardNavigation::move(RailMoveDirection direction, const QList<QUuid>& ids,
    std::optional<QUuid> selectedClipID, const RailViewport& viewport)
{
    if (direction != RailMoveDirection::left && direction != RailMoveDirection::right)
        return std::nullopt;
    // A selected card that the list does not contain gives -1 and is treated like no selection.
    const qsizetype index = selectedClipID ? ids.indexOf(*selectedClipID) : -1;
    if (index >= 0) {
        // At either end the target is the selected card itself, which still yields a move and so
        // scrolls that card back into view if needed.
        const qsizetype target = direction == RailMoveDirection::left ? std::max<qsizetype>(index - 1, 0)
                                                                      : std::min(index + 1, ids.size() - 1);
        const QUuid id = ids[target];
        return RailMove { id, true, revealAnchor(id, direction, viewport) };
    }
    const std::optional<QUuid> fallback = fallbackClipID(direction, ids, viewport);
    if (!fallback)
        return std::nullopt;
    return RailMove { *fallback, false, revealAnchor(*fallback, direction, viewport) };
}

} // namespace vorlen
