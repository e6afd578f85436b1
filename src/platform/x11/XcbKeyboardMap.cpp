/*
 * Translates Qt keys and modifiers into the key codes and modifier bits of the X server, and
 * installs passive grabs with them. Key codes come from xcb's symbol table; modifier bits come
 * from the server's modifier mapping, which is read on first need and cached until refresh() marks
 * it stale. modifierMask() and lockVariants() trigger that read, and grabKeys() and lockMask()
 * build on lockVariants().
 */
#include "platform/x11/XcbKeyboardMap.h"

#include "platform/linux/KeysymTable.h"

#include <algorithm>
#include <cstdlib>

namespace vorlen {

namespace {

// Keysyms this file needs by value (X11/keysymdef.h is not pulled in on purpose:
// its macros collide with Qt's names).
constexpr std::uint32_t XK_Num_Lock = 0xff7f;
constexpr std::uint32_t XK_Scroll_Lock = 0xff14;
constexpr std::uint32_t XK_Alt_L = 0xffe9;
constexpr std::uint32_t XK_Alt_R = 0xffea;
constexpr std::uint32_t XK_Meta_L = 0xffe7;
constexpr std::uint32_t XK_Meta_R = 0xffe8;
constexpr std::uint32_t XK_Super_L = 0xffeb;
constexpr std::uint32_t XK_Super_R = 0xffec;

// The X protocol's error code for a grab refused because another client already has the same
// combination.
constexpr std::uint8_t badAccess = 10;

} // namespace

XcbKeyboardMap::XcbKeyboardMap(xcb_connection_t* connection)
    : m_connection(connection)
    , m_symbols(xcb_key_symbols_alloc(connection))
{
}

XcbKeyboardMap::~XcbKeyboardMap()
{
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
}

void XcbKeyboardMap::refresh(xcb_mapping_notify_event_t* event)
{
    // Both are read again at their next use, not here: XWayland announces
    // a new mapping at each keystroke a virtual keyboard types, and a paste's
    // target asks for the clipboard right then, of a main thread that must
    // not be waiting on the X server.
    xcb_refresh_keyboard_mapping(m_symbols, event);
    m_modifiersRead = false;
}

std::uint32_t XcbKeyboardMap::keysymForKey(int key, bool keypad)
{
    return keysymForQtKey(QKeyCombination(keypad ? Qt::KeypadModifier : Qt::NoModifier, Qt::Key(key)));
}

std::vector<xcb_keycode_t> XcbKeyboardMap::keycodes(std::uint32_t keysym) const
{
    std::vector<xcb_keycode_t> codes;
    // A keysym of 0, meaning the key has none, gives an empty list, which grabKeys() in turn
    // reports as a failure.
    xcb_keycode_t* found = keysym ? xcb_key_symbols_get_keycode(m_symbols, keysym) : nullptr;
    // Several keys may type the same keysym, so all their codes are collected up to the
    // terminator.
    for (xcb_keycode_t* code = found; code && *code != XCB_NO_SYMBOL; ++code)
        codes.push_back(*code);
    std::free(found);
    return codes;
}

std::array<std::uint8_t, 32> XcbKeyboardMap::keysDown() const
{
    std::array<std::uint8_t, 32> keys {};
    if (auto* reply = xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr)) {
        std::copy(std::begin(reply->keys), std::end(reply->keys), keys.begin());
        std::free(reply);
    }
    return keys;
}

bool XcbKeyboardMap::isKeyDown(xcb_keycode_t keycode) const
{
    // 32 bytes hold one bit for each of 256 key codes: code 50 is bit 2 of byte 6.
    return (keysDown()[keycode / 8] >> (keycode % 8)) & 1;
}

