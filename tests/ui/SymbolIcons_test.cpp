#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// A pixel of the image that the glyph covers completely, if any.
// The most covered pixel of the image, unpremultiplied.
QColor strongestPixel(const QImage& image)
{
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(best))
                best = image.pixel(x, y);
    return QColor::fromRgba(qUnpremultiply(best));
}

TEST(SymbolIcons, EveryNameDrawsATintedGlyphFromItsOwnFile)
{
    const QColor tint(200, 40, 120);
    for (const QString& name : SymbolIcons::names()) {
        SCOPED_TRACE(name.toStdString());
        const QString path = SymbolIcons::filePath(name);
        // Empty when a theme icon is not installed: the table names one that
        // the theme package does not ship.
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_TRUE(QSvgRenderer(path).isValid()) << path.toStdString();
        for (int pixels : { 16, 48 }) {
            const QImage image = SymbolIcons::image(name, pixels, tint);
            ASSERT_EQ(image.size(), QSize(pixels, pixels));
            // Some ink, and not a filled square (an SVG feature the renderer
            // does not know can paint the whole box).
            const double ink = test::inkCoverage(image, Qt::transparent, {}, 1.0, 8);
            EXPECT_GT(ink, 0.04) << pixels << " px";
            EXPECT_LT(ink, 0.9) << pixels << " px";
            // The glyph takes the tint (thin strokes at 16 px may cover no
            // pixel completely).
            QColor strongest = strongestPixel(image);
            EXPECT_GT(strongest.alpha(), 150) << pixels << " px";
            strongest.setAlpha(255);
            EXPECT_TRUE(test::colorNear(strongest, tint, 4)) << pixels << " px";
        }
    }
}

TEST(SymbolIcons, AnUnknownNameDrawsTheFallbackGlyphAndATranslucentTintStaysTranslucent)
{
    EXPECT_FALSE(SymbolIcons::source(QStringLiteral("no.such.symbol")).has_value());
    const QImage unknown = SymbolIcons::image(QStringLiteral("no.such.symbol"), 32, Qt::black);
    EXPECT_GT(test::inkCoverage(unknown, Qt::transparent, {}, 1.0, 8), 0.04);

    const QImage faint = SymbolIcons::image(QStringLiteral("eye"), 32, QColor(0, 0, 0, 128));
    int maxAlpha = 0;
    for (int y = 0; y < faint.height(); ++y)
        for (int x = 0; x < faint.width(); ++x)
            maxAlpha = std::max(maxAlpha, qAlpha(faint.pixel(x, y)));
    EXPECT_NEAR(maxAlpha, 128, 1);
}

// Menus ask for sizes and states of their own; an icon drawn only when first
// shown must give what one made of the six drawn sizes gives.
TEST(SymbolIcons, AnIconGivesEverySizeAndStateAsItsDrawnSizesWould)
{
    const QString name = QStringLiteral("photo");
    const QColor tint(30, 90, 200);
    QIcon drawnAhead;
    for (int pixels : { 16, 22, 24, 32, 48, 64 })
        drawnAhead.addPixmap(QPixmap::fromImage(SymbolIcons::image(name, pixels, tint)));

    const QIcon icon = SymbolIcons::icon(name, tint);
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), drawnAhead.availableSizes());
    for (QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected }) {
        for (int pixels : { 16, 20, 32, 64, 96 }) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", " << pixels << " px");
            const QImage expected = drawnAhead.pixmap(pixels, mode).toImage();
            const QImage actual = icon.pixmap(pixels, mode).toImage();
            EXPECT_EQ(actual.size(), expected.size());
            EXPECT_TRUE(actual == expected);
        }
    }
    // A copy draws on its own, and the same glyph.
    const QIcon copy = icon;
    EXPECT_TRUE(copy.pixmap(24).toImage() == drawnAhead.pixmap(24).toImage());
}

