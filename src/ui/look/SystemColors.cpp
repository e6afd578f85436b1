/*
 * Resolves a colour name and a scheme to a concrete colour through one table of light and dark
 * pairs, and builds the Qt palette from that same table, so a changed entry reaches painted views
 * and stock widgets together. Many entries are translucent: views get them as they are, while the
 * palette first flattens its foregrounds onto the background they sit on. The remaining helpers
 * adjust opacity or clear a widget's background.
 */
#include "ui/look/SystemColors.h"

#include <QAbstractScrollArea>

#include <QPalette>
#include <QWidget>

namespace vorlen {

namespace {

struct ColorPair {
    QColor light;
    QColor dark;
};

// Channels run from 0 to 255 and alpha from 0 to 1. Dividing by a float matters: in integers, 122
// / 255 would be 0.
QColor rgb(int r, int g, int b, double alpha = 1.0) { return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f, float(alpha)); }

ColorPair pairFor(SystemColor name)
{
    switch (name) {
    case SystemColor::label: return { rgb(0, 0, 0, 0.85), rgb(255, 255, 255, 0.85) };
    case SystemColor::secondaryLabel: return { rgb(0, 0, 0, 0.5), rgb(255, 255, 255, 0.55) };
    case SystemColor::tertiaryLabel: return { rgb(0, 0, 0, 0.26), rgb(255, 255, 255, 0.25) };
    case SystemColor::quaternaryLabel: return { rgb(0, 0, 0, 0.1), rgb(255, 255, 255, 0.1) };
    case SystemColor::separator: return { rgb(0, 0, 0, 0.1), rgb(255, 255, 255, 0.1) };
    // Holds the same values as blue below but is a separate entry, so changing one leaves the
    // other as it was.
    case SystemColor::accent: return { rgb(0, 122, 255), rgb(10, 132, 255) };
    case SystemColor::controlBackground: return { rgb(255, 255, 255), rgb(30, 30, 30) };
    case SystemColor::windowBackground: return { rgb(236, 236, 236), rgb(50, 50, 50) };
    case SystemColor::textBackground: return { rgb(255, 255, 255), rgb(30, 30, 30) };
    case SystemColor::underPageBackground: return { rgb(150, 150, 150), rgb(40, 40, 40) };
    case SystemColor::red: return { rgb(255, 59, 48), rgb(255, 69, 58) };
    case SystemColor::orange: return { rgb(255, 149, 0), rgb(255, 159, 10) };
    case SystemColor::yellow: return { rgb(255, 204, 0), rgb(255, 214, 10) };
    case SystemColor::green: return { rgb(40, 205, 65), rgb(50, 215, 75) };
    case SystemColor::teal: return { rgb(48, 176, 199), rgb(64, 200, 224) };
    case SystemColor::cyan: return { rgb(50, 173, 230), rgb(100, 210, 255) };
    case SystemColor::blue: return { rgb(0, 122, 255), rgb(10, 132, 255) };
    case SystemColor::indigo: return { rgb(88, 86, 214), rgb(94, 92, 230) };
    case SystemColor::purple: return { rgb(175, 82, 222), rgb(191, 90, 242) };
    case SystemColor::pink: return { rgb(255, 45, 85), rgb(255, 55, 95) };
    case SystemColor::gray: return { rgb(142, 142, 147), rgb(152, 152, 157) };
    case SystemColor::ultraThinMaterial: return { rgb(246, 246, 246, 0.6), rgb(44, 44, 46, 0.6) };
    case SystemColor::regularMaterial: return { rgb(242, 242, 242, 0.86), rgb(40, 40, 42, 0.86) };
    case SystemColor::hudWindowMaterial: return { rgb(236, 236, 236, 0.9), rgb(28, 28, 30, 0.9) };
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets
    // compilers warn when a new name lacks a case.
    return { rgb(0, 0, 0), rgb(255, 255, 255) };
}

// A translucent foreground laid over a background, for palette roles that
// Qt's styles expect to be opaque.
QColor over(const QColor& top, const QColor& bottom)
{
    // Plain source-over mixing. The bottom's own alpha is ignored, so it must be opaque, and the
    // result is opaque too. Light label, black at 0.85, over white gives 0 * 0.85 + 1 * 0.15 =
    // 0.15 per channel, about 38 of 255.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
        float(top.greenF() * a + bottom.greenF() * (1 - a)), float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

} // namespace

QColor SystemColors::color(SystemColor name, ColorScheme scheme)
{
    const ColorPair pair = pairFor(name);
    return scheme == ColorScheme::dark ? pair.dark : pair.light;
}

QColor SystemColors::color(SystemColor name, const QWidget& widget) { return color(name, colorSchemeOf(widget)); }

QPalette SystemColors::palette(ColorScheme scheme)
{
    const auto c = [scheme](SystemColor name) { return color(name, scheme); };
    const QColor window = c(SystemColor::windowBackground);
    const QColor base = c(SystemColor::textBackground);
    const QColor text = over(c(SystemColor::label), base);
    const QColor secondaryText = over(c(SystemColor::secondaryLabel), base);
    const QColor disabledText = over(c(SystemColor::tertiaryLabel), base);
    const QColor button = scheme == ColorScheme::dark ? rgb(72, 72, 74) : rgb(250, 250, 250);

    QPalette p;
    // Without a group, setColor writes the active, inactive and disabled groups alike.
    p.setColor(QPalette::Window, window);
    // Mixed again over the window colour, since the same translucent label gives a different
    // opaque colour on each background: about 35 on the light window's 236, against 38 on white.
    p.setColor(QPalette::WindowText, over(c(SystemColor::label), window));
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, over(c(SystemColor::quaternaryLabel), base));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, over(c(SystemColor::label), button));
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, c(SystemColor::controlBackground));
    // Was mixed over the text background, which has the same values as the control background used
    // for tooltips in both schemes.
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, c(SystemColor::accent));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, c(SystemColor::accent));
    p.setColor(QPalette::LinkVisited, c(SystemColor::purple));
    // The bevel shades derive from the button colour, so they follow the scheme: the dark button's
    // brightest channel, 74, becomes about 96 at 130 percent, while the light button's 250 tops
    // out at white.
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(110));
    p.setColor(QPalette::Mid, over(c(SystemColor::separator), window).darker(110));
    p.setColor(QPalette::Dark, secondaryText);
    p.setColor(QPalette::Shadow, Qt::black);
    // Must come after the calls above, which also fill the disabled group and would overwrite
    // these greyed colours.
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c(SystemColor::gray));
    return p;
}

QColor withOpacity(QColor color, double opacity)
{
    // Multiplies rather than replaces, so an already translucent colour keeps its share: light
    // label at 0.85 with opacity 0.5 ends at 0.425.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor whiteAt(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor blackAt(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

QColor systemColorAt(SystemColor name, ColorScheme scheme, double opacity)
{
    return withOpacity(SystemColors::color(name, scheme), opacity);
}

void clearBase(QWidget& widget)
{
    // palette() hands out a read-only reference, so the change is made on a copy and set back.
    QPalette colors = widget.palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    widget.setPalette(colors);
    // The viewport is a child widget with a background fill of its own, so a clear base on the
    // outer widget is not enough. Other widgets fail the cast and skip this step.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(&widget))
        area->viewport()->setAutoFillBackground(false);
}

} // namespace vorlen
