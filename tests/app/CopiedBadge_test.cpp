/*
 * Drives the badge's controller with a manual clock and a surface that records calls, so that
 * fades, hold and order-out are checked to the millisecond without real waiting. The fixture's
 * show() starts the controller, which calls the surface, and each timing test advances the clock
 * and reads back what was recorded. Placement is checked through the static origin() alone. The
 * last test renders the real window into an image and samples its pixels.
 */
#include "app/CopiedBadge.h"
#include "app/CopiedBadgeController.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

using namespace vorlen;
using vorlen::test::ManualClock;

namespace {

// Records what the controller asks of the window.
struct RecordingSurface final : CopiedBadgeSurface {
    bool shown = false;
    int ordersFront = 0;
    int ordersOut = 0;
    QPoint position;
    bool dark = false;
    // One entry for each animateAlpha call, in order, so the size tells how many fades have
    // started.
    QList<std::tuple<double, double, double>> fades; // from, to, seconds

    bool isShown() const override { return shown; }
    void orderFront() override
    {
        shown = true;
        ++ordersFront;
    }
    void orderOut() override
    {
        shown = false;
        ++ordersOut;
    }
    void moveTo(QPoint topLeft) override { position = topLeft; }
    // Alpha set directly is dropped: the tests read the current opacity from the controller's
    // alpha().
    void setAlpha(double) override { }
    void animateAlpha(double from, double to, double seconds) override { fades.append({ from, to, seconds }); }
    void setDark(bool value) override { dark = value; }
};

const QList<BadgeScreen> kOneScreen { { QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040) } };

struct BadgeFixture : ::testing::Test {
    ManualClock clock;
    RecordingSurface surface;
    // Built from the two members above, so it must stay declared after them; it is also destroyed
    // before them.
    CopiedBadgeController badge { surface, clock };
    void show() { badge.show(QPoint(10, 10), kOneScreen, 0, false); }
};

TEST_F(BadgeFixture, FadesInHoldsThenFadesOutAndLeaves)
{
    show();
    EXPECT_TRUE(surface.shown);
    ASSERT_EQ(surface.fades.size(), 1);
    EXPECT_EQ(surface.fades[0], std::make_tuple(0.0, 1.0, 0.12));
    clock.advance(0.06);
    EXPECT_NEAR(badge.alpha(), 0.5, 1e-9);
    // Stops at 1.149 s, a millisecond before the fade-out is due.
    clock.advance(1.15 - 0.06 - 0.001);
    EXPECT_EQ(surface.fades.size(), 1);
    clock.advance(0.001);
    ASSERT_EQ(surface.fades.size(), 2);
    EXPECT_EQ(surface.fades[1], std::make_tuple(1.0, 0.0, 0.16));
    clock.advance(0.159);
    EXPECT_TRUE(surface.shown);
    clock.advance(0.001);
    EXPECT_FALSE(surface.shown);
    EXPECT_EQ(surface.ordersOut, 1);
    // No timer may stay behind, or it would act on a badge already gone.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(BadgeFixture, ASecondBadgeDuringTheHoldRestartsItWithoutFadingInAgain)
{
    show();
    clock.advance(0.5);
    show();
    EXPECT_EQ(surface.fades.size(), 1); // fully shown: no second fade-in
    // Reaches 1.649 s in all, past the 1.15 s at which the first badge's fade-out was due: had its
    // timer survived, a second fade would show here.
    clock.advance(1.149);
    EXPECT_EQ(surface.fades.size(), 1);
    clock.advance(0.001); // 1.15 s after the second badge
    EXPECT_EQ(surface.fades.size(), 2);
    clock.advance(0.16);
    EXPECT_FALSE(surface.shown);
}

TEST_F(BadgeFixture, ABadgeDuringTheFadeOutFadesInFromZeroAndTheOldOrderOutNeverComes)
{
    show();
    clock.advance(1.15 + 0.08); // half-way out
    EXPECT_NEAR(badge.alpha(), 0.5, 1e-9);
    show();
    ASSERT_EQ(surface.fades.size(), 3);
    EXPECT_EQ(surface.fades[2], std::make_tuple(0.0, 1.0, 0.12));
    // The first badge's order-out was due 0.08 s after the second show(); this passes it.
    clock.advance(0.5);
    EXPECT_TRUE(surface.shown);
    EXPECT_EQ(surface.ordersOut, 0);
    clock.advance(0.65 + 0.16);
    EXPECT_FALSE(surface.shown);
    EXPECT_EQ(surface.ordersOut, 1);
}

TEST(CopiedBadgePlacement, SitsCentredNearTheBottomOfTheScreenUnderThePointer)
{
    const QList<BadgeScreen> screens {
        { QRect(0, 0, 1920, 1080), QRect(0, 27, 1920, 1053) }, // a top panel
        { QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984) }, // a bottom dock
    };
    struct Case {
        QPoint pointer;
        int primary;
        std::optional<QPoint> origin;
    };
    // The badge is 124 by 42, so x is the available area's centre less 62, and y is its bottom
    // edge less a gap of 78 and the height. On the second screen that gives 1920 + 640 - 62 = 2498
    // and 984 - 78 - 42 = 864.
    const Case cases[] = {
        { QPoint(100, 100), 0, QPoint(960 - 62, 1080 - 78 - 42) },
        { QPoint(2000, 500), 0, QPoint(1920 + 640 - 62, 984 - 78 - 42) },
        { QPoint(-50, -50), 1, QPoint(1920 + 640 - 62, 984 - 78 - 42) }, // off every screen: the main one
        { QPoint(-50, -50), 7, QPoint(960 - 62, 1080 - 78 - 42) }, // no main screen: the first
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopiedBadgeController::origin(c.pointer, screens, c.primary), c.origin);
    EXPECT_FALSE(CopiedBadgeController::origin(QPoint(), {}, 0).has_value());
}

