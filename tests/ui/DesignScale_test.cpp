/*
 * Checks that widgets can work in design units while their window is shown at another scale. A
 * probe widget paints one square, turns pointer positions back into design units and counts scale
 * change events, so tests can compare its pixels, its drag decision and its counter with numbers
 * worked out by hand. The scale belongs to a window: setting it must reach nested widgets and
 * subscribed callbacks there and leave other windows at theirs.
 */
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/HeaderIconButton.h"
#include "ui/look/SystemColors.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// A view 40 x 30 design units large with one red 10 x 10 square at (5, 5),
// which tells a press from a drag by a 4-unit threshold, as views do.
class ProbeView final : public QWidget {
public:
    using QWidget::QWidget;

    QSize sizeHint() const override { return DesignScale::toPixels(*this, { 40, 30 }); }

    // Stays true once set, so a test has to check for "no drag" before it makes a longer move on
    // the same view.
    bool dragged = false;
    int scaleChanges = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        DesignPainter painter(this);
        painter.fillRect(QRectF(5, 5, 10, 10), Qt::red);
    }
    void mousePressEvent(QMouseEvent* event) override { m_pressedAt = DesignScale::toDesign(*this, event->position()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPointF at = DesignScale::toDesign(*this, event->position());
        // The distance is |dx| + |dy| in design units, and exactly 4 already counts as a drag.
        dragged = dragged || (at - m_pressedAt).manhattanLength() >= 4;
    }
    bool event(QEvent* event) override
    {
        if (event->type() == DesignScale::changeEvent())
            ++scaleChanges;
        // The base class still has to see each event, since it is what calls the paint and mouse
        // handlers above.
        return QWidget::event(event);
    }

private:
    QPointF m_pressedAt;
};

void pressAndMove(QWidget& widget, QPointF from, QPointF to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, widget.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    // sendEvent delivers before it returns, so the caller can read the result at once without an
    // event loop.
    QCoreApplication::sendEvent(&widget, &press);
    QMouseEvent move(QEvent::MouseMove, to, widget.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&widget, &move);
}

class DesignScaleRendering : public ::testing::TestWithParam<double> {};

TEST_P(DesignScaleRendering, DrawsDesignUnitsThroughTheWindowScale)
{
    const double scale = GetParam();
    ProbeView view;
    const QImage image = test::renderWidget(view, ColorScheme::light, scale);
    EXPECT_EQ(image.size(), QSize(int(std::ceil(40 * scale)), int(std::ceil(30 * scale))));
    const QColor background = SystemColors::color(SystemColor::windowBackground, ColorScheme::light);
    EXPECT_TRUE(test::colorNear(test::pixelAt(image, { 10, 10 }, scale), Qt::red));
    EXPECT_TRUE(test::colorNear(test::pixelAt(image, { 5.8, 14.2 }, scale), Qt::red));
    // Half a unit outside the left and right edges the background must show: at scale 1 these
    // points lie in pixels 4 and 15, the first ones beyond the square.
    EXPECT_TRUE(test::colorNear(test::pixelAt(image, { 4.5, 10 }, scale), background));
    EXPECT_TRUE(test::colorNear(test::pixelAt(image, { 15.5, 10 }, scale), background));
    // Edges may be antialiased into the next pixel, no further.
    const QRectF ink = test::inkBounds(image, background, scale);
    // The tolerance is one image pixel in design units. At 1.5 the left edge falls at pixel 7.5,
    // so it cannot be met exactly.
    EXPECT_NEAR(ink.left(), 5, 1 / scale);
    EXPECT_NEAR(ink.top(), 5, 1 / scale);
    EXPECT_NEAR(ink.right(), 15, 1 / scale);
    EXPECT_NEAR(ink.bottom(), 15, 1 / scale);
}

INSTANTIATE_TEST_SUITE_P(Scales, DesignScaleRendering, ::testing::Values(1.0, 1.5, 2.0),
    [](const ::testing::TestParamInfo<double>& info) {
        // Test names may not hold a dot, so 1.5 becomes "scale1_5".
        return "scale" + QString::number(info.param).replace(u'.', u'_').toStdString();
    });

TEST(DesignScale, PointerPositionsAreDividedBeforeThresholds)
{
    // Six widget pixels are three design units at scale 2: under the drag
    // threshold there, over it at scale 1.
    ProbeView atTwo;
    DesignScale::set(atTwo, 2.0);
    pressAndMove(atTwo, { 20, 20 }, { 26, 20 });
    EXPECT_FALSE(atTwo.dragged);
    // The new press replaces the start point; 8 pixels at scale 2 are 4 units, just enough.
    pressAndMove(atTwo, { 20, 20 }, { 28, 20 });
    EXPECT_TRUE(atTwo.dragged);

    ProbeView atOne;
    pressAndMove(atOne, { 20, 20 }, { 26, 20 });
    EXPECT_TRUE(atOne.dragged);
}

TEST(DesignScale, AScaleChangeReachesEveryWidgetOfThatWindowOnly)
{
    QWidget window;
    auto* nested = new QWidget(&window);
    auto* view = new ProbeView(nested);
    ProbeView elsewhere;

    DesignScale::set(window, 1.5);
    EXPECT_EQ(view->scaleChanges, 1);
    EXPECT_EQ(elsewhere.scaleChanges, 0);
    EXPECT_DOUBLE_EQ(DesignScale::of(*view), 1.5);
    EXPECT_DOUBLE_EQ(DesignScale::of(elsewhere), 1.0);
    // 246 design units at 1.5 are exactly 369 pixels, not 370.
    EXPECT_EQ(DesignScale::toPixels(*view, { 246, 268.2 }), QSize(369, 403));
    // Sizes round up to whole pixels: 268.2 units at 1.5 are 402.3, hence 403 above.
    EXPECT_DOUBLE_EQ(DesignScale::pixelRatio(*view), 1.5 * view->devicePixelRatioF());
}

TEST(DesignScale, SubscribedViewsRemeasureOnEveryNewScaleOfTheirWindow)
{
    QWidget window;
    auto* button = new HeaderIconButton(QStringLiteral("xmark"), &window);
    int relayouts = 0;
    DesignScale::onChange(*button, [&relayouts] { ++relayouts; });
    QWidget elsewhere;
    int elsewhereRelayouts = 0;
    DesignScale::onChange(elsewhere, [&elsewhereRelayouts] { ++elsewhereRelayouts; });

    DesignScale::set(window, 1.5);
    // A new scale replaces the former one: the button ends at 32 * 2 = 64, not 32 * 1.5 * 2 = 96.
    DesignScale::set(window, 2);
    EXPECT_EQ(relayouts, 2);
    EXPECT_EQ(elsewhereRelayouts, 0);
    EXPECT_EQ(button->size(), QSize(64, 64)) << "the header button keeps its 32-point circle";
}

} // namespace
} // namespace vorlen
