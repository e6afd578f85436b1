#pragma once

#include <QAbstractButton>

namespace vorlen {

// The round icon button of the shelf header: a symbol at 14 pt semibold in
// the secondary colour, centred in a 32-point circle of thin material with a
// faint rim.
class HeaderIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit HeaderIconButton(const QString& symbolName, QWidget* parent = nullptr);

    void setSymbolName(const QString& symbolName);
    const QString& symbolName() const { return m_symbolName; }

    static constexpr double side = 32;
    // Draws the round face into `frame` (design units); the sync badge shares it.
    static void paintFace(QPainter& painter, const QRectF& frame, const QString& symbolName, double pointSize,
        const QWidget& widget);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_symbolName;
};

} // namespace vorlen
