#pragma once

#include <QAbstractButton>
#include <QColor>

class QPainter;

namespace vorlen {

enum class TamrixPrimaryButtonTone { accent = 0, green = 1 };

// The three looks of the onboarding window's buttons.
struct TamrixButtonStyle {
    enum class Kind { primary, secondary, small };
    Kind kind = Kind::primary;
    TamrixPrimaryButtonTone tone = TamrixPrimaryButtonTone::accent;
    bool isProminent = false;
};
inline TamrixButtonStyle TamrixPrimaryButtonStyle(TamrixPrimaryButtonTone tone)
{
    return { TamrixButtonStyle::Kind::primary, tone, false };
}
inline TamrixButtonStyle TamrixSecondaryButtonStyle() { return { TamrixButtonStyle::Kind::secondary, {}, false }; }
inline TamrixButtonStyle TamrixSmallButtonStyle(bool isProminent)
{
    return { TamrixButtonStyle::Kind::small, {}, isProminent };
}

// What a style draws, for one state.
struct TamrixButtonLook {
    double fontSize;
    double horizontalInset;
    double height;
    // Gradient backgrounds run from `gradientStart` to `gradientEnd`; the
    // others are the translucent material.
    bool hasGradient;
    QColor gradientStart;
    QColor gradientEnd;
    QColor foreground;
    QColor border;
    QColor shadow; // transparent: none
    double opacity;
    double pressedScale;
};
TamrixButtonLook tamrixButtonLook(const TamrixButtonStyle& style, bool isEnabled, bool isDark);

// A capsule button in one of the styles: its title, and a trailing symbol
// when given. Hovering brightens it a little under a faint white capsule.
class TamrixButton final : public QAbstractButton {
    Q_OBJECT
public:
    TamrixButton(const QString& title, TamrixButtonStyle style, QWidget* parent = nullptr);

    void setStyle(TamrixButtonStyle style);
    TamrixButtonStyle buttonStyle() const { return m_style; }
    void setTrailingSymbol(const QString& symbolName);
    const QString& trailingSymbol() const { return m_trailingSymbol; }
    bool isHovered() const { return m_hovered; }

    // The coloured shadow below a primary button reaches past its frame, so
    // the parent paints it (in its design units) before the button.
    void paintShadow(QPainter& painter) const;

    // The width the label needs, in design units.
    double designWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TamrixButtonStyle m_style;
    QString m_trailingSymbol;
    bool m_hovered = false;
};

} // namespace vorlen
