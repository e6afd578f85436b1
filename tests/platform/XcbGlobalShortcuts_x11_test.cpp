/*
 * Drives global shortcuts end to end against a live X server: xdotool injects key events, and
 * handlers set up by the fixture append the names of the shortcuts that answered to one shared
 * list. The keys arrive asynchronously, so a test presses its keys and then calls settle(), which
 * presses a sentinel shortcut, waits for it and returns what ran before it. That lets a test
 * assert that nothing ran without a fixed delay. Keyboard state lives in the server and outlasts a
 * test, so held keys and switched locks are put back before a test ends.
 */
#include "platform/MemoryDefaultsStore.h"
#include "platform/x11/XcbGlobalShortcuts.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using namespace vorlen;

namespace {

// Blocks until xdotool exits. A failed ASSERT leaves only this helper: the calling test is marked
// failed but carries on.
void xdotool(const QStringList& arguments)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

// Asks the server itself over a short-lived connection, so the answer does not depend on what the
// shortcuts believe. The pointer reply's mask carries the modifier and lock bits next to the
// buttons; a missing reply counts as off.
bool lockIsOn(std::uint16_t mask)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* pointer = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    const bool on = pointer && (pointer->mask & mask);
    free(pointer);
    xcb_disconnect(connection);
    return on;
}

// Sets the last key code's symbols to what they are: no key moves, but every
// client is told the mapping changed, as when the core keyboard follows
// another keyboard.
void announceUnchangedKeyboardMapping()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_keycode_t last = xcb_get_setup(connection)->max_keycode;
    auto* mapping = xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, last, 1), nullptr);
    ASSERT_NE(mapping, nullptr);
    // The checked request waits for the server's verdict, so the change has been processed when
    // this helper returns and keys injected afterwards come later in the server's order.
    ASSERT_EQ(xcb_request_check(connection, xcb_change_keyboard_mapping_checked(connection, 1, last,
                  mapping->keysyms_per_keycode, xcb_get_keyboard_mapping_keysyms(mapping))),
        nullptr);
    // Freed only now because the keysyms passed above point into this reply.
    free(mapping);
    xcb_disconnect(connection);
}

struct ShortcutsFixture : ::testing::Test {
    // Declared before the shortcuts, so it is destroyed after the object constructed with it.
    MemoryDefaultsStore defaults;
    std::unique_ptr<XcbGlobalShortcuts> shortcuts;
    QStringList ran;

    void SetUp() override
    {
        shortcuts = std::make_unique<XcbGlobalShortcuts>(defaults);
        ASSERT_TRUE(shortcuts->isConnected());
        shortcuts->defineStandardShortcuts();
        // Each handler holds its own copy of the name, since it runs long after the loop variable
        // is gone.
        for (const auto& definition : GlobalShortcuts::standardDefinitions())
            shortcuts->onKeyUp(definition.name, [this, name = definition.name] { ran << name; });
        // A shortcut the tests press last: once it ran, everything before it was seen.
        shortcuts->define({ QStringLiteral("sentinel"), QKeyCombination(Qt::ControlModifier | Qt::MetaModifier, Qt::Key_F9) });
        shortcuts->onKeyUp(QStringLiteral("sentinel"), [this] { ran << QStringLiteral("sentinel"); });
    }

    // Presses the sentinel and returns what ran before it.
    QStringList settle()
    {
        xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+super+F9") });
        EXPECT_TRUE(QTest::qWaitFor([this] { return ran.contains(QStringLiteral("sentinel")); }, 20000));
        // Order and repeats are kept, so comparing with a one-name list also proves that the
        // shortcut ran just once. Clearing the list afterwards lets the next settle() start from
        // nothing.
        QStringList before = ran;
        before.removeAll(QStringLiteral("sentinel"));
        ran.clear();
        return before;
    }
};

// An X key grab matches the exact modifier state, lock bits included, so a grab for Ctrl+Alt+Super
// alone would miss the same keys with NumLock on.
TEST_F(ShortcutsFixture, ThePasteLastCopyDefaultAnswersUnderEveryLockState)
{
    // Mod2 is NumLock and Lock is CapsLock in the server's default keymap.
    struct Case {
        const char* lockKey;
        std::uint16_t mask;
    };
    const Case cases[] = { { nullptr, 0 }, { "Num_Lock", XCB_MOD_MASK_2 }, { "Caps_Lock", XCB_MOD_MASK_LOCK } };
    for (const auto& c : cases) {
        if (c.lockKey) {
            xdotool({ QStringLiteral("key"), QString::fromLatin1(c.lockKey) });
            ASSERT_TRUE(lockIsOn(c.mask)) << c.lockKey;
        }
        xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+super+l") });
        EXPECT_EQ(settle(), QStringList { shortcut_names::pasteLastCopy }) << (c.lockKey ? c.lockKey : "no lock");
        // Lock keys toggle, so a second press switches the lock off. The Caps_Lock case then runs
        // with mask Lock alone, not together with Mod2 from the case before.
        if (c.lockKey) {
            xdotool({ QStringLiteral("key"), QString::fromLatin1(c.lockKey) });
            EXPECT_FALSE(lockIsOn(c.mask));
        }
    }
}

