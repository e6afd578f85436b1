#pragma once

#include "ui/look/ColorScheme.h"

#include <QFocusFrame>
#include <QList>
#include <QPointer>

namespace vorlen {

// The mark of the control that holds the keyboard: a ring in the focus
// colour just outside the control's shape, drawn over its neighbours by one
// ring per window, so no control has to leave room for it or draw it on its
// own fill (where a ring in the accent colour vanished on a switch that is
// on). It follows its control as it moves or scrolls, is cut where a scroll
// area cuts the control, and is no part of what a screen reader walks. A
// control focused by the pointer shows no ring until a key is pressed.
class FocusRing final : public QFocusFrame {
    Q_OBJECT
public:
    // Rings in every window from now on.
    static void install();
    // The ring's corner radius around `control`, in design units; a
    // capsule's ring follows its rounded ends. Controls that say nothing
    // get a rounded rectangle.
    static void setCornerRadius(QWidget& control, double radius);
    static void setCapsule(QWidget& control);
    // A control that shows the keyboard its own way (a text field's caret).
    static void setShown(QWidget& control, bool shown);

    static QColor color(ColorScheme scheme);
    // Design units: the ring's width and its gap from the control.
    static constexpr double width = 2.5;
    static constexpr double gap = 1.5;

    // The ring of `window`, if it has one.
    static FocusRing* of(const QWidget& window);
    QWidget* control() const { return m_control; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FocusRingTracker;
    explicit FocusRing(QWidget* window);
    void follow(QWidget* control);
    void place();

    QPointer<QWidget> m_control;
    QList<QPointer<QWidget>> m_watched;
    // The control's rectangle in the ring's own coordinates.
    QRectF m_controlRect;
};

} // namespace vorlen
