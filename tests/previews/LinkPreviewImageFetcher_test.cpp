/*
 * Runs the whole search for a link's preview picture against a local fake web and a fake page
 * renderer. fetchImage() tries the cheaper sources first, such as a direct image, a YouTube
 * thumbnail, an oEmbed answer or the pictures named in a page, and turns to the renderer when
 * these give nothing usable. The tests script the answers, then check the returned picture
 * together with the requests, name lookups and renderer calls. That record matters as much as the
 * picture, since it shows which sources were tried, in which order and where the search stopped.
 */
#include "previews/LinkPreviewImageFetcher.h"

#include "support/previews/FakeSnapshotRenderer.h"
#include "support/previews/LoopbackWeb.h"

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::LinkPreviewImageFetcher;
using test::encodedImage;
using test::htmlResponse;
using test::imageResponse;
using test::jsonResponse;
using Response = test::FakeHttpServer::Response;

namespace {

// Each test's fake web and a renderer that reports what it was asked.
struct PreviewSearch {
    test::LoopbackWeb web;
    test::FakeSnapshotRenderer renderer;

    // waitFor() runs an event loop until the coroutine has finished, so a test can treat the
    // search as a plain call. It also keeps a temporary URL passed as link alive for the whole
    // search.
    std::optional<QImage> fetch(const QUrl& link) { return QCoro::waitFor(fetchImage(web.client, renderer, link)); }
    // Holds the paths without their queries, in order of arrival, and keeps growing over several
    // fetches in one test.
    QStringList paths() const { return web.requestedPaths(); }
};

// Stands for what the renderer returns. Rendered pictures come back at their own size, so 1280 by
// 960 or 640 by 720 in a result shows that it was rendered and not downloaded.
QImage solid(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    return image;
}

Response notFound()
{
    return Response { 404, "not found", "text/plain" };
}

} // namespace

// Such links must be refused before any side effect: no request, no name lookup and no rendering.
TEST(FetchImage, LinksThatAreNoWebPagesAreNeverRequested)
{
    PreviewSearch search;
    for (const char* link : { "ftp://example.com/a.png", "file:///tmp/a.png", "http:///a.png", "http://localhost/a.png",
             "http://app.localhost:8080/", "mailto:someone@example.com" }) {
        EXPECT_FALSE(search.fetch(QUrl(QString::fromLatin1(link)))) << link;
    }
    EXPECT_TRUE(search.web.server.requests().isEmpty());
    EXPECT_TRUE(search.web.lookups.isEmpty());
    EXPECT_TRUE(search.renderer.calls.isEmpty());
}

