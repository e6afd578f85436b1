#pragma once

#include "platform/PasteKeystroke.h"

namespace vorlen {

// Synthesised keystrokes into whichever window has the keyboard focus.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    // Whether this session lets the program synthesise keystrokes at all.
    virtual bool isTrusted() = 0;
    // A paste keystroke (Ctrl+V unless told otherwise). Modifiers the user
    // still holds are released first, so a shortcut's own keys do not turn it
    // into another combination.
    virtual void postPasteKeystroke(PasteKeystroke keystroke = PasteKeystroke::controlV) = 0;
};

} // namespace vorlen
