#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlen {

// The product mark heading the welcome step: three cards in a diagonal stack
// that rise one after another and sink back, every 4.2 s. Each card is one
// group of our own SVG artwork, drawn once into an image and moved by the
// keyframe function below. Under reduced motion the cards stand still; a
// hidden mark runs no timer.
class AnimatedVorlenMark final : public QWidget {
    Q_OBJECT
public:
    // `reduceMotion` is read whenever the mark is shown.
    explicit AnimatedVorlenMark(std::function<bool()> reduceMotion = {}, QWidget* parent = nullptr);

    static constexpr double side = 122;
    // The artwork's own units (its view box) and the size it is drawn at.
    static constexpr double viewBoxWidth = 1562;
    static constexpr double viewBoxHeight = 1705;
    static constexpr double drawnHeight = 96;
    static constexpr double cycle = 4.2;
    static constexpr double rise = -148;
    // The cards, back to front, with their start delays in seconds.
    static const QStringList& cardIDs();
    static const QList<double>& cardDelays();

    // The vertical offset in artwork units of a card whose animation started
    // `delay` seconds after the mark, `elapsed` seconds after the mark.
    static double cardOffset(double elapsed, double delay);
    // cubic-bezier(0.33, 0, 0.2, 1) at progress `x`, solved for the curve's x.
    static double easing(double x);

    // Where each card is drawn now (top-left, design units within the mark).
    QList<QPointF> cardPositions() const;
    // Seconds of animation shown; tests and benchmarks set it.
    double elapsed() const;
    void setElapsedForTesting(double seconds);
    bool isAnimating() const { return m_timer.isActive(); }

    // The whole mark at rest, for the window's blurred backdrop.
    static QImage stillImage(QSizeF size, double deviceScale);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startOrStop();
    const QList<QImage>& cardImages(double deviceScale);

    std::function<bool()> m_reduceMotion;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::optional<double> m_fixedElapsed;
    double m_imageScale = 0;
    QList<QImage> m_cardImages;
};

} // namespace vorlen
