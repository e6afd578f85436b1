#include "support/ui/OffscreenRender.h"
#include "ui/look/SystemFont.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

const QString sample = QStringLiteral("Clipboard History");

// Black on white through a painter scaled like a window of that design scale.
QImage drawn(const SystemFont& font, double scale, const QString& text = sample)
{
    QImage image(int(std::ceil(260 * scale)), int(std::ceil(40 * scale)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    painter.setPen(Qt::black);
    font.draw(painter, QPointF(4, 28), text);
    return image;
}

double inkWidth(const SystemFont& font, double scale) { return test::inkBounds(drawn(font, scale), Qt::white, scale, 40).width(); }

TEST(SystemFont, FractionalSizesDrawAtTheirSize)
{
    // Qt alone draws a 12.5-pixel font at 13 pixels; the drawn text must
    // keep the quarter over 10 that the sizes say.
    EXPECT_NEAR(inkWidth(SystemFont(12.5), 1.0) / inkWidth(SystemFont(10), 1.0), 1.25, 0.02);
    EXPECT_NEAR(inkWidth(SystemFont(10.5), 1.0) / inkWidth(SystemFont(10), 1.0), 1.05, 0.02);
    // What is drawn is what is measured.
    EXPECT_NEAR(inkWidth(SystemFont(12.5), 1.0), SystemFont(12.5).width(sample), 1.5);
    EXPECT_NEAR(SystemFont(12.5).lineHeight() / SystemFont(10).lineHeight(), 1.25, 0.01);
    // One design unit of size is one unit of drawing.
    EXPECT_GT(SystemFont(100).lineHeight(), 95);
    EXPECT_LT(SystemFont(100).lineHeight(), 140);
}

TEST(SystemFont, TextKeepsItsWidthInDesignUnitsAtEveryScale)
{
    // A title cut at 1x is cut at the same letter at 1.5x and 2x.
    const SystemFont font(12.5, FontWeight::semibold);
    const double one = inkWidth(font, 1.0);
    ASSERT_GT(one, 50);
    EXPECT_NEAR(inkWidth(font, 1.5), one, 1.0);
    EXPECT_NEAR(inkWidth(font, 2.0), one, 1.0);
}

TEST(SystemFont, HeavierWeightsDrawMoreInk)
{
    const auto ink = [](FontWeight weight) {
        return test::inkCoverage(drawn(SystemFont(13, weight), 2.0), Qt::white, {}, 2.0, 40);
    };
    const double regular = ink(FontWeight::regular);
    EXPECT_GE(ink(FontWeight::medium), regular);
    EXPECT_GT(ink(FontWeight::semibold), regular * 1.15);
    EXPECT_GT(ink(FontWeight::bold), regular * 1.15);
    EXPECT_GE(ink(FontWeight::black), ink(FontWeight::bold));
}

TEST(SystemFont, MonospacedDesignGivesEveryLetterOneWidth)
{
    const SystemFont mono(11, FontWeight::regular, FontDesign::monospaced);
    EXPECT_DOUBLE_EQ(mono.width(QStringLiteral("iiii")), mono.width(QStringLiteral("MMMM")));
    const SystemFont standard(11);
    EXPECT_LT(standard.width(QStringLiteral("iiii")), standard.width(QStringLiteral("MMMM")));
}

TEST(SystemFont, LinesAreShortenedAndWrappedTextStopsAtItsLineLimit)
{
    const SystemFont font(13, FontWeight::medium);
    const QString longTitle = QStringLiteral("A title far too long for the narrow line it is given");
    const QString cut = font.elided(longTitle, Qt::ElideRight, 120);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_LE(font.width(cut), 120);

    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    const QString text = QStringLiteral("first line\nsecond\n\nfourth line with enough words to wrap more than once in the box");
    const QRectF box(10, 10, 150, 180);
    const int lines = font.drawWrapped(painter, box, text, 4, 2);
    painter.end();
    EXPECT_EQ(lines, 4);
    const QRectF ink = test::inkBounds(image, Qt::white, 1.0, 40);
    // Four lines of 13-unit text, 2 units apart, and not one more; nothing
    // wider than the box.
    EXPECT_LE(ink.bottom(), box.top() + 4 * (font.lineHeight() + 2));
    EXPECT_GT(ink.bottom(), box.top() + 3 * (font.lineHeight() + 2));
    EXPECT_LE(ink.right(), box.right() + 0.5);
    // The empty third line stays empty.
    const QRectF third(box.left(), box.top() + 2 * (font.lineHeight() + 2), box.width(), font.lineHeight());
    EXPECT_EQ(test::inkCoverage(image, Qt::white, third, 1.0, 40), 0.0);
}

// A card shows the first lines of a clip: where it stops, the last line is
// that line of the clip with an ellipsis, never later lines run into it.
TEST(SystemFont, TheLastWrappedLineShowsOnlyItsOwnLineAndSaysMoreFollows)
{
    const SystemFont font(13);
    const QChar ellipsis(0x2026);
    const double step = font.lineHeight() + 2;
    const QRectF roomy(0, 0, 400, 1000);
    const struct {
        const char* name;
        QString text;
        int maxLines;
        QRectF box;
        QStringList shown;
    } cases[] = {
        { "later lines after the limit", QStringLiteral("one\ntwo\nthree\nfour\nfive"), 3, roomy,
            { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") + ellipsis } },
        { "only blank lines after the limit", QStringLiteral("one\ntwo\n\n  \n"), 2, roomy,
            { QStringLiteral("one"), QStringLiteral("two") } },
        { "text that ends at the limit", QStringLiteral("one\ntwo"), 2, roomy, { QStringLiteral("one"), QStringLiteral("two") } },
        { "a box lower than the limit", QStringLiteral("one\ntwo\nthree\nfour"), 8, QRectF(0, 0, 400, 2 * step - 2 + 0.5),
            { QStringLiteral("one"), QStringLiteral("two") + ellipsis } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(font.wrappedText(c.box, c.text, c.maxLines, 2), c.shown) << c.name;

    // A paragraph wrapped past the limit is cut within its own words.
    const QString paragraph = QStringLiteral("first\nwords that wrap over several lines in a narrow box and go on\nlast");
    const QStringList narrow = font.wrappedText(QRectF(0, 0, 120, 1000), paragraph, 2, 2);
    ASSERT_EQ(narrow.size(), 2);
    EXPECT_EQ(narrow[0], QStringLiteral("first"));
    EXPECT_TRUE(narrow[1].startsWith(QStringLiteral("words"))) << narrow[1].toStdString();
    EXPECT_TRUE(narrow[1].endsWith(ellipsis)) << narrow[1].toStdString();
    EXPECT_FALSE(narrow[1].contains(QStringLiteral("last")));
    EXPECT_LE(font.width(narrow[1]), 120);
}

} // namespace
} // namespace vorlen
