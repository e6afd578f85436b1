#pragma once

#include "platform/PanelKeys.h"
#include "platform/linux/AtspiKeyListeners.h"
#include "platform/x11/XcbKeyConnection.h"

#include <QTimer>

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
// The keyboards themselves are grabbed by XInput 2, device by device, and a
// key that is not the panel's is played on at once through XTEST. A core
// grab, passive or active, would not do: the server tells the focused window
// that it lost the focus when such a grab starts and that it has it back
// when it ends, whatever window the grab is on, and a program (a GTK one,
// and a reader following it) took that for a deactivation at every key. A
// grab of the devices below the core keyboard leaves its focus alone.
//
// Keys made through XTEST (an on-screen keyboard, a test's) come through the
// core keyboard only: for them the panel's keys keep a passive grab on the
// root, and the focused program sees those few keys come and go.
class XcbPanelKeys final : public PanelKeys {
    Q_OBJECT
public:
    // `display` of nullptr means $DISPLAY.
    explicit XcbPanelKeys(const char* display = nullptr, QObject* parent = nullptr);
    ~XcbPanelKeys() override;

    bool hold(const QList<QKeyCombination>& keys) override;
    void release() override;
    bool isHeld() const override { return !m_installed.empty() || !m_grabbedDevices.empty(); }
    // Whether the keyboards themselves are held (not only XTEST's keys).
    bool holdsKeyboards() const { return !m_grabbedDevices.empty(); }

private:
    void grabKeys();
    void grabKeyboardsOnceKeysAreUp();
    void grabKeyboards();
    void handleKey(bool press, xcb_keycode_t keycode, std::uint16_t state);
    void handleDeviceEvent(const xcb_ge_generic_event_t& event);
    void offerToReader(bool press, xcb_keycode_t keycode, std::uint16_t state, bool autoRepeat);
    void playOn(bool press, xcb_keycode_t keycode);
    void regrab();

    AtspiKeyListeners m_listeners;
    QList<QKeyCombination> m_keys;
    // The key code each held key came in by, with its keysym.
    std::map<xcb_keycode_t, std::pair<QKeyCombination, std::uint32_t>> m_byKeycode;
    XcbKeyboardMap::InstalledGrabs m_installed;
    std::set<xcb_keycode_t> m_down;
    std::vector<xcb_input_device_id_t> m_grabbedDevices;
    // Keys played on and not yet released, let go of with the keyboards.
    std::set<xcb_keycode_t> m_playedDown;
    // The keyboards are taken only once every key is up: a key down then
    // (the panel's own shortcut) would come up where the core keyboard never
    // hears of it, and a grab its press started would never end.
    QTimer m_keysUpPoll;
    std::uint8_t m_xinputOpcode = 0;
    bool m_canPlayOn = false;
    // Last: it calls into the members above until it goes.
    XcbKeyConnection m_x;
};

} // namespace vorlen
