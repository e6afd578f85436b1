#pragma once

#include "ui/look/ColorScheme.h"

#include <QColor>

class QPalette;
class QWidget;

namespace vorlen {

// The named colours the views draw with, each with a light and a dark value.
enum class SystemColor {
    // Hierarchical foreground styles: primary, secondary, tertiary, quaternary.
    label,
    secondaryLabel,
    tertiaryLabel,
    quaternaryLabel,
    separator,
    accent,
    controlBackground,
    windowBackground,
    textBackground,
    underPageBackground,
    // The standard named colours.
    red,
    orange,
    yellow,
    green,
    teal,
    cyan,
    blue,
    indigo,
    purple,
    pink,
    gray,
    // Translucent backing fills. Nothing is blurred behind them: an X11
    // window cannot rely on a compositor that blurs what lies underneath.
    ultraThinMaterial,
    regularMaterial,
    hudWindowMaterial,
};

class SystemColors final {
public:
    static QColor color(SystemColor name, ColorScheme scheme);
    // In the scheme the widget draws in.
    static QColor color(SystemColor name, const QWidget& widget);
    // A Qt palette made of the same colours, so stock widgets (text fields,
    // menus, scroll bars) match the painted views of that scheme.
    static QPalette palette(ColorScheme scheme);
};

// The colour with its alpha multiplied by `opacity`, as a view drawn at that
// opacity shows it.
QColor withOpacity(QColor color, double opacity);
// White and black at an opacity, as drawings lay them over what is behind.
QColor whiteAt(double opacity);
QColor blackAt(double opacity);
// A system colour of the scheme at an opacity.
QColor systemColorAt(SystemColor name, ColorScheme scheme, double opacity = 1);

// Lets a stock text or scroll view show what is painted behind it: its base
// is clear and its viewport fills nothing, while the rest of its palette
// still follows its window's scheme.
void clearBase(QWidget& widget);

} // namespace vorlen
