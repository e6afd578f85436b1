#pragma once

#include "panels/AutoPasteControlling.h"
#include "platform/ActiveWindowTracker.h"
#include "platform/Clock.h"
#include "platform/KeyInjector.h"
#include "platform/Pasteboard.h"

#include <QObject>

#include <optional>

namespace vorlen {

// Remembers the last other application that became active, gives it back the
// focus on request and sends it the paste keystroke. "Trusted" means the
// session can synthesise keystrokes at all.
class AutoPasteController final : public QObject, public AutoPasteControlling {
    Q_OBJECT
public:
    // Seconds between asking for the target's activation and checking that it
    // became active before the keystroke.
    static constexpr double activationSeconds = 0.22;
    // The longest a paste waits, past those seconds, for the desktop to say
    // that its window is active.
    static constexpr double activationWaitSeconds = 2.0;

    AutoPasteController(ActiveWindowTracker& windows, KeyInjector& keys, Clock& clock = Clock::system(),
        QObject* parent = nullptr);

    const std::optional<RunningApplication>& targetApplication() const { return m_targetApplication; }

    void rememberActivatedApplication(const RunningApplication& application) override;
    bool isOtherApplication(const RunningApplication& application) const override;
    AutoPasteStatus paste(double after, std::function<void(PasteDelivery)> finished = {}) override;
    AutoPasteStatus pasteIntoFrontmost(double after, std::function<void(PasteDelivery)> finished = {}) override;
    void postCommandV() override;

    // Terminals of the xterm kind paste PRIMARY: for them the clipboard's text
    // is put on PRIMARY too, just before the keystroke. Without these nothing
    // is mirrored.
    void setSelections(Pasteboard* clipboard, Pasteboard* primary);

private:
    // The keystroke the application's window takes, PRIMARY readied for it
    // where needed; targetUnknown when its program cannot be told.
    PasteDelivery postPasteKeystroke(const RunningApplication& application);
    void postIntoFrontmostOnceKnown(std::function<void(PasteDelivery)> finished);
    // Calls `then` with `activeNow` at once, else with the first application
    // the desktop names active that `accepts` takes, else, once the wait is
    // over, with none.
    void whenActive(std::optional<RunningApplication> activeNow, std::function<bool(const RunningApplication&)> accepts,
        std::function<void(std::optional<RunningApplication>)> then);
    void mirrorClipboardTextToPrimary();

    ActiveWindowTracker& m_windows;
    KeyInjector& m_keys;
    Clock& m_clock;
    std::optional<RunningApplication> m_targetApplication;
    Pasteboard* m_clipboard = nullptr;
    Pasteboard* m_primary = nullptr;
};

} // namespace vorlen
