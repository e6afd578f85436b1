#include "ui/controls/PopoverHost.h"

#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// Content of a fixed design size, painted solid so the panel shows round it.
class Block final : public QWidget {
public:
    explicit Block(QSizeF design)
        : design(design)
    {
    }
    QSize sizeHint() const override { return DesignScale::toPixels(*this, design); }
    void paintEvent(QPaintEvent*) override { }
    QSizeF design;
};

class PopoverHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setGeometry(screen().left() + 100, screen().top() + 100, 600, 300);
        anchor = new QWidget(&window);
        anchor->setGeometry(100, 100, 200, 100);
        window.show();
    }
    static QRect screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    PopoverHost* makePopover(bool takesFocus = false, QSizeF size = { 200, 120 })
    {
        auto* popover = new PopoverHost(anchor, takesFocus);
        popover->setContent(new Block(size));
        return popover;
    }

    QWidget window;
    QWidget* anchor = nullptr;
};

TEST_F(PopoverHostTest, SitsOnTheArrowSideAndFlipsWhereTheScreenEnds)
{
    PopoverHost* popover = makePopover();
    popover->present(anchor->rect(), PopoverArrowEdge::bottom);
    const QRect anchorOnScreen(anchor->mapToGlobal(QPoint()), anchor->size());
    EXPECT_EQ(popover->placedEdge(), PopoverArrowEdge::bottom);
    const QRect content(popover->content()->mapToGlobal(QPoint()), popover->content()->size());
    EXPECT_EQ(content.size(), QSize(200, 120));
    EXPECT_GE(content.top(), anchorOnScreen.bottom());
    EXPECT_NEAR(content.center().x(), anchorOnScreen.center().x(), 1);

    // Trailing: to the right of the anchor.
    popover->present(anchor->rect(), PopoverArrowEdge::trailing);
    const QRect beside(popover->content()->mapToGlobal(QPoint()), popover->content()->size());
    EXPECT_GE(beside.left(), anchorOnScreen.right());

    // An anchor at the screen's foot has no room below: the popover goes above.
    window.move(screen().left() + 50, screen().bottom() - 220);
    QCoreApplication::processEvents();
    popover->present(anchor->rect(), PopoverArrowEdge::bottom);
    const QRect moved(anchor->mapToGlobal(QPoint()), anchor->size());
    const QRect above(popover->content()->mapToGlobal(QPoint()), popover->content()->size());
    EXPECT_EQ(popover->placedEdge(), PopoverArrowEdge::top);
    EXPECT_LE(above.bottom(), moved.top());
    EXPECT_TRUE(screen().contains(popover->frameGeometry()));

    // An anchor at the screen's left end: the panel slides along, but keeps
    // its shadow's room from the edge, and its arrow still points at the anchor.
    window.move(screen().left(), screen().bottom() - 220);
    anchor->move(0, anchor->y());
    QCoreApplication::processEvents();
    popover->present(anchor->rect(), PopoverArrowEdge::bottom);
    const QRect edge(popover->content()->mapToGlobal(QPoint()), popover->content()->size());
    EXPECT_GE(edge.left(), screen().left() + PopoverHost::shadowMargin - 1);
    EXPECT_TRUE(screen().contains(popover->frameGeometry()));
    const QImage drawn = popover->grab().toImage();
    const QPoint tip = QPoint(anchor->mapToGlobal(anchor->rect().center()).x(), edge.bottom() + 3) - popover->pos();
    EXPECT_GT(drawn.pixelColor(tip).alpha(), 0) << "the arrow under the anchor";
}

// A widget marked to stay clear (the shelf's search field, above its first
// card) is never covered: the popover goes beside its anchor, below the
// field, where it fits there, else past the field; a popover of the field
// itself is placed as asked.
TEST_F(PopoverHostTest, LeavesAWidgetMarkedToStayClearInView)
{
    // A shelf at the screen's foot: a field along its top, a card below it.
    window.setGeometry(screen().left(), screen().bottom() - 319, 760, 320);
    auto* field = new QWidget(&window);
    field->setGeometry(20, 10, 300, 32);
    field->show();
    PopoverHost::keepClear(*field);
    anchor->setGeometry(20, 46, 246, 268);
    QCoreApplication::processEvents();
    const auto onScreen = [](const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint()), widget->size()); };

    // Room beside the card, below the field.
    PopoverHost* beside = makePopover(false, { 444, 200 });
    beside->present(anchor->rect(), PopoverArrowEdge::bottom);
    EXPECT_EQ(beside->placedEdge(), PopoverArrowEdge::trailing);
    EXPECT_FALSE(onScreen(beside->content()).intersects(onScreen(field)));
    EXPECT_GE(onScreen(beside->content()).left(), onScreen(anchor).right());

    // Too wide for the screen beside it: above the field, pointing down at the card.
    PopoverHost* above = makePopover(false, { 520, 200 });
    above->present(anchor->rect(), PopoverArrowEdge::bottom);
    EXPECT_EQ(above->placedEdge(), PopoverArrowEdge::top);
    EXPECT_LT(onScreen(above->content()).bottom(), onScreen(field).top());
    EXPECT_TRUE(screen().contains(above->frameGeometry()));

    // The field's own popover.
    auto* own = new PopoverHost(field);
    own->setContent(new Block({ 300, 120 }));
    own->present(field->rect(), PopoverArrowEdge::bottom);
    EXPECT_EQ(own->placedEdge(), PopoverArrowEdge::bottom);
    EXPECT_GE(onScreen(own->content()).top(), onScreen(field).bottom());
}

