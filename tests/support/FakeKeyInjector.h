#pragma once

#include "platform/KeyInjector.h"

#include <functional>
#include <vector>

namespace vorlen::test {

// Counts paste keystrokes instead of sending them.
class FakeKeyInjector final : public KeyInjector {
public:
    bool trusted = true;
    KeyInjectionWay injectionWay = KeyInjectionWay::xtest;
    int pasteKeystrokes = 0;
    std::vector<PasteKeystroke> keystrokes;
    // Runs at each keystroke, e.g. to note which window was active then.
    std::function<void()> onKeystroke;

    bool isTrusted() override { return trusted; }
    KeyInjectionWay way() const override { return injectionWay; }
    void postPasteKeystroke(PasteKeystroke keystroke = PasteKeystroke::controlV) override
    {
        ++pasteKeystrokes;
        keystrokes.push_back(keystroke);
        if (onKeystroke)
            onKeystroke();
    }
};

} // namespace vorlen::test
