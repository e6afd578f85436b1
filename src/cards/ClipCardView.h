#pragma once

#include "cards/CardFrameTimer.h"
#include "cards/CardInputs.h"
#include "cards/ClipCardActions.h"
#include "platform/ColorScheme.h"

#include <QImage>
#include <QMarginsF>
#include <QWidget>

namespace vorlen {

class ClipCardController;

// One clip as a card: paints what its controller says and forwards the
// pointer to it. The widget is the card plus `margins()` of room for its
// shadow and drag halo, which fit inside half the rail's spacing.
class ClipCardView final : public QWidget {
    Q_OBJECT
public:
    explicit ClipCardView(QWidget* parent = nullptr, CardFrameTimer& frames = CardFrameTimer::shared());
    ~ClipCardView() override;

    ClipCardController& controller() const { return *m_controller; }
    void setInputs(CardInputs inputs);
    void setActions(ClipCardActions actions);

    // Design units around the card's own 246 x 268.
    static QMarginsF margins() { return { 10, 4, 10, 16 }; }
    // The card's frame inside the widget, in design units.
    static QRectF cardFrame();

    QSize sizeHint() const override;
    // The surface image kept between frames (null until first painted).
    const QImage& cachedSurface() const { return m_surface; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Whether a widget point lies on the card's rounded shape.
    bool hits(QPointF widgetPoint) const;
    void setHovering(bool hovering);
    void invalidateSurface();

    ClipCardController* m_controller = nullptr;
    QImage m_surface;
    bool m_surfaceValid = false;
    double m_surfaceRatio = 0;
    ColorScheme m_surfaceScheme = ColorScheme::light;
    std::optional<QPointF> m_pressedAt;
    bool m_hovering = false;
};

} // namespace vorlen
