/*
 * Checks the colours of the light and dark schemes in three ways: by contrast ratios computed from
 * the palettes, by the scheme a nested widget takes from its window, and by pixels of a rendered
 * sheet. The sheet widget lays out its swatches and type rows with static geometry functions, and
 * the render test calls the same functions to find what it measures. A change of layout therefore
 * moves the drawing and the measuring together, but the order of the colour table and the columns
 * of the type rows are also relied on by number.
 */
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlen {
namespace {

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel is first turned from its sRGB encoding into linear light,
    // then weighted by how bright the eye finds it. The weights add up to 1, so white gives 1 and
    // black 0.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Black and
    // white give 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(SystemColors, EachPaletteIsReadableAndMarksItsScheme)
{
    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        SCOPED_TRACE(rawValue(scheme).toStdString());
        const QPalette palette = SystemColors::palette(scheme);
        EXPECT_EQ(colorSchemeOf(palette), scheme);
        // 7 is the WCAG enhanced level for body text. Selected text is held only to 3, the level
        // for large text.
        EXPECT_GT(contrast(palette.color(QPalette::Text), palette.color(QPalette::Base)), 7.0);
        EXPECT_GT(contrast(palette.color(QPalette::WindowText), palette.color(QPalette::Window)), 7.0);
        EXPECT_GT(contrast(palette.color(QPalette::ButtonText), palette.color(QPalette::Button)), 7.0);
        EXPECT_GT(contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)), 3.0);
        // Disabled text has no minimum of its own; it must only stand out less than enabled text
        // on the same base.
        EXPECT_LT(contrast(palette.color(QPalette::Disabled, QPalette::Text), palette.color(QPalette::Base)),
            contrast(palette.color(QPalette::Text), palette.color(QPalette::Base)));
    }
}

TEST(SystemColors, AWindowsSchemeReachesTheViewsInsideIt)
{
    QWidget window;
    // The view sits two levels down, under a widget with no palette of its own, so the scheme has
    // to pass through it. The window owns both through the parent chain.
    auto* view = new QWidget(new QWidget(&window));
    window.setPalette(SystemColors::palette(ColorScheme::dark));
    EXPECT_EQ(colorSchemeOf(*view), ColorScheme::dark);
    EXPECT_EQ(SystemColors::color(SystemColor::label, *view), SystemColors::color(SystemColor::label, ColorScheme::dark));
    // The same view is asked again after the switch, so an answer kept from the dark palette would
    // fail here.
    window.setPalette(SystemColors::palette(ColorScheme::light));
    EXPECT_EQ(colorSchemeOf(*view), ColorScheme::light);
}

struct NamedColor {
    SystemColor color;
    const char* name;
};

// The position in this table is the swatch index. The render test takes swatch 5 for accent, so an
// entry added before accent breaks it.
constexpr NamedColor namedColors[] = {
    { SystemColor::label, "label" }, { SystemColor::secondaryLabel, "secondaryLabel" },
    { SystemColor::tertiaryLabel, "tertiaryLabel" }, { SystemColor::quaternaryLabel, "quaternaryLabel" },
    { SystemColor::separator, "separator" }, { SystemColor::accent, "accent" },
    { SystemColor::controlBackground, "controlBackground" }, { SystemColor::windowBackground, "windowBackground" },
    { SystemColor::textBackground, "textBackground" }, { SystemColor::underPageBackground, "underPageBackground" },
    { SystemColor::red, "red" }, { SystemColor::orange, "orange" }, { SystemColor::yellow, "yellow" },
    { SystemColor::green, "green" }, { SystemColor::teal, "teal" }, { SystemColor::cyan, "cyan" },
    { SystemColor::blue, "blue" }, { SystemColor::indigo, "indigo" }, { SystemColor::purple, "purple" },
    { SystemColor::pink, "pink" }, { SystemColor::gray, "gray" },
    { SystemColor::ultraThinMaterial, "ultraThinMaterial" }, { SystemColor::regularMaterial, "regularMaterial" },
    { SystemColor::hudWindowMaterial, "hudWindowMaterial" },
};

// Must stay in ascending order, as the render test expects each row to be wider than the one
// above.
constexpr double typeSizes[] = { 9, 10, 10.5, 11, 11.5, 12, 12.5, 13, 14, 16, 18 };

