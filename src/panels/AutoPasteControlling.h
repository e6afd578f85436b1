#pragma once

#include "platform/ActiveWindowTracker.h"

#include <functional>

namespace vorlen {

// What a paste request led to. The raw values order the cases.
enum class AutoPasteStatus : int {
    pasted = 0, // the paste task was started
    notTrusted = 1, // synthesised keys are not possible here; nothing was scheduled
    noTarget = 2, // no application is remembered, or it has quit; nothing was scheduled
    copyOnly = 3, // this desktop lets no program type into another's window: the clip waits on the clipboard
};

// What became of a scheduled paste.
enum class PasteDelivery {
    sent, // the keystroke went to the target
    targetNotActive, // the target never became the active window: nothing was sent
    targetUnknown, // the target's program cannot be told, nor so its paste key: nothing was sent
};

// How the application state reaches the auto-paste controller: it remembers the
// application to paste into and synthesises the paste keystroke.
class AutoPasteControlling {
public:
    virtual ~AutoPasteControlling() = default;

    // Replaces the paste target when the application is another program.
    virtual void rememberActivatedApplication(const RunningApplication& application) = 0;
    // True unless the application is this program.
    virtual bool isOtherApplication(const RunningApplication& application) const = 0;
    // Activates the remembered application after `after` seconds and pastes
    // into it with the keystroke its kind of window takes. `finished`, when
    // given, learns later what became of it, so "pasted" is said only once the
    // keystroke went out.
    virtual AutoPasteStatus paste(double after, std::function<void(PasteDelivery)> finished = {}) = 0;
    // Pastes into whatever application is frontmost after `after` seconds;
    // answers pasted, notTrusted or copyOnly.
    virtual AutoPasteStatus pasteIntoFrontmost(double after, std::function<void(PasteDelivery)> finished = {}) = 0;
    virtual void postCommandV() = 0;
};

} // namespace vorlen
