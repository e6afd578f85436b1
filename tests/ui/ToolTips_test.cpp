/*
 * Sends tool-tip requests straight to a widget that paints its own parts, and checks the tip
 * shown, the points asked about and that other events pass by. The view records each point, so one
 * list serves all the checks.
 */
#include "ui/controls/ToolTips.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// A painted view with one part that has a tip: its left half.
class HalfTipView final : public QWidget {
public:
    QList<QPoint> askedAt;

protected:
    bool event(QEvent* event) override
    {
        const bool answered = answerToolTip(*this, event, [this](QPoint point) {
            askedAt.append(point);
            // An empty text means there is no tip at this point.
            return point.x() < width() / 2 ? QStringLiteral("Left half") : QString();
        });
        return answered || QWidget::event(event);
    }
};

bool askForTip(QWidget& widget, QPoint point)
{
    QHelpEvent help(QEvent::ToolTip, point, widget.mapToGlobal(point));
    return QCoreApplication::sendEvent(&widget, &help);
}

TEST(ToolTips, APaintedPartShowsItsTipAndElsewhereAnyTipGoes)
{
    HalfTipView view;
    view.resize(200, 40);
    view.show();

    EXPECT_TRUE(askForTip(view, { 20, 10 }));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Left half"));

    // The request counts as answered even where there is no tip. Qt may hide the old tip after a
    // delay, hence the wait.
    EXPECT_TRUE(askForTip(view, { 150, 10 }));
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 20000));
    EXPECT_EQ(view.askedAt, (QList<QPoint> { { 20, 10 }, { 150, 10 } })) << "asked in the widget's own pixels";

    QEvent other(QEvent::Enter);
    QCoreApplication::sendEvent(&view, &other);
    EXPECT_EQ(view.askedAt.size(), 2) << "only tool-tip requests are answered";
}

} // namespace
} // namespace vorlen
