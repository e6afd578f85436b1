#pragma once

#include <QAbstractButton>

namespace vorlen {

// The capsule at the rail's leading edge that says how many new clips lie
// beyond it ("3 new clips") while the selection keeps them out of view; a
// click takes the rail to them. Hidden while there are none.
class RailArrivalsHint final : public QAbstractButton {
    Q_OBJECT
public:
    explicit RailArrivalsHint(QWidget* parent = nullptr);

    // Shows the count, or hides the hint for none.
    void setCount(qsizetype count);
    qsizetype count() const { return m_count; }
    // "1 new clip", "7 new clips".
    static QString wording(qsizetype count);

    static constexpr double height = 30;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    qsizetype m_count = 0;
};

} // namespace vorlen
