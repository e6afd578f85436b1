/*
 * Types a paste shortcut by sending key events to KWin's fake input device over the shared Wayland
 * connection. The constructor binds the device, drops it again if it is too old for keys, and
 * otherwise says who the program is, which has to come before the first key. From then on a null
 * device pointer means this way is not available, and the status methods and the keystroke go by
 * it.
 */
#include "platform/wayland/KWinFakeInputInjector.h"

#include "platform/Log.h"
#include "platform/wayland/WaylandConnection.h"

#include "wayland/kwin-fake-input-client-protocol.h"

#include <vector>

// Linux input key codes, which the paste keystrokes are made of.
#include <linux/input-event-codes.h>

namespace vorlen {

namespace {

// Key events came with version 4.
constexpr std::uint32_t keyboardVersion = 4;

} // namespace

KWinFakeInputInjector::KWinFakeInputInjector(std::shared_ptr<WaylandConnection> connection)
    : m_connection(std::move(connection))
{
    std::uint32_t version = 0;
    m_input = m_connection->bind<org_kde_kwin_fake_input>(org_kde_kwin_fake_input_interface, keyboardVersion, &version);
    if (m_input && version < keyboardVersion) {
        // An older KWin moves only the pointer.
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_input));
        m_input = nullptr;
    }
    if (m_input)
        org_kde_kwin_fake_input_authenticate(m_input, "Vorlen", "Pastes the clip you choose into the app you were in");
    m_connection->flush();
}

KWinFakeInputInjector::~KWinFakeInputInjector()
{
    if (m_input)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_input));
    m_connection->flush();
}

bool KWinFakeInputInjector::isTrusted()
{
    return m_input && m_connection->isValid();
}

// Goes only by what the constructor could bind, so unlike isTrusted() it does not change when the
// connection is lost later.
KeyInjectionWay KWinFakeInputInjector::way() const
{
    return m_input ? KeyInjectionWay::fakeInput : KeyInjectionWay::none;
}

void KWinFakeInputInjector::sendKey(std::uint32_t key, bool pressed)
{
    org_kde_kwin_fake_input_keyboard_key(m_input, key, pressed ? 1 : 0);
}

void KWinFakeInputInjector::postPasteKeystroke(PasteKeystroke keystroke)
{
    if (!isTrusted())
        return;
    std::vector<std::uint32_t> modifiers { KEY_LEFTCTRL };
    std::uint32_t key = KEY_V;
    switch (keystroke) {
    case PasteKeystroke::controlV:
        break;
    case PasteKeystroke::controlShiftV:
        modifiers = { KEY_LEFTCTRL, KEY_LEFTSHIFT };
        break;
    case PasteKeystroke::shiftInsert:
        modifiers = { KEY_LEFTSHIFT };
        key = KEY_INSERT;
        break;
    }
    // KWin derives the modifiers from the keys themselves.
    for (const std::uint32_t modifier : modifiers)
        sendKey(modifier, true);
    sendKey(key, true);
    sendKey(key, false);
    // Released in reverse, so the modifiers enclose the key: controlShiftV goes out as Ctrl down,
    // Shift down, V down, V up, Shift up, Ctrl up.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        sendKey(*it, false);
    if (!m_connection->roundtrip())
        qCWarning(lcPlatform) << "Wayland: KWin did not confirm the paste keystroke";
}

} // namespace vorlen
