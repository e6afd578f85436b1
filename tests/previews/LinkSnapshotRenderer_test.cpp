#include "previews/LinkSnapshotRenderer.h"

#include "support/EventLoopWait.h"
#include "support/previews/LoopbackWeb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <gtest/gtest.h>

using namespace vorlen;
using test::htmlResponse;
using Response = test::FakeHttpServer::Response;

namespace {

// A picture of 480 by 360 (ten pixels per sample cell): a background with a
// block of another colour over the given share of columns and rows.
QImage page(QColor background, QColor block = Qt::transparent, int columns = 0, int rows = 36)
{
    QImage image(480, 360, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, columns * 10, rows * 10, block);
    return image;
}

struct SnapshotCase {
    const char* name;
    QImage image;
    bool useful;
};

void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

class UsefulSnapshotTest : public ::testing::TestWithParam<SnapshotCase> { };

TEST_P(UsefulSnapshotTest, JudgesTheSample)
{
    EXPECT_EQ(isUsefulSnapshot(GetParam().image), GetParam().useful);
}

// Grey and an orange of the same luminance: flat, yet coloured.
const QColor grey(128, 128, 128);
const QColor sameLuminanceOrange(255, 103, 0);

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

QCoro::Task<> holdSlot(RenderingGate& gate, QStringList& admitted, QString name)
{
    co_await gate.begin();
    admitted.append(name);
}

QString helperPath()
{
#ifdef VORLEN_SNAPSHOT_HELPER
    if (QFileInfo(QStringLiteral(VORLEN_SNAPSHOT_HELPER)).isExecutable())
        return QStringLiteral(VORLEN_SNAPSHOT_HELPER);
#endif
    return {};
}

// Where the pictures of the helper tests are left for a person to look at.
void keep(const QImage& image, const QString& name)
{
    const QDir folder(QCoreApplication::applicationDirPath());
    folder.mkpath(QStringLiteral("snapshots"));
    image.save(folder.filePath(QStringLiteral("snapshots/%1.png").arg(name)));
}

class HelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (helperPath().isEmpty())
            GTEST_SKIP() << "the snapshot helper was not built (no Qt WebEngine)";
    }

    LinkSnapshotRenderer renderer(SnapshotTimings timings = {}) const
    {
        return LinkSnapshotRenderer(helperPath(), { { web.server.address(), web.server.port() } }, timings);
    }

    test::LoopbackWeb web;
};

const QString articlePage = QStringLiteral(R"(<!DOCTYPE html>
<html><head><title>Article</title><style>
body { font-family: sans-serif; margin: 40px; }
.hero { width: 800px; height: 360px; background: linear-gradient(135deg, #1e6fd9, #22b573); border-radius: 12px; }
</style></head><body>
<h1>An article worth a preview</h1>
<div class="hero"></div>
<p>Words, words and more words to read, set in a column beside nothing at all.</p>
</body></html>)");

} // namespace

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

    for (int i = 0; i < 3; ++i)
        gate.end();
    EXPECT_EQ(gate.activeCount(), 0);
    holdSlot(gate, admitted, QStringLiteral("f"));
    EXPECT_EQ(admitted.last(), QStringLiteral("f"));
}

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
    LinkSnapshotRenderer renderer { QString() };
    EXPECT_FALSE(renderer.isAvailable());
    EXPECT_FALSE(QCoro::waitFor(renderer.snapshot(QUrl(QStringLiteral("https://example.com/")))));
    EXPECT_EQ(LinkSnapshotRenderer::gate().activeCount(), 0);
}

