/*
 * Checks how cards are painted, partly by asking the painter for numbers and colours and partly by
 * drawing into offscreen images and reading pixels back. Positions are given in card units and
 * multiplied by a scale to find the device pixel. Where raw pixels are judged by colour, they are
 * unpremultiplied first. The blur cache outlives a single painter, so the last test compares with
 * a starting count or empties the cache before it expects exact numbers.
 */
#include "cards/CardPainter.h"

#include "CardSamples.h"
#include "cards/ClipCardFooter.h"
#include "cards/ClipCardLayout.h"
#include "cards/ClipCardTexts.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/BlurEffects.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"

#include <QPainter>

namespace vorlen {
namespace {

using test::sampleInputs;

const ColorScheme bothSchemes[] { ColorScheme::light, ColorScheme::dark };

// Works out the colour seen when top is painted over bottom, for colours that aren't
// premultiplied. A halo of alpha 0.24 on an opaque border gives out = 0.24 + 1 * 0.76 = 1, so the
// result is 24 percent halo and 76 percent border.
QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    const double b = bottom.alphaF();
    const double out = a + b * (1 - a);
    // Two fully clear colours would make mix divide by zero.
    if (out <= 0)
        return QColor(0, 0, 0, 0);
    const auto mix = [&](double t, double u) { return (t * a + u * b * (1 - a)) / out; };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
        float(mix(top.blueF(), bottom.blueF())), float(out));
}

TEST(CardPainter, PulseAndSweepFollowTheClockOnceEvery1_6Seconds)
{
    // These three values fit 0.6 + 0.18 * sin(2 * pi * t / 1.6): the middle at 0, the top a
    // quarter period in at 0.4, the bottom three quarters in at 1.2.
    EXPECT_NEAR(CardPainter::pulseOpacity(0), 0.6, 1e-12);
    EXPECT_NEAR(CardPainter::pulseOpacity(0.4), 0.78, 1e-12);
    EXPECT_NEAR(CardPainter::pulseOpacity(1.2), 0.42, 1e-12);
    // The times are one period apart, 800000000.4 + 1.6. Doubles this large step by about 1.2e-7,
    // so the tolerance has to be wider than 1e-12.
    EXPECT_NEAR(CardPainter::pulseOpacity(800000000.4), CardPainter::pulseOpacity(800000002.0), 1e-6);
    EXPECT_NEAR(CardPainter::sweepPhase(0.8), 0.5, 1e-12);
    EXPECT_NEAR(CardPainter::sweepPhase(2.4), 0.5, 1e-12);
    // Before zero the phase must wrap upwards: -0.4 / 1.6 is -0.25, which becomes 0.75. A plain
    // fmod would keep the minus sign.
    EXPECT_NEAR(CardPainter::sweepPhase(-0.4), 0.75, 1e-12);
}

TEST(CardPainter, DraggingWinsOverSelectionForBorderAndShadow)
{
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        const QColor accent = SystemColors::color(SystemColor::accent, scheme);
        // A selected card being dragged looks dragged, not selected.
        EXPECT_EQ(CardPainter::borderWidth(true, true), CardPainter::borderWidth(true, false));
        EXPECT_EQ(CardPainter::borderColor(true, true, scheme), CardPainter::borderColor(true, false, scheme));
        const CardShadow dragging = CardPainter::shadow(true, true, scheme);
        EXPECT_EQ(dragging.color, CardPainter::shadow(true, false, scheme).color);
        // Each state stands out more than the one below it: dragged, selected, resting.
        const CardShadow selected = CardPainter::shadow(false, true, scheme);
        const CardShadow resting = CardPainter::shadow(false, false, scheme);
        EXPECT_GT(CardPainter::borderWidth(true, false), CardPainter::borderWidth(false, true));
        EXPECT_GT(CardPainter::borderWidth(false, true), CardPainter::borderWidth(false, false));
        EXPECT_GT(dragging.radius, selected.radius);
        EXPECT_GT(selected.radius, resting.radius);
        EXPECT_GT(dragging.offsetY, resting.offsetY);
        EXPECT_GT(selected.color.alphaF(), resting.color.alphaF());
        // The drag and the selection glow in the accent; a resting card's edge and shadow do not.
        EXPECT_EQ(CardPainter::borderColor(true, false, scheme).rgb(), accent.rgb());
        // Compared with its alpha, so a selected border is exactly the accent. The drag checks use
        // rgb(), which drops alpha, and so leave its strength open.
        EXPECT_EQ(CardPainter::borderColor(false, true, scheme), accent);
        EXPECT_EQ(dragging.color.rgb(), accent.rgb());
        EXPECT_NE(CardPainter::borderColor(false, false, scheme).rgb(), accent.rgb());
        EXPECT_EQ(resting.color.rgb(), QColor(Qt::black).rgb());
    }
}

