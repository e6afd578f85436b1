#pragma once

#include "platform/PasteKeystroke.h"

namespace vorlen {

// How a session lets the program synthesise keystrokes.
enum class KeyInjectionWay {
    xtest, // the X server's XTEST extension
    virtualKeyboard, // a Wayland compositor's virtual keyboard, with a key map of the program's own
    fakeInput, // KWin's fake input device, granted through the program's desktop entry
    none, // this desktop lets no program type into another's window
};

// Synthesised keystrokes into whichever window has the keyboard focus.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    // Whether this session lets the program synthesise keystrokes at all.
    virtual bool isTrusted() = 0;
    // Which way it goes (none: it cannot, and never will in this session).
    virtual KeyInjectionWay way() const = 0;
    // A paste keystroke (Ctrl+V unless told otherwise). Modifiers the user
    // still holds are released first, so a shortcut's own keys do not turn it
    // into another combination.
    virtual void postPasteKeystroke(PasteKeystroke keystroke = PasteKeystroke::controlV) = 0;
};

} // namespace vorlen
