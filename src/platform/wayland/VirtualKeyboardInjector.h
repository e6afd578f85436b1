#pragma once

#include "platform/KeyInjector.h"

#include <QByteArray>

#include <memory>

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace vorlen {

class WaylandConnection;

// Keystrokes through the compositor's virtual keyboard (wlroots compositors
// offer it to every client), with a key map of the program's own, which
// holds only the keys of the paste keystrokes, so what arrives does not
// depend on the user's layout. The keyboard is made with the injector: a
// program learns of a keyboard that appears on the seat only after its keys
// have gone by, so one made at the first keystroke would lose it where the
// seat had no keyboard before. A compositor without the protocol gives the
// way none.
class VirtualKeyboardInjector final : public KeyInjector {
public:
    explicit VirtualKeyboardInjector(std::shared_ptr<WaylandConnection> connection);
    ~VirtualKeyboardInjector() override;
    VirtualKeyboardInjector(const VirtualKeyboardInjector&) = delete;
    VirtualKeyboardInjector& operator=(const VirtualKeyboardInjector&) = delete;

    bool isTrusted() override;
    KeyInjectionWay way() const override;
    void postPasteKeystroke(PasteKeystroke keystroke = PasteKeystroke::controlV) override;

    // The key map given to the compositor (XKB text format).
    static QByteArray keymap();

private:
    bool ensureKeyboard();
    void sendKey(std::uint32_t key, bool pressed);
    void sendModifiers(std::uint32_t depressed);

    std::shared_ptr<WaylandConnection> m_connection;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
};

} // namespace vorlen
