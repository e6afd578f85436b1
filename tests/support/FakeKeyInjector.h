#pragma once

#include "platform/KeyInjector.h"

#include <functional>

namespace vorlen::test {

// Counts paste keystrokes instead of sending them.
class FakeKeyInjector final : public KeyInjector {
public:
    bool trusted = true;
    int pasteKeystrokes = 0;
    // Runs at each keystroke, e.g. to note which window was active then.
    std::function<void()> onKeystroke;

    bool isTrusted() override { return trusted; }
    void postPasteKeystroke() override
    {
        ++pasteKeystrokes;
        if (onKeystroke)
            onKeystroke();
    }
};

} // namespace vorlen::test
