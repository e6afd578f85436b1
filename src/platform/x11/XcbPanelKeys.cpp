#include "platform/x11/XcbPanelKeys.h"

#include "platform/Log.h"
#include "platform/x11/XTestInput.h"

#include <QAccessible>
#include <QByteArray>
#include <QPointer>

#include <cstdlib>
#include <memory>
#include <optional>

namespace vorlen {

namespace {

template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

} // namespace

XcbPanelKeys::XcbPanelKeys(const char* display, QObject* parent)
    : PanelKeys(parent)
    , m_x(display, "Panel keys", this,
          { .key = [this](bool press, xcb_keycode_t keycode, std::uint16_t state) { handleKey(press, keycode, state); },
              .mappingChanged = [this] { regrab(); },
              .generic = [this](const xcb_ge_generic_event_t& event) { handleDeviceEvent(event); } })
{
    if (!m_x.isConnected())
        return;
    xcb_connection_t* connection = m_x.connection();
    m_canPlayOn = xtest::isPresent(connection);
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (xinput && xinput->present) {
        // Device events reach a client only once it has announced XInput 2.
        const Reply<xcb_input_xi_query_version_reply_t> version(
            xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr), &std::free);
        if (version && version->major_version >= 2) {
            m_xinputOpcode = xinput->major_opcode;
            m_xinputFirstEvent = xinput->first_event;
        }
    }
    if (!m_xinputOpcode || !m_canPlayOn)
        qCInfo(lcPlatform) << "The paste helper takes its keys from the core keyboard: the X server lacks XInput 2 or XTEST";
}

XcbPanelKeys::~XcbPanelKeys()
{
    releaseKeys();
}

bool XcbPanelKeys::hold(const QList<QKeyCombination>& keys)
{
    releaseKeys();
    m_keys = keys;
    m_listeners.prepare();
    if (!m_x.isConnected())
        return false;
    m_byKeycode = keycodesFor(m_keys);
    if (m_xinputOpcode && m_canPlayOn)
        grabKeyboards();
    // Without them, the core keyboard's keys, at the cost of the focus.
    if (!holdsKeyboards())
        grabKeys();
    m_x.processEventsSoon();
    return isHeld();
}

XcbPanelKeys::KeycodeMap XcbPanelKeys::keycodesFor(const QList<QKeyCombination>& keys)
{
    KeycodeMap byKeycode;
    for (const QKeyCombination& key : keys) {
        const bool keypad = key.keyboardModifiers().testFlag(Qt::KeypadModifier);
        const std::uint32_t keysym = XcbKeyboardMap::keysymForKey(key.key(), keypad);
        for (const xcb_keycode_t code : m_x.keyboard().keycodes(keysym))
            byKeycode[code] = { QKeyCombination(keypad ? Qt::KeypadModifier : Qt::NoModifier, key.key()), keysym };
    }
    return byKeycode;
}

void XcbPanelKeys::grabKeys()
{
    for (const QKeyCombination& key : std::as_const(m_keys)) {
        const bool keypad = key.keyboardModifiers().testFlag(Qt::KeypadModifier);
        const std::vector<xcb_keycode_t> codes
            = m_x.keyboard().keycodes(XcbKeyboardMap::keysymForKey(key.key(), keypad));
        for (const std::uint16_t modifiers : { std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_SHIFT) }) {
            XcbKeyboardMap::GrabResult result = m_x.keyboard().grabKeys(m_x.root(), codes, modifiers);
            // A key another program holds stays with it; the others still work.
            if (result.succeeded)
                m_installed.insert(m_installed.end(), result.installed.begin(), result.installed.end());
        }
    }
}

