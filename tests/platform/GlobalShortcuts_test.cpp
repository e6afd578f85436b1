/*
 * Checks the part of global shortcuts that doesn't depend on the window system: defaults,
 * recording, storage, grabbing and the text forms. A fake takes the place of the real grabs; its
 * grabbed set shows which shortcuts are active, and heldElsewhere plays the part of another
 * program. defineStandardShortcuts comes first in each test with a fake, because it reads the
 * store and makes the first grabs. What is recorded goes to the store, so a second object over the
 * same store stands for a restart.
 */
#include "platform/GlobalShortcuts.h"
#include "platform/MemoryDefaultsStore.h"
#include "support/FakeGlobalShortcuts.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vorlen;
using vorlen::test::FakeGlobalShortcuts;

namespace {

const QKeyCombination kPasteLastDefault(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, Qt::Key_L);
const QKeyCombination kCtrlShiftK(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_K);

TEST(GlobalShortcuts, FreshInstallationGrabsOnlyThePasteLastCopyDefault)
{
    MemoryDefaultsStore defaults;
    FakeGlobalShortcuts shortcuts(defaults);
    shortcuts.defineStandardShortcuts();

    // A shortcut without a combination is defined but grabs nothing, so a single name is expected
    // although several are defined.
    EXPECT_EQ(shortcuts.grabbed, QSet<QString> { shortcut_names::pasteLastCopy });
    EXPECT_EQ(shortcuts.shortcut(shortcut_names::pasteLastCopy), kPasteLastDefault);
    for (const auto& name : { shortcut_names::toggleShelf, shortcut_names::pauseCapture, shortcut_names::showPasteHelper })
        EXPECT_FALSE(shortcuts.shortcut(name).has_value()) << name.toStdString();
    // Nothing is written until the user records something.
    EXPECT_TRUE(defaults.writeLog().isEmpty());
}

TEST(GlobalShortcuts, RecordedAndClearedCombinationsSurviveARestart)
{
    MemoryDefaultsStore defaults;
    {
        FakeGlobalShortcuts shortcuts(defaults);
        shortcuts.defineStandardShortcuts();
        // Connected after the definitions, so the count below covers just the two changes made by
        // hand.
        QSignalSpy changed(&shortcuts, &GlobalShortcuts::shortcutChanged);
        ASSERT_TRUE(shortcuts.setShortcut(shortcut_names::toggleShelf, kCtrlShiftK).has_value());
        // Passing no combination clears the shortcut, which also lifts its grab.
        ASSERT_TRUE(shortcuts.setShortcut(shortcut_names::pasteLastCopy, std::nullopt).has_value());
        ASSERT_EQ(changed.count(), 2);
        EXPECT_EQ(changed.at(0).at(0).toString(), shortcut_names::toggleShelf);
        EXPECT_FALSE(shortcuts.grabbed.contains(shortcut_names::pasteLastCopy));
    }
    // Cleared is stored as an empty string. If the key were removed instead, the next start
    // couldn't tell it from a shortcut never touched and would bring the default back.
    EXPECT_EQ(defaults.string(shortcut_names::pasteLastCopy), QString());

    FakeGlobalShortcuts again(defaults);
    again.defineStandardShortcuts();
    EXPECT_EQ(again.shortcut(shortcut_names::toggleShelf), kCtrlShiftK);
    // A cleared shortcut stays cleared instead of coming back as the default.
    EXPECT_FALSE(again.shortcut(shortcut_names::pasteLastCopy).has_value());
    EXPECT_EQ(again.grabbed, QSet<QString> { shortcut_names::toggleShelf });

    // The way out of the cleared state: resetting makes the built-in combination count again.
    again.resetToDefault(shortcut_names::pasteLastCopy);
    EXPECT_EQ(again.shortcut(shortcut_names::pasteLastCopy), kPasteLastDefault);
}

TEST(GlobalShortcuts, UnreadableOrForeignStoredValuesFallBackToTheDefault)
{
    MemoryDefaultsStore defaults;
    // One value is a string that doesn't parse, the other no string at all. Both count as nothing
    // recorded, which means the default for the first shortcut and no combination for the second,
    // as it has no default.
    defaults.setString(shortcut_names::pasteLastCopy, QStringLiteral("Ctrl+Nonsense+"));
    defaults.setInteger(shortcut_names::toggleShelf, 7);
    FakeGlobalShortcuts shortcuts(defaults);
    shortcuts.defineStandardShortcuts();
    EXPECT_EQ(shortcuts.shortcut(shortcut_names::pasteLastCopy), kPasteLastDefault);
    EXPECT_FALSE(shortcuts.shortcut(shortcut_names::toggleShelf).has_value());
}

TEST(GlobalShortcuts, KeyUpRunsTheHandlerOfTheCombinationsCurrentName)
{
    MemoryDefaultsStore defaults;
    FakeGlobalShortcuts shortcuts(defaults);
    shortcuts.defineStandardShortcuts();
    QStringList ran;
    // The name is copied into the handler, since the handler runs after the loop and its reference
    // are gone.
    for (const auto& definition : GlobalShortcuts::standardDefinitions())
        shortcuts.onKeyUp(definition.name, [&ran, name = definition.name] { ran << name; });

    EXPECT_TRUE(shortcuts.release(shortcut_names::pasteLastCopy));
    // The shortcut has a handler by now, but a handler without a combination is not enough to be
    // run.
    EXPECT_FALSE(shortcuts.release(shortcut_names::toggleShelf)); // not recorded: inactive
    ASSERT_TRUE(shortcuts.setShortcut(shortcut_names::toggleShelf, kCtrlShiftK).has_value());
    EXPECT_TRUE(shortcuts.release(shortcut_names::toggleShelf));
    EXPECT_EQ(ran, (QStringList { shortcut_names::pasteLastCopy, shortcut_names::toggleShelf }));
}

TEST(GlobalShortcuts, ACombinationHeldByAnotherProgramIsReportedAndRetriedOnTheNextChange)
{
    MemoryDefaultsStore defaults;
    FakeGlobalShortcuts shortcuts(defaults);
    // Both this and the spy have to be in place before the shortcuts are defined, because the
    // first attempt to grab happens there.
    shortcuts.heldElsewhere = { kPasteLastDefault };
    QSignalSpy unavailable(&shortcuts, &GlobalShortcuts::shortcutUnavailable);
    shortcuts.defineStandardShortcuts();

    ASSERT_EQ(unavailable.count(), 1);
    EXPECT_EQ(unavailable.at(0).at(0).toString(), shortcut_names::pasteLastCopy);
    EXPECT_EQ(unavailable.at(0).at(1).toString(), QStringLiteral("Ctrl+Alt+Super+L is already used by another application"));
    // The failure can still be asked for after the signal, with a code for the program beside the
    // text for the user. This lets a settings window opened later show it.
    ASSERT_TRUE(shortcuts.grabError(shortcut_names::pasteLastCopy).has_value());
    EXPECT_EQ(shortcuts.grabError(shortcut_names::pasteLastCopy)->code, QStringLiteral("heldByAnotherApplication"));
    EXPECT_FALSE(shortcuts.grabbed.contains(shortcut_names::pasteLastCopy));

    // The same combination once the other program let it go: recording it again grabs it.
    shortcuts.heldElsewhere.clear();
    // The combination is the same as before, yet recording it must not be skipped as no change: it
    // is the retry, and its success clears the error.
    ASSERT_TRUE(shortcuts.setShortcut(shortcut_names::pasteLastCopy, kPasteLastDefault).has_value());
    EXPECT_TRUE(shortcuts.grabbed.contains(shortcut_names::pasteLastCopy));
    EXPECT_FALSE(shortcuts.grabError(shortcut_names::pasteLastCopy).has_value());
}

TEST(GlobalShortcuts, SuspendingLiftsEveryGrabAndResumingRestoresThem)
{
    MemoryDefaultsStore defaults;
    FakeGlobalShortcuts shortcuts(defaults);
    shortcuts.defineStandardShortcuts();
    ASSERT_TRUE(shortcuts.setShortcut(shortcut_names::pauseCapture, kCtrlShiftK).has_value());
    // While suspended no combination is held, so the keys reach whoever has the focus.
    shortcuts.setSuspended(true);
    EXPECT_TRUE(shortcuts.grabbed.isEmpty());
    // Recording while suspended stores the combination but grabs it only on resume.
    ASSERT_TRUE(shortcuts.setShortcut(shortcut_names::toggleShelf, QKeyCombination(Qt::AltModifier, Qt::Key_F2)).has_value());
    EXPECT_TRUE(shortcuts.grabbed.isEmpty());
    shortcuts.setSuspended(false);
    // The set includes the shortcut recorded during the suspension: resuming grabs what is
    // current, not what was held when it began.
    EXPECT_EQ(shortcuts.grabbed, (QSet<QString> { shortcut_names::pasteLastCopy, shortcut_names::pauseCapture, shortcut_names::toggleShelf }));
}

TEST(GlobalShortcuts, TextFormsRoundTripAndShowSuperForMeta)
{
    struct Case {
        std::optional<QKeyCombination> combination;
        QString display;
    };
    const Case cases[] = {
        { kPasteLastDefault, QStringLiteral("Ctrl+Alt+Super+L") },
        { kCtrlShiftK, QStringLiteral("Ctrl+Shift+K") },
        { QKeyCombination(Qt::MetaModifier, Qt::Key_F12), QStringLiteral("Super+F12") },
        { QKeyCombination(Qt::ControlModifier, Qt::Key_Space), QStringLiteral("Ctrl+Space") },
        { std::nullopt, QString() },
    };
    for (const auto& c : cases) {
        // Two text forms are in play. The displayed one says Super where Qt says Meta, while the
        // other has to lead back to the same combination through fromText, with no combination
        // coming back as none.
        EXPECT_EQ(GlobalShortcuts::displayText(c.combination), c.display);
        const QString text = GlobalShortcuts::toText(c.combination);
        EXPECT_EQ(GlobalShortcuts::fromText(text), c.combination) << text.toStdString();
    }
    // Refused are an empty text, a modifier without a key, a sequence of two combinations and an
    // unknown key name. A shortcut is one combination, so the sequence must not be cut down to its
    // first part.
    for (const auto* bad : { "", "Ctrl+", "Ctrl+K, Ctrl+L", "Nonsense" })
        EXPECT_FALSE(GlobalShortcuts::fromText(QString::fromLatin1(bad)).has_value()) << bad;
}

} // namespace
