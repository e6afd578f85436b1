/*
 * Tells the user how to bind a key to one of this program's commands in their Wayland compositor.
 * compositorOf() picks the compositor from the environment and programCommand() gives the command
 * to run; bindingInstruction() adds the shortcut's option and wraps the configuration line from
 * bindingLine(), or describes the settings dialog where there is no such line. Nothing is
 * registered with the compositor: grab() and ungrab() do no work.
 */
#include "platform/wayland/CompositorShortcuts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QKeySequence>
#include <QStandardPaths>

namespace vorlen {

namespace {

// XKB's name of a key, which sway, river and labwc bind by; Hyprland takes
// the same names. Letters are their lower-case keysyms.
QString keysymName(Qt::Key key)
{
    // Qt numbers the letters in a row, so Key_C is two past Key_A and gives "c"; digits and
    // function keys below work the same way, Key_F5 giving 4 + 1 = 5.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QChar(u'0' + (key - Qt::Key_0)));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    static const QHash<int, QString> names {
        { Qt::Key_Space, QStringLiteral("space") }, { Qt::Key_Return, QStringLiteral("Return") },
        { Qt::Key_Enter, QStringLiteral("KP_Enter") }, { Qt::Key_Tab, QStringLiteral("Tab") },
        { Qt::Key_Escape, QStringLiteral("Escape") }, { Qt::Key_Backspace, QStringLiteral("BackSpace") },
        { Qt::Key_Insert, QStringLiteral("Insert") }, { Qt::Key_Delete, QStringLiteral("Delete") },
        { Qt::Key_Home, QStringLiteral("Home") }, { Qt::Key_End, QStringLiteral("End") },
        { Qt::Key_PageUp, QStringLiteral("Prior") }, { Qt::Key_PageDown, QStringLiteral("Next") },
        { Qt::Key_Left, QStringLiteral("Left") }, { Qt::Key_Right, QStringLiteral("Right") },
        { Qt::Key_Up, QStringLiteral("Up") }, { Qt::Key_Down, QStringLiteral("Down") },
        { Qt::Key_Comma, QStringLiteral("comma") }, { Qt::Key_Period, QStringLiteral("period") },
        { Qt::Key_Slash, QStringLiteral("slash") }, { Qt::Key_Backslash, QStringLiteral("backslash") },
        { Qt::Key_Semicolon, QStringLiteral("semicolon") }, { Qt::Key_Apostrophe, QStringLiteral("apostrophe") },
        { Qt::Key_QuoteLeft, QStringLiteral("grave") }, { Qt::Key_Minus, QStringLiteral("minus") },
        { Qt::Key_Equal, QStringLiteral("equal") }, { Qt::Key_BracketLeft, QStringLiteral("bracketleft") },
        { Qt::Key_BracketRight, QStringLiteral("bracketright") }, { Qt::Key_Print, QStringLiteral("Print") },
    };
    if (const auto found = names.constFind(key); found != names.cend())
        return *found;
    // A key not in the table gets Qt's portable name, so one that XKB spells differently needs an
    // entry above.
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

// The modifiers in each compositor's words, in the order Ctrl, Shift, Alt, Super.
QStringList modifierNames(Qt::KeyboardModifiers modifiers, const char* control, const char* shift, const char* alt, const char* super)
{
    // Callers append the key after these names, so the order here is the order in the finished
    // line. Other modifiers, such as the keypad's, are left out.
    QStringList names;
    if (modifiers & Qt::ControlModifier)
        names << QLatin1String(control);
    if (modifiers & Qt::ShiftModifier)
        names << QLatin1String(shift);
    if (modifiers & Qt::AltModifier)
        names << QLatin1String(alt);
    if (modifiers & Qt::MetaModifier)
        names << QLatin1String(super);
    return names;
}

} // namespace

CompositorShortcuts::CompositorShortcuts(DefaultsStore& defaults, Compositor compositor, QString command, QObject* parent)
    : GlobalShortcuts(defaults, parent)
    , m_compositor(compositor)
    , m_command(std::move(command))
{
}

CompositorShortcuts::~CompositorShortcuts()
{
    // Called here because virtual calls no longer reach this class once the base destructor runs.
    ungrabAll();
}

CompositorShortcuts::Compositor CompositorShortcuts::compositorOf(const QProcessEnvironment& environment)
{
    const QString desktop = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).toLower();
    // The variable is a colon-separated list, and whole entries are compared: "ubuntu:GNOME", put
    // in lower case, matches "gnome" but not "gno".
    const auto names = [&desktop](const char* name) { return desktop.split(u':').contains(QLatin1String(name)); };
    // The first match wins: with SWAYSOCK set the answer is sway, even if the desktop variable
    // names kde.
    if (environment.contains(QStringLiteral("SWAYSOCK")) || names("sway"))
        return Compositor::sway;
    if (environment.contains(QStringLiteral("HYPRLAND_INSTANCE_SIGNATURE")) || names("hyprland"))
        return Compositor::hyprland;
    if (names("river"))
        return Compositor::river;
    if (names("labwc") || environment.contains(QStringLiteral("LABWC_PID")))
        return Compositor::labwc;
    if (names("kde"))
        return Compositor::kde;
    if (names("gnome"))
        return Compositor::gnome;
    return Compositor::other;
}