// The surface alone over nothing at scale 4: outside the card's left edge
// lies only the outer half of the border (and the halo while dragging).
TEST(CardPainter, BorderColourAndWidthPerState)
{
    constexpr double scale = 4;
    struct State {
        const char* name;
        bool selected;
        bool dragging;
        bool generating;
    };
    const State states[] { { "plain", false, false, false }, { "selected", true, false, false },
        { "dragging", false, true, false }, { "generating", false, false, true } };
    for (ColorScheme scheme : bothSchemes) {
        for (const State& state : states) {
            SCOPED_TRACE(std::string(state.name) + " " + rawValue(scheme).toStdString());
            CardInputs inputs = sampleInputs({ .previewTitle = "hello" });
            inputs.isSelected = state.selected;
            inputs.isDragging = state.dragging;
            inputs.isGeneratingIntelligence = state.generating;
            const QImage surface = CardPainter::surfaceImage(inputs, scheme, scale);
            const double edge = CardPainter::surfaceMargin;
            const double y = 150;
            const QColor border = CardPainter::borderColor(state.dragging, state.selected, scheme);
            const double width = CardPainter::borderWidth(state.dragging, state.selected);

            // Just outside the edge: the border, under the halo while dragging.
            const QColor accentHalo = withOpacity(SystemColors::color(SystemColor::accent, scheme),
                scheme == ColorScheme::dark ? 0.24 : 0.16);
            const QColor expected = state.dragging ? over(accentHalo, border) : border;
            EXPECT_TRUE(test::colorNear(test::pixelAt(surface, { edge - 0.1, y }, scale), expected, 4));

            // The border's outer half, measured as coverage: width / 2 outside.
            double covered = 0;
            // Walks outwards from the last device column before the edge and adds up how much
            // border the pixels hold. A selected border 2.25 wide puts 1.125 outside, which is 4.5
            // pixels at scale 4; 2 * 4.5 / 4 gives 2.25 again.
            for (int px = int(edge * scale) - 1; px >= 0; --px) {
                const QColor pixel = QColor::fromRgba(qUnpremultiply(surface.pixel(px, int(y * scale))));
                if (state.dragging) {
                    // The halo carries on past the border, so alpha can't tell where the border
                    // ends. Whole pixels of the mixed colour are counted up to the first that
                    // differs.
                    if (!test::colorNear(pixel, expected, 6))
                        break;
                    covered += 1;
                } else {
                    // Dividing by the border's own alpha makes a fully covered pixel count as 1
                    // even where the border is translucent, and a half covered one as 0.5.
                    covered += pixel.alphaF() / border.alphaF();
                }
            }
            EXPECT_NEAR(2 * covered / scale, width, 0.3);
            if (state.dragging) {
                // Beyond the border the halo alone, 3.5 out from the edge.
                EXPECT_TRUE(test::colorNear(test::pixelAt(surface, { edge - 2, y }, scale), accentHalo, 4));
                // 3.8 is just past the halo's 3.5, so next to nothing may be left there.
                EXPECT_LT(test::pixelAt(surface, { edge - 3.8, y }, scale).alpha(), 4);
            }
        }
    }
}

