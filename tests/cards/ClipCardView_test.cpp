/*
 * Renders cards offscreen and samples pixels to check swatches, placeholders, borders and the
 * progress bar, in light and dark and at two scales. Other tests send mouse events straight to a
 * card, or compare the cache key of its kept surface to see when it is painted anew. A manual
 * clock feeds the frame timer shared by the cards, so animation stands where the test puts it.
 * Positions are written in the card's design units and converted by adding the card's offset in
 * its widget and applying the scale.
 */
#include "cards/ClipCardView.h"

#include "CardSamples.h"
#include "cards/CardPainter.h"
#include "cards/ClipCardController.h"
#include "cards/ClipCardLayout.h"
#include "support/ManualClock.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>

namespace vorlen {
namespace {

using test::sampleInputs;

// Every sample card, then one card in each state, six to a row, as a
// reviewer sees them side by side.
class CardSheet {
public:
    explicit CardSheet(test::ManualClock& clock)
        : frames(clock)
    {
        auto* grid = new QGridLayout(&sheet);
        grid->setContentsMargins(8, 8, 8, 8);
        grid->setSpacing(0);
        for (const test::CardSample& sample : test::cardSamples())
            add(sample.name, sample.inputs);
        const CardInputs base = sampleInputs({ .kind = ClipKind::image, .previewTitle = "Image", .sourceName = "Image Viewer",
            .width = 1600, .height = 1071 }, test::samplePhoto());
        // Each state starts from a fresh copy of the same picture card, so differences between two
        // of these cards come from the changed flag.
        const auto withState = [&](const QString& name, auto change) {
            CardInputs inputs = base;
            change(inputs);
            add(name, inputs);
        };
        withState("state plain", [](CardInputs&) { });
        withState("state selected", [](CardInputs& inputs) { inputs.isSelected = true; });
        withState("state dragging", [](CardInputs& inputs) { inputs.isDragging = true; });
        withState("state generating", [](CardInputs& inputs) { inputs.isGeneratingIntelligence = true; });
        // Fills the grid row by row: index 7, for example, lands in row 1, column 1, counted from
        // zero.
        for (int index = 0; index < int(cards.size()); ++index)
            grid->addWidget(cards[index].second, index / 6, index % 6);
    }

    // The name must be one added by the constructor. Otherwise the failure is recorded and null is
    // returned, which at() would then dereference.
    ClipCardView* card(const QString& name) const
    {
        for (const auto& [cardName, view] : cards)
            if (cardName == name)
                return view;
        ADD_FAILURE() << "no card " << name.toStdString();
        return nullptr;
    }

    // A point in a card's own design coordinates, in the sheet's.
    QPointF at(const QString& name, QPointF cardPoint, double scale) const
    {
        // The widget's position is in scaled pixels, so it is divided back into design units
        // before the card's offset and the point are added.
        return QPointF(card(name)->pos()) / scale + ClipCardView::cardFrame().topLeft() + cardPoint;
    }

