// Rounded windows on an X server without a compositor (Xvfb, as plain X
// sessions run): their corners must show what lies beneath, not black.
#include "ui/controls/PopoverHost.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"
#include "ui/look/WindowShape.h"
#include "platform/x11/X11ActiveWindowTracker.h"
#include "shelf/search/SearchSuggestionList.h"
#include "shelf/search/SearchTagSuggestion.h"
#include "shelf/search/ShelfSearchBar.h"
#include "support/EventLoopWait.h"
#include "support/ui/OffscreenRender.h"
#include "support/ui/ScreenBackdrop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

class WindowShapeTest : public ::testing::TestWithParam<ColorScheme> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tracker.hasCompositor()) << "this test wants an X server without a compositor";
        WindowShape::setCompositorProbe([this] { return tracker.hasCompositor(); });
        ASSERT_TRUE(backdrop.showAndWait());

        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setPalette(SystemColors::palette(GetParam()));
        window.setAutoFillBackground(true);
        window.setGeometry(60, 380, 700, 160);
    }
    void TearDown() override { WindowShape::setCompositorProbe({}); }

    // The screen as the X server shows it.
    static QImage screenArea(const QRect& area)
    {
        return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    }

    X11ActiveWindowTracker tracker;
    test::ScreenBackdrop backdrop;
    QWidget window;
};

// Content of a fixed size; the popover paints the panel round it.
class Block final : public QWidget {
public:
    QSize sizeHint() const override { return QSize(220, 110); }
};

TEST_P(WindowShapeTest, APopoversCornersShowWhatLiesBeneath)
{
    auto* anchor = new QWidget(&window);
    anchor->setGeometry(300, 20, 60, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
    PopoverHost popover(anchor);
    popover.setContent(new Block);
    popover.present(anchor->rect(), PopoverArrowEdge::top);
    // What lies where the popover opens, before it shows.
    const QRect frame = popover.geometry().adjusted(-10, -10, 10, 10);
    popover.hide();
    QTest::qWait(200);
    const QImage beneath = screenArea(frame);
    popover.present(anchor->rect(), PopoverArrowEdge::top);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover, 20000));
    QTest::qWait(200);

    const QImage shot = screenArea(frame);
    test::saveForReview(shot, QStringLiteral("popover-no-compositor-%1").arg(rawValue(GetParam())));
    EXPECT_FALSE(popover.mask().isEmpty());
    // The window's corner (shadow room) and the panel's rounded corners show what lies beneath...
    const QPoint origin(10, 10);
    const QRect content(popover.content()->mapTo(&popover, QPoint()), popover.content()->size());
    for (const QPoint corner : { QPoint(2, 2), content.topLeft() + QPoint(1, 1), content.bottomRight() - QPoint(1, 1) })
        EXPECT_TRUE(test::colorNear(shot.pixelColor(origin + corner), beneath.pixelColor(origin + corner), 8))
            << corner.x() << "," << corner.y();
    // ...and the panel itself is the scheme's popover fill.
    const QColor fill = SystemColors::color(
        GetParam() == ColorScheme::dark ? SystemColor::controlBackground : SystemColor::windowBackground, GetParam());
    EXPECT_TRUE(test::colorNear(shot.pixelColor(origin + content.center()), fill, 8));
}

TEST_P(WindowShapeTest, TheSuggestionListsCornersShowWhatLiesBeneath)
{
    ShelfSearchBar bar(&window);
    bar.move(18, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
    SearchSuggestionList list(&bar);
    const QList<SearchTagSuggestion> candidates = suggestionCandidates(
        { ClipCategory { "folder-1", "Texts to keep", ClipFolderColor::orange, {} } }, {});
    list.setSuggestions(searchSuggestions(QStringLiteral("te"), {}, candidates), std::nullopt);
    list.present();
    // What lies where the list opens, before it shows.
    const QRect frame = list.geometry().adjusted(-10, -10, 10, 10);
    list.hide();
    QTest::qWait(200);
    const QImage beneath = screenArea(frame);
    list.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, 20000));
    QTest::qWait(200);

    const QImage shot = screenArea(frame);
    test::saveForReview(shot, QStringLiteral("suggestions-no-compositor-%1").arg(rawValue(GetParam())));
    const QPoint origin(10, 10);
    const double scale = DesignScale::of(list);
    const QRect panel = QRectF(list.panelFrame().topLeft() * scale, list.panelFrame().size() * scale).toRect();
    for (const QPoint corner : { QPoint(2, 2), panel.topLeft() + QPoint(1, 1), panel.bottomRight() - QPoint(1, 1) })
        EXPECT_TRUE(test::colorNear(shot.pixelColor(origin + corner), beneath.pixelColor(origin + corner), 8))
            << corner.x() << "," << corner.y();
    // ...while the panel itself covers what was there.
    int covered = 0;
    int all = 0;
    const QRect inner = panel.adjusted(14, 14, -14, -14);
    for (int y = inner.top(); y <= inner.bottom(); y += 3)
        for (int x = inner.left(); x <= inner.right(); x += 3) {
            ++all;
            covered += !test::colorNear(shot.pixelColor(origin + QPoint(x, y)), beneath.pixelColor(origin + QPoint(x, y)), 8);
        }
    EXPECT_GT(covered, all / 4); // a light panel over the light window differs little
}

INSTANTIATE_TEST_SUITE_P(Schemes, WindowShapeTest, ::testing::Values(ColorScheme::light, ColorScheme::dark),
    [](const ::testing::TestParamInfo<ColorScheme>& info) { return rawValue(info.param).toStdString(); });

} // namespace
} // namespace vorlen