// Every named colour as a swatch over a striped ground (so translucency
// shows) and the type ramp the views use, for a person to judge.
class ColorAndTypeSheet final : public QWidget {
public:
    static constexpr double swatchWidth = 118;
    static constexpr double swatchHeight = 52;
    static constexpr int columns = 6;
    // Four rows hold the 24 named colours at six to a row. A 25th would start a fifth row and run
    // into the type ramp, which begins at 4 * 52 + 16 = 224.
    static constexpr double rampTop = 4 * swatchHeight + 16;

    QSizeF designSize() const { return { columns * swatchWidth, rampTop + std::size(typeSizes) * 24 + 8 }; }
    QSize sizeHint() const override { return DesignScale::toPixels(*this, designSize()); }
    static QRectF swatch(int index)
    {
        // Integer division gives the row and the remainder the column: index 5 is column 5 of row
        // 0, at x = 5 * 118 + 6 = 596 and y = 6.
        return { (index % columns) * swatchWidth + 6, (index / columns) * swatchHeight + 6, swatchWidth - 12, 26 };
    }
    static double rampBaseline(int index) { return rampTop + index * 24 + 18; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        DesignPainter painter(this);
        painter.fillRect(QRectF(QPointF(), designSize()), SystemColors::color(SystemColor::windowBackground, *this));
        const SystemFont caption(9.5, FontWeight::medium);
        for (int i = 0; i < int(std::size(namedColors)); ++i) {
            const QRectF box = swatch(i);
            // Stripes start every eighth of the box but are a sixteenth wide, so white, ground,
            // black and ground alternate. The swatch colour goes on afterwards, and only a
            // translucent one lets them through.
            for (int stripe = 0; stripe < 8; ++stripe)
                painter.fillRect(QRectF(box.x() + stripe * box.width() / 8, box.y(), box.width() / 16, box.height()),
                    stripe % 2 ? Qt::black : Qt::white);
            painter.fillRect(box, SystemColors::color(namedColors[i].color, *this));
            painter.setPen(SystemColors::color(SystemColor::secondaryLabel, *this));
            caption.drawLine(painter, QRectF(box.x(), box.bottom() + 2, box.width(), 14), Qt::AlignHCenter,
                QString::fromLatin1(namedColors[i].name), Qt::ElideMiddle);
        }
        painter.setPen(SystemColors::color(SystemColor::label, *this));
        for (int i = 0; i < int(std::size(typeSizes)); ++i) {
            const SystemFont regular(typeSizes[i]);
            const SystemFont semibold(typeSizes[i], FontWeight::semibold);
            const SystemFont mono(typeSizes[i], FontWeight::regular, FontDesign::monospaced);
            const double baseline = rampBaseline(i);
            regular.draw(painter, QPointF(8, baseline), QStringLiteral("%1 Clipboard History").arg(typeSizes[i]));
            semibold.draw(painter, QPointF(250, baseline), QStringLiteral("Semibold Title"));
            mono.draw(painter, QPointF(440, baseline), QStringLiteral("let x = 42; // code"));
        }
    }
};

TEST(SystemColors, SheetOfColoursAndTypeInLightAndDark)
{
    ColorAndTypeSheet sheet;
    const double scale = 2.0;
    const test::SchemeRenders renders = test::renderForReview(sheet, QStringLiteral("colors-and-type"), scale);
    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        SCOPED_TRACE(rawValue(scheme).toStdString());
        // An opaque swatch shows its colour exactly.
        const QRectF accent = ColorAndTypeSheet::swatch(5);
        EXPECT_TRUE(test::colorNear(test::pixelAt(renders[scheme], accent.center(), scale),
            SystemColors::color(SystemColor::accent, scheme)));
        // Each step of the type ramp is wider than the one before, half steps
        // included (Qt alone draws 10.5 and 11 alike).
        const QColor background = SystemColors::color(SystemColor::windowBackground, scheme);
        double previous = 0;
        for (int i = 0; i < int(std::size(typeSizes)); ++i) {
            const double baseline = ColorAndTypeSheet::rampBaseline(i);
            // Cuts out the semibold column alone: it starts 4 units before the text at 250 and
            // ends at 436, short of the monospaced text at 440. The height of 23.5 stays under the
            // row step of 24, so neighbouring crops do not overlap.
            const QRectF title(246, baseline - 19, 190, 23.5);
            // The image is in pixels, so the design rectangle is scaled first: at 2x the crop is
            // 380 by 47 pixels.
            const QImage titleImage = renders[scheme].copy(QRectF(title.topLeft() * scale, title.size() * scale).toRect());
            const double width = test::inkBounds(titleImage, background, scale, 60).width();
            EXPECT_GT(width, previous) << typeSizes[i];
            previous = width;
        }
    }
}

} // namespace
} // namespace vorlen