void XcbPanelKeys::grabKeyboards()
{
    xcb_connection_t* connection = m_x.connection();
    const Reply<xcb_input_xi_query_device_reply_t> devices(
        xcb_input_xi_query_device_reply(connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr),
        &std::free);
    if (!devices)
        return;
    for (auto it = xcb_input_xi_query_device_infos_iterator(devices.get()); it.rem; xcb_input_xi_device_info_next(&it)) {
        const xcb_input_xi_device_info_t* device = it.data;
        if (device->type != XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD || !device->enabled)
            continue;
        m_keyboards.push_back(device->deviceid);
        const QByteArray name(xcb_input_xi_device_info_name(device), xcb_input_xi_device_info_name_length(device));
        if (name.endsWith(" XTEST keyboard"))
            m_xtestKeyboard = device->deviceid;
    }
    // Each key alone or with Shift, under every lock: a grab that answered
    // under some locks and not others would leave the key to the focused
    // program by the state of a light.
    std::vector<std::uint32_t> modifiers;
    for (const std::uint16_t shift : { std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_SHIFT) })
        for (const std::uint16_t locks : m_x.keyboard().lockVariants())
            modifiers.push_back(shift | locks);
    const std::uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE;
    for (const xcb_input_device_id_t device : m_keyboards) {
        for (const auto& [keycode, key] : m_byKeycode) {
            // The reply says the grab is in place before the first key comes.
            const Reply<xcb_input_xi_passive_grab_device_reply_t> grabbed(
                xcb_input_xi_passive_grab_device_reply(connection,
                    xcb_input_xi_passive_grab_device(connection, XCB_CURRENT_TIME, m_x.root(), XCB_CURSOR_NONE, keycode,
                        device, std::uint16_t(modifiers.size()), 1, XCB_INPUT_GRAB_TYPE_KEYCODE,
                        XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_OWNER_NO_OWNER, &mask,
                        modifiers.data()),
                    nullptr),
                &std::free);
            if (!grabbed)
                continue;
            DeviceGrab grab { device, keycode, modifiers };
            // Another client holds some of the sets on this keyboard: the key stays with it under all of them.
            if (grabbed->num_modifiers > 0) {
                xcb_input_xi_passive_ungrab_device(connection, m_x.root(), keycode, device,
                    std::uint16_t(modifiers.size()), XCB_INPUT_GRAB_TYPE_KEYCODE, modifiers.data());
                continue;
            }
            m_deviceGrabs.push_back(std::move(grab));
        }
    }
    if (!holdsKeyboards()) {
        m_keyboards.clear();
        m_xtestKeyboard = 0;
    }
}

void XcbPanelKeys::release()
{
    const bool held = isHeld();
    releaseKeys();
    if (held && m_x.isConnected() && QAccessible::isActive())
        tellFocusedWindowTheKeyboardCameBack();
}

