/*
 * Checks the translation between X keysyms and Qt keys in both directions, one table for each.
 * Incoming keysyms become the key and modifier Qt would report; outgoing keys become the keysym to
 * grab. The two are not exact opposites: several keysyms share one Qt key, and some keys have no
 * keysym. What can't be translated gives Key_unknown one way and NoSymbol the other.
 */
#include "platform/linux/KeysymTable.h"
#include "support/NamedCase.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Serves both tables. The combination is the expected result in the first and the input in the
// second, where the keysym is what is expected.
struct KeyCase {
    const char* name;
    std::uint32_t keysym;
    QKeyCombination expected;
};

class KeysymTable : public ::testing::TestWithParam<KeyCase> { };

// The keys the panels act on, typing in the search field, and what a reader's
// keys and the keypad bring: each as the toolkit's own key would name it.
TEST_P(KeysymTable, AKeysymBecomesTheToolkitsKey)
{
    EXPECT_EQ(qtKeyForKeysym(GetParam().keysym), GetParam().expected);
}

// Keypad keys carry KeypadModifier, which keeps the keypad's 7 apart from the one in the top row.
// Both cases of a letter give the same key, as Qt names letters by their capital. A Unicode keysym
// is 0x01000000 plus the code point: 0x0100044f is U+044F, whose capital U+042F is the key
// expected.
INSTANTIATE_TEST_SUITE_P(Keys, KeysymTable,
    ::testing::Values(KeyCase { "Return", XKB_KEY_Return, QKeyCombination(Qt::Key_Return) },
        KeyCase { "KeypadEnter", XKB_KEY_KP_Enter, QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter) },
        KeyCase { "Escape", XKB_KEY_Escape, QKeyCombination(Qt::Key_Escape) },
        KeyCase { "Right", XKB_KEY_Right, QKeyCombination(Qt::Key_Right) },
        KeyCase { "KeypadDown", XKB_KEY_KP_Down, QKeyCombination(Qt::KeypadModifier, Qt::Key_Down) },
        KeyCase { "KeypadSeven", XKB_KEY_KP_7, QKeyCombination(Qt::KeypadModifier, Qt::Key_7) },
        KeyCase { "ShiftTab", XKB_KEY_ISO_Left_Tab, QKeyCombination(Qt::Key_Backtab) },
        KeyCase { "Backspace", XKB_KEY_BackSpace, QKeyCombination(Qt::Key_Backspace) },
        KeyCase { "F12", XKB_KEY_F12, QKeyCombination(Qt::Key_F12) },
        KeyCase { "LowerCaseLetter", XKB_KEY_z, QKeyCombination(Qt::Key_Z) },
        KeyCase { "UpperCaseLetter", XKB_KEY_Z, QKeyCombination(Qt::Key_Z) },
        KeyCase { "Digit", XKB_KEY_5, QKeyCombination(Qt::Key_5) },
        KeyCase { "Space", XKB_KEY_space, QKeyCombination(Qt::Key_Space) },
        KeyCase { "LatinOneLetter", XKB_KEY_eacute, QKeyCombination(Qt::Key_Eacute) },
        KeyCase { "UnicodeLetter", 0x0100044f /* я */, QKeyCombination(Qt::Key(0x042f)) },
        KeyCase { "ControlKey", XKB_KEY_Control_L, QKeyCombination(Qt::Key_Control) },
        KeyCase { "NoSymbol", XKB_KEY_NoSymbol, QKeyCombination(Qt::Key_unknown) },
        KeyCase { "UnmappedFunctionKeysym", XKB_KEY_XF86Launch9, QKeyCombination(Qt::Key_unknown) }),
    test::caseName);

// The other way, for the keys the X11 session grabs: the shortcuts the user
// records and the paste helper's own keys, each as the keyboard types it.
class KeysymOfKey : public ::testing::TestWithParam<KeyCase> { };

// A wrong keysym here would grab some other key or none, so the keysym has to be the one the
// unshifted key types, as with the lower-case v for Key_V.
TEST_P(KeysymOfKey, AToolkitKeyBecomesTheKeysymThatTypesIt)
{
    EXPECT_EQ(keysymForQtKey(GetParam().expected), GetParam().keysym);
}

// Key_Enter is the keypad's key with or without the modifier, while Return is the main one. Arrows
// have two keysyms, and the modifier decides between Up and KP_Up. A letter with the keypad
// modifier, a character beyond Latin-1 and an unknown key all give NoSymbol, so nothing is grabbed
// by mistake.
INSTANTIATE_TEST_SUITE_P(Keys, KeysymOfKey,
    ::testing::Values(KeyCase { "Letter", XKB_KEY_v, QKeyCombination(Qt::Key_V) },
        KeyCase { "Digit", XKB_KEY_5, QKeyCombination(Qt::Key_5) },
        KeyCase { "Punctuation", XKB_KEY_comma, QKeyCombination(Qt::Key_Comma) },
        KeyCase { "LatinOneLetter", XKB_KEY_Eacute, QKeyCombination(Qt::Key_Eacute) },
        KeyCase { "F35", XKB_KEY_F35, QKeyCombination(Qt::Key_F35) },
        KeyCase { "Return", XKB_KEY_Return, QKeyCombination(Qt::Key_Return) },
        KeyCase { "EnterIsTheKeypads", XKB_KEY_KP_Enter, QKeyCombination(Qt::Key_Enter) },
        KeyCase { "KeypadEnter", XKB_KEY_KP_Enter, QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter) },
        KeyCase { "Up", XKB_KEY_Up, QKeyCombination(Qt::Key_Up) },
        KeyCase { "KeypadUp", XKB_KEY_KP_Up, QKeyCombination(Qt::KeypadModifier, Qt::Key_Up) },
        KeyCase { "KeypadSeven", XKB_KEY_KP_7, QKeyCombination(Qt::KeypadModifier, Qt::Key_7) },
        KeyCase { "Escape", XKB_KEY_Escape, QKeyCombination(Qt::Key_Escape) },
        KeyCase { "Delete", XKB_KEY_Delete, QKeyCombination(Qt::Key_Delete) },
        KeyCase { "Menu", XKB_KEY_Menu, QKeyCombination(Qt::Key_Menu) },
        KeyCase { "ShiftIsTheLeftOne", XKB_KEY_Shift_L, QKeyCombination(Qt::Key_Shift) },
        KeyCase { "KeypadLetterIsNoKey", XKB_KEY_NoSymbol, QKeyCombination(Qt::KeypadModifier, Qt::Key_A) },
        KeyCase { "BeyondLatinOne", XKB_KEY_NoSymbol, QKeyCombination(Qt::Key(0x042f)) },
        KeyCase { "Unknown", XKB_KEY_NoSymbol, QKeyCombination(Qt::Key_unknown) }),
    test::caseName);

} // namespace
