/*
 * Mirrors an on/off value held by its owner. A click reaches nextCheckState(), which writes the
 * opposite value and then calls refresh(), so the checked state follows what the owner reports,
 * not the click. moveThumb() brings m_thumbProgress to 0 or 1, at once or by animation, and
 * paintEvent() places the thumb from it, while the track changes colour immediately.
 */
#include "ui/controls/TamrixSwitch.h"

#include "ui/look/BlurEffects.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/look/SystemColors.h"
#include "ui/controls/TamrixPalette.h"

#include <QVariantAnimation>

namespace vorlen {

TamrixSwitch::TamrixSwitch(std::function<bool()> read, std::function<void(bool)> write, QWidget* parent)
    : QAbstractButton(parent)
    , m_read(std::move(read))
    , m_write(std::move(write))
    , m_thumbAnimation(new QVariantAnimation(this))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setCapsule(*this);
    // A quick, slightly damped slide in place of the spring.
    m_thumbAnimation->setDuration(220);
    // OutBack overshoots before settling, so m_thumbProgress can briefly leave the range 0 to 1.
    m_thumbAnimation->setEasingCurve(QEasingCurve::OutBack);
    connect(m_thumbAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_thumbProgress = value.toDouble();
        update();
    });
    refresh();
    moveThumb(false);
    DesignScale::onChange(*this, [this] { updateGeometry(); });
}

QSize TamrixSwitch::sizeHint() const { return DesignScale::toPixels(*this, { designWidth, designHeight }); }

void TamrixSwitch::nextCheckState()
{
    const bool wanted = !isChecked();
    if (m_write)
        m_write(wanted);
    // If the owner did not take the new value, this finds no difference and the switch stays where
    // it was.
    refresh();
}

void TamrixSwitch::setStateWords(QString on, QString off)
{
    m_onWord = std::move(on);
    m_offWord = std::move(off);
}

void TamrixSwitch::refresh()
{
    const bool isOn = m_read ? m_read() : false;
    if (isOn == isChecked())
        return;
    {
        // Holds back toggled(), since the change has already gone through m_write or came from the
        // owner.
        const QSignalBlocker blocker(this);
        setChecked(isOn);
    }
    // A hidden switch jumps, so it is already in place when shown.
    moveThumb(m_animated && isVisible());
}

void TamrixSwitch::moveThumb(bool animated)
{
    const double target = isChecked() ? 1 : 0;
    // Needed for the direct move too: a slide still running would overwrite the progress set
    // below.
    m_thumbAnimation->stop();
    if (!animated) {
        m_thumbProgress = target;
        update();
        return;
    }
    // Starting from the current progress lets a reversal at 0.4 continue from there without a
    // jump.
    m_thumbAnimation->setStartValue(m_thumbProgress);
    m_thumbAnimation->setEndValue(target);
    m_thumbAnimation->start();
}

TamrixSwitch::Look TamrixSwitch::look(bool isOn, bool isEnabled, bool isDark)
{
    Look look;
    look.offTrack = isDark ? whiteAt(0.16) : blackAt(0.10);
    look.border = !isDark ? whiteAt(0.26) : whiteAt(isOn ? 0.12 : 0.08);
    look.thumb = whiteAt(isEnabled ? 1.0 : 0.72);
    look.thumbShadow = blackAt(isDark ? 0.28 : 0.14);
    look.opacity = isEnabled ? 1.0 : 0.45;
    return look;
}

void TamrixSwitch::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const bool dark = isDark(colorSchemeOf(*this));
    const Look style = look(isChecked(), isEnabled(), dark);
    painter.setOpacity(style.opacity);
    const QRectF track(0.5, 0.5, designWidth - 1, designHeight - 1);
    const double radius = track.height() / 2;
    painter.setPen(QPen(style.border, 1));
    if (isChecked())
        painter.setBrush(TamrixPalette::accentGradient(track));
    else
        painter.setBrush(style.offTrack);
    painter.drawRoundedRect(track, radius, radius);

    const double side = 20;
    // Leaves 3 units at either end: progress 0 puts the thumb at 3, and 1 puts its right edge at
    // designWidth - 3.
    const double x = 3 + m_thumbProgress * (designWidth - side - 6);
    const QRectF thumb(x, 3, side, side);
    BlurEffects::drawRoundedShadow(painter, thumb, side / 2, style.thumbShadow, 4, QPointF(0, 1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.thumb);
    painter.drawEllipse(thumb);
}

} // namespace vorlen
