#include "platform/x11/XcbPanelKeys.h"

#include <QPointer>

#include <cstdlib>


namespace vorlen {

namespace {

// The names readers match keys by, for the keys a panel takes.
QString keysymName(std::uint32_t keysym)
{
    switch (keysym) {
    case 0xff0d: return QStringLiteral("Return");
    case 0xff8d: return QStringLiteral("KP_Enter");
    case 0xff1b: return QStringLiteral("Escape");
    case 0xff52: return QStringLiteral("Up");
    case 0xff54: return QStringLiteral("Down");
    case 0xff51: return QStringLiteral("Left");
    case 0xff53: return QStringLiteral("Right");
    case 0xff97: return QStringLiteral("KP_Up");
    case 0xff99: return QStringLiteral("KP_Down");
    case 0xff96: return QStringLiteral("KP_Left");
    case 0xff98: return QStringLiteral("KP_Right");
    default: return {};
    }
}

} // namespace

XcbPanelKeys::XcbPanelKeys(const char* display, QObject* parent)
    : PanelKeys(parent)
    , m_x(display, "Panel keys", this,
          { .key = [this](bool press, xcb_keycode_t keycode, std::uint16_t state) { handleKey(press, keycode, state); },
              .mappingChanged = [this] { regrab(); } })
{
}

XcbPanelKeys::~XcbPanelKeys()
{
    release();
}

bool XcbPanelKeys::hold(const QList<QKeyCombination>& keys)
{
    release();
    m_keys = keys;
    m_listeners.prepare();
    grabAll();
    return isHeld();
}

xcb_window_t XcbPanelKeys::focusedWindow() const
{
    xcb_get_input_focus_reply_t* reply
        = xcb_get_input_focus_reply(m_x.connection(), xcb_get_input_focus(m_x.connection()), nullptr);
    xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return m_x.root();
    return focus;
}

void XcbPanelKeys::grabAll()
{
    if (!m_x.isConnected())
        return;
    m_grabWindow = focusedWindow();
    for (const QKeyCombination& key : std::as_const(m_keys)) {
        const bool keypad = key.keyboardModifiers().testFlag(Qt::KeypadModifier);
        const std::uint32_t keysym = XcbKeyboardMap::keysymForKey(key.key(), keypad);
        const std::vector<xcb_keycode_t> codes = m_x.keyboard().keycodes(keysym);
        for (const std::uint16_t modifiers : { std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_SHIFT) }) {
            XcbKeyboardMap::GrabResult result = m_x.keyboard().grabKeys(m_grabWindow, codes, modifiers);
            // A key another program holds stays with it; the others still work.
            if (!result.succeeded)
                continue;
            m_installed.insert(m_installed.end(), result.installed.begin(), result.installed.end());
            for (const xcb_keycode_t code : codes)
                m_byKeycode[code] = { QKeyCombination(keypad ? Qt::KeypadModifier : Qt::NoModifier, key.key()), keysym };
        }
    }
    m_x.processEventsSoon();
}

void XcbPanelKeys::release()
{
    if (m_x.isConnected() && !m_installed.empty()) {
        // A focused window gone since takes its grabs with it; the
        // server's refusal of these is harmless.
        m_x.keyboard().ungrabKeys(m_grabWindow, m_installed);
        m_x.flush();
    }
    m_installed.clear();
    m_grabWindow = XCB_NONE;
    m_byKeycode.clear();
    m_down.clear();
}

void XcbPanelKeys::regrab()
{
    // Key codes may have moved: take the keys anew.
    if (!isHeld())
        return;
    const QList<QKeyCombination> keys = m_keys;
    release();
    m_keys = keys;
    grabAll();
}

void XcbPanelKeys::handleKey(bool press, xcb_keycode_t keycode, std::uint16_t state)
{
    const auto held = m_byKeycode.find(keycode);
    if (held == m_byKeycode.end())
        return;
    const auto [combination, keysym] = held->second;
    bool autoRepeat = false;
    if (press) {
        autoRepeat = !m_down.insert(keycode).second;
    } else {
        // The server's auto-repeat sends a release before each repeated
        // press while the key is still held: only a key really up is released.
        if (m_x.keyboard().isKeyDown(keycode))
            return;
        m_down.erase(keycode);
    }
    const bool shift = state & XCB_MOD_MASK_SHIFT;
    AtspiKeyListeners::Key key;
    key.isPress = press;
    key.keysym = keysym;
    key.keycode = keycode;
    key.modifiers = (shift ? 1u : 0u) | ((state & XCB_MOD_MASK_LOCK) ? 2u : 0u);
    key.name = keysymName(keysym);
    const QKeyCombination pressed(combination.keyboardModifiers() | (shift ? Qt::ShiftModifier : Qt::NoModifier),
        combination.key());
    QPointer<XcbPanelKeys> self(this);
    m_listeners.offer(key, [self, press, pressed, autoRepeat](bool kept) {
        if (self && press && !kept && self->isHeld())
            emit self->keyPressed(pressed, autoRepeat);
    });
}

} // namespace vorlen