    // Declared before the sheet on purpose. Members are destroyed in reverse order, so the sheet
    // deletes its cards while the timer they were given still exists.
    CardFrameTimer frames;
    QWidget sheet;
    std::vector<std::pair<QString, ClipCardView*>> cards;

private:
    void add(const QString& name, const CardInputs& inputs)
    {
        auto* view = new ClipCardView(&sheet, frames);
        view->setInputs(inputs);
        cards.emplace_back(name, view);
    }
};

class ClipCardSheet : public ::testing::TestWithParam<double> {};

TEST_P(ClipCardSheet, EveryKindAndStateInLightAndDark)
{
    const double scale = GetParam();
    test::ManualClock clock;
    CardSheet cards(clock);
    const test::SchemeRenders renders = test::renderForReview(cards.sheet, QStringLiteral("card-sheet"), scale);

    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        SCOPED_TRACE(rawValue(scheme).toStdString());
        const QImage& image = renders[scheme];
        const auto pixel = [&](const QString& card, QPointF point) { return test::pixelAt(image, cards.at(card, point, scale), scale); };

        // Swatches fill their canvas with their own colour, and the scrim
        // that suits them darkens or lightens the bottom edge.
        const QColor darkSwatch(0x1E, 0x3A, 0x5F);
        const QColor lightSwatch(0xF5, 0xE6, 0xA8);
        EXPECT_TRUE(test::colorNear(pixel("dark swatch", { 123, 110 }), darkSwatch, 1));
        EXPECT_TRUE(test::colorNear(pixel("light swatch", { 123, 110 }), lightSwatch, 1));
        // The scrim covers the bottom 56 of the card's 268 units, so it starts at 212. The sample
        // at 266.5 lies 54.5 into it, a position of about 0.973.
        const double bottomY = 266.5;
        const double position = (bottomY - (268 - 56)) / 56;
        // Linear over the lower half of the scrim, from its value in the middle to its value at
        // the end. At 0.973 the dark scrim has an alpha of about 0.84 and the light one about
        // 0.96.
        const auto scrimAt = [&](double half, double end) { return half + (end - half) * (position - 0.5) / 0.5; };
        const double darkAlpha = scrimAt(0.5, 0.86);
        // Laying black at that alpha over the swatch leaves each channel times one minus alpha.
        // The light case below mixes in white instead, which adds alpha to each channel.
        const QColor darkened = QColor::fromRgbF(float(darkSwatch.redF() * (1 - darkAlpha)),
            float(darkSwatch.greenF() * (1 - darkAlpha)), float(darkSwatch.blueF() * (1 - darkAlpha)));
        EXPECT_TRUE(test::colorNear(pixel("dark swatch", { 60, bottomY }), darkened, 4));
        const double lightAlpha = scrimAt(0.72, 0.97);
        const auto lighten = [&](double c) { return float(c * (1 - lightAlpha) + lightAlpha); };
        EXPECT_TRUE(test::colorNear(pixel("light swatch", { 60, bottomY }),
            QColor::fromRgbF(lighten(lightSwatch.redF()), lighten(lightSwatch.greenF()), lighten(lightSwatch.blueF())), 4));

        // The placeholder tile: 60 x 60, centred above the footer band.
        const QColor canvas = SystemColors::color(
            scheme == ColorScheme::dark ? SystemColor::underPageBackground : SystemColor::textBackground, scheme);
        for (const QString& name : { QStringLiteral("image loading"), QStringLiteral("unknown") }) {
            // The canvas above the footer, clear of the border at its sides.
            const QRectF area(cards.at(name, { 4, 44 }, scale), QSizeF(238, 168));
            const QImage crop = image.copy(QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect());
            const QRectF tile = test::inkBounds(crop, canvas, scale, 4);
            // Shifted by the crop's own origin, because inkBounds measures from the corner of the
            // crop and not of the card.
            const QRectF expected = CardPainter::placeholderRect(false).translated(-4, -44);
            EXPECT_NEAR(tile.left(), expected.left(), 1.5) << name.toStdString();
            EXPECT_NEAR(tile.top(), expected.top(), 1.5) << name.toStdString();
            EXPECT_NEAR(tile.width(), 60, 2) << name.toStdString();
            EXPECT_NEAR(tile.height(), 60, 2) << name.toStdString();
        }

        // Borders as the widgets draw them: halfway down the left edge, the
        // outer half of the stroke over the sheet's background.
        const QColor window = SystemColors::color(SystemColor::windowBackground, scheme);
        const QColor accent = SystemColors::color(SystemColor::accent, scheme);
        // Half a unit outside the card the stroke must still show the accent colour. The check at
        // 2.2 units out is the other bound, where the window's background must be back within
        // tolerance.
        const QColor selected = pixel("state selected", { -0.5, 150 });
        EXPECT_TRUE(test::colorNear(selected, accent, 8));
        EXPECT_TRUE(test::colorNear(pixel("state selected", { -2.2, 150 }), window, 24));
        // The selected card shows its control without hover.
        EXPECT_FALSE(test::colorNear(pixel("state selected", { 246 - 22, 22 }), pixel("state plain", { 246 - 22, 22 }), 20));
        // Dragging: the halo reaches 3.5 out, all at half opacity.
        EXPECT_FALSE(test::colorNear(pixel("state dragging", { -3, 150 }), window, 3));
        // The plain card is the control for the halo: at the same point, 3 units out, it must show
        // the background.
        EXPECT_TRUE(test::colorNear(pixel("state plain", { -3, 150 }), window, 6));
    }
}

// The scale is cut to a whole number for the test's name, and names in a suite must be unique.
// Adding 1.5 would clash with 1.0, as both give "scale1".
INSTANTIATE_TEST_SUITE_P(Scales, ClipCardSheet, ::testing::Values(1.0, 2.0),
    [](const ::testing::TestParamInfo<double>& info) { return "scale" + std::to_string(int(info.param)); });

// A text card and a picture card at work, the bar half way through its sweep,
// for a reviewer to judge where the bar sits against the footer.
class GeneratingCardSheet : public ::testing::TestWithParam<double> {};

TEST_P(GeneratingCardSheet, TheProgressBarShowsOnTheFootersTopEdge)
{
    const double scale = GetParam();
    test::ManualClock clock;
    // Moves the clock before anything is painted, so both cards and the expected rectangle below
    // see the same moment of the sweep.
    clock.advance(0.8);
    CardFrameTimer frames(clock);
    QWidget sheet;
    auto* row = new QHBoxLayout(&sheet);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    const QString notes = QStringLiteral("Agenda for Tuesday: budget review, hiring plan, launch dates. ").repeated(30);
    CardInputs text = sampleInputs({ .previewTitle = "Agenda for Tuesday", .sourceName = "Text Editor" }, {},
        ClipPreviewState::ready, notes);
    CardInputs picture = sampleInputs({ .kind = ClipKind::image, .previewTitle = "Image", .sourceName = "Image Viewer",
        .width = 1600, .height = 1071 }, test::samplePhoto());
    std::vector<ClipCardView*> views;
    for (CardInputs* inputs : { &text, &picture }) {
        inputs->isGeneratingIntelligence = true;
        auto* view = new ClipCardView(&sheet, frames);
        view->setInputs(*inputs);
        row->addWidget(view);
        views.push_back(view);
    }
    const test::SchemeRenders renders = test::renderForReview(sheet, QStringLiteral("generating-cards"), scale);
    // Asks the timer the cards paint from for the time, so the sampled point follows the bar if
    // the clock is set to another moment.
    const QRectF bar = CardPainter::aiProgressBarRect(frames.time());
    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        for (const ClipCardView* view : views) {
            const QPointF origin = QPointF(view->pos()) / scale + ClipCardView::cardFrame().topLeft();
            const QColor onBar = test::pixelAt(renders[scheme], origin + bar.center(), scale);
            // Compares the bar's centre with a point 8 units higher on the same card. Being
            // relative, the check needs no fixed colours and works over both text and picture.
            const QColor aboveBar = test::pixelAt(renders[scheme], origin + bar.center() - QPointF(0, 8), scale);
            EXPECT_FALSE(test::colorNear(onBar, aboveBar, 12)) << rawValue(scheme).toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GeneratingCardSheet, ::testing::Values(1.0, 2.0),
    [](const ::testing::TestParamInfo<double>& info) { return "scale" + std::to_string(int(info.param)); });

// Delivers the event directly and synchronously, so the widget need not be shown. The buttons
// argument is the state after the event: a press passes the left button, a release none. In Qt a
// move carries no button of its own.
void send(QWidget& widget, QEvent::Type type, QPointF designPoint, Qt::MouseButtons buttons = Qt::NoButton)
{
    const QPointF point = (designPoint + ClipCardView::cardFrame().topLeft()) * DesignScale::of(widget);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, widget.mapToGlobal(point), button, buttons, {});
    QCoreApplication::sendEvent(&widget, &event);
}

TEST(ClipCardView, ThePointerReachesTheControllerInDesignUnits)
{
    test::ManualClock clock;
    CardFrameTimer frames(clock);
    QWidget window;
    auto* view = new ClipCardView(&window, frames);
    int restores = 0;
    std::vector<bool> hovers;
    ClipCardActions actions;
    actions.restore = [&] { ++restores; };
    actions.hoverChanged = [&](bool hovering) { hovers.push_back(hovering); };
    view->setActions(actions);
    view->setInputs(sampleInputs({ .previewTitle = "hello" }));
    // Set before the size is read, since the size hint grows with the scale: 2 x (246 + 20) = 532
    // by 2 x (268 + 20) = 576. No layout holds the view, so it is resized by hand.
    DesignScale::set(window, 2);
    view->resize(view->sizeHint());
    EXPECT_EQ(view->sizeHint(), QSize(2 * (246 + 20), 2 * (268 + 20)));

    // The rounded corner is not the card.
    send(*view, QEvent::MouseMove, { 1, 1 });
    EXPECT_TRUE(hovers.empty());
    send(*view, QEvent::MouseMove, { 120, 120 });
    EXPECT_EQ(hovers, (std::vector<bool> { true }));
    clock.advance(0.2);
    EXPECT_EQ(view->controller().hoverControl(), CardHoverControl::preview);

    send(*view, QEvent::MouseButtonPress, { 120, 120 }, Qt::LeftButton);
    // Released one unit away from the press, which must still count as a click.
    send(*view, QEvent::MouseButtonRelease, { 121, 120 });
    EXPECT_EQ(restores, 1);
    // This point is inside the card's rectangle but outside its rounded corner, so press and
    // release there paste nothing.
    send(*view, QEvent::MouseButtonPress, { 2, 2 }, Qt::LeftButton);
    send(*view, QEvent::MouseButtonRelease, { 2, 2 });
    EXPECT_EQ(restores, 1);

    // Hiding the card is its disappearance.
    window.show();
    window.hide();
    // The pointer never left the card, yet hiding it reports the end of the hover, and reports it
    // once.
    EXPECT_EQ(hovers, (std::vector<bool> { true, false }));
}

TEST(ClipCardView, HoverRepaintsOverTheKeptSurfaceAndNewInputsRepaintIt)
{
    test::ManualClock clock;
    CardFrameTimer frames(clock);
    ClipCardView view(nullptr, frames);
    view.setInputs(sampleInputs({ .previewTitle = "hello" }));
    test::renderWidget(view, ColorScheme::light);
    // The cache key changes when an image is replaced or altered, so an equal key later proves the
    // surface was not painted again.
    const qint64 kept = view.cachedSurface().cacheKey();
    // Goes to the controller directly, as the pointer's path through the widget is not the point
    // here.
    view.controller().handleHover(true);
    clock.advance(0.2);
    const QImage hovered = test::renderWidget(view, ColorScheme::light);
    EXPECT_EQ(view.cachedSurface().cacheKey(), kept);
    EXPECT_EQ(view.controller().hoverControl(), CardHoverControl::preview);

    CardInputs selected = view.controller().inputs();
    // Selection is part of the inputs and must give a new surface, unlike hover, which is painted
    // on top of the old one.
    selected.isSelected = true;
    view.setInputs(selected);
    test::renderWidget(view, ColorScheme::light);
    EXPECT_NE(view.cachedSurface().cacheKey(), kept);
    // The kept surface is the card and its border's reach, at the window's pixel ratio.
    EXPECT_EQ(view.cachedSurface().size(), QSize(254, 276));
}

} // namespace
} // namespace vorlen
