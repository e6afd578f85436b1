#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/look/SystemColors.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace vorlen {
namespace {

// A capsule filled with the colour a switch has when it is on: a ring in the
// same hue drawn on it would vanish.
class Capsule final : public QAbstractButton {
public:
    Capsule(QWidget* parent, QRectF frame)
        : QAbstractButton(parent)
        , m_frame(frame)
    {
        setFocusPolicy(Qt::StrongFocus);
        FocusRing::setCapsule(*this);
        const auto place = [this] {
            const double scale = DesignScale::of(*this);
            setGeometry(QRectF(m_frame.topLeft() * scale, m_frame.size() * scale).toRect());
        };
        place();
        DesignScale::onChange(*this, place);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        DesignPainter painter(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(127, 103, 217));
        painter.drawRoundedRect(QRectF(QPointF(), m_frame.size()), 13, 13);
    }

private:
    QRectF m_frame;
};

struct Window {
    QWidget window;
    Capsule* first = new Capsule(&window, QRectF(60, 40, 46, 26));
    Capsule* second = new Capsule(&window, QRectF(160, 40, 46, 26));
    Window()
    {
        FocusRing::install();
        window.resize(260, 110);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// The ring lies just outside the control, on every side, in the focus
// colour of the scheme, at both scales.
TEST(FocusRing, TheKeyboardsControlWearsARingOutsideItsShape)
{
    Window w;
    w.second->setFocus(Qt::TabFocusReason);
    for (const double scale : { 1.0, 2.0 }) {
        const test::SchemeRenders renders = test::renderForReview(w.window, QStringLiteral("focus-ring"), scale,
            QSizeF(260, 110));
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            EXPECT_TRUE(test::focusRingAround(renders[scheme], w.window, *w.second, scheme, scale)) << "scale " << scale;
            // Nothing around the other control.
            const double middle = FocusRing::gap + FocusRing::width / 2;
            EXPECT_TRUE(test::colorNear(test::pixelAt(renders[scheme], QPointF(83, 40 - middle), scale),
                SystemColors::color(SystemColor::windowBackground, scheme), 8));
        }
    }
}

// A click shows no ring; a key shows it again.
TEST(FocusRing, APointersFocusShowsNoRingUntilAKeyIsPressed)
{
    Window w;
    w.first->setFocus(Qt::TabFocusReason);
    FocusRing* ring = FocusRing::of(w.window);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->control(), w.first);
    EXPECT_TRUE(ring->isVisible());
    w.second->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(ring->isVisible());
    QTest::keyClick(w.second, Qt::Key_Shift);
    EXPECT_EQ(ring->control(), w.second);
    EXPECT_TRUE(ring->isVisible());
    // The ring is no part of what a reader walks.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&w.window);
    EXPECT_EQ(window->childCount(), 2);
}

} // namespace
} // namespace vorlen
