#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <optional>

namespace vorlen {

// What the shelf's screen choice looks at, all in Qt's global logical pixels.
struct ShelfScreenInputs {
    // Each screen's whole geometry, in the desktop's screen order.
    QList<QRect> screens;
    // The primary screen's index; none without one.
    std::optional<int> primaryScreen;
    // The frontmost application's on-screen window frames, front to back;
    // empty when this program is frontmost or nothing is.
    QList<QRect> frontmostWindowFrames;
    QPoint pointer;
};

// The screen the shelf opens on: the one holding most of the frontmost other
// application's front window of at least 80 x 60, else the one under the
// pointer, else the primary one, else the first; none without screens.
std::optional<int> shelfTargetScreen(const ShelfScreenInputs& inputs);
// The screen sharing most area with `rect` (the earlier one on ties), none
// when no screen overlaps it.
std::optional<int> screenWithLargestOverlap(const QList<QRect>& screens, const QRect& rect);
// The first screen whose geometry holds the point.
std::optional<int> screenContainingPoint(const QList<QRect>& screens, QPoint point);
// The shelf's frame: the screen's whole width at its bottom edge, `height` high.
QRect shelfFrame(const QRect& screen, double height);
// The dimming overlay covers the whole screen whose bottom edge the shelf
// shares; failing that, the target screen.
std::optional<QRect> dimmingFrame(const QList<QRect>& screens, const QRect& shelf, std::optional<QRect> targetScreen);

// The three-finger dismissal rules. Movements are given with y growing
// upwards, as trackpads report them: a swipe down has a negative y.
// Averaged normalised touch positions (0 to 1 across the pad).
bool isThreeFingerTouchSwipeDown(QPointF start, QPointF now);
// A pan's translation in points.
bool isThreeFingerPanDown(QPointF translation);

} // namespace vorlen