// The working card's progress bar must read as progress, not as a line
// struck through the footer's text: it stays off every row the text inks.
TEST(CardPainter, TheAIProgressBarRunsClearOfTheFooterText)
{
    constexpr double scale = 2;
    const QRectF band = ClipCardLayout::footerRect();
    for (ColorScheme scheme : bothSchemes) {
        QImage footer(QSize(int(ClipCardLayout::cardWidth * scale), int(ClipCardLayout::cardHeight * scale)),
            QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, and stray light ones would be taken for text below.
        footer.fill(Qt::transparent);
        {
            QPainter painter(&footer);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            painter.scale(scale, scale);
            CardPainter::paintFooter(painter, band, ClipCardFooterContent(QStringLiteral("Meeting notes (Tuesday) gjpqy"),
                QStringLiteral("1,204 characters \u00B7 Text Editor gjpqy")), ClipCardFooterTreatment::scrim(true), false, scheme);
        }
        // On a dark scrim the text is the only light ink.
        QRectF text;
        for (int y = 0; y < footer.height(); ++y)
            for (int x = 0; x < footer.width(); ++x) {
                // A premultiplied white at alpha 100 reads as red 100, below the limit of 128;
                // unpremultiplied it is 255. The alpha limit drops nearly clear pixels, whose
                // colour is too coarse to judge.
                const QColor c = QColor::fromRgba(qUnpremultiply(footer.pixel(x, y)));
                if (c.alpha() > 40 && c.red() > 128)
                    text |= QRectF(x / scale, y / scale, 1 / scale, 1 / scale);
            }
        ASSERT_FALSE(text.isEmpty());
        // One 1.6 second period, from its start to just short of the wrap, so the bar is tried at
        // both ends of its sweep.
        for (double time : { 0.0, 0.4, 0.8, 1.2, 1.59 }) {
            const QRectF bar = CardPainter::aiProgressBarRect(time);
            SCOPED_TRACE(testing::Message() << "time " << time);
            EXPECT_LE(bar.bottom() + 4, text.top()) << "bar " << bar.bottom() << " text " << text.top();
            // Whole, never cut by the card's rounded corners.
            EXPECT_GE(bar.left(), 0);
            EXPECT_LE(bar.right(), ClipCardLayout::cardWidth);
            EXPECT_LE(bar.bottom(), ClipCardLayout::cardHeight - ClipCardLayout::cornerRadius);
        }
    }
}

TEST(CardPainter, TheFooterScrimReachesItsAlphaAtTheBottomEdge)
{
    for (ColorScheme scheme : bothSchemes) {
        for (bool dark : { true, false }) {
            QImage band(QSize(246, 56), QImage::Format_ARGB32_Premultiplied);
            band.fill(Qt::transparent);
            {
                QPainter painter(&band);
                // No title and an empty subtitle leave the scrim to be measured without letters
                // over the sampled points.
                CardPainter::paintFooter(painter, QRectF(0, 0, 246, 56), ClipCardFooterContent(std::nullopt, QString()),
                    ClipCardFooterTreatment::scrim(dark), false, scheme);
            }
            const QColor bottom = test::pixelAt(band, { 123, 55.5 });
            const QColor middle = test::pixelAt(band, { 123, 28 });
            const QColor top = test::pixelAt(band, { 123, 0.2 });
            // The last row holds the gradient at 55.5 / 56 of its length.
            const double end = dark ? 0.86 : 0.97;
            const double half = dark ? 0.5 : 0.72;
            // The alpha runs in a straight line from half at the middle to end at the bottom. For
            // the dark scrim that is 0.5 + 0.36 * (0.9911 - 0.5) / 0.5, about 0.854; for the light
            // one it is about 0.966.
            EXPECT_NEAR(bottom.alphaF(), half + (end - half) * (55.5 / 56 - 0.5) / 0.5, 0.015);
            EXPECT_NEAR(middle.alphaF(), half, 0.02);
            EXPECT_LT(top.alpha(), 8);
            EXPECT_EQ(bottom.red(), dark ? 0 : 255);
        }
    }
}

TEST(CardPainter, TheDragPreviewNamesSizeSubtitleOrPayload)
{
    const auto text = [](const test::ClipRecipe& recipe) { return CardPainter::dragPreviewFooterText(*test::makeClip(recipe)); };
    EXPECT_EQ(text({ .kind = ClipKind::image, .previewSubtitle = "PNG", .width = 640, .height = 480 }), "640 x 480 px");
    // The height is missing, so no size can be given though the width is known, and the subtitle
    // comes next. The payload's weight is set too and must lose to it.
    EXPECT_EQ(text({ .kind = ClipKind::image, .previewSubtitle = "PNG", .width = 640, .payloadByteCount = 9 }), "PNG");
    // Without size or subtitle: what the clip weighs.
    EXPECT_EQ(text({ .kind = ClipKind::unknown, .payloadByteCount = 1500000 }), "1.5 MB");
    // Units are decimal: 13000 bytes are 13 KB, where units of 1024 would give about 12.7.
    EXPECT_EQ(text({ .payloadByteCount = 13000 }), "13 KB");

    // The picture: 152 wide with room for its shadow, its body opaque enough
    // to read, and the footer's text drawn inside the bottom row.
    CardInputs inputs = sampleInputs({ .kind = ClipKind::unknown, .previewTitle = "Clip", .payloadByteCount = 1500000 });
    for (ColorScheme scheme : bothSchemes) {
        for (double ratio : { 1.0, 2.0 }) {
            const QImage preview = CardPainter::dragPreview(inputs, scheme, ratio);
            const double margin = CardPainter::dragPreviewMargin();
            EXPECT_EQ(preview.size(), QSize(int(std::ceil((152 + 2 * margin) * ratio)), int(std::ceil((122 + 2 * margin) * ratio))));
            if (ratio == 1.0)
                test::saveForReview(preview, QStringLiteral("drag-preview-") + rawValue(scheme));
            // The header band in the header's tint, at the preview's 0.94.
            const QColor header = test::pixelAt(preview, { margin + 76, margin + 3 }, ratio);
            EXPECT_NEAR(header.alphaF(), 0.94, 0.02);
            const QColor window = SystemColors::color(SystemColor::windowBackground, scheme);
            // Lies inside the bottom row, which runs from 98 to 122. Starting 4 down, it ends at
            // 98 + 4 + 16 = 118, 4 above the bottom, and 10 in on both sides leaves 152 - 20 =
            // 132.
            const QRectF footerRow(margin + 10, margin + 98 + 4, 132, 16);
            QImage footer = preview.copy(QRectF(footerRow.topLeft() * ratio, footerRow.size() * ratio).toRect());
            EXPECT_GT(test::inkCoverage(footer, withOpacity(window, 0.94), {}, 1.0, 30), 0.03);

            // Without a compositor the drag window shows white wherever the
            // picture is not fully clear: the body alone, every pixel either
            // the card's, whole, or clear.
            const QImage cut = CardPainter::dragPreview(inputs, scheme, ratio, false);
            // No margin here, unlike above: with no shadow to make room for, the picture is just
            // the 152 by 122 body.
            EXPECT_EQ(cut.size(), QSize(int(std::ceil(152 * ratio)), int(std::ceil(122 * ratio))));
            if (ratio == 1.0)
                test::saveForReview(cut, QStringLiteral("drag-preview-no-compositor-") + rawValue(scheme));
            bool hard = true;
            for (int y = 0; y < cut.height() && hard; ++y)
                for (int x = 0; x < cut.width() && hard; ++x)
                    hard = qAlpha(cut.pixel(x, y)) == 0 || qAlpha(cut.pixel(x, y)) == 255;
            EXPECT_TRUE(hard);
            EXPECT_EQ(qAlpha(cut.pixel(0, 0)), 0) << "the rounded corner";
            // An entirely clear picture would pass the check for hard edges, so a point on the
            // body has to be opaque.
            EXPECT_EQ(qAlpha(cut.pixel(cut.width() / 2, 1)), 255);
        }
    }
}

TEST(CardPainter, EverySymbolTheCardDrawsResolvesToAnIcon)
{
    // Symbols listed by hand, joined below by those the kinds and the samples ask for. A kind
    // added to allClipKinds is picked up without a change here, but a symbol that neither source
    // yields has to be listed.
    QStringList names { "apple.logo", "star.fill", "eye", "apple.intelligence", "music.note", "map", "globe", "folder",
        "cube", "curlybraces", "point.topleft.down.curvedto.point.bottomright.up", "point.3.connected.trianglepath.dotted",
        "envelope", "phone", "play.rectangle", "waveform", "archivebox", "tablecells", "rectangle.on.rectangle", "doc.text" };
    for (ClipKind kind : allClipKinds())
        names << CardPainter::kindSymbolName(kind);
    for (const test::CardSample& sample : test::cardSamples()) {
        const ClipCardTexts texts(*sample.inputs.clip, *sample.inputs.presentation, sample.inputs.categories);
        names << CardPainter::placeholderSymbolName(texts) << texts.kindTitleAndSymbol().symbolName;
    }
    names.removeDuplicates();
    for (const QString& name : names) {
        EXPECT_TRUE(SymbolIcons::source(name).has_value()) << name.toStdString();
        EXPECT_FALSE(SymbolIcons::filePath(name).isEmpty()) << name.toStdString();
    }
}

TEST(CardPainter, EverySampleGetsItsCanvasStyle)
{
    for (const test::CardSample& sample : test::cardSamples()) {
        const CardInputs& inputs = sample.inputs;
        EXPECT_EQ(canvasStyle(inputs.clip->kind(), *inputs.presentation, !inputs.thumbnail.isNull()), sample.style)
            << sample.name.toStdString();
    }
}

TEST(CardPainter, BlursAreMadeOnceAndKept)
{
    QImage image(QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A temporary painter, gone at the end of the statement, so the square is finished before the
    // blur reads the image.
    QPainter(&image).fillRect(QRect(10, 10, 20, 20), Qt::black);
    int reach = 0;
    const QImage soft = BlurEffects::blurred(image, 3, true, &reach);
    // A radius of 3 spreads 9 pixels each way, so the result grows to 40 + 2 * 9 = 58 and the
    // picture's points shift by 9. The square's centre at 20 is read at 29, and its left edge at
    // 10 is read at 19.
    EXPECT_EQ(reach, 9);
    EXPECT_EQ(soft.size(), QSize(58, 58));
    // The centre stays dark, the former edge is half covered, the corners stay clear.
    EXPECT_GT(qAlpha(soft.pixel(29, 29)), 240);
    EXPECT_NEAR(qAlpha(soft.pixel(19, 29)), 128, 20);
    EXPECT_EQ(qAlpha(soft.pixel(0, 0)), 0);

    CardInputs inputs = sampleInputs({ .previewTitle = "hello" });
    QImage target(QSize(300, 300), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    CardPainter::paintShadow(painter, inputs, ColorScheme::dark);
    // Earlier tests may have filled the cache, so the count after the first paint is the mark;
    // painting the same shadow again must add nothing.
    const int cached = BlurEffects::cachedCount();
    CardPainter::paintShadow(painter, inputs, ColorScheme::dark);
    EXPECT_EQ(BlurEffects::cachedCount(), cached);

    // A hidden shelf lets the blurs of pictures go and keeps the shadows of
    // shapes, which every card shares, as far as they fit the kept bytes.
    BlurEffects::releasePictureBlurs(0);
    // With no bytes to keep, the shape shadows go as well. The exact counts below depend on
    // starting from this empty cache.
    EXPECT_EQ(BlurEffects::cachedCount(), 0);
    CardPainter::paintShadow(painter, inputs, ColorScheme::dark);
    BlurEffects::drawImageShadow(painter, QRectF(10, 10, 40, 40), image, Qt::black, 6, QPointF());
    EXPECT_EQ(BlurEffects::cachedCount(), 2);
    BlurEffects::releasePictureBlurs();
    EXPECT_EQ(BlurEffects::cachedCount(), 1);
    CardPainter::paintShadow(painter, inputs, ColorScheme::dark);
    // Still one: the kept shape shadow was found again, not added a second time.
    EXPECT_EQ(BlurEffects::cachedCount(), 1);
    BlurEffects::releasePictureBlurs(0);
    EXPECT_EQ(BlurEffects::cachedCount(), 0);
}

} // namespace
} // namespace vorlen
