/*
 * Runs the real snapshot helper against small HTTP servers on this machine and checks both the
 * picture that comes back and the requests the servers saw. The fixture supplies a fresh server,
 * generous time limits and a renderer that may reach that server's address and port. Each test
 * sets its responses first, then renders and waits, and reads the request log last. The pictures
 * are also saved to disk, but no check depends on those files.
 */
#include "previews/LinkSnapshotRenderer.h"

#include "support/previews/LoopbackWeb.h"
#include "support/previews/ProxyEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vorlen;
using test::htmlResponse;
using Response = test::FakeHttpServer::Response;

namespace {

// The path is fixed when the tests are built, but the file is looked for at run time. An empty
// result covers both a build without the helper and a helper that is not there or cannot be
// executed.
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
    // Results of creating the folder and saving are ignored, so a read-only directory does not
    // fail a test. A later run overwrites the pictures of the same name.
    const QDir folder(QCoreApplication::applicationDirPath());
    folder.mkpath(QStringLiteral("snapshots"));
    image.save(folder.filePath(QStringLiteral("snapshots/%1.png").arg(name)));
}

// A missing helper fails these tests rather than skipping them, and the fatal assertion in SetUp
// keeps the test body from running. GoogleTest builds a new fixture for each test, so the server's
// request log starts empty and counts can be exact.
class HelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(helperPath().isEmpty())
            << "no snapshot helper: build vorlen-snapshot-helper, which CMake makes only where it finds "
               "Qt WebEngine (scripts/install-deps installs it)";
    }

    // Generous limits: these tests are about what a render gives, not how
    // fast a loaded machine gets there.
    static SnapshotTimings patientTimings()
    {
        SnapshotTimings timings;
        timings.requestTimeoutMs = 30'000;
        timings.watchdogMs = 30'000;
        timings.startAllowanceMs = 60'000;
        return timings;
    }

    // The second argument lists the address and port pairs the render may reach although they are
    // loopback. It names this one server, so a server on another address stays refused.
    LinkSnapshotRenderer renderer(SnapshotTimings timings = patientTimings()) const
    {
        return LinkSnapshotRenderer(helperPath(), { { web.server.address().toString(), web.server.port() } }, timings);
    }

    test::LoopbackWeb web;
};

// Also the template for the test of refused subresources, which replaces the "<title>" and
// "</body>" tags; both must stay in the text exactly as written.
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
    // The point lies inside the gradient, which runs from (30, 111, 217) to (34, 181, 115). Red
    // stays near 30 and blue plus green between 296 and 328, so the limits leave room for
    // rendering differences, while a white background with red 255 fails.
    EXPECT_LT(hero.red(), 120);
    EXPECT_GT(hero.blue() + hero.green(), 200);
    EXPECT_EQ(LinkSnapshotRenderer::gate().activeCount(), 0);
    // The page itself is the first request. These headers are what a site sees of the helper, and
    // the empty Cookie shows that nothing is carried over.
    const auto& request = web.server.requests().first();
    EXPECT_EQ(request.header("Accept"), "text/html,*/*;q=0.8");
    EXPECT_EQ(request.header("Accept-Language"), "en-US,en;q=0.9");
    EXPECT_TRUE(request.header("User-Agent").contains("Version/18.0 Safari"));
    EXPECT_TRUE(request.header("Cookie").isEmpty());
}

// The picture has the fixed embed size, not the size of the 480 by 300 quote in it.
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

// The server answers normally, so the missing picture comes from the empty content and not from a
// failed load.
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
    SnapshotTimings timings = patientTimings();
    // Just the watchdog is shortened. The request timeout stays at 30 seconds, so it cannot be
    // what ends this render first.
    timings.watchdogMs = 4000;
    auto snapshots = renderer(timings);
    EXPECT_FALSE(QCoro::waitFor(snapshots.snapshot(web.url(QStringLiteral("/forever")))));
    // Exactly one request: running into the watchdog must not lead to a second attempt.
    EXPECT_EQ(web.server.requestedPaths().count(QStringLiteral("/forever")), 1);
}

TEST_F(HelperTest, ASubresourceFromARefusedAddressIsNeverRequested)
{
    // Another loopback address that is not on the renderer's list, so no connection at all may
    // arrive here.
    test::FakeHttpServer inside(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(inside.isListening());
    const QString base = inside.url(QString()).toString();
    // The first hop is on the permitted server and the redirect leads to the refused one, so
    // checking just the address written in the page would not be enough.
    web.server.setResponse(QStringLiteral("/jump.png"), Response { 302, {}, "text/plain", { { "Location", (base + QStringLiteral("/via-redirect.png")).toUtf8() } } });
    // Ends in an open title tag because it takes the place of the page's own "<title>". The
    // preconnect link matters since it can open a connection without sending a request.
    const QString head = QStringLiteral(R"(<link rel="preconnect" href="%1"><link rel="dns-prefetch" href="%1">
<link rel="stylesheet" href="%1/style.css"><script src="%1/script.js"></script><title>)").arg(base);
    // Each arg() call fills the lowest remaining marker wherever it occurs: the base address, then
    // the port, then the ws: form of the address. The script catches its own errors, so a refusal
    // does not stop it halfway.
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
    // Shows that the page's subresources were really attempted; without it, zero connections could
    // simply mean that nothing was loaded. Connections are counted besides requests to catch one
    // that was opened and left unused.
    EXPECT_TRUE(web.server.requestedPaths().contains(QStringLiteral("/jump.png")));
    EXPECT_EQ(inside.connectionCount(), 0);
    EXPECT_TRUE(inside.requests().isEmpty());
}

// The helper's own connections go out directly, whatever proxy the
// environment names: a proxy would be handed every page and subresource.
TEST_F(HelperTest, AProxyInTheEnvironmentIsNeverUsed)
{
    // Chromium bypasses a proxy for loopback hosts by itself, so a loopback site would prove
    // nothing. The site has to listen on another address of this machine, and without one the test
    // is skipped.
    const std::optional<QHostAddress> own = test::ProxyEnvironment::ownNonLoopbackAddress();
    if (!own)
        GTEST_SKIP() << "this machine has no address but loopback";
    // Must exist before the render starts, because a child process receives its environment at
    // launch.
    test::ProxyEnvironment proxy;
    ASSERT_TRUE(proxy.isListening());
    test::FakeHttpServer site(*own);
    ASSERT_TRUE(site.isListening());
    site.setResponse(QStringLiteral("/article"), htmlResponse(articlePage));
    // The fixture's renderer() permits the fixture's own server, so this test builds one whose
    // list names the site instead.
    LinkSnapshotRenderer snapshots(helperPath(), { { site.address().toString(), site.port() } }, patientTimings());
    const auto image = QCoro::waitFor(snapshots.snapshot(site.url(QStringLiteral("/article"))));
    EXPECT_TRUE(image);
    // The page has to arrive at the site as well: a render that never left the helper would also
    // leave the proxy unasked.
    EXPECT_EQ(site.requestedPaths().count(QStringLiteral("/article")), 1);
    EXPECT_FALSE(proxy.wasAsked());
}
