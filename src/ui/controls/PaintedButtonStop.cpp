#include "ui/controls/PaintedButtonStop.h"

#include "ui/controls/ButtonKeys.h"

#include <QKeyEvent>

namespace vorlen {

PaintedButtonStop::PaintedButtonStop(const QString& name, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(name);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void PaintedButtonStop::paintEvent(QPaintEvent*) { }

void PaintedButtonStop::keyPressEvent(QKeyEvent* event)
{
    // Return presses the button that holds the keyboard, not a form's default.
    if (event->modifiers() == Qt::NoModifier && clickOnReturn(*this, *event))
        return;
    QAbstractButton::keyPressEvent(event);
}

} // namespace vorlen
