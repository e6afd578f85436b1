#pragma once

#include "platform/KeyInjector.h"

#include <QByteArray>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace vorlen {

// Keystrokes through the XTEST extension on a connection of its own, opened
// when first asked for (a start needs neither). A session without XTEST (or
// without X11) is not "trusted": nothing can be synthesised.
class XTestKeyInjector final : public KeyInjector {
public:
    explicit XTestKeyInjector(const char* display = nullptr);
    ~XTestKeyInjector() override;
    XTestKeyInjector(const XTestKeyInjector&) = delete;
    XTestKeyInjector& operator=(const XTestKeyInjector&) = delete;

    bool isTrusted() override;
    KeyInjectionWay way() const override { return KeyInjectionWay::xtest; }
    void postPasteKeystroke(PasteKeystroke keystroke = PasteKeystroke::controlV) override;

private:
    void openConnection();
    void fakeKey(bool press, xcb_keycode_t keycode);
    xcb_keycode_t keycodeFor(xcb_keysym_t keysym);
    void releaseHeldModifiers();

    xcb_connection_t* m_connection = nullptr;
    xcb_key_symbols_t* m_symbols = nullptr;
    bool m_hasXTest = false;
    QByteArray m_display;
    bool m_connectionTried = false;
};

} // namespace vorlen