TEST_F(ShortcutsFixture, OnlyTheExactCombinationAnswersAndARecordedOneReplacesTheOld)
{
    // Other modifier sets on the same key, and the key alone, belong to other programs.
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+l") });
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+super+shift+l") });
    xdotool({ QStringLiteral("key"), QStringLiteral("l") });
    EXPECT_TRUE(settle().isEmpty());

    const QKeyCombination toggle(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_S);
    ASSERT_TRUE(shortcuts->setShortcut(shortcut_names::toggleShelf, toggle).has_value());
    ASSERT_TRUE(shortcuts->setShortcut(shortcut_names::pasteLastCopy, QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_P)).has_value());
    xdotool({ QStringLiteral("key"), QStringLiteral("super+shift+s") });
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+super+l") }); // the old combination
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+p") });
    // Three combinations were pressed but two names are expected, in press order: the replaced one
    // adds nothing. The extra parentheses keep the macro from splitting the braced list at its
    // comma.
    EXPECT_EQ(settle(), (QStringList { shortcut_names::toggleShelf, shortcut_names::pasteLastCopy }));
}

TEST_F(ShortcutsFixture, TheHandlerRunsOnKeyUpNotWhileTheKeyIsHeld)
{
    xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl+alt+super+l") });
    // xdotool has synced with the server, so the press is in our queue by now.
    QCoreApplication::processEvents();
    // processEvents() handles what is pending and returns without waiting for more.
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.isEmpty());
    // Release the key first and the modifiers after, as people do.
    xdotool({ QStringLiteral("keyup"), QStringLiteral("l") });
    EXPECT_TRUE(QTest::qWaitFor([this] { return !ran.isEmpty(); }, 20000));
    xdotool({ QStringLiteral("keyup"), QStringLiteral("ctrl+alt+super") });
    // Waiting did not clear the list, so the run seen above is still in it; a second run caused by
    // releasing the modifiers would show up here as a repeated name.
    EXPECT_EQ(settle(), QStringList { shortcut_names::pasteLastCopy });
}

TEST_F(ShortcutsFixture, AMappingNoticeThatMovedNoKeyLetsAHeldShortcutRunAndKeepsTheGrabs)
{
    xdotool({ QStringLiteral("keydown"), QStringLiteral("ctrl+alt+super+l") });
    // Lets the press be handled first, so that the notice arrives while the shortcut is held.
    QCoreApplication::processEvents();
    // The notice reaches the shortcuts' connection before the release below.
    announceUnchangedKeyboardMapping();
    xdotool({ QStringLiteral("keyup"), QStringLiteral("l") });
    EXPECT_TRUE(QTest::qWaitFor([this] { return !ran.isEmpty(); }, 20000));
    xdotool({ QStringLiteral("keyup"), QStringLiteral("ctrl+alt+super") });
    EXPECT_EQ(settle(), QStringList { shortcut_names::pasteLastCopy });
    // This time no key is down: the press that follows shows that the combination is still grabbed
    // after a notice.
    announceUnchangedKeyboardMapping();
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+super+l") });
    EXPECT_EQ(settle(), QStringList { shortcut_names::pasteLastCopy });
}

TEST_F(ShortcutsFixture, ACombinationAnotherClientHoldsIsReportedAndFreedLater)
{
    // Another program holds Ctrl+Alt+G (on its own X connection).
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    // Latin-1 keysyms equal their character codes, so 'g' serves as the keysym. The returned array
    // belongs to the caller, and its first key code is enough here.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 'g');
    ASSERT_NE(codes, nullptr);
    const xcb_keycode_t g = codes[0];
    free(codes);
    xcb_key_symbols_free(symbols);
    // The server refuses a second client's grab of the same key and modifiers. The null result
    // confirms that this grab is in place before the shortcuts try theirs; Mod1 stands for Alt.
    ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, g,
                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
        nullptr);

    QSignalSpy unavailable(shortcuts.get(), &GlobalShortcuts::shortcutUnavailable);
    const QKeyCombination taken(Qt::ControlModifier | Qt::AltModifier, Qt::Key_G);
    const auto result = shortcuts->setShortcut(shortcut_names::pauseCapture, taken);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, QStringLiteral("heldByAnotherApplication"));
    EXPECT_EQ(result.error().message, QStringLiteral("Ctrl+Alt+G is already used by another application"));
    // Counted without running the event loop, so the signal has to be emitted before setShortcut()
    // returns.
    ASSERT_EQ(unavailable.count(), 1);
    EXPECT_EQ(unavailable.at(0).at(0).toString(), shortcut_names::pauseCapture);
    EXPECT_TRUE(shortcuts->grabError(shortcut_names::pauseCapture).has_value());
    // The other shortcuts are untouched.
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+super+l") });
    EXPECT_EQ(settle(), QStringList { shortcut_names::pasteLastCopy });

    // The other program lets go (a round trip makes sure the server has done it).
    xcb_ungrab_key(other, g, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    xcb_disconnect(other);
    // Asking for the same combination again retries the grab, and success also clears the error
    // kept for that name.
    ASSERT_TRUE(shortcuts->setShortcut(shortcut_names::pauseCapture, taken).has_value());
    EXPECT_FALSE(shortcuts->grabError(shortcut_names::pauseCapture).has_value());
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+alt+g") });
    EXPECT_EQ(settle(), QStringList { shortcut_names::pauseCapture });
}

} // namespace
