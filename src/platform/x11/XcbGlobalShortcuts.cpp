#include "platform/x11/XcbGlobalShortcuts.h"

#include "platform/Log.h"
#include "platform/x11/XcbDisplay.h"

#include <cstdlib>

namespace vorlen {

namespace {

Error unavailable(const QString& message)
{
    return Error { QStringLiteral("GlobalShortcuts"), QStringLiteral("unavailable"), message };
}

} // namespace

XcbGlobalShortcuts::XcbGlobalShortcuts(DefaultsStore& defaults, const char* display, QObject* parent)
    : GlobalShortcuts(defaults, parent)
    , m_x(display, "Global shortcuts", this,
          { .key = [this](bool press, xcb_keycode_t keycode, std::uint16_t state) { handleKey(press, keycode, state); },
              .mappingChanged = [this] { refreshKeyboard(); } })
{
}

XcbGlobalShortcuts::~XcbGlobalShortcuts()
{
    ungrabAll();
}

Expected<void> XcbGlobalShortcuts::grab(const QString& name, QKeyCombination combination)
{
    const QString shown = displayText(combination);
    if (!m_x.isConnected())
        return std::unexpected(unavailable(QStringLiteral("%1 cannot be used: global shortcuts need an X11 session").arg(shown)));
    Grab grab;
    grab.combination = combination;
    grab.modifiers = m_x.keyboard().modifierMask(combination.keyboardModifiers());
    grab.keycodes = m_x.keyboard().keycodes(XcbKeyboardMap::keysymForKey(combination.key()));
    if (grab.keycodes.empty())
        return std::unexpected(unavailable(QStringLiteral("%1 cannot be used: this keyboard has no such key").arg(shown)));

    XcbKeyboardMap::GrabResult result = m_x.keyboard().grabKeys(m_x.root(), grab.keycodes, grab.modifiers);
    if (!result.succeeded) {
        return std::unexpected(Error { QStringLiteral("GlobalShortcuts"),
            result.heldElsewhere ? QStringLiteral("heldByAnotherApplication") : QStringLiteral("grabFailed"),
            result.heldElsewhere ? QStringLiteral("%1 is already used by another application").arg(shown)
                                 : QStringLiteral("%1 could not be registered").arg(shown) });
    }
    grab.installed = std::move(result.installed);
    m_grabs[name] = std::move(grab);
    m_x.processEventsSoon();
    return {};
}

void XcbGlobalShortcuts::removeGrab(Grab& grab)
{
    if (m_x.isConnected())
        m_x.keyboard().ungrabKeys(m_x.root(), grab.installed);
    grab.installed.clear();
}

void XcbGlobalShortcuts::ungrab(const QString& name)
{
    const auto it = m_grabs.find(name);
    if (it == m_grabs.end())
        return;
    removeGrab(it->second);
    for (auto pressed = m_pressed.begin(); pressed != m_pressed.end();)
        pressed = pressed->second == name ? m_pressed.erase(pressed) : std::next(pressed);
    m_grabs.erase(it);
    m_x.flush();
}

void XcbGlobalShortcuts::handleKey(bool press, std::uint8_t keycode, std::uint16_t state)
{
    if (press) {
        if (m_pressed.contains(keycode))
            return; // auto-repeat
        const auto relevant = static_cast<std::uint16_t>(state & 0xff & ~m_x.keyboard().lockMask());
        for (const auto& [name, grab] : m_grabs) {
            if (grab.modifiers != relevant)
                continue;
            for (const auto code : grab.keycodes) {
                if (code == keycode) {
                    m_pressed[keycode] = name;
                    return;
                }
            }
        }
        return;
    }
    const auto it = m_pressed.find(keycode);
    if (it == m_pressed.end())
        return;
    // The server's auto-repeat sends a release followed by a press while the key
    // is still held; only a release of a key that is really up counts.
    if (m_x.keyboard().isKeyDown(keycode))
        return;
    const QString name = it->second;
    m_pressed.erase(it);
    // The modifiers may already be up: the grab guarantees we see this key's
    // release, and the shortcut was matched when it went down.
    keyReleased(name);
}

void XcbGlobalShortcuts::refreshKeyboard()
{
    // The server announces a new mapping far more often than a key moves:
    // each time the core keyboard follows another keyboard, and under
    // XWayland at each key a virtual keyboard types. Letting go of a grab
    // for a moment sends a shortcut pressed then to the focused program and
    // forgets one held down, whose release then runs nothing: only
    // shortcuts whose key codes or modifier bits moved are taken anew.
    std::vector<std::pair<QString, QKeyCombination>> moved;
    for (auto& [name, grab] : m_grabs) {
        const QKeyCombination combination = grab.combination;
        if (m_x.keyboard().modifierMask(combination.keyboardModifiers()) == grab.modifiers
            && m_x.keyboard().keycodes(XcbKeyboardMap::keysymForKey(combination.key())) == grab.keycodes)
            continue;
        moved.emplace_back(name, combination);
    }
    for (const auto& [name, combination] : moved) {
        ungrab(name);
        if (auto result = grab(name, combination); !result)
            emit shortcutUnavailable(name, result.error().message);
    }
}

} // namespace vorlen