QString CompositorShortcuts::programCommand()
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString name = QFileInfo(self).fileName();
    const QString found = QStandardPaths::findExecutable(name);
    // The short name is used only if the search path leads to this very file, links resolved; if
    // another program of that name is found first, the full path is given.
    if (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == self)
        return name;
    // Quotes keep a path with a space one word in the command line: /opt/my app/run would
    // otherwise be split after "my".
    return self.contains(u' ') ? u'"' + self + u'"' : self;
}

QString CompositorShortcuts::bindingInstruction(const QString& name) const
{
    // The option is added after the program, outside any quotes that programCommand() put around
    // its path.
    return bindingInstruction(m_compositor, shortcut(name), m_command + u' ' + commandLineOption(name));
}

QString CompositorShortcuts::bindingInstruction(Compositor compositor, std::optional<QKeyCombination> combination, const QString& command)
{
    if (!combination)
        return QStringLiteral("Bind a key to the command: %1").arg(command);
    // The line is dereferenced only for sway, Hyprland, river and labwc, the compositors for which
    // bindingLine() returns one. The two switches have to change together.
    const std::optional<QString> line = bindingLine(compositor, *combination, command);
    switch (compositor) {
    case Compositor::sway:
        return QStringLiteral("Add to sway's configuration: %1").arg(*line);
    case Compositor::hyprland:
        return QStringLiteral("Add to Hyprland's configuration: %1").arg(*line);
    case Compositor::river:
        return QStringLiteral("Add to river's init: %1").arg(*line);
    case Compositor::labwc:
        return QStringLiteral("Add to the keyboard section of labwc's rc.xml: %1").arg(*line);
    case Compositor::kde:
        return QStringLiteral("In System Settings, Shortcuts, add a command: %1 runs %2")
            .arg(GlobalShortcuts::displayText(combination), command);
    case Compositor::gnome:
        return QStringLiteral("In Settings, Keyboard, add a custom shortcut: %1 runs %2")
            .arg(GlobalShortcuts::displayText(combination), command);
    // With each compositor listed and no default, the compiler can warn when a new one is not
    // handled.
    case Compositor::other:
        break;
    }
    return QStringLiteral("Bind %1 to the command: %2").arg(GlobalShortcuts::displayText(combination), command);
}

std::optional<QString> CompositorShortcuts::bindingLine(Compositor compositor, QKeyCombination combination, const QString& command)
{
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    const QString key = keysymName(combination.key());
    switch (compositor) {
    case Compositor::sway:
        // Ctrl+Alt+V becomes "bindsym Ctrl+Mod1+v exec" and the command. Both arguments go into
        // one arg() call, so a "%1" inside the command is not taken for a placeholder.
        return QStringLiteral("bindsym %1 exec %2")
            .arg((modifierNames(modifiers, "Ctrl", "Shift", "Mod1", "Mod4") << key).join(u'+'), command);
    case Compositor::hyprland:
        // Without modifiers the first field stays empty but its comma remains: F5 alone gives
        // "bind = , F5, exec," and the command.
        return QStringLiteral("bind = %1, %2, exec, %3")
            .arg(modifierNames(modifiers, "CTRL", "SHIFT", "ALT", "SUPER").join(u' '), key, command);
    case Compositor::river: {
        // The modifiers are a separate argument to riverctl, so "None" has to fill the place when
        // there are none. The single quotes pass the command to spawn as one argument, since the
        // init file is usually a shell script.
        const QStringList names = modifierNames(modifiers, "Control", "Shift", "Alt", "Super");
        return QStringLiteral("riverctl map normal %1 %2 spawn '%3'")
            .arg(names.isEmpty() ? QStringLiteral("None") : names.join(u'+'), key, command);
    }
    case Compositor::labwc:
        // Ctrl+Alt+V becomes "C-A-v". The command stands inside an XML attribute, so the quotes
        // around a path with a space have to be escaped.
        return QStringLiteral("<keybind key=\"%1\"><action name=\"Execute\" command=\"%2\"/></keybind>")
            .arg((modifierNames(modifiers, "C", "S", "A", "W") << key).join(u'-'), command.toHtmlEscaped());
    case Compositor::kde:
    case Compositor::gnome:
    case Compositor::other:
        break;
    }
    return std::nullopt;
}

Expected<void> CompositorShortcuts::grab(const QString& name, QKeyCombination combination)
{
    Q_UNUSED(name);
    Q_UNUSED(combination);
    // Success does not mean that the key is bound: that depends on the compositor's own
    // configuration, which is not consulted here.
    return {};
}

void CompositorShortcuts::ungrab(const QString& name)
{
    // There is no grab to release, and a line the user added to the compositor's configuration
    // stays there.
    Q_UNUSED(name);
}

} // namespace vorlen
