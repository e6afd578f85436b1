#include "panels/AutoPasteController.h"

#include "platform/Log.h"

#include <QPointer>

#include <memory>
#include <utility>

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

AutoPasteStatus AutoPasteController::paste(double after, std::function<void(PasteDelivery)> finished)
{
    if (m_keys.way() == KeyInjectionWay::none)
        return AutoPasteStatus::copyOnly;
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
        self->m_clock.schedule(activationSeconds, [self, target, finished = std::move(finished)]() mutable {
            if (!self) {
                if (finished)
                    finished(PasteDelivery::targetNotActive);
                return;
            }
            const auto isTarget = [target](const RunningApplication& application) { return application.window == target.window; };
            self->whenActive(self->m_windows.isActive(target) ? std::optional(target) : std::nullopt, isTarget,
                [self, target, finished = std::move(finished)](std::optional<RunningApplication> active) {
                    PasteDelivery delivery = PasteDelivery::targetNotActive;
                    if (self && active)
                        delivery = self->postPasteKeystroke(target);
                    else
                        qCInfo(lcPanels) << "The paste target did not become active; no keystroke sent";
                    if (finished)
                        finished(delivery);
                });
        }).detach();
    }).detach();
    return AutoPasteStatus::pasted;
}

AutoPasteStatus AutoPasteController::pasteIntoFrontmost(double after, std::function<void(PasteDelivery)> finished)
{
    if (m_keys.way() == KeyInjectionWay::none)
        return AutoPasteStatus::copyOnly;
    if (!m_keys.isTrusted())
        return AutoPasteStatus::notTrusted;
    QPointer<AutoPasteController> self(this);
    m_clock.schedule(after, [self, finished = std::move(finished)]() mutable {
        if (self)
            self->postIntoFrontmostOnceKnown(std::move(finished));
    }).detach();
    return AutoPasteStatus::pasted;
}

void AutoPasteController::postIntoFrontmostOnceKnown(std::function<void(PasteDelivery)> finished)
{
    // A panel that held the keyboard may have just given it back (the paste
    // helper under a Wayland compositor), and the compositor names the
    // window that has it now a moment later.
    QPointer<AutoPasteController> self(this);
    whenActive(m_windows.frontmostApplication(), [](const RunningApplication&) { return true; },
        [self, finished = std::move(finished)](std::optional<RunningApplication> frontmost) {
            PasteDelivery delivery = PasteDelivery::targetUnknown;
            if (self && frontmost)
                delivery = self->postPasteKeystroke(*frontmost);
            else
                qCInfo(lcPanels) << "No window became active; no keystroke sent";
            if (finished)
                finished(delivery);
        });
}

void AutoPasteController::whenActive(std::optional<RunningApplication> activeNow,
    std::function<bool(const RunningApplication&)> accepts, std::function<void(std::optional<RunningApplication>)> then)
{
    if (activeNow) {
        then(activeNow);
        return;
    }
    // The keystroke waits for the desktop's word that the window is active
    // (which a busy desktop may send late), not for a guessed time; the
    // wait's end only bounds it.
    auto waiting = std::make_shared<QMetaObject::Connection>();
    auto shared = std::make_shared<std::function<void(std::optional<RunningApplication>)>>(std::move(then));
    *waiting = connect(&m_windows, &ActiveWindowTracker::applicationActivated, this,
        [waiting, shared, accepts = std::move(accepts)](const RunningApplication& application) {
            if (!*shared || !accepts(application))
                return;
            QObject::disconnect(*waiting);
            std::exchange(*shared, nullptr)(application);
        });
    m_clock.schedule(activationWaitSeconds, [waiting, shared] {
        if (!*shared)
            return;
        QObject::disconnect(*waiting);
        std::exchange(*shared, nullptr)(std::nullopt);
    }).detach();
}

void AutoPasteController::postCommandV()
{
    m_keys.postPasteKeystroke(PasteKeystroke::controlV);
}

void AutoPasteController::setSelections(Pasteboard* clipboard, Pasteboard* primary)
{
    m_clipboard = clipboard;
    m_primary = primary;
}

PasteDelivery AutoPasteController::postPasteKeystroke(const RunningApplication& application)
{
    const std::optional<PasteKeystroke> keystroke = pasteKeystrokeFor(application.bundleIdentifier);
    if (!keystroke) {
        // Without a class name the program, and so its paste key, is anyone's guess.
        qCInfo(lcPanels) << "The paste target names no window class; no keystroke sent";
        return PasteDelivery::targetUnknown;
    }
    if (pastesPrimarySelection(*keystroke))
        mirrorClipboardTextToPrimary();
    m_keys.postPasteKeystroke(*keystroke);
    return PasteDelivery::sent;
}

void AutoPasteController::mirrorClipboardTextToPrimary()
{
    if (!m_clipboard || !m_primary)
        return;
    const auto items = m_clipboard->items();
    if (items.empty() || !items.front())
        return;
    // A terminal pastes text only; the clip was just written, so these reads are our own.
    for (const QString& type : { QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain") }) {
        if (!items.front()->types().contains(type))
            continue;
        if (const std::optional<QByteArray> text = items.front()->data(type)) {
            m_primary->writeItem({ { QStringLiteral("text/plain;charset=utf-8"), *text } });
            return;
        }
    }
}

} // namespace vorlen