TEST(SymbolIcons, PaintsOnWholeDevicePixelsAtTheWindowScale)
{
    // At scale 2 a 14-point symbol is the 34-pixel image copied as it is:
    // no resampling blur, whatever the frame's fractional position.
    const double scale = 2.0;
    QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.scale(scale, scale);
        SymbolIcons::paint(painter, QRectF(10.3, 10.3, 30, 30), QStringLiteral("magnifyingglass"), 14, Qt::black);
    }
    const int pixels = int(std::lround(SymbolIcons::glyphSide(14) * scale));
    const QImage expected = SymbolIcons::image(QStringLiteral("magnifyingglass"), pixels, Qt::black);
    const QRectF drawn = test::inkBounds(canvas, Qt::transparent, 1.0, 0);
    const QRectF own = test::inkBounds(expected, Qt::transparent, 1.0, 0);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(drawn.size(), own.size());
    const QPoint offset = (drawn.topLeft() - own.topLeft()).toPoint();
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            ASSERT_EQ(canvas.pixel(x + offset.x(), y + offset.y()), expected.pixel(x, y)) << x << "," << y;
    // Centred on the frame's centre (25.3, 25.3 design units).
    EXPECT_NEAR((drawn.center().x()) / scale, 25.3, 1.0);
}

// Every symbol of the table at two sizes, for a person to judge.
class SymbolSheet final : public QWidget {
public:
    static constexpr int columns = 8;
    static constexpr double cellWidth = 128;
    static constexpr double cellHeight = 76;

    QSizeF designSize() const
    {
        const int rows = int((SymbolIcons::names().size() + columns - 1) / columns);
        return { columns * cellWidth, rows * cellHeight };
    }
    QSize sizeHint() const override { return DesignScale::toPixels(*this, designSize()); }

    static QRectF cell(int index)
    {
        return { (index % columns) * cellWidth, (index / columns) * cellHeight, cellWidth, cellHeight };
    }
    static QRectF smallFrame(const QRectF& cell) { return { cell.x() + 22, cell.y() + 10, 30, 30 }; }
    static QRectF largeFrame(const QRectF& cell) { return { cell.x() + 66, cell.y() + 4, 42, 42 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        DesignPainter painter(this);
        painter.fillRect(QRectF(QPointF(), designSize()), SystemColors::color(SystemColor::windowBackground, *this));
        const QColor label = SystemColors::color(SystemColor::label, *this);
        const QColor accent = SystemColors::color(SystemColor::accent, *this);
        const SystemFont font(9, FontWeight::medium);
        painter.setPen(SystemColors::color(SystemColor::secondaryLabel, *this));
        const QStringList names = SymbolIcons::names();
        for (int i = 0; i < names.size(); ++i) {
            const QRectF box = cell(i);
            SymbolIcons::paint(painter, smallFrame(box), names[i], 14, label);
            SymbolIcons::paint(painter, largeFrame(box), names[i], 28, accent);
            const QRectF caption(box.x() + 4, box.y() + 52, box.width() - 8, 16);
            font.drawLine(painter, caption, Qt::AlignCenter, names[i], Qt::ElideMiddle);
        }
    }
};

TEST(SymbolIcons, SheetOfEverySymbolInLightAndDark)
{
    SymbolSheet sheet;
    const double scale = 2.0;
    const test::SchemeRenders renders = test::renderForReview(sheet, QStringLiteral("symbols"), scale);
    for (ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        const QColor background = SystemColors::color(SystemColor::windowBackground, scheme);
        const QStringList names = SymbolIcons::names();
        for (int i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i].toStdString() + " " + rawValue(scheme).toStdString());
            const QRectF small = SymbolSheet::smallFrame(SymbolSheet::cell(i));
            EXPECT_GT(test::inkCoverage(renders[scheme], background, small, scale), 0.03);
            EXPECT_GT(test::inkCoverage(renders[scheme], background, SymbolSheet::largeFrame(SymbolSheet::cell(i)), scale), 0.03);
        }
    }
    // The sheet draws in its palette's scheme: the two renders differ.
    EXPECT_NE(renders.light, renders.dark);
}

} // namespace
} // namespace vorlen