TEST_F(HelperTest, ALoopbackPageGivesAUsefulSnapshot)
{
    web.server.setResponse(QStringLiteral("/article"), htmlResponse(articlePage));
    auto snapshots = renderer();
    const auto image = QCoro::waitFor(snapshots.snapshot(web.url(QStringLiteral("/article"))));
    ASSERT_TRUE(image);
    keep(*image, QStringLiteral("article"));
    EXPECT_EQ(image->size(), LinkSnapshotRenderer::pageSize);
    // The hero block sits where the page put it.
    const QColor hero = image->pixelColor(420, 250);
    EXPECT_LT(hero.red(), 120);
    EXPECT_GT(hero.blue() + hero.green(), 200);
    EXPECT_EQ(LinkSnapshotRenderer::gate().activeCount(), 0);
    const auto& request = web.server.requests().first();
    EXPECT_EQ(request.header("Accept"), "text/html,*/*;q=0.8");
    EXPECT_EQ(request.header("Accept-Language"), "en-US,en;q=0.9");
    EXPECT_TRUE(request.header("User-Agent").contains("Version/18.0 Safari"));
    EXPECT_TRUE(request.header("Cookie").isEmpty());
}

TEST_F(HelperTest, AnEmbedIsRenderedAtItsOwnSize)
{
    auto snapshots = renderer();
    const auto image = QCoro::waitFor(snapshots.snapshotHTML(
        QStringLiteral("<blockquote style=\"background:#fde; border-left: 8px solid #c28; padding: 40px; width: 480px; height: 300px\">"
                       "<p style=\"font-size: 28px\">A post about something</p></blockquote>"),
        std::nullopt));
    ASSERT_TRUE(image);
    keep(*image, QStringLiteral("embed"));
    EXPECT_EQ(image->size(), LinkSnapshotRenderer::embedSize);
}

TEST_F(HelperTest, ABlankPageGivesNone)
{
    web.server.setResponse(QStringLiteral("/blank"), htmlResponse(QStringLiteral("<html><body></body></html>")));
    auto snapshots = renderer();
    EXPECT_FALSE(QCoro::waitFor(snapshots.snapshot(web.url(QStringLiteral("/blank")))));
}

TEST_F(HelperTest, APageThatNeverLoadsEndsAtTheWatchdog)
{
    // Headers, then a byte now and then for ever: the load never finishes.
    web.server.setResponse(QStringLiteral("/forever"), Response { 200, " ", "text/html", {}, Response::Delivery::drip, 200 });
    SnapshotTimings timings;
    timings.watchdogMs = 2500;
    timings.requestTimeoutMs = 60'000;
    auto snapshots = renderer(timings);
    EXPECT_FALSE(QCoro::waitFor(snapshots.snapshot(web.url(QStringLiteral("/forever")))));
    EXPECT_EQ(web.server.requestedPaths().count(QStringLiteral("/forever")), 1);
}

TEST_F(HelperTest, ASubresourceFromARefusedAddressIsNeverRequested)
{
    test::FakeHttpServer inside(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(inside.isListening());
    const QString base = inside.url(QString()).toString();
    web.server.setResponse(QStringLiteral("/jump.png"), Response { 302, {}, "text/plain", { { "Location", (base + QStringLiteral("/via-redirect.png")).toUtf8() } } });
    const QString head = QStringLiteral(R"(<link rel="preconnect" href="%1"><link rel="dns-prefetch" href="%1">
<link rel="stylesheet" href="%1/style.css"><script src="%1/script.js"></script><title>)").arg(base);
    const QString body = QStringLiteral(R"(<img src="%1/image.png"><img src="/jump.png"><iframe src="%1/frame"></iframe>
<img src="http://localhost:%2/by-name.png">
<script>fetch('%1/fetch').catch(() => {}); try { new WebSocket('%3/socket'); } catch (e) {}</script></body>)")
                             .arg(base)
                             .arg(inside.port())
                             .arg(QString(base).replace(QStringLiteral("http:"), QStringLiteral("ws:")));
    QString page = articlePage;
    page.replace(QStringLiteral("<title>"), head).replace(QStringLiteral("</body>"), body);
    web.server.setResponse(QStringLiteral("/page"), htmlResponse(page));
    auto snapshots = renderer();
    const auto image = QCoro::waitFor(snapshots.snapshot(web.url(QStringLiteral("/page"))));
    ASSERT_TRUE(image) << "the page itself still renders";
    keep(*image, QStringLiteral("refused-subresources"));
    EXPECT_TRUE(web.server.requestedPaths().contains(QStringLiteral("/jump.png")));
    EXPECT_EQ(inside.connectionCount(), 0);
    EXPECT_TRUE(inside.requests().isEmpty());
}
