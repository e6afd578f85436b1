// The line a compositor needs to run a shortcut's command, in its own words.
#include "platform/MemoryDefaultsStore.h"
#include "platform/wayland/CompositorShortcuts.h"
#include "support/NamedCase.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

using Compositor = CompositorShortcuts::Compositor;

// One row of the table: a compositor, the recorded keys, the command, and the exact text expected
// for them. The name goes through test::caseName into the test's own name, so it has to be unique
// within the suite and free of spaces and punctuation, as GoogleTest demands.
struct LineCase {
    const char* name;
    Compositor compositor;
    QKeyCombination combination;
    QString command;
    QString line;
};

class CompositorShortcutLines : public ::testing::TestWithParam<LineCase> { };

// The comparison is of the whole string, so a changed space, modifier order or quote fails it: the
// user pastes this text into a configuration file, where such details count.
TEST_P(CompositorShortcutLines, SaysTheRecordedKeysInTheCompositorsWords)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(CompositorShortcuts::bindingLine(c.compositor, c.combination, c.command), c.line);
}

// Qt's Meta is the Super key. The same combination is used for sway and hyprland, so those two
// rows differ in wording alone: sway says Ctrl+Mod1+Mod4, hyprland says CTRL ALT SUPER.
const QKeyCombination ctrlAltSuperL(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, Qt::Key_L);

// The rows hold the rules that differ between compositors. Modifiers come out in a fixed order,
// not the order given: Meta then Shift still reads Shift+Mod4. A key without modifiers stands
// alone, as F9 does. River's command is one shell word and so sits in single quotes, while labwc's
// is an XML attribute, where a quote becomes &quot; and an ampersand becomes &amp;.
INSTANTIATE_TEST_SUITE_P(Cases, CompositorShortcutLines,
    ::testing::Values(
        LineCase { "sway", Compositor::sway, ctrlAltSuperL, QStringLiteral("vorlen --paste-last"),
            QStringLiteral("bindsym Ctrl+Mod1+Mod4+l exec vorlen --paste-last") },
        LineCase { "swayShiftAndNamedKey", Compositor::sway, QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_Space),
            QStringLiteral("vorlen --show-shelf"), QStringLiteral("bindsym Shift+Mod4+space exec vorlen --show-shelf") },
        LineCase { "swayFunctionKey", Compositor::sway, QKeyCombination(Qt::NoModifier, Qt::Key_F9),
            QStringLiteral("vorlen --pause"), QStringLiteral("bindsym F9 exec vorlen --pause") },
        LineCase { "hyprland", Compositor::hyprland, ctrlAltSuperL, QStringLiteral("vorlen --paste-last"),
            QStringLiteral("bind = CTRL ALT SUPER, l, exec, vorlen --paste-last") },
        LineCase { "river", Compositor::river, QKeyCombination(Qt::MetaModifier, Qt::Key_V),
            QStringLiteral("/opt/vorlen/bin/vorlen --paste-helper"),
            QStringLiteral("riverctl map normal Super v spawn '/opt/vorlen/bin/vorlen --paste-helper'") },
        LineCase { "labwcEscapesTheCommand", Compositor::labwc, QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Period),
            QStringLiteral("\"/home/a&b/vorlen\" --show-shelf"),
            QStringLiteral("<keybind key=\"C-S-period\"><action name=\"Execute\" command=\"&quot;/home/a&amp;b/vorlen&quot; --show-shelf\"/></keybind>") }),
    test::caseName);

