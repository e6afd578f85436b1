#pragma once

#include "platform/ActiveWindowTracker.h"

#include <QHash>
#include <QSet>

namespace vorlen::test {

// A desktop of pretend windows: the test says which one is active and which
// have gone; activation requests are recorded and, unless refused, obeyed.
class FakeActiveWindowTracker final : public ActiveWindowTracker {
public:
    std::optional<RunningApplication> active;
    QSet<std::uint32_t> closedWindows;
    QList<RunningApplication> activationRequests;
    bool obeysActivation = true;
    // On-screen frames by window, front to back, for windowFrames.
    QHash<std::uint32_t, QList<QRect>> framesByWindow;
    bool compositor = true;
    QList<std::uint32_t> ownActivationRequests;
    QString ownIdentifier = QStringLiteral("Vorlen");
    qint64 ownPid = 4242;

    // Makes `application` the active one and announces it, as a window manager would.
    void activateFromOutside(const RunningApplication& application)
    {
        active = application;
        emit applicationActivated(application);
    }

    std::optional<RunningApplication> frontmostApplication() override { return active; }
    bool isActive(const RunningApplication& application) override
    {
        return active && active->window == application.window;
    }
    bool isRunning(const RunningApplication& application) override
    {
        return application.window != 0 && !closedWindows.contains(application.window);
    }
    void activate(const RunningApplication& application) override
    {
        activationRequests.append(application);
        if (obeysActivation && isRunning(application))
            active = application;
    }
    void activateOwnWindow(std::uint32_t window, std::uint32_t) override { ownActivationRequests.append(window); }
    QList<QRect> windowFrames(const RunningApplication& application) override
    {
        return framesByWindow.value(application.window);
    }
    bool hasCompositor() override { return compositor; }
    QString ownBundleIdentifier() const override { return ownIdentifier; }
    qint64 ownProcessId() const override { return ownPid; }
};

} // namespace vorlen::test
