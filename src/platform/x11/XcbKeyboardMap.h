#pragma once

#include <QKeyCombination>

#include <array>
#include <cstdint>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace vorlen {

// How the keys of one X connection's keyboard are laid out: which key codes
// type a key, which modifier bits Alt, Super and the locks have, and the
// variants a passive grab must cover so it answers whatever lock is on.
// Read again after the server announces a new mapping.
class XcbKeyboardMap final {
public:
    explicit XcbKeyboardMap(xcb_connection_t* connection);
    ~XcbKeyboardMap();
    XcbKeyboardMap(const XcbKeyboardMap&) = delete;
    XcbKeyboardMap& operator=(const XcbKeyboardMap&) = delete;

    // After a MappingNotify.
    void refresh(xcb_mapping_notify_event_t* event);

    // The X keysym that stands for a Qt key (keypad keys have their own
    // keysyms), or 0 when there is none.
    static std::uint32_t keysymForKey(int qtKey, bool keypad = false);
    std::vector<xcb_keycode_t> keycodes(std::uint32_t keysym) const;
    // Whether the key is down now: the server's auto-repeat sends a release
    // before each repeated press of a key still held.
    bool isKeyDown(xcb_keycode_t keycode) const;

    std::uint16_t modifierMask(Qt::KeyboardModifiers modifiers) const;
    // Every combination of Caps Lock, Num Lock and Scroll Lock, none first.
    std::vector<std::uint16_t> lockVariants() const;
    std::uint16_t lockMask() const;

    using InstalledGrabs = std::vector<std::pair<xcb_keycode_t, std::uint16_t>>;
    struct GrabResult {
        bool succeeded = false;
        // Another client holds one of the combinations.
        bool heldElsewhere = false;
        InstalledGrabs installed;
    };
    // A passive grab of `keycodes` with `modifiers` on `window` under every
    // lock variant, all or none: half a grab would answer under some lock
    // states and not others, so a failure takes back what it installed.
    GrabResult grabKeys(xcb_window_t window, const std::vector<xcb_keycode_t>& keycodes, std::uint16_t modifiers);
    void ungrabKeys(xcb_window_t window, const InstalledGrabs& grabs);

private:
    // Reads the modifier bits when a mapping change left them unknown.
    void readModifierMapping() const;
    // The keys down now, a bit per key code; all up when the server does not answer.
    std::array<std::uint8_t, 32> keysDown() const;

    xcb_connection_t* m_connection;
    xcb_key_symbols_t* m_symbols = nullptr;
    mutable bool m_modifiersRead = false;
    mutable std::uint16_t m_altMask = XCB_MOD_MASK_1;
    mutable std::uint16_t m_superMask = XCB_MOD_MASK_4;
    mutable std::uint16_t m_numLockMask = XCB_MOD_MASK_2;
    mutable std::uint16_t m_scrollLockMask = 0;
};

} // namespace vorlen
