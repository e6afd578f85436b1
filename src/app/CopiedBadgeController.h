#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

namespace vorlen {

// What the controller asks of the window that shows the badge.
class CopiedBadgeSurface {
public:
    virtual ~CopiedBadgeSurface() = default;
    virtual bool isShown() const = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual void moveTo(QPoint topLeft) = 0;
    // Draws at `alpha` now; an animation, when `seconds` > 0, ends at `to`.
    virtual void setAlpha(double alpha) = 0;
    virtual void animateAlpha(double from, double to, double seconds) = 0;
    virtual void setDark(bool dark) = 0;
};

// One screen as the badge sees it: its whole frame and the part that panels
// and docks leave free.
struct BadgeScreen {
    QRect frame;
    QRect visibleFrame;
};

// The "Copied" badge's state and timing, apart from drawing: fade in over
// 0.12 s, hold 1.15 s, fade out over 0.16 s, then leave the screen. A new
// badge during the hold restarts it; during the fade-out it fades in again.
class CopiedBadgeController final {
public:
    static constexpr double fadeInSeconds = 0.12;
    static constexpr double holdSeconds = 1.15;
    static constexpr double fadeOutSeconds = 0.16;
    static constexpr int width = 124;
    static constexpr int height = 42;
    // The badge's bottom edge sits this far above the bottom of the free area.
    static constexpr int bottomMargin = 78;

    CopiedBadgeController(CopiedBadgeSurface& surface, Clock& clock);

    // `primary` is the index of the main screen in `screens`.
    void show(QPoint pointer, const QList<BadgeScreen>& screens, int primary, bool dark);

    // The opacity the badge has now, following the running fade.
    double alpha() const;
    bool isShown() const { return m_surface.isShown(); }

    // Where the badge goes: centred near the bottom of the free area of the
    // screen under the pointer (else the main screen, else the first one);
    // nothing when there is no screen at all.
    static std::optional<QPoint> origin(QPoint pointer, const QList<BadgeScreen>& screens, int primary);

private:
    void startFade(double from, double to, double seconds);

    CopiedBadgeSurface& m_surface;
    Clock& m_clock;
    TaskHandle m_hideTask;
    double m_fadeFrom = 0.0;
    double m_fadeTo = 0.0;
    double m_fadeStart = 0.0;
    double m_fadeSeconds = 0.0;
};

} // namespace vorlen