TEST(FetchImage, YouTubeThumbnailsAreTriedBestFirst)
{
    // The first size is missing and the second arrives but measures only 100 by 50, so the third
    // is taken. Its 480 by 360 is scaled by 0.875 to 420 by 315.
    PreviewSearch search;
    search.web.server.setResponse(QStringLiteral("/vi/dQw4w9WgXcQ/maxresdefault.jpg"), notFound());
    search.web.server.setResponse(QStringLiteral("/vi/dQw4w9WgXcQ/sddefault.jpg"), imageResponse(100, 50, "image/jpeg"));
    search.web.server.setResponse(QStringLiteral("/vi/dQw4w9WgXcQ/hqdefault.jpg"), imageResponse(480, 360, "image/jpeg"));
    const auto image = search.fetch(QUrl(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ")));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(420, 315));
    // The order of the list is the point: a smaller thumbnail is asked for only after a larger one
    // has failed.
    EXPECT_EQ(search.paths(), (QStringList { QStringLiteral("/vi/dQw4w9WgXcQ/maxresdefault.jpg"),
                                  QStringLiteral("/vi/dQw4w9WgXcQ/sddefault.jpg"), QStringLiteral("/vi/dQw4w9WgXcQ/hqdefault.jpg") }));
    EXPECT_TRUE(search.renderer.calls.isEmpty());
}

TEST(FetchImage, AYouTubeLinkWithoutThumbnailsIsNeverRendered)
{
    PreviewSearch search;
    // The renderer has a picture ready, so an empty result shows that it was not asked, not that
    // it had nothing to give.
    search.renderer.pageImage = solid(1280, 960);
    EXPECT_FALSE(search.fetch(QUrl(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"))));
    EXPECT_EQ(search.paths(), (QStringList { QStringLiteral("/vi/dQw4w9WgXcQ/maxresdefault.jpg"),
                                  QStringLiteral("/vi/dQw4w9WgXcQ/sddefault.jpg"), QStringLiteral("/vi/dQw4w9WgXcQ/hqdefault.jpg") }));
    // The page itself was asked for, and refused because its name leads nowhere here.
    EXPECT_EQ(search.web.lookups, QStringList { QStringLiteral("youtu.be") });
    EXPECT_TRUE(search.renderer.calls.isEmpty());
}

TEST(FetchImage, ALinkToAnImageIsItsOwnPreviewUnlessTooSmall)
{
    PreviewSearch search;
    // The extension is in capitals on purpose, as it has to be recognised in either case. 900 by
    // 600 is reduced to 420 by 280.
    search.web.server.setResponse(QStringLiteral("/photos/cat.JPG"), imageResponse(900, 600, "image/jpeg"));
    const auto image = search.fetch(search.web.url(QStringLiteral("/photos/cat.JPG")));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(420, 280));
    EXPECT_EQ(search.paths(), QStringList { QStringLiteral("/photos/cat.JPG") });

    // Too small: the link is then read as a page (which a PNG is not) and rendered.
    search.web.server.setResponse(QStringLiteral("/tiny.png"), imageResponse(32, 32));
    search.renderer.pageImage = solid(1280, 960);
    const QUrl tiny = search.web.url(QStringLiteral("/tiny.png"));
    const auto rendered = search.fetch(tiny);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->size(), QSize(1280, 960));
    // mid(1) skips the cat picture's request. The tiny file is fetched twice, once as an image and
    // once as a page, before the renderer gets its turn.
    EXPECT_EQ(search.paths().mid(1), (QStringList { QStringLiteral("/tiny.png"), QStringLiteral("/tiny.png") }));
    ASSERT_EQ(search.renderer.calls.size(), 1);
    EXPECT_EQ(search.renderer.calls.first().kind, QStringLiteral("page"));
    EXPECT_EQ(search.renderer.calls.first().url, tiny);
}

TEST(FetchImage, AnXStatusIsRenderedFromItsEmbed)
{
    PreviewSearch search;
    // In a raw literal the backslashes reach the JSON parser unchanged, so \" and \n are JSON
    // escapes here. The renderer must receive the decoded HTML, which the startsWith check below
    // looks for.
    const QByteArray embed = R"({"html":"<blockquote class=\"twitter-tweet\"><p>Hello</p></blockquote>\n<script src=\"https://platform.twitter.com/widgets.js\"></script>"})";
    search.web.server.setResponse(QStringLiteral("/twitter/oembed"), jsonResponse(embed));
    search.renderer.htmlImage = solid(640, 720);
    const QUrl status(QStringLiteral("https://x.com/someone/status/1234567890"));
    const auto image = search.fetch(status);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(640, 720));
    ASSERT_EQ(search.renderer.calls.size(), 1);
    // This reference is for use before the next fetch only; further calls are added to the list
    // then and may move its elements.
    const auto& call = search.renderer.calls.first();
    EXPECT_EQ(call.kind, QStringLiteral("html"));
    EXPECT_TRUE(call.html.startsWith(QStringLiteral("<blockquote class=\"twitter-tweet\">")));
    EXPECT_EQ(call.url, *twitterOEmbedURL(status)) << "the oEmbed request is the embed's base";
    EXPECT_EQ(search.paths(), QStringList { QStringLiteral("/twitter/oembed") });

    // A blank embed goes on to the page, then to a snapshot of the page.
    search.renderer.htmlImage.reset();
    search.renderer.pageImage = solid(1280, 960);
    ASSERT_TRUE(search.fetch(status));
    // The list spans both fetches: the first embed, the second embed and then the page snapshot at
    // index 2.
    ASSERT_EQ(search.renderer.calls.size(), 3);
    EXPECT_EQ(search.renderer.calls.at(2).kind, QStringLiteral("page"));
    EXPECT_EQ(search.renderer.calls.at(2).url, status);
    // x.com is looked up once although the status was fetched twice, because the first search
    // ended with the embed and did not go on to the page.
    EXPECT_EQ(search.web.lookups, QStringList { QStringLiteral("x.com") });
}

TEST(FetchImage, AProviderThumbnailFromOEmbed)
{
    PreviewSearch search;
    const QUrl link(QStringLiteral("https://vimeo.com/76979871"));
    // The thumbnail address is spliced into the JSON at run time, since it has to lead back to the
    // local fake server.
    const QUrl thumbnail = search.web.url(QStringLiteral("/video/thumb_640.jpg"));
    search.web.server.setResponse(QStringLiteral("/vimeo/oembed"), jsonResponse(R"({"type":"video","thumbnail_url":")" + thumbnail.toEncoded() + R"("})"));
    search.web.server.setResponse(QStringLiteral("/video/thumb_640.jpg"), imageResponse(640, 360, "image/jpeg"));
    const auto image = search.fetch(link);
    ASSERT_TRUE(image);
    // 640 by 360 scaled to a width of 420 gives a height of 236.25, which becomes 236.
    EXPECT_EQ(image->size(), QSize(420, 236));
    EXPECT_EQ(search.paths(), (QStringList { QStringLiteral("/vimeo/oembed"), QStringLiteral("/video/thumb_640.jpg") }));
    const auto& asked = search.web.server.requests().first();
    // The server records only path and query. With a placeholder host in front, both sides become
    // URLs and are compared in parsed form instead of as raw text.
    EXPECT_EQ(QUrl(QStringLiteral("http://h") + asked.path), QUrl(QStringLiteral("http://h/vimeo/oembed?url=https://vimeo.com/76979871")));
    EXPECT_TRUE(search.renderer.calls.isEmpty());
}

