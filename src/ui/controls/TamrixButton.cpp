/*
 * Paints a capsule button from a look computed afresh for its style, enabled state and colour
 * scheme. The size hint, the shadow and the painting all start from tamrixButtonLook(), so they
 * agree on sizes and colours. Hovering is tracked in m_hovered and pressing comes from the base
 * class; both affect painting only, never the layout. The parent has to call paintShadow() with
 * its own painter, because a widget cannot draw outside its frame.
 */
#include "ui/controls/TamrixButton.h"

#include "ui/look/BlurEffects.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"
#include "ui/controls/TamrixPalette.h"

#include <QKeyEvent>

namespace vorlen {

namespace {

// Used for both measuring and painting, so the width asked for matches what is drawn.
constexpr double buttonSymbolSize = 13;
constexpr double buttonSymbolSpacing = 7;

SystemFont buttonFont(const TamrixButtonLook& look) { return SystemFont(look.fontSize, FontWeight::bold); }

} // namespace

TamrixButtonLook tamrixButtonLook(const TamrixButtonStyle& style, bool isEnabled, bool isDark)
{
    const ColorScheme scheme = isDark ? ColorScheme::dark : ColorScheme::light;
    TamrixButtonLook look {};
    switch (style.kind) {
    case TamrixButtonStyle::Kind::primary: {
        const bool green = style.tone == TamrixPrimaryButtonTone::green;
        // The values are positional and follow the field order of TamrixButtonLook, so reordering
        // that struct changes their meaning here and in the cases below.
        look = { 14, 18, 42, true, green ? TamrixPalette::greenStart() : TamrixPalette::accentStart(),
            green ? TamrixPalette::greenEnd() : TamrixPalette::accentEnd(), Qt::white, whiteAt(0.28), {},
            isEnabled ? 1.0 : 0.4, 0.97 };
        // Set afterwards because it derives from gradientStart. When disabled, its alpha is 0,
        // which paintShadow() takes as no shadow.
        look.shadow = withOpacity(look.gradientStart, isEnabled ? 0.22 : 0);
        break;
    }
    case TamrixButtonStyle::Kind::secondary:
        look = { 14, 16, 42, false, {}, {}, SystemColors::color(SystemColor::secondaryLabel, scheme), whiteAt(0.20),
            Qt::transparent, isEnabled ? 1.0 : 0.32, 0.98 };
        break;
    case TamrixButtonStyle::Kind::small:
        // The gradient colours are filled in even when not prominent; hasGradient decides whether
        // they are used. Opacity stays 1.0 in both enabled states for this kind.
        look = { 12, 12, 30, style.isProminent, TamrixPalette::accentStart(), TamrixPalette::accentEnd(),
            style.isProminent ? QColor(Qt::white) : SystemColors::color(SystemColor::label, scheme), whiteAt(0.22),
            Qt::transparent, 1.0, 0.97 };
        break;
    }
    return look;
}

TamrixButton::TamrixButton(const QString& title, TamrixButtonStyle style, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(style)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setCapsule(*this);
    setAttribute(Qt::WA_Hover);
    // The size hint is in pixels, so a new scale makes the one the layout holds out of date.
    DesignScale::onChange(*this, [this] { updateGeometry(); });
}

void TamrixButton::setStyle(TamrixButtonStyle style)
{
    m_style = style;
    updateGeometry();
    update();
}

void TamrixButton::setTrailingSymbol(const QString& symbolName)
{
    m_trailingSymbol = symbolName;
    updateGeometry();
    update();
}

double TamrixButton::designWidth() const
{
    // The enabled state and colour scheme can be fixed here, since font size, inset and height
    // depend on the style alone.
    const TamrixButtonLook look = tamrixButtonLook(m_style, true, false);
    double width = buttonFont(look).width(text()) + 2 * look.horizontalInset;
    if (!m_trailingSymbol.isEmpty())
        width += buttonSymbolSpacing + SymbolIcons::glyphSide(buttonSymbolSize);
    // Rounded up so the label keeps its full room: a primary title 60.2 wide gives 60.2 + 36 =
    // 96.2, hence 97.
    return std::ceil(width);
}

QSize TamrixButton::sizeHint() const
{
    return DesignScale::toPixels(*this, { designWidth(), tamrixButtonLook(m_style, true, false).height });
}

void TamrixButton::paintShadow(QPainter& painter) const
{
    // The parent's painter knows nothing of this widget's visibility, so a hidden button has to be
    // skipped here.
    if (!isVisible())
        return;
    const TamrixButtonLook look = tamrixButtonLook(m_style, isEnabled(), isDark(colorSchemeOf(*this)));
    if (look.shadow.alpha() == 0)
        return;
    const double scale = DesignScale::of(*this);
    // geometry() is in the parent's pixels; dividing by the scale gives the design units the
    // parent paints in.
    const QRectF frame(QPointF(geometry().topLeft()) / scale, QSizeF(geometry().size()) / scale);
    const double pressed = isDown() ? look.pressedScale : 1.0;
    // Shrinks about the centre like the button in paintEvent(), so the shadow stays under it:
    // pressed at 0.97, a height of 42 becomes 40.74.
    QRectF capsule(0, 0, frame.width() * pressed, frame.height() * pressed);
    capsule.moveCenter(frame.center());
    BlurEffects::drawRoundedShadow(painter, capsule, capsule.height() / 2, look.shadow, 14, QPointF(0, 7));
}

void TamrixButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TamrixButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TamrixButton::keyPressEvent(QKeyEvent* event)
{
    // Return belongs to the window's primary action; Space presses the button with focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An ignored key event travels on to the parent widget, which lets Return reach the
        // window.
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TamrixButton::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const double scale = DesignScale::of(*this);
    const QSizeF size(width() / scale, height() / scale);
    const TamrixButtonLook look = tamrixButtonLook(m_style, isEnabled(), isDark(colorSchemeOf(*this)));
    const QRectF full(QPointF(0, 0), size);
    const double pressed = isDown() ? look.pressedScale : 1.0;
    // Moving the centre to the origin and back makes the button shrink towards its middle; scaling
    // alone would pull it to the top left.
    painter.translate(full.center());
    painter.scale(pressed, pressed);
    painter.translate(-full.center());
    // Applies to everything painted from here on, including the label and the hover layer.
    painter.setOpacity(look.opacity);

    // Keeps the look's height and centres it in a taller widget: with a height of 50 and a look of
    // 42, the capsule runs from 4.5 to 45.5. The half units keep the outline inside the frame.
    const QRectF capsule = QRectF(0.5, 0.5, size.width() - 1, look.height - 1)
                               .translated(0, (size.height() - look.height) / 2);
    const double radius = capsule.height() / 2;
    painter.setPen(QPen(look.border, 1));
    if (look.hasGradient)
        painter.setBrush(TamrixPalette::horizontal(capsule, look.gradientStart, look.gradientEnd));
    else
        painter.setBrush(SystemColors::color(SystemColor::ultraThinMaterial, *this));
    painter.drawRoundedRect(capsule, radius, radius);
    if (!look.hasGradient) {
        // The material has no blur behind it here: a hairline keeps the
        // capsule visible on the pale backdrop.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(SystemColors::color(SystemColor::label, *this), 0.08), 1));
        painter.drawRoundedRect(capsule.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    const SystemFont font = buttonFont(look);
    double contentWidth = font.width(text());
    if (!m_trailingSymbol.isEmpty())
        contentWidth += buttonSymbolSpacing + SymbolIcons::glyphSide(buttonSymbolSize);
    // Title and symbol are centred together as one group.
    double x = capsule.center().x() - contentWidth / 2;
    painter.setPen(look.foreground);
    // Centres the text's ascent and descent: with 13 and 3, the baseline lies 5 below the middle.
    const double baseline = capsule.center().y() + (font.ascent() - font.descent()) / 2;
    font.draw(painter, QPointF(x, baseline), text());
    if (!m_trailingSymbol.isEmpty()) {
        x += font.width(text()) + buttonSymbolSpacing;
        const double side = SymbolIcons::glyphSide(buttonSymbolSize);
        SymbolIcons::paint(painter, QRectF(x, capsule.center().y() - side / 2, side, side), m_trailingSymbol,
            buttonSymbolSize, look.foreground);
    }

    // Painted last, so it brightens the label and symbol too.
    if (m_hovered) {
        // A touch brighter, under a faint white capsule.
        painter.setPen(Qt::NoPen);
        painter.setBrush(whiteAt(0.06 + 0.03));
        painter.drawRoundedRect(capsule, radius, radius);
    }
}

} // namespace vorlen
