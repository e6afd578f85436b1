#pragma once

#include <QString>

#include <optional>

class QPalette;
class QWidget;

namespace vorlen {

// Light or dark: which of each pair of colours a view draws with.
enum class ColorScheme { light, dark };

inline bool isDark(ColorScheme scheme) { return scheme == ColorScheme::dark; }

QString rawValue(ColorScheme scheme);

// The scheme a palette belongs to: dark when its window colour is dark.
ColorScheme colorSchemeOf(const QPalette& palette);
// The scheme a widget draws in. Widgets inherit their palette from their
// parents and the application, so a window (or a test) that is given the
// palette of one scheme makes every view inside it draw in that scheme, and
// the palette change Qt sends tells the views to repaint.
ColorScheme colorSchemeOf(const QWidget& widget);

// The scheme the desktop asks for, from what it says (each may be absent):
// the portal's org.freedesktop.appearance color-scheme (1 prefer dark,
// 2 prefer light, 0 no preference), else the GTK theme name ("Adwaita-dark",
// or "Adwaita:dark" as GTK_THEME writes it) and GTK's prefer-dark switch.
// Light when nothing asks for dark.
ColorScheme desktopColorScheme(std::optional<uint> portalColorScheme, const QString& gtkThemeName,
    bool gtkPrefersDarkTheme);

} // namespace vorlen
