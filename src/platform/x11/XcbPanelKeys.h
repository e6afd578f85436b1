#pragma once

#include "platform/PanelKeys.h"
#include "platform/linux/AtspiKeyListeners.h"
#include "platform/x11/XcbKeyConnection.h"

#include <map>
#include <set>
#include <vector>

#include <xcb/xinput.h>

namespace vorlen {

// A panel's keys on X11, on a connection of its own, while held. The panel's
// keys (alone or with Shift, under every lock) come to it, offered first to
// the keystroke listeners of the accessibility bus; every other key goes
// where it would go without the panel: to the focused program, the
// desktop's shortcuts and a reader listening there.
//
// The keys are taken by XInput 2 passive grabs on every keyboard below the
// core one, XTEST's (an on-screen keyboard's, a test's) included. A grab of
// the core keyboard, passive or active, would not do: the server tells the
// focused window that it lost the focus when such a grab starts and that it
// has it back when it ends, whatever window the grab is on, and a program (a
// GTK one, and a reader following it) took that for a deactivation at every
// key. A grab of a device below the core keyboard tells only that device.
// Being passive, the grabs hold from the moment they are asked for, with
// keys down or not, and no other key passes through the panel.
//
// While one of the panel's keys is down, its grab holds the whole device: a
// key pressed or let go meanwhile (the Shift of Shift+Down let go first) is
// played on through XTEST, or through another keyboard when the grab holds
// XTEST's own, so that the focused program neither misses it nor sees it
// held for good.
class XcbPanelKeys final : public PanelKeys {
    Q_OBJECT
public:
    // `display` of nullptr means $DISPLAY.
    explicit XcbPanelKeys(const char* display = nullptr, QObject* parent = nullptr);
    ~XcbPanelKeys() override;

    bool hold(const QList<QKeyCombination>& keys) override;
    void release() override;
    bool isHeld() const override { return !m_installed.empty() || holdsKeyboards(); }
    void prepare() override { m_listeners.prepare(); }
    // Whether the keys are taken from the keyboards themselves (not only
    // from the core keyboard, where taking them costs the focused program
    // its focus at every key).
    bool holdsKeyboards() const { return !m_deviceGrabs.empty(); }

private:
    // One keyboard's grab of one key code, under these modifier sets.
    struct DeviceGrab {
        xcb_input_device_id_t device;
        xcb_keycode_t keycode;
        std::vector<std::uint32_t> modifiers;
    };
    // Where a key played on goes in: XTEST's core keyboard (0) or a device.
    using Route = xcb_input_device_id_t;
    // Each key code of the held keys, with its key and keysym.
    using KeycodeMap = std::map<xcb_keycode_t, std::pair<QKeyCombination, std::uint32_t>>;

    KeycodeMap keycodesFor(const QList<QKeyCombination>& keys);

    void releaseKeys();
    void tellFocusedWindowTheKeyboardCameBack();
    void grabKeys();
    void grabKeyboards();
    void handleKey(bool press, xcb_keycode_t keycode, std::uint16_t state);
    void handleDeviceEvent(const xcb_ge_generic_event_t& event);
    void offerToReader(bool press, xcb_keycode_t keycode, std::uint16_t state, bool autoRepeat);
    void playOn(bool press, xcb_keycode_t keycode, xcb_input_device_id_t from);
    void play(bool press, xcb_keycode_t keycode, Route route);
    void regrab();

    AtspiKeyListeners m_listeners;
    QList<QKeyCombination> m_keys;
    // The key code each held key came in by, with its keysym.
    KeycodeMap m_byKeycode;
    XcbKeyboardMap::InstalledGrabs m_installed;
    std::set<xcb_keycode_t> m_down;
    std::vector<DeviceGrab> m_deviceGrabs;
    // The keyboards grabbed and XTEST's among them.
    std::vector<xcb_input_device_id_t> m_keyboards;
    xcb_input_device_id_t m_xtestKeyboard = 0;
    // Each device whose grab one of the panel's keys holds now, with that key.
    std::map<xcb_input_device_id_t, xcb_keycode_t> m_holding;
    // Keys played on and not yet released, with where they went in.
    std::map<xcb_keycode_t, Route> m_playedDown;
    std::uint8_t m_xinputOpcode = 0;
    std::uint8_t m_xinputFirstEvent = 0;
    bool m_canPlayOn = false;
    // Last: it calls into the members above until it goes.
    XcbKeyConnection m_x;
};

} // namespace vorlen
