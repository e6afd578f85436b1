/*
 * Translates keysyms to Qt keys and back, using arithmetic where both sides number their keys in a
 * row and two tables for the rest. The keypad has its own table because Qt gives its keys the same
 * codes as the main ones and tells them apart by a modifier. The two directions are not exact
 * inverses: Shift_R becomes Key_Shift, which goes back to Shift_L. A failed search gives
 * Key_unknown one way and 0 the other.
 */
#include "platform/linux/KeysymTable.h"

#include <QChar>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <utility>

namespace vorlen {

namespace {

using Entry = std::pair<std::uint32_t, Qt::Key>;

// Order matters where two keysyms share a Qt key: keysymOf() returns the earlier entry, so the
// left Shift, Control, Alt and Meta must stay before the right ones.
constexpr std::array functionKeys {
    Entry { XKB_KEY_Escape, Qt::Key_Escape },
    Entry { XKB_KEY_Tab, Qt::Key_Tab },
    Entry { XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab },
    Entry { XKB_KEY_BackSpace, Qt::Key_Backspace },
    Entry { XKB_KEY_Return, Qt::Key_Return },
    Entry { XKB_KEY_Insert, Qt::Key_Insert },
    Entry { XKB_KEY_Delete, Qt::Key_Delete },
    Entry { XKB_KEY_Pause, Qt::Key_Pause },
    Entry { XKB_KEY_Print, Qt::Key_Print },
    Entry { XKB_KEY_Home, Qt::Key_Home },
    Entry { XKB_KEY_End, Qt::Key_End },
    Entry { XKB_KEY_Left, Qt::Key_Left },
    Entry { XKB_KEY_Up, Qt::Key_Up },
    Entry { XKB_KEY_Right, Qt::Key_Right },
    Entry { XKB_KEY_Down, Qt::Key_Down },
    Entry { XKB_KEY_Page_Up, Qt::Key_PageUp },
    Entry { XKB_KEY_Page_Down, Qt::Key_PageDown },
    Entry { XKB_KEY_Shift_L, Qt::Key_Shift },
    Entry { XKB_KEY_Shift_R, Qt::Key_Shift },
    Entry { XKB_KEY_Control_L, Qt::Key_Control },
    Entry { XKB_KEY_Control_R, Qt::Key_Control },
    Entry { XKB_KEY_Alt_L, Qt::Key_Alt },
    Entry { XKB_KEY_Alt_R, Qt::Key_Alt },
    Entry { XKB_KEY_ISO_Level3_Shift, Qt::Key_AltGr },
    Entry { XKB_KEY_Meta_L, Qt::Key_Meta },
    Entry { XKB_KEY_Meta_R, Qt::Key_Meta },
    Entry { XKB_KEY_Super_L, Qt::Key_Super_L },
    Entry { XKB_KEY_Super_R, Qt::Key_Super_R },
    Entry { XKB_KEY_Caps_Lock, Qt::Key_CapsLock },
    Entry { XKB_KEY_Num_Lock, Qt::Key_NumLock },
    Entry { XKB_KEY_Scroll_Lock, Qt::Key_ScrollLock },
    Entry { XKB_KEY_Menu, Qt::Key_Menu },
    Entry { XKB_KEY_Help, Qt::Key_Help },
};

// Digits are absent because both functions compute them. These entries are searched by Qt key only
// when the combination carries KeypadModifier, so Key_Home here does not clash with the one in
// functionKeys.
constexpr std::array keypadKeys {
    Entry { XKB_KEY_KP_Enter, Qt::Key_Enter },
    Entry { XKB_KEY_KP_Space, Qt::Key_Space },
    Entry { XKB_KEY_KP_Tab, Qt::Key_Tab },
    Entry { XKB_KEY_KP_Home, Qt::Key_Home },
    Entry { XKB_KEY_KP_Left, Qt::Key_Left },
    Entry { XKB_KEY_KP_Up, Qt::Key_Up },
    Entry { XKB_KEY_KP_Right, Qt::Key_Right },
    Entry { XKB_KEY_KP_Down, Qt::Key_Down },
    Entry { XKB_KEY_KP_Page_Up, Qt::Key_PageUp },
    Entry { XKB_KEY_KP_Page_Down, Qt::Key_PageDown },
    Entry { XKB_KEY_KP_End, Qt::Key_End },
    Entry { XKB_KEY_KP_Begin, Qt::Key_Clear },
    Entry { XKB_KEY_KP_Insert, Qt::Key_Insert },
    Entry { XKB_KEY_KP_Delete, Qt::Key_Delete },
    Entry { XKB_KEY_KP_Equal, Qt::Key_Equal },
    Entry { XKB_KEY_KP_Multiply, Qt::Key_Asterisk },
    Entry { XKB_KEY_KP_Add, Qt::Key_Plus },
    Entry { XKB_KEY_KP_Separator, Qt::Key_Comma },
    Entry { XKB_KEY_KP_Subtract, Qt::Key_Minus },
    Entry { XKB_KEY_KP_Decimal, Qt::Key_Period },
    Entry { XKB_KEY_KP_Divide, Qt::Key_Slash },
};

// Key_unknown signals a miss to the callers, so no entry may map to it.
template <std::size_t N>
Qt::Key lookUp(const std::array<Entry, N>& table, std::uint32_t keysym)
{
    for (const auto& [sym, key] : table)
        if (sym == keysym)
            return key;
    return Qt::Key_unknown;
}

// Returns 0 for a miss, which is no key's keysym.
template <std::size_t N>
std::uint32_t keysymOf(const std::array<Entry, N>& table, int qtKey)
{
    // The first of two keysyms for one key (Shift_L, Shift_R) is the one typed.
    for (const auto& [sym, key] : table)
        if (key == qtKey)
            return sym;
    return 0;
}

// A key named by its character takes the character's upper case, as the toolkit's keys do.
Qt::Key characterKey(char32_t character)
{
    // Maps one code point to one: 0x61 (a) becomes 0x41, which is Key_A, and 0xe9 (é) becomes
    // 0xc9. Characters without case, such as digits, stay as they are.
    const char32_t upper = QChar::toUpper(character);
    return Qt::Key(upper);
}

} // namespace

QKeyCombination qtKeyForKeysym(std::uint32_t keysym)
{
    // Keypad 7 is 7 above XKB_KEY_KP_0 and so becomes Key_7 with KeypadModifier; the modifier is
    // all that sets it apart from the 7 in the main row.
    if (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9)
        return QKeyCombination(Qt::KeypadModifier, Qt::Key(Qt::Key_0 + (keysym - XKB_KEY_KP_0)));
    if (const Qt::Key key = lookUp(keypadKeys, keysym); key != Qt::Key_unknown)
        return QKeyCombination(Qt::KeypadModifier, key);
    // F5 lies 4 above XKB_KEY_F1, and Key_F5 lies 4 above Key_F1.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return QKeyCombination(Qt::Key(Qt::Key_F1 + (keysym - XKB_KEY_F1)));
    if (const Qt::Key key = lookUp(functionKeys, keysym); key != Qt::Key_unknown)
        return QKeyCombination(key);
    // Latin-1 keysyms are their characters; others carry a Unicode code
    // point above this offset.
    if (keysym >= 0x20 && keysym <= 0xff)
        return QKeyCombination(characterKey(char32_t(keysym)));
    constexpr std::uint32_t unicodeOffset = 0x01000000;
    // Keysym 0x0100044f, for example, is U+044F (я) and gives the key 0x042f (Я). The lower bound
    // leaves out Latin-1, whose characters have the plain keysyms handled above; the upper one is
    // the last Unicode code point.
    if (keysym > unicodeOffset + 0xff && keysym <= unicodeOffset + 0x10ffff)
        return QKeyCombination(characterKey(char32_t(keysym - unicodeOffset)));
    return QKeyCombination(Qt::Key_unknown);
}

std::uint32_t keysymForQtKey(QKeyCombination combination)
{
    const int key = combination.key();
    // This branch always returns, so a keypad combination never falls back to a main key: Key_5
    // gives XKB_KEY_KP_5 with the modifier and 0x35 without it.
    if (combination.keyboardModifiers().testFlag(Qt::KeypadModifier)) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return XKB_KEY_KP_0 + std::uint32_t(key - Qt::Key_0);
        return keysymOf(keypadKeys, key);
    }
    // Must come before the Latin-1 range, which also covers Key_A to Key_Z and would return the
    // capital's keysym: Key_V is 0x56, but the result here is 0x76.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XKB_KEY_a + std::uint32_t(key - Qt::Key_A);
    // The toolkit's codes for printable ASCII and Latin-1 are the keysyms themselves.
    if (key >= 0x20 && key <= 0xff)
        return std::uint32_t(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XKB_KEY_F1 + std::uint32_t(key - Qt::Key_F1);
    // Reached when Enter comes without KeypadModifier. functionKeys lists only Return, so the
    // search below would find nothing for it.
    if (key == Qt::Key_Enter)
        return XKB_KEY_KP_Enter;
    return keysymOf(functionKeys, key);
}

} // namespace vorlen
