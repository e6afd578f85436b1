#pragma once

#include <QAbstractButton>

namespace vorlen {

// A button its owner paints itself, made a stop of the keyboard: an unseen
// button laid over the painted one that takes Tab, Space and Return, wears
// the focus ring, tells a reader its name and takes the painted button's
// clicks (an owner that handles the pointer itself makes it transparent to
// the mouse).
class PaintedButtonStop final : public QAbstractButton {
    Q_OBJECT
public:
    PaintedButtonStop(const QString& name, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace vorlen
