/*
 * Places the badge and runs its opacity through a surface and a clock. Each show() cancels the
 * pending step, fades in unless the badge is already opaque, then schedules a fade-out that in
 * turn schedules the order-out. startFade() records what it tells the surface, so alpha() can work
 * out the opacity from the clock alone.
 */
#include "app/CopiedBadgeController.h"

#include <algorithm>

namespace vorlen {

CopiedBadgeController::CopiedBadgeController(CopiedBadgeSurface& surface, Clock& clock)
    : m_surface(surface)
    , m_clock(clock)
{
}

std::optional<QPoint> CopiedBadgeController::origin(QPoint pointer, const QList<BadgeScreen>& screens, int primary)
{
    if (screens.isEmpty())
        return std::nullopt;
    const BadgeScreen* chosen = nullptr;
    for (const auto& screen : screens) {
        if (screen.frame.contains(pointer)) {
            chosen = &screen;
            break;
        }
    }
    if (!chosen)
        chosen = &screens[primary >= 0 && primary < screens.size() ? primary : 0];
    const QRect& visible = chosen->visibleFrame;
    // A free area of 1920 x 1080 at (0, 0) gives left 960 - 62 = 898 and top 1080 - 78 - 42 = 960.
    const int left = visible.x() + visible.width() / 2 - width / 2;
    const int top = visible.y() + visible.height() - bottomMargin - height;
    return QPoint(left, top);
}

double CopiedBadgeController::alpha() const
{
    // A fade without length is already at its end, and must not reach the division below.
    if (m_fadeSeconds <= 0.0)
        return m_fadeTo;
    const double progress = std::clamp((m_clock.uptime() - m_fadeStart) / m_fadeSeconds, 0.0, 1.0);
    return m_fadeFrom + (m_fadeTo - m_fadeFrom) * progress;
}

void CopiedBadgeController::startFade(double from, double to, double seconds)
{
    m_fadeFrom = from;
    m_fadeTo = to;
    m_fadeStart = m_clock.uptime();
    m_fadeSeconds = seconds;
    if (seconds > 0.0)
        m_surface.animateAlpha(from, to, seconds);
    else
        m_surface.setAlpha(to);
}

void CopiedBadgeController::show(QPoint pointer, const QList<BadgeScreen>& screens, int primary, bool dark)
{
    m_hideTask.cancel();
    m_surface.setDark(dark);
    // With no screen at all the badge keeps its last place.
    if (const auto topLeft = origin(pointer, screens, primary))
        m_surface.moveTo(*topLeft);

    // A badge caught in either fade starts over from transparent, set before it comes to the
    // front.
    if (!m_surface.isShown() || alpha() < 1.0) {
        startFade(0.0, 0.0, 0.0);
        m_surface.orderFront();
        startFade(0.0, 1.0, fadeInSeconds);
    } else {
        m_surface.orderFront();
        startFade(1.0, 1.0, 0.0);
    }

    // The hold includes the fade-in: the fade-out starts 1.15 s from here, the order-out follows
    // at about 1.31 s.
    m_hideTask = m_clock.schedule(holdSeconds, [this] {
        startFade(alpha(), 0.0, fadeOutSeconds);
        // A newer badge replaces this handle and so cancels the order-out.
        m_hideTask = m_clock.schedule(fadeOutSeconds, [this] {
            m_surface.orderOut();
            startFade(0.0, 0.0, 0.0);
        });
    });
}

} // namespace vorlen
