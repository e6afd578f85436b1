#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <optional>

namespace vorlen {

// The shelf's frame: the screen's whole width at its bottom edge, `height` high.
QRect shelfFrame(const QRect& screen, double height);
// The dimming overlay covers the whole screen whose bottom edge the shelf
// shares; failing that, the screen the shelf was shown for.
std::optional<QRect> dimmingFrame(const QList<QRect>& screens, const QRect& shelf, std::optional<QRect> targetScreen);

// The three-finger dismissal rules. Movements are given with y growing
// upwards, as trackpads report them: a swipe down has a negative y.
// Averaged normalised touch positions (0 to 1 across the pad).
bool isThreeFingerTouchSwipeDown(QPointF start, QPointF now);
// A pan's translation in points.
bool isThreeFingerPanDown(QPointF translation);

} // namespace vorlen
