#pragma once

#include "platform/KeyInjector.h"
#include "platform/linux/GnomeShellBridge.h"

#include <memory>

namespace vorlen {

// The paste keys under GNOME Shell, typed by the program's extension through
// a virtual keyboard of the compositor's, into the window that has the focus.
class GnomeShellKeyInjector final : public KeyInjector {
public:
    explicit GnomeShellKeyInjector(std::shared_ptr<GnomeShellBridge> bridge)
        : m_bridge(std::move(bridge))
    {
    }
    bool isTrusted() override { return m_bridge->isAnswering(); }
    KeyInjectionWay way() const override { return KeyInjectionWay::virtualKeyboard; }
    void postPasteKeystroke(PasteKeystroke keystroke = PasteKeystroke::controlV) override
    {
        const auto focused = m_bridge->focusedWindow();
        m_bridge->paste(focused ? focused->window : 0, keystroke);
    }

private:
    std::shared_ptr<GnomeShellBridge> m_bridge;
};

} // namespace vorlen