void XcbKeyboardMap::readModifierMapping() const
{
    if (m_modifiersRead)
        return;
    // Set before asking, so if the server does not answer, the defaults below stand until the next
    // refresh() and are not asked for again on each call.
    m_modifiersRead = true;
    // The usual layout, which also remains for any modifier whose key is not found below. A Scroll
    // Lock mask of 0 means it has no bit, and lockVariants() then leaves it out.
    m_altMask = XCB_MOD_MASK_1;
    m_superMask = XCB_MOD_MASK_4;
    m_numLockMask = XCB_MOD_MASK_2;
    m_scrollLockMask = 0;
    auto* reply = xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    if (!reply)
        return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    bool sawAlt = false, sawSuper = false, sawNumLock = false;
    for (int modifier = 0; modifier < 8; ++modifier) {
        const auto mask = static_cast<std::uint16_t>(1u << modifier);
        for (int i = 0; i < perModifier; ++i) {
            // The codes lie in rows, one per modifier: with 4 per row, Mod4 (index 6, mask 0x40)
            // starts at codes[24].
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0)
                continue;
            const xcb_keysym_t sym = xcb_key_symbols_get_keysym(m_symbols, code, 0);
            // Shift, Lock and Control (the first three) are fixed by the protocol.
            if (modifier < 3)
                continue;
            // For Num Lock, Alt and Super the first modifier found wins: with Alt_L on Mod1 and
            // Meta_L on Mod4, Alt stays Mod1.
            if (sym == XK_Num_Lock && !sawNumLock) {
                m_numLockMask = mask;
                sawNumLock = true;
            } else if (sym == XK_Scroll_Lock) {
                m_scrollLockMask = mask;
            } else if ((sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R) && !sawAlt) {
                m_altMask = mask;
                sawAlt = true;
            } else if ((sym == XK_Super_L || sym == XK_Super_R) && !sawSuper) {
                m_superMask = mask;
                sawSuper = true;
            }
        }
    }
    free(reply);
}

std::uint16_t XcbKeyboardMap::modifierMask(Qt::KeyboardModifiers modifiers) const
{
    readModifierMapping();
    std::uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= m_altMask;
    // Qt's Meta is the Super key here. Other Qt modifiers, such as the keypad one, have no bit and
    // are ignored.
    if (modifiers & Qt::MetaModifier)
        mask |= m_superMask;
    return mask;
}

std::vector<std::uint16_t> XcbKeyboardMap::lockVariants() const
{
    readModifierMapping();
    std::vector<std::uint16_t> locks { XCB_MOD_MASK_LOCK, m_numLockMask };
    if (m_scrollLockMask)
        locks.push_back(m_scrollLockMask);
    // Each lock doubles the list by joining itself to every entry so far: with Num Lock on 0x10,
    // {0} becomes {0, 0x02} and then {0, 0x02, 0x10, 0x12}. A bound Scroll Lock makes it eight.
    // The count is taken before the inner loop because the loop grows the vector.
    std::vector<std::uint16_t> variants { 0 };
    for (const auto lock : locks) {
        const std::size_t count = variants.size();
        for (std::size_t i = 0; i < count; ++i)
            variants.push_back(static_cast<std::uint16_t>(variants[i] | lock));
    }
    return variants;
}

XcbKeyboardMap::GrabResult XcbKeyboardMap::grabKeys(xcb_window_t window, const std::vector<xcb_keycode_t>& keycodes,
    std::uint16_t modifiers)
{
    // All requests are sent before the first result is awaited, which spares a round trip per
    // grab. cookies and attempted must grow in step, since the check below pairs them by index.
    std::vector<xcb_void_cookie_t> cookies;
    InstalledGrabs attempted;
    for (const auto code : keycodes) {
        for (const auto variant : lockVariants()) {
            const auto withLocks = static_cast<std::uint16_t>(modifiers | variant);
            cookies.push_back(xcb_grab_key_checked(m_connection, 1, window, withLocks, code, XCB_GRAB_MODE_ASYNC,
                XCB_GRAB_MODE_ASYNC));
            attempted.emplace_back(code, withLocks);
        }
    }
    GrabResult result;
    // Without key codes there are no errors to find, so an empty list has to count as failure from
    // the start.
    result.succeeded = !keycodes.empty();
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookies[i])) {
            result.succeeded = false;
            result.heldElsewhere = result.heldElsewhere || error->error_code == badAccess;
            std::free(error);
        } else {
            result.installed.push_back(attempted[i]);
        }
    }
    if (!result.succeeded) {
        // Only what was really installed is taken back: two key codes under four variants make
        // eight grabs, and if one is refused the other seven are released.
        ungrabKeys(window, result.installed);
        result.installed.clear();
    }
    xcb_flush(m_connection);
    return result;
}

// The requests may wait in xcb's buffer, so a caller that needs the keys free at once must flush
// afterwards.
void XcbKeyboardMap::ungrabKeys(xcb_window_t window, const InstalledGrabs& grabs)
{
    for (const auto& [code, modifiers] : grabs)
        xcb_ungrab_key(m_connection, code, window, modifiers);
}

std::uint16_t XcbKeyboardMap::lockMask() const
{
    std::uint16_t locks = 0;
    // Joining all variants leaves every lock bit set, 0x12 for Caps Lock and Num Lock on 0x10.
    // Clearing these bits from an event's state lets it be compared with a shortcut's own
    // modifiers.
    for (const auto variant : lockVariants())
        locks |= variant;
    return locks;
}

} // namespace vorlen
