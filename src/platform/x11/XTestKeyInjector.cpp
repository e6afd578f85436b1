/*
 * Plays the paste shortcut as synthetic XTEST key events, for whichever program receives the
 * keyboard. The X connection opens lazily: isTrusted() makes the one attempt, and
 * postPasteKeystroke() passes through isTrusted() first, so the private helpers use m_connection
 * without checking it. A keystroke keeps a fixed order: look up the key codes, release what the
 * user holds, press, release in reverse, then wait for the server.
 */
#include "platform/x11/XTestKeyInjector.h"

#include "platform/Log.h"
#include "platform/x11/XTestInput.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vorlen {

namespace {
constexpr xcb_keysym_t XK_Control_L = 0xffe3;
constexpr xcb_keysym_t XK_Shift_L = 0xffe1;
constexpr xcb_keysym_t XK_Insert = 0xff63;
constexpr xcb_keysym_t XK_v = 0x0076;
} // namespace

XTestKeyInjector::XTestKeyInjector(const char* display)
    : m_display(display)
{
}

void XTestKeyInjector::openConnection()
{
    if (m_connectionTried)
        return;
    // Set before the attempt, so a failure is final: later calls return at once and isTrusted()
    // keeps answering false.
    m_connectionTried = true;
    xcb_connection_t* connection = xcb_connect(m_display.isNull() ? nullptr : m_display.constData(), nullptr);
    // xcb_connect returns an object even on failure, and that object still has to go through
    // xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_symbols = xcb_key_symbols_alloc(m_connection);
    m_hasXTest = xtest::isPresent(m_connection);
    if (!m_hasXTest)
        qCWarning(lcPlatform) << "The X server has no XTEST extension: automatic paste is off";
}

XTestKeyInjector::~XTestKeyInjector()
{
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool XTestKeyInjector::isTrusted()
{
    openConnection();
    // The error state is asked for on each call, since a connection that opened well can break
    // later.
    return m_connection && m_hasXTest && !xcb_connection_has_error(m_connection);
}

void XTestKeyInjector::fakeKey(bool press, xcb_keycode_t keycode)
{
    xtest::fakeInput(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode);
}

xcb_keycode_t XTestKeyInjector::keycodeFor(xcb_keysym_t keysym)
{
    // The list is allocated for us and ends with XCB_NO_SYMBOL, so its first entry can be read
    // whenever the list is not null.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : XCB_NO_SYMBOL;
    free(codes);
    return code;
}

void XTestKeyInjector::releaseHeldModifiers()
{
    auto* mapping = xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
    auto* keymap = xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr);
    if (mapping && keymap) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
        // Eight modifiers, each with a row of keycodes_per_modifier entries; unused entries are 0.
        const int count = 8 * mapping->keycodes_per_modifier;
        for (int i = 0; i < count; ++i) {
            const xcb_keycode_t code = codes[i];
            // The keymap has one bit per key code: code 37 is bit 5 of byte 4 (37 / 8 = 4, 37 % 8
            // = 5).
            if (code != 0 && ((keymap->keys[code / 8] >> (code % 8)) & 1))
                fakeKey(false, code);
        }
    }
    free(mapping);
    free(keymap);
}

void XTestKeyInjector::postPasteKeystroke(PasteKeystroke keystroke)
{
    if (!isTrusted())
        return;
    std::vector<xcb_keysym_t> modifiers;
    xcb_keysym_t key = XK_v;
    switch (keystroke) {
    case PasteKeystroke::controlV:
        modifiers = { XK_Control_L };
        break;
    case PasteKeystroke::controlShiftV:
        modifiers = { XK_Control_L, XK_Shift_L };
        break;
    case PasteKeystroke::shiftInsert:
        modifiers = { XK_Shift_L };
        key = XK_Insert;
        break;
    }
    std::vector<xcb_keycode_t> held;
    for (const xcb_keysym_t modifier : modifiers)
        held.push_back(keycodeFor(modifier));
    const xcb_keycode_t pressed = keycodeFor(key);
    // Checked before the first event goes out, so a missing key never leaves a modifier pressed.
    if (pressed == XCB_NO_SYMBOL || std::find(held.begin(), held.end(), XCB_NO_SYMBOL) != held.end()) {
        qCWarning(lcPlatform) << "This keyboard lacks a key of the paste keystroke";
        return;
    }
    // A shortcut's own modifiers may still be down; with them Ctrl+V would
    // arrive as, say, Ctrl+Alt+Super+V.
    releaseHeldModifiers();
    for (const xcb_keycode_t code : held)
        fakeKey(true, code);
    fakeKey(true, pressed);
    fakeKey(false, pressed);
    // Last pressed is first released: for Ctrl+Shift+V, Shift comes up before Control.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        fakeKey(false, *it);
    // A round trip makes sure the server has taken the keystroke before we return.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace vorlen
