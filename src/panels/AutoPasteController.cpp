#include "panels/AutoPasteController.h"

#include "platform/Log.h"

#include <QPointer>

namespace vorlen {

AutoPasteController::AutoPasteController(ActiveWindowTracker& windows, KeyInjector& keys, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_windows(windows)
    , m_keys(keys)
    , m_clock(clock)
{
    connect(&m_windows, &ActiveWindowTracker::applicationActivated, this,
        [this](const RunningApplication& application) { rememberActivatedApplication(application); });
}

void AutoPasteController::rememberActivatedApplication(const RunningApplication& application)
{
    // This program activates itself whenever the shelf opens, so the target
    // stays the application the user was working in.
    if (isOtherApplication(application))
        m_targetApplication = application;
}

bool AutoPasteController::isOtherApplication(const RunningApplication& application) const
{
    if (application.pid != 0 && application.pid == m_windows.ownProcessId())
        return false;
    return application.bundleIdentifier != m_windows.ownBundleIdentifier();
}

AutoPasteStatus AutoPasteController::paste(double after, std::function<void(bool sent)> finished)
{
    if (!m_keys.isTrusted())
        return AutoPasteStatus::notTrusted;
    if (!m_targetApplication || !m_windows.isRunning(*m_targetApplication))
        return AutoPasteStatus::noTarget;

    // Each paste runs to its end on its own, even when a newer one starts.
    QPointer<AutoPasteController> self(this);
    const RunningApplication target = *m_targetApplication;
    m_clock.schedule(after, [self, target, finished = std::move(finished)]() mutable {
        if (!self)
            return;
        self->m_windows.activate(target);
        self->m_clock.schedule(activationSeconds, [self, target, finished = std::move(finished)] {
            bool sent = false;
            if (self && self->m_windows.isActive(target)) {
                self->postCommandV();
                sent = true;
            } else {
                qCInfo(lcPanels) << "The paste target did not become active; no keystroke sent";
            }
            if (finished)
                finished(sent);
        }).detach();
    }).detach();
    return AutoPasteStatus::pasted;
}

AutoPasteStatus AutoPasteController::pasteIntoFrontmost(double after)
{
    if (!m_keys.isTrusted())
        return AutoPasteStatus::notTrusted;
    QPointer<AutoPasteController> self(this);
    m_clock.schedule(after, [self] {
        if (self)
            self->postCommandV();
    }).detach();
    return AutoPasteStatus::pasted;
}

void AutoPasteController::postCommandV()
{
    m_keys.postPasteKeystroke();
}

} // namespace vorlen
