#pragma once

#include "platform/ActiveWindowTracker.h"

#include <functional>

namespace vorlen {

// What a paste request led to. The raw values order the cases.
enum class AutoPasteStatus : int {
    pasted = 0, // the paste task was started
    notTrusted = 1, // synthesised keys are not possible here; nothing was scheduled
    noTarget = 2, // no application is remembered, or it has quit; nothing was scheduled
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
    // Activates the remembered application after `after` seconds and pastes into it.
    // `finished`, when given, learns later whether the keystroke was sent (false
    // when the target never became active), so "pasted" is reported only then.
    virtual AutoPasteStatus paste(double after, std::function<void(bool sent)> finished = {}) = 0;
    // Pastes into whatever application is frontmost after `after` seconds;
    // answers only pasted or notTrusted.
    virtual AutoPasteStatus pasteIntoFrontmost(double after) = 0;
    virtual void postCommandV() = 0;
};

} // namespace vorlen
