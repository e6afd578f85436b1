#include "ui/look/ColorScheme.h"

#include <QPalette>
#include <QWidget>

namespace vorlen {

QString rawValue(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

ColorScheme colorSchemeOf(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

ColorScheme colorSchemeOf(const QWidget& widget) { return colorSchemeOf(widget.palette()); }

ColorScheme desktopColorScheme(std::optional<uint> portalColorScheme, const QString& gtkThemeName,
    bool gtkPrefersDarkTheme)
{
    if (portalColorScheme == 1u)
        return ColorScheme::dark;
    if (portalColorScheme == 2u)
        return ColorScheme::light;
    // "No preference" from the portal says nothing about a dark GTK theme
    // chosen by name, which many desktops still use.
    const QString name = gtkThemeName.trimmed().toLower();
    if (gtkPrefersDarkTheme || name.endsWith(QStringLiteral("-dark")) || name.endsWith(QStringLiteral(":dark")))
        return ColorScheme::dark;
    return ColorScheme::light;
}

} // namespace vorlen
