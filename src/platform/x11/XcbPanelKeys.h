#pragma once

#include "platform/PanelKeys.h"
#include "platform/linux/AtspiKeyListeners.h"
#include "platform/x11/XcbKeyConnection.h"

#include <map>
#include <set>

namespace vorlen {

// A panel's keys on X11: a passive grab of each key (alone and with Shift,
// under every lock), on a connection of its own, while held. Only those keys
// come here; the rest go to the focused window as before. A key that comes
// is offered to the keystroke listeners of the accessibility bus before the
// panel hears of it.
//
// The keys are grabbed on the window that has the keyboard's focus, not on
// the root: the server tells the focused window that it lost the focus each
// time a grab on another window takes a key, and back again after, so a
// grab on the root made the program behind the panel deactivate and come
// back at every key, and a screen reader follow it there and back.
class XcbPanelKeys final : public PanelKeys {
    Q_OBJECT
public:
    // `display` of nullptr means $DISPLAY.
    explicit XcbPanelKeys(const char* display = nullptr, QObject* parent = nullptr);
    ~XcbPanelKeys() override;

    bool hold(const QList<QKeyCombination>& keys) override;
    void release() override;
    bool isHeld() const override { return !m_installed.empty(); }

private:
    void handleKey(bool press, xcb_keycode_t keycode, std::uint16_t state);
    void grabAll();
    void regrab();
    // Where the grabs go: the focused window, or the root when the focus
    // follows the pointer or rests nowhere.
    xcb_window_t focusedWindow() const;

    AtspiKeyListeners m_listeners;
    QList<QKeyCombination> m_keys;
    // The key code each held key came in by, with its keysym.
    std::map<xcb_keycode_t, std::pair<QKeyCombination, std::uint32_t>> m_byKeycode;
    XcbKeyboardMap::InstalledGrabs m_installed;
    xcb_window_t m_grabWindow = XCB_NONE;
    std::set<xcb_keycode_t> m_down;
    // Last: it calls into the members above until it goes.
    XcbKeyConnection m_x;
};

} // namespace vorlen