// Follows one shortcut from unset to recorded to triggered. The steps build on each other: the
// store filled here is read again further down by a second object.
TEST(CompositorShortcuts, TheInstructionFollowsTheRecordedCombination)
{
    MemoryDefaultsStore defaults;
    CompositorShortcuts shortcuts(defaults, Compositor::sway, QStringLiteral("vorlen"));
    shortcuts.defineStandardShortcuts();
    // With this kind of delivery the compositor holds the keys and starts the command, which is
    // why there is an instruction to show at all and why no grab error is expected later on.
    EXPECT_EQ(shortcuts.delivery(), ShortcutDelivery::compositorBinding);
    // Only the paste-last shortcut has a default; the others say which command to bind.
    EXPECT_EQ(shortcuts.bindingInstruction(shortcut_names::pasteLastCopy),
        QStringLiteral("Add to sway's configuration: bindsym Ctrl+Mod1+Mod4+l exec vorlen --paste-last"));
    EXPECT_EQ(shortcuts.bindingInstruction(shortcut_names::toggleShelf), QStringLiteral("Bind a key to the command: vorlen --show-shelf"));
    // From here on the instruction must name the keys instead of asking for some: Super+V turns
    // into Mod4+v. The checks that follow rest on this recording, hence ASSERT.
    ASSERT_TRUE(shortcuts.setShortcut(shortcut_names::toggleShelf, QKeyCombination(Qt::MetaModifier, Qt::Key_V)));
    EXPECT_EQ(shortcuts.bindingInstruction(shortcut_names::toggleShelf),
        QStringLiteral("Add to sway's configuration: bindsym Mod4+v exec vorlen --show-shelf"));
    EXPECT_FALSE(shortcuts.grabError(shortcut_names::toggleShelf));

    // A compositor whose configuration is not known here gets the keys and the command.
    CompositorShortcuts elsewhere(defaults, Compositor::other, QStringLiteral("vorlen"));
    // Built over the same store after the recording, so it finds Super+V there without being told.
    elsewhere.defineStandardShortcuts();
    EXPECT_EQ(elsewhere.bindingInstruction(shortcut_names::toggleShelf), QStringLiteral("Bind Super+V to the command: vorlen --show-shelf"));

    // The command runs the shortcut's own handler.
    int shown = 0;
    shortcuts.onKeyUp(shortcut_names::toggleShelf, [&shown] { ++shown; });
    // The handler has run by the time trigger returns, as the count is checked straight after it.
    // The result tells whether there was a handler to run.
    EXPECT_TRUE(shortcuts.trigger(shortcut_names::toggleShelf));
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(shortcuts.trigger(shortcut_names::pauseCapture)) << "no handler registered";
}

TEST(CompositorShortcuts, TellsTheCompositorFromTheSession)
{
    // Starts from an empty environment instead of the system's, so the desktop on which the tests
    // run can't influence the answer.
    const auto compositorWith = [](std::initializer_list<std::pair<const char*, const char*>> variables) {
        QProcessEnvironment environment;
        for (const auto& [name, value] : variables)
            environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        return CompositorShortcuts::compositorOf(environment);
    };
    EXPECT_EQ(compositorWith({ { "SWAYSOCK", "/run/user/1000/sway-ipc.sock" } }), Compositor::sway);
    EXPECT_EQ(compositorWith({ { "XDG_CURRENT_DESKTOP", "sway" } }), Compositor::sway);
    EXPECT_EQ(compositorWith({ { "HYPRLAND_INSTANCE_SIGNATURE", "abc" } }), Compositor::hyprland);
    EXPECT_EQ(compositorWith({ { "XDG_CURRENT_DESKTOP", "river" } }), Compositor::river);
    // XDG_CURRENT_DESKTOP is a colon-separated list. The known name comes first here and second in
    // ubuntu:GNOME, so either place has to be recognised.
    EXPECT_EQ(compositorWith({ { "XDG_CURRENT_DESKTOP", "labwc:wlroots" } }), Compositor::labwc);
    EXPECT_EQ(compositorWith({ { "XDG_CURRENT_DESKTOP", "KDE" } }), Compositor::kde);
    EXPECT_EQ(compositorWith({ { "XDG_CURRENT_DESKTOP", "ubuntu:GNOME" } }), Compositor::gnome);
    EXPECT_EQ(compositorWith({ { "XDG_CURRENT_DESKTOP", "Wayfire" } }), Compositor::other);
    EXPECT_EQ(compositorWith({}), Compositor::other);
}

TEST(CompositorShortcuts, EachShortcutHasACommandLineOptionAndBack)
{
    // Goes through the definitions themselves, so a shortcut added there is checked here too. The
    // option has to lead back to the same name, otherwise a compositor's binding would run the
    // wrong shortcut.
    for (const ShortcutDefinition& definition : GlobalShortcuts::standardDefinitions()) {
        const QString option = GlobalShortcuts::commandLineOption(definition.name);
        EXPECT_TRUE(option.startsWith(QStringLiteral("--"))) << definition.name.toStdString();
        EXPECT_EQ(GlobalShortcuts::shortcutForCommandLineOption(option), definition.name);
    }
    EXPECT_EQ(GlobalShortcuts::shortcutForCommandLineOption(QStringLiteral("--quit")), std::nullopt);
}

} // namespace
} // namespace vorlen