void XcbPanelKeys::tellFocusedWindowTheKeyboardCameBack()
{
    // The panel never took the focus, so the program that has it says
    // nothing as the panel goes, and a screen reader the panel told that its
    // window is no longer active is left with no window of its own: Orca then
    // lets its keys through to the document until some window activates. A
    // keyboard grab begun and ended at once tells the focused window that the
    // keyboard left and came back, which its toolkit tells the reader as that
    // window's activation, and the reader follows the user back to it. Only
    // once the panel's going is on the bus: told of that window's activation
    // first, a reader takes the panel's later going for the user's leaving.
    AtspiKeyListeners::waitUntilToolkitEventsAreOnTheBus();
    xcb_connection_t* connection = m_x.connection();
    const Reply<xcb_grab_keyboard_reply_t> grabbed(xcb_grab_keyboard_reply(connection,
        xcb_grab_keyboard(connection, 0, m_x.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr),
        &std::free);
    if (grabbed && grabbed->status == XCB_GRAB_STATUS_SUCCESS)
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    m_x.flush();
}

void XcbPanelKeys::releaseKeys()
{
    if (m_x.isConnected()) {
        xcb_connection_t* connection = m_x.connection();
        if (!m_installed.empty())
            m_x.keyboard().ungrabKeys(m_x.root(), m_installed);
        for (DeviceGrab& grab : m_deviceGrabs)
            xcb_input_xi_passive_ungrab_device(connection, m_x.root(), grab.keycode, grab.device,
                std::uint16_t(grab.modifiers.size()), XCB_INPUT_GRAB_TYPE_KEYCODE, grab.modifiers.data());
        // A grab one of the panel's keys started (Return, that pastes and
        // closes) ends with the panel, not at the key's release: the paste's
        // keys would come back here. One not yet heard of ends too.
        for (const xcb_input_device_id_t device : m_keyboards)
            xcb_input_xi_ungrab_device(connection, XCB_CURRENT_TIME, device);
        // A key played on and still held is let go of, or the focused
        // program would see it held for good: its own release may come
        // from a keyboard the core one no longer hears as down.
        for (const auto& [keycode, route] : m_playedDown)
            play(false, keycode, route);
        m_x.flush();
    }
    m_keys.clear();
    m_installed.clear();
    m_deviceGrabs.clear();
    m_keyboards.clear();
    m_xtestKeyboard = 0;
    m_holding.clear();
    m_playedDown.clear();
    m_byKeycode.clear();
    m_down.clear();
}

void XcbPanelKeys::regrab()
{
    // Key codes may have moved: take the keys anew.
    if (!isHeld())
        return;
    // The server announces a new mapping far more often than a key moves:
    // each time the core keyboard follows another keyboard (a key from an
    // on-screen keyboard after one from the real one), and under XWayland
    // at each key a virtual keyboard types. Taking the keys anew lets go of
    // them for a moment, in which a key the panel holds goes to the focused
    // program instead, and ends the hold a key of the panel's began: only
    // keys whose codes moved are taken anew.
    if (keycodesFor(m_keys) == m_byKeycode)
        return;
    const QList<QKeyCombination> keys = m_keys;
    hold(keys);
}

void XcbPanelKeys::handleKey(bool press, xcb_keycode_t keycode, std::uint16_t state)
{
    if (!m_byKeycode.contains(keycode))
        return;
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
    offerToReader(press, keycode, state, autoRepeat);
}

void XcbPanelKeys::handleDeviceEvent(const xcb_ge_generic_event_t& event)
{
    if (!m_xinputOpcode || event.extension != m_xinputOpcode || !holdsKeyboards())
        return;
    if (event.event_type != XCB_INPUT_KEY_PRESS && event.event_type != XCB_INPUT_KEY_RELEASE)
        return;
    const auto& key = reinterpret_cast<const xcb_input_key_press_event_t&>(event);
    const bool press = event.event_type == XCB_INPUT_KEY_PRESS;
    const auto keycode = static_cast<xcb_keycode_t>(key.detail);
    const auto device = static_cast<xcb_input_device_id_t>(key.sourceid);
    const auto state = static_cast<std::uint16_t>(key.mods.effective & 0xff);
    // The panel's keys are its own alone or with Shift; any other key, and
    // one of them in a chord, is the focused program's.
    const bool panelKey = m_byKeycode.contains(keycode)
        && !(state & ~(XCB_MOD_MASK_SHIFT | m_x.keyboard().lockMask()));
    if (m_playedDown.contains(keycode) || (press && !panelKey) || (!press && !m_byKeycode.contains(keycode))) {
        playOn(press, keycode, device);
        return;
    }
    if (!m_byKeycode.contains(keycode))
        return;
    // The key that started the device's grab ends it as it comes up.
    if (press && !m_holding.contains(device))
        m_holding.emplace(device, keycode);
    else if (!press && m_holding.contains(device) && m_holding.at(device) == keycode)
        m_holding.erase(device);
    offerToReader(press, keycode, state, press && (key.flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT));
}

void XcbPanelKeys::playOn(bool press, xcb_keycode_t keycode, xcb_input_device_id_t from)
{
    // A release goes in where its press went.
    if (const auto played = m_playedDown.find(keycode); !press && played != m_playedDown.end()) {
        const Route route = played->second;
        m_playedDown.erase(played);
        play(false, keycode, route);
        return;
    }
    // XTEST's core keyboard, unless the grab holds it: then another keyboard
    // no grab holds, which the core keyboard hears as it hears XTEST's.
    std::optional<Route> route;
    if (from != m_xtestKeyboard && !m_holding.contains(m_xtestKeyboard))
        route = 0;
    for (const xcb_input_device_id_t device : m_keyboards)
        if (!route && device != m_xtestKeyboard && device != from && !m_holding.contains(device))
            route = device;
    if (!route) {
        qCWarning(lcPlatform) << "A key typed while the paste helper's keys are held could not be played on";
        return;
    }
    if (press)
        m_playedDown[keycode] = *route;
    play(press, keycode, *route);
}

void XcbPanelKeys::play(bool press, xcb_keycode_t keycode, Route route)
{
    // XTEST takes a key for a device as XInput 1's device event, which
    // follows the extension's first event.
    const std::uint8_t type = route == 0 ? (press ? XCB_KEY_PRESS : XCB_KEY_RELEASE)
                                         : std::uint8_t(m_xinputFirstEvent + (press ? 1 : 2));
    xtest::fakeInput(m_x.connection(), type, keycode, std::uint8_t(route));
    m_x.flush();
}

void XcbPanelKeys::offerToReader(bool press, xcb_keycode_t keycode, std::uint16_t state, bool autoRepeat)
{
    const auto [combination, keysym] = m_byKeycode.at(keycode);
    const bool shift = state & XCB_MOD_MASK_SHIFT;
    AtspiKeyListeners::Key key;
    key.isPress = press;
    key.keysym = keysym;
    key.keycode = keycode;
    key.modifiers = (shift ? 1u : 0u) | ((state & XCB_MOD_MASK_LOCK) ? 2u : 0u);
    key.name = AtspiKeyListeners::keyName(keysym);
    const QKeyCombination pressed(combination.keyboardModifiers() | (shift ? Qt::ShiftModifier : Qt::NoModifier),
        combination.key());
    QPointer<XcbPanelKeys> self(this);
    m_listeners.offer(key, [self, press, pressed, autoRepeat](bool kept) {
        if (self && press && !kept && self->isHeld())
            emit self->keyPressed(pressed, autoRepeat);
    });
}

} // namespace vorlen