TEST_F(PopoverHostTest, ClosesOnceOnAnOutsideClickEscapeOrItsWindowHiding)
{
    PopoverHost* popover = makePopover();
    QSignalSpy closed(popover, &PopoverHost::closed);

    popover->present(anchor->rect(), PopoverArrowEdge::bottom);
    // A click inside keeps it open; one on the window it belongs to closes it.
    QTest::mouseClick(popover->content(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(popover->isPresented());
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(popover->isPresented());
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(closed.count(), 1);

    popover->present(anchor->rect(), PopoverArrowEdge::bottom);
    QTest::keyClick(popover->content(), Qt::Key_Escape);
    EXPECT_FALSE(popover->isPresented());
    EXPECT_EQ(closed.count(), 2);

    popover->present(anchor->rect(), PopoverArrowEdge::bottom);
    window.hide();
    EXPECT_FALSE(popover->isPresented());
    EXPECT_EQ(closed.count(), 3);
    popover->dismiss();
    EXPECT_EQ(closed.count(), 3);
}

// A popover that leaves the keyboard to its window closes by an Escape
// pressed in that window when it is made to, before the window acts on the
// key (here an application filter installed first, as the shelf's keys are);
// one not made so leaves the window its Escape.
TEST_F(PopoverHostTest, ClosesByAnEscapeInItsWindowOnlyWhenMadeTo)
{
    auto* field = new QWidget(&window);
    field->setFocusPolicy(Qt::StrongFocus);
    struct WindowKeys final : QObject {
        QWidget* field = nullptr;
        int escapes = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress && watched == field && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                ++escapes;
            return false;
        }
    } windowKeys;
    windowKeys.field = field;
    qApp->installEventFilter(&windowKeys);

    PopoverHost* plain = makePopover();
    plain->present(anchor->rect(), PopoverArrowEdge::bottom);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(plain->isPresented());
    EXPECT_EQ(windowKeys.escapes, 1);
    plain->dismiss();

    PopoverHost* menu = makePopover();
    menu->setClosesOnEscapeInItsWindow(true);
    QSignalSpy closed(menu, &PopoverHost::closed);
    menu->present(anchor->rect(), PopoverArrowEdge::bottom);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(menu->isPresented());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(windowKeys.escapes, 1) << "the window acted on the Escape that closed the popover";
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(windowKeys.escapes, 2) << "the next Escape is the window's again";
    qApp->removeEventFilter(&windowKeys);
}

TEST_F(PopoverHostTest, FollowsTheWindowsDesignScale)
{
    DesignScale::set(window, 1.5);
    PopoverHost* popover = makePopover();
    popover->present(anchor->rect(), PopoverArrowEdge::bottom);
    EXPECT_EQ(popover->content()->size(), QSize(300, 180));
    const int margin = int(std::ceil(PopoverHost::shadowMargin * 1.5));
    EXPECT_NEAR(popover->width(), 300 + 2 * margin, 2);
}

TEST_F(PopoverHostTest, ReviewRender)
{
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        window.setPalette(SystemColors::palette(scheme));
        PopoverHost* popover = makePopover();
        popover->present(anchor->rect(), PopoverArrowEdge::bottom);
        QImage image(popover->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(scheme == ColorScheme::dark ? QColor(60, 60, 60) : QColor(200, 200, 200));
        popover->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        test::saveForReview(image, QStringLiteral("popover-host-%1").arg(rawValue(scheme)));
        // The panel's middle is the scheme's popover fill; the arrow's tip reaches above it.
        const QRect content = popover->content()->geometry();
        const QColor fill = test::pixelAt(image, content.center());
        EXPECT_EQ(colorSchemeOf(*popover), scheme);
        EXPECT_TRUE(test::colorNear(fill,
            SystemColors::color(scheme == ColorScheme::dark ? SystemColor::controlBackground : SystemColor::windowBackground,
                scheme)));
        const QColor arrow = test::pixelAt(image, QPointF(content.center().x(), content.top() - 3));
        EXPECT_TRUE(test::colorNear(arrow, fill, 8));
        popover->dismiss();
    }
}

} // namespace
} // namespace vorlen
