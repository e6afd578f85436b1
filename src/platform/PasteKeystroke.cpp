#include "platform/PasteKeystroke.h"

#include <QHash>

namespace vorlen {

namespace {

// Terminal emulators by the class names their windows carry (lower case).
// Those built on xterm's ways paste with Shift+Insert, from PRIMARY; the
// others take Ctrl+Shift+V, leaving Ctrl+V to the program in the terminal.
const QHash<QString, PasteKeystroke>& terminalClasses()
{
    static const QHash<QString, PasteKeystroke> table = [] {
        QHash<QString, PasteKeystroke> map;
        for (const char* name : { "xterm", "uxterm", "urxvt", "rxvt", "rxvt-unicode", "aterm", "eterm" })
            map.insert(QString::fromLatin1(name), PasteKeystroke::shiftInsert);
        for (const char* name : { "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "kgx", "org.gnome.console",
                 "ptyxis", "org.gnome.ptyxis", "konsole", "yakuake", "xfce4-terminal", "lxterminal", "mate-terminal",
                 "qterminal", "terminator", "tilix", "com.gexperts.tilix", "alacritty", "kitty", "foot", "wezterm",
                 "org.wezfurlong.wezterm", "sakura", "terminology", "guake", "tilda", "deepin-terminal",
                 "io.elementary.terminal", "pantheon-terminal", "termite", "roxterm", "st", "st-256color",
                 "cool-retro-term", "blackbox", "com.raggesilver.blackbox", "contour", "tabby", "hyper",
                 "cosmic-term", "com.system76.cosmicterm" })
            map.insert(QString::fromLatin1(name), PasteKeystroke::controlShiftV);
        return map;
    }();
    return table;
}

} // namespace

std::optional<PasteKeystroke> pasteKeystrokeFor(const QString& windowClass)
{
    const QString name = windowClass.trimmed().toLower();
    if (name.isEmpty())
        return std::nullopt;
    return terminalClasses().value(name, PasteKeystroke::controlV);
}

} // namespace vorlen