TEST(CopiedBadgeWindowDrawing, PaintsALightOrDarkCapsuleWithAGreenCheck)
{
    struct Case {
        bool dark;
        QColor capsule;
        QColor circle;
    };
    const Case cases[] = {
        { false, QColor::fromRgbF(1, 1, 1), QColor::fromRgbF(0.05f, 0.58f, 0.24f) },
        { true, QColor::fromRgbF(0.12f, 0.12f, 0.12f), QColor::fromRgbF(0.24f, 0.86f, 0.35f) },
    };
    for (const auto& c : cases) {
        CopiedBadgeWindow window;
        window.setDark(c.dark);
        window.setAlpha(1.0);
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps Qt from filling the background, so
        // pixels the badge leaves alone stay transparent for the corner check below.
        window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(QStringLiteral("%1/copied-badge-%2.png").arg(QDir::tempPath(), c.dark ? "dark" : "light"));
        EXPECT_EQ(window.size(), QSize(124, 42));
        // The capsule's fill at its right end, right of the label.
        const QColor fill = image.pixelColor(112, 21);
        // Both expected fills are greys, 1.0 and 0.12, so red alone tells light from dark.
        EXPECT_NEAR(fill.redF(), c.capsule.redF(), 0.03) << c.dark;
        // The check circle sits left of the label; sample inside it, off the check mark.
        bool foundCircle = false;
        // Scans one row and stops at the first pixel close to the expected green in all three
        // channels, so the circle's exact place is not fixed by the test.
        for (int x = 20; x < 50 && !foundCircle; ++x) {
            const QColor pixel = image.pixelColor(x, 15);
            foundCircle = std::abs(pixel.redF() - c.circle.redF()) < 0.05 && std::abs(pixel.greenF() - c.circle.greenF()) < 0.05
                && std::abs(pixel.blueF() - c.circle.blueF()) < 0.05;
        }
        EXPECT_TRUE(foundCircle) << c.dark;
        // Outside the capsule's rounded ends nothing is painted.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

} // namespace