// The order is the page's og:image first, then its img elements as they appear, ending at the
// first picture accepted.
TEST(FetchImage, PageImagesInOrderUntilOneIsAccepted)
{
    PreviewSearch search;
    // The page moved: relative candidates resolve against where it answered from.
    search.web.server.setResponse(QStringLiteral("/go"), Response { 301, {}, "text/plain", { { "Location", "/news/article" } } });
    search.web.server.setResponse(QStringLiteral("/news/article"), htmlResponse(QStringLiteral(R"(
        <html><head><meta property="og:image" content="/brand/logo.png"></head>
        <body><img src="pics/small.jpg"><img src="/images/moved"><p>Text</p></body></html>)")));
    // The logo is as large as the picture that wins in the end, so its size cannot be what rules
    // it out.
    search.web.server.setResponse(QStringLiteral("/brand/logo.png"), imageResponse(800, 600));
    search.web.server.setResponse(QStringLiteral("/news/pics/small.jpg"), imageResponse(50, 50, "image/jpeg"));
    search.web.server.setResponse(QStringLiteral("/images/moved"), Response { 302, {}, "text/plain", { { "Location", "/images/real.png" } } });
    // No declared type: the final URL's extension decides.
    search.web.server.setResponse(QStringLiteral("/images/real.png"), Response { 200, encodedImage(800, 600), "" });

    const auto image = search.fetch(search.web.url(QStringLiteral("/go")));
    ASSERT_TRUE(image);
    // 800 by 600 becomes 420 by 315. The logo would give the same size, so only the request list
    // below proves that the search went on to real.png.
    EXPECT_EQ(image->size(), QSize(420, 315));
    EXPECT_EQ(search.paths(), (QStringList { QStringLiteral("/go"), QStringLiteral("/news/article"), QStringLiteral("/brand/logo.png"),
                                  QStringLiteral("/news/pics/small.jpg"), QStringLiteral("/images/moved"), QStringLiteral("/images/real.png") }));
    EXPECT_TRUE(search.renderer.calls.isEmpty());
}

TEST(FetchImage, APageWithoutUsableImagesIsRendered)
{
    PreviewSearch search;
    // No answer is set up for /images/gone.png, so the page's only candidate fails and rendering
    // remains.
    search.web.server.setResponse(QStringLiteral("/plain"), htmlResponse(QStringLiteral("<html><body><img src=\"/images/gone.png\">Only words.</body></html>")));
    search.renderer.pageImage = solid(1280, 960);
    const QUrl link = search.web.url(QStringLiteral("/plain"));
    ASSERT_TRUE(search.fetch(link));
    EXPECT_EQ(search.paths(), (QStringList { QStringLiteral("/plain"), QStringLiteral("/images/gone.png") }));
    ASSERT_EQ(search.renderer.calls.size(), 1);
    EXPECT_EQ(search.renderer.calls.first().url, link);

    // A long page cut inside a character yields no candidates at all.
    QByteArray longPage = "<html><head><meta property=\"og:image\" content=\"/images/cover.png\"></head><body>";
    // The filling brings the text to 255,999 bytes, so the first byte of the two-byte character is
    // number 256,000 and its second lies beyond. A cut after 256,000 bytes thus leaves half a
    // character at the end.
    longPage += QByteArray(256'000 - longPage.size() - 1, 'x') + "\xc3\xa9</body></html>";
    search.web.server.setResponse(QStringLiteral("/long"), Response { 200, longPage, "text/html" });
    search.web.server.setResponse(QStringLiteral("/images/cover.png"), imageResponse(800, 600));
    ASSERT_TRUE(search.fetch(search.web.url(QStringLiteral("/long"))));
    // The cover is served at a usable size, yet /long stays the last request: the og:image at the
    // top of the page was not followed.
    EXPECT_EQ(search.paths().last(), QStringLiteral("/long"));
    EXPECT_EQ(search.renderer.calls.size(), 2);
}

// The answer declares 17 times 1,048,576, or 17,825,792 bytes, but carries only 1,024, so the
// refusal has to rest on the declared length.
TEST(FetchImage, AnImageOverTheLimitIsRefusedAndTheSearchGoesOn)
{
    PreviewSearch search;
    // 17 MiB of declared image: nothing of it is read.
    search.web.server.setResponse(QStringLiteral("/huge.jpg"),
        Response { 200, QByteArray(1024, 'x'), "image/jpeg", {}, Response::Delivery::whole, 100, 17 * 1024 * 1024 });
    // The renderer's picture is what makes the fetch succeed, which shows that a refused image
    // does not end the search.
    search.renderer.pageImage = solid(1280, 960);
    ASSERT_TRUE(search.fetch(search.web.url(QStringLiteral("/huge.jpg"))));
    EXPECT_EQ(search.renderer.calls.size(), 1);
}
