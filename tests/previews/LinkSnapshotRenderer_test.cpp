/*
 * Tests the parts of snapshot rendering that need no helper process. Drawn pictures go through the
 * judgement of whether a snapshot is worth showing, coroutines compete for the slots of a
 * rendering gate, and the embed page is compared as text. A renderer without a helper must give
 * nothing and leave the shared gate unused.
 */
#include "previews/LinkSnapshotRenderer.h"

#include "support/EventLoopWait.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// A picture of 480 by 360 (ten pixels per sample cell): a background with a
// block of another colour over the given share of columns and rows.
QImage page(QColor background, QColor block = Qt::transparent, int columns = 0, int rows = 36)
{
    QImage image(480, 360, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    // Writes the block's pixels as they are instead of blending them over the background, so a
    // colour with transparency would keep its own alpha in the sample.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, columns * 10, rows * 10, block);
    return image;
}

struct SnapshotCase {
    const char* name;
    QImage image;
    bool useful;
};

// GoogleTest finds this by the type's namespace and prints the name for a failing parameter;
// otherwise it would dump the raw bytes of the struct.
void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

class UsefulSnapshotTest : public ::testing::TestWithParam<SnapshotCase> { };

TEST_P(UsefulSnapshotTest, JudgesTheSample)
{
    EXPECT_EQ(isUsefulSnapshot(GetParam().image), GetParam().useful);
}

// Grey and an orange of the same luminance: flat, yet coloured.
const QColor grey(128, 128, 128);
// With the weights 0.2126 for red and 0.7152 for green, 255 and 103 give about 54 + 74 = 128, the
// value of the grey.
const QColor sameLuminanceOrange(255, 103, 0);

// The pictures come in pairs around the limits, counted in 48 * 36 = 1728 cells. Colour in 18
// cells (1%) does not save a flat page, 36 cells (2%) do. Opaque cells must be more than half: 24
// columns are exactly half and fail, 25 pass.
INSTANTIATE_TEST_SUITE_P(Pages, UsefulSnapshotTest,
    ::testing::Values(
        SnapshotCase { "white", page(Qt::white), false },
        SnapshotCase { "white_with_a_speck", page(Qt::white, Qt::black, 1, 8), false },
        SnapshotCase { "white_with_text", page(Qt::white, Qt::black, 48, 6), true },
        SnapshotCase { "even_grey", page(grey), false },
        SnapshotCase { "flat_with_some_colour", page(grey, sameLuminanceOrange, 1, 36), true },
        SnapshotCase { "flat_with_too_little_colour", page(grey, sameLuminanceOrange, 1, 18), false },
        SnapshotCase { "dark_without_colour", page(QColor(5, 5, 5), QColor(40, 40, 40), 3, 36), false },
        SnapshotCase { "dark_with_colour", page(QColor(5, 5, 5), Qt::red, 5, 36), true },
        SnapshotCase { "half_transparent", page(Qt::transparent, Qt::darkBlue, 24, 36), false },
        SnapshotCase { "mostly_opaque", page(Qt::transparent, Qt::darkBlue, 25, 36), true },
        SnapshotCase { "null", QImage(), false }),
    [](const auto& info) { return std::string(info.param.name); });

// Takes a slot and never gives it back; the test calls end() itself. The name is passed by value
// because the coroutine may still be suspended when the caller's string is gone, while gate and
// list must outlive it.
QCoro::Task<> holdSlot(RenderingGate& gate, QStringList& admitted, QString name)
{
    co_await gate.begin();
    admitted.append(name);
}

} // namespace

// The first three are admitted before the loop returns, with no event loop running; the other two
// wait in order. A waiter resumes later, which is why the test waits after each end().
TEST(RenderingGate, AFourthRenderWaitsAndTheEarliestWaiterGoesFirst)
{
    RenderingGate gate(3);
    QStringList admitted;
    for (const char* name : { "a", "b", "c", "d", "e" })
        holdSlot(gate, admitted, QString::fromLatin1(name));
    EXPECT_EQ(admitted, (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(gate.activeCount(), 3);
    EXPECT_EQ(gate.waitingCount(), 2);

    gate.end();
    // The slot is handed over, not given back and taken again.
    EXPECT_EQ(gate.activeCount(), 3);
    ASSERT_TRUE(test::waitUntil([&] { return admitted.size() == 4; }));
    EXPECT_EQ(admitted.last(), QStringLiteral("d"));
    gate.end();
    ASSERT_TRUE(test::waitUntil([&] { return admitted.size() == 5; }));
    EXPECT_EQ(admitted.last(), QStringLiteral("e"));
    EXPECT_EQ(gate.waitingCount(), 0);

    // Two slots were handed on, so three are still held and need three calls. After that a
    // newcomer gets in at once.
    for (int i = 0; i < 3; ++i)
        gate.end();
    EXPECT_EQ(gate.activeCount(), 0);
    holdSlot(gate, admitted, QStringLiteral("f"));
    EXPECT_EQ(admitted.last(), QStringLiteral("f"));
}

// The fragment holds quotes, a line break and a script tag, so escaping or reformatting it would
// show.
TEST(LinkSnapshotRenderer, TheEmbedPageWrapsTheFragmentUnchanged)
{
    const QString fragment = QStringLiteral("<blockquote class=\"twitter-tweet\"><p>Hi</p></blockquote>\n<script async src=\"https://platform.twitter.com/widgets.js\"></script>");
    const QString document = LinkSnapshotRenderer::embedDocument(fragment);
    EXPECT_TRUE(document.startsWith(QStringLiteral("<!DOCTYPE html>")));
    EXPECT_TRUE(document.contains(QStringLiteral("<meta name=\"viewport\" content=\"width=640, initial-scale=1\">")));
    EXPECT_TRUE(document.contains(QStringLiteral("max-width: 608px !important; min-width: 0 !important;")));
    EXPECT_TRUE(document.endsWith(QStringLiteral("<body>\n  ") + fragment + QStringLiteral("\n</body>\n</html>")));
}

TEST(LinkSnapshotRenderer, WithoutTheHelperThereIsNoSnapshot)
{
    // Braces, because with parentheses this line would declare a function.
    LinkSnapshotRenderer renderer { QString() };
    EXPECT_FALSE(renderer.isAvailable());
    EXPECT_FALSE(QCoro::waitFor(renderer.snapshot(QUrl(QStringLiteral("https://example.com/")))));
    // The gate is shared by all renderers, so a slot kept on this early exit would reduce the room
    // for later renders.
    EXPECT_EQ(LinkSnapshotRenderer::gate().activeCount(), 0);
}
