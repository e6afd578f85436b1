/*
 * Feeds fixed links, JSON answers, HTML and image bytes to the functions that turn a link into a
 * preview, and compares the results with literal expectations. The tests follow the way a preview
 * takes: classify the link, choose the oEmbed endpoints, read a thumbnail or embed from the
 * answer, else gather picture addresses from the page, then judge the response and the decoded
 * image. Most of them are tables in which accepted inputs stand beside near misses, so a rule that
 * is loosened or tightened breaks a named row. The tests share no state; the helpers at the top
 * parse links and read endpoint queries.
 */
#include "previews/LinkClassifiers.h"
#include "previews/LinkPreviewImageFetcher.h"
#include "previews/LinkPreviewServices.h"
#include "previews/URLParts.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::LinkPreviewImageFetcher;

namespace {

QUrl parsedURL(const char* text)
{
    return QUrl(QString::fromUtf8(text));
}

// Returns the first value under the name. A missing item gives nullopt rather than an empty
// string, so comparing the result with a QString fails when the parameter is absent.
std::optional<QString> queryValue(const QUrl& endpoint, const QString& name)
{
    for (const auto& [key, value] : urlQueryItems(endpoint))
        if (key == name)
            return value;
    return std::nullopt;
}

// Keeps order and duplicates, so a comparison with a list also catches a parameter that is sent
// twice or one that was added.
QStringList queryNames(const QUrl& endpoint)
{
    QStringList names;
    for (const auto& [key, value] : urlQueryItems(endpoint))
        names.append(key);
    return names;
}

// One link with the endpoints expected from both functions. The name becomes part of the test
// name, so it must be unique in the table and hold nothing but letters, digits and underscores.
struct EndpointCase {
    const char* name;
    const char* link;
    const char* provider;  // endpoint host and path of oEmbedEndpoint, "" for none
    const char* metadata;  // the same for oEmbedMetadataEndpoints
};

class OEmbedEndpointTest : public ::testing::TestWithParam<EndpointCase> { };

TEST_P(OEmbedEndpointTest, PicksTheServiceByItsOwnHostsOnly)
{
    const EndpointCase& c = GetParam();
    // Joins host and path of the whole list with commas. An empty list gives "", which is how the
    // table writes "none", and an unexpected second endpoint shows up as extra text instead of
    // passing unnoticed. The query is left out here because it is checked separately.
    const auto describe = [](const QList<QUrl>& endpoints) {
        QStringList parts;
        for (const QUrl& endpoint : endpoints)
            parts.append(endpoint.host() + endpoint.path());
        return parts.join(u',');
    };
    const QUrl link = parsedURL(c.link);
    EXPECT_EQ(describe(oEmbedEndpoint(link)), QString::fromLatin1(c.provider));
    EXPECT_EQ(describe(oEmbedMetadataEndpoints(link)), QString::fromLatin1(c.metadata));
    // Runs zero times for links without an endpoint; for those rows the comparison above is the
    // whole check. In the vimeo_subdomain row the link holds "?a=1&b=2": if its ampersand were not
    // escaped inside the url item, b would become an item of the endpoint and the value would end
    // at "a=1".
    for (const QUrl& endpoint : oEmbedMetadataEndpoints(link)) {
        EXPECT_EQ(endpoint.scheme(), QStringLiteral("https"));
        // The link travels whole, its own query included.
        EXPECT_EQ(queryValue(endpoint, QStringLiteral("url")), link.toString(QUrl::FullyEncoded));
    }
}

// The lookalike rows end in a service's domain without a dot before it, as "notvimeo.com" does, so
// a bare suffix comparison would wrongly accept them. Spotify is matched by its subdomains and
// spotify.link, while plain spotify.com is refused. The YouTube rows leave the provider empty yet
// expect a metadata endpoint: the two functions differ on purpose there, and merging them would
// break these rows.
INSTANTIATE_TEST_SUITE_P(Hosts, OEmbedEndpointTest,
    ::testing::Values(
        EndpointCase { "vimeo", "https://vimeo.com/76979871", "vimeo.com/api/oembed.json", "vimeo.com/api/oembed.json" },
        EndpointCase { "vimeo_subdomain", "https://player.vimeo.com/video/1?a=1&b=2", "vimeo.com/api/oembed.json", "vimeo.com/api/oembed.json" },
        EndpointCase { "vimeo_lookalike", "https://notvimeo.com/1", "", "" },
        EndpointCase { "tiktok", "https://www.tiktok.com/@a/video/7", "www.tiktok.com/oembed", "www.tiktok.com/oembed" },
        EndpointCase { "tiktok_lookalike", "https://mytiktok.com/@a", "", "" },
        EndpointCase { "spotify_player", "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC", "open.spotify.com/oembed", "open.spotify.com/oembed" },
        EndpointCase { "spotify_short", "https://spotify.link/abc", "open.spotify.com/oembed", "open.spotify.com/oembed" },
        EndpointCase { "spotify_subdomain", "https://play.spotify.com/x", "open.spotify.com/oembed", "open.spotify.com/oembed" },
        EndpointCase { "spotify_bare_domain", "https://spotify.com/x", "", "" },
        EndpointCase { "spotify_lookalike", "https://notspotify.com/x", "", "" },
        EndpointCase { "soundcloud", "https://soundcloud.com/artist/track", "soundcloud.com/oembed", "soundcloud.com/oembed" },
        EndpointCase { "soundcloud_lookalike", "https://mysoundcloud.com/a", "", "" },
        EndpointCase { "youtube", "https://www.youtube.com/watch?v=dQw4w9WgXcQ", "", "www.youtube.com/oembed" },
        EndpointCase { "youtube_bare", "https://youtube.com/watch?v=dQw4w9WgXcQ", "", "www.youtube.com/oembed" },
        EndpointCase { "youtube_music", "https://music.youtube.com/watch?v=abcdefghijk", "", "www.youtube.com/oembed" },
        EndpointCase { "youtube_short", "https://youtu.be/dQw4w9WgXcQ", "", "www.youtube.com/oembed" },
        // Another site's link is never handed to YouTube.
        EndpointCase { "youtube_lookalike", "https://notyoutube.com/watch?v=dQw4w9WgXcQ", "", "" },
        EndpointCase { "other", "https://example.com/a", "", "" },
        EndpointCase { "no_host", "mailto:someone@example.com", "", "" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The order of the items is part of the expectation: SoundCloud gets format before url, Twitter
// gets url first and its three options after it. Reordering them in the builder fails here even
// though the values stay the same.
TEST(OEmbed, QueryItemsComeInTheirOrder)
{
    const QList<QUrl> soundCloud = oEmbedEndpoint(parsedURL("https://soundcloud.com/a/b"));
    ASSERT_EQ(soundCloud.size(), 1);
    EXPECT_EQ(queryNames(soundCloud.first()), (QStringList { QStringLiteral("format"), QStringLiteral("url") }));
    EXPECT_EQ(queryValue(soundCloud.first(), QStringLiteral("format")), QStringLiteral("json"));

    // The result is an optional, so the assertion has to come before the dereferences below; a
    // mere expectation would go on and read an empty one.
    const auto twitter = twitterOEmbedURL(parsedURL("https://x.com/someone/status/123"));
    ASSERT_TRUE(twitter);
    EXPECT_EQ(twitter->host(), QStringLiteral("publish.twitter.com"));
    EXPECT_EQ(queryNames(*twitter), (QStringList { QStringLiteral("url"), QStringLiteral("theme"), QStringLiteral("dnt"), QStringLiteral("omit_script") }));
    EXPECT_EQ(queryValue(*twitter, QStringLiteral("theme")), QStringLiteral("light"));
    EXPECT_EQ(queryValue(*twitter, QStringLiteral("dnt")), QStringLiteral("true"));
    EXPECT_EQ(queryValue(*twitter, QStringLiteral("omit_script")), QStringLiteral("false"));
}

// A status link needs the right host and a whole path segment "status" or "statuses", compared
// without regard to case. Further segments such as "/photo/1" do no harm, but "statusx" is no
// match, and neither is a status path on another host.
TEST(OEmbed, StatusLinksOfXAndTwitter)
{
    const struct {
        const char* link;
        bool status;
    } cases[] = {
        { "https://x.com/someone/status/1234", true },
        { "https://x.com/someone/status/1234/photo/1", true },
        { "https://twitter.com/someone/statuses/1234", true },
        { "https://mobile.twitter.com/someone/STATUS/1234", true },
        { "https://x.com/someone", false },
        { "https://x.com/someone/statusx/1", false },
        { "https://notx.com/someone/status/1", false },
        { "https://example.com/status/1", false },
    };
    // Expectations rather than assertions, so that the remaining rows still run after a failure;
    // the streamed link tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(isTwitterStatusURL(parsedURL(c.link)), c.status) << c.link;
}

// A thumbnail may be relative and may carry HTML entities: "/thumbs/a.jpg?x=1&amp;y=2" is decoded
// and then resolved against the link's address. Each way of having no thumbnail has to end as an
// empty result, not as an empty URL.
TEST(OEmbed, AnswersGiveThumbnailAndEmbed)
{
    const QUrl base = parsedURL("https://vimeo.com/76979871");
    EXPECT_EQ(parseOEmbed(R"({"thumbnail_url":"/thumbs/a.jpg?x=1&amp;y=2"})", base), parsedURL("https://vimeo.com/thumbs/a.jpg?x=1&y=2"));
    // The second key is tried when the first is no likely image.
    EXPECT_EQ(parseOEmbed(R"({"thumbnail_url":"https://cdn.example/readme.txt","thumbnailUrl":"https://cdn.example/t.webp"})", base),
        parsedURL("https://cdn.example/t.webp"));
    // Three shapes that give nothing: a value that is no string, a top level that is an array
    // instead of an object, and text that is no JSON at all.
    EXPECT_FALSE(parseOEmbed(R"({"thumbnail_url":42})", base));
    EXPECT_FALSE(parseOEmbed(R"(["https://cdn.example/t.jpg"])", base));
    EXPECT_FALSE(parseOEmbed("not json", base));

    // The embed keeps its surrounding whitespace, yet whitespace alone counts as no embed. The
    // "\n" in these raw strings is a JSON escape, so it turns into a line break when the answer is
    // parsed, not in C++.
    EXPECT_EQ(oEmbedHTML(R"({"html":"  <blockquote>hi</blockquote>\n"})"), QStringLiteral("  <blockquote>hi</blockquote>\n"));
    EXPECT_FALSE(oEmbedHTML(R"({"html":" \n  \n"})"));
    EXPECT_FALSE(oEmbedHTML(R"({"title":"no embed"})"));
}

TEST(PageScan, CandidatesInOrderOnceEachResolvedAndFiltered)
{
    const QString html = QStringLiteral(R"(
<html><head>
<meta property="og:image" content="/img/cover.jpg">
<meta content="//cdn.example.org/card.png" name="twitter:image">
<link rel="image_src" href="https://cdn.example.org/source.webp">
<link href="https://cdn.example.org/hero.avif" rel="preload" as="image">
<script type="application/ld+json">{"image": "https://cdn.example.org/ld.gif", "thumbnailUrl": ["https://cdn.example.org/list-thumbnail"]}</script>
</head><body>
<img src="/img/cover.jpg">
<img class="lazy" data-src="https://cdn.example.org/photo.jpg?w=600&amp;h=400">
<img src="data:image/png;base64,iVBORw0KGgo=">
<img src="/scripts/app.js">
<img src="https://cdn.example.org/">
<IMG SRC="https://cdn.example.org/Upper.PNG">
</body></html>)");
    const QList<ImageCandidate> candidates = pageImageCandidates(html, parsedURL("https://www.example.org/articles/1"));
    QStringList urls;
    for (const ImageCandidate& candidate : candidates) {
        urls.append(candidate.url.toString());
        EXPECT_FALSE(candidate.acceptsIconSizedImage);
    }
    EXPECT_EQ(urls, (QStringList {
                        QStringLiteral("https://www.example.org/img/cover.jpg"),
                        QStringLiteral("https://cdn.example.org/card.png"),
                        QStringLiteral("https://cdn.example.org/source.webp"),
                        QStringLiteral("https://cdn.example.org/hero.avif"),
                        QStringLiteral("https://cdn.example.org/ld.gif"),
                        QStringLiteral("https://cdn.example.org/list-thumbnail"),
                        QStringLiteral("https://cdn.example.org/photo.jpg?w=600&h=400"),
                        QStringLiteral("https://cdn.example.org/"),
                        QStringLiteral("https://cdn.example.org/Upper.PNG"),
                    }));
}

// Seventeen distinct pictures, numbered 0 to 16, go in. The last one kept is 15, so the limit cuts
// the end of the list and leaves the earliest candidates in place.
TEST(PageScan, AtMostSixteenCandidates)
{
    QString html;
    for (int i = 0; i < 17; ++i)
        html += QStringLiteral("<img src=\"/pictures/%1.png\">").arg(i);
    const QList<ImageCandidate> candidates = pageImageCandidates(html, parsedURL("https://example.org/"));
    ASSERT_EQ(candidates.size(), 16);
    EXPECT_EQ(candidates.last().url, parsedURL("https://example.org/pictures/15.png"));
}

// An address qualifies by a known extension, by an empty or root path, or by a telling word in
// path or query, all without regard to case. The scheme is a condition of its own: the ftp link
// ends in ".png" and is refused all the same.
TEST(PageScan, LikelyImageURLs)
{
    const struct {
        const char* url;
        bool likely;
    } cases[] = {
        { "https://example.org/a.JPEG", true },
        { "https://example.org/a.avif", true },
        { "https://example.org/", true },
        { "https://example.org", true },
        { "https://example.org/render?kind=IMAGE", true },
        { "https://example.org/t/Thumbnail/1", true },
        { "https://example.org/a.heic", false },
        { "https://example.org/page.html", false },
        { "ftp://example.org/a.png", false },
        { "data:image/png;base64,AAAA", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLikelyImageURL(parsedURL(c.url)), c.likely) << c.url;
}

// The result is also trimmed at both ends, as the first line shows. Entities outside the supported
// set stay as they were written, here "&nbsp;" and the hexadecimal "&#x27;", although the decimal
// "&#39;" is decoded.
TEST(PageScan, EntitiesDecodeInOneFixedOrder)
{
    EXPECT_EQ(decodeHTMLEntities(QStringLiteral("  Tom &amp; Jerry &quot;&#39;s&quot;\n")), QStringLiteral("Tom & Jerry \"'s\""));
    // The ampersand goes first, so a doubly escaped tag ends as the plain tag.
    EXPECT_EQ(decodeHTMLEntities(QStringLiteral("&amp;lt;b&amp;gt;")), QStringLiteral("<b>"));
    EXPECT_EQ(decodeHTMLEntities(QStringLiteral("&nbsp;&#x27;")), QStringLiteral("&nbsp;&#x27;"));
}

// The head is the first 256,000 bytes. In the first page the two bytes of "é" fall on either side
// of that border, so the head ends in half a character and the whole page is refused. In the
// second they are its last two bytes: 255,998 letters and one "é" make 255,999 characters, and the
// tail is not included.
TEST(PageScan, OnlyAValidUTF8HeadIsScanned)
{
    QByteArray page(256'000 - 1, 'a');
    page += "\xc3\xa9 and more after the head";
    EXPECT_FALSE(pageText(page)) << "a character cut at the end of the head";
    QByteArray fits(256'000 - 2, 'a');
    fits += "\xc3\xa9 tail";
    const auto text = pageText(fits);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 256'000 - 1);
    EXPECT_FALSE(pageText("caf\xe9 in Latin-1"));
}

// The content type is compared without regard to case. Where it is missing or merely
// "application/octet-stream", the extension of the address decides. The icon check reads the query
// as well as the path, so "?brand=LOGO" is enough to mark an otherwise neutral picture.
TEST(PreviewImages, ResponsesIconsAndSizes)
{
    EXPECT_TRUE(isImageResponse(parsedURL("https://e.org/x"), QStringLiteral("IMAGE/PNG")));
    EXPECT_TRUE(isImageResponse(parsedURL("https://e.org/picture.PNG"), std::nullopt));
    EXPECT_TRUE(isImageResponse(parsedURL("https://e.org/p.tif"), QStringLiteral("application/octet-stream")));
    EXPECT_FALSE(isImageResponse(parsedURL("https://e.org/page"), QStringLiteral("text/html")));

    EXPECT_TRUE(isIconLikeURL(parsedURL("https://e.org/a.png?brand=LOGO")));
    EXPECT_TRUE(isIconLikeURL(parsedURL("https://e.org/static/icons/x.png")));
    EXPECT_TRUE(isIconLikeURL(parsedURL("https://e.org/apple-touch-icon.png")));
    EXPECT_FALSE(isIconLikeURL(parsedURL("https://e.org/photos/cat.jpg")));

    // The pixels are never filled, so the verdicts must rest on size and address. Both limits are
    // inclusive, 120 wide and 60 high, and a shortfall in one is not made up by the other. An
    // icon-like name rules a picture out even at 800 by 600.
    const auto image = [](int w, int h) { return QImage(w, h, QImage::Format_RGB32); };
    const QUrl photo = parsedURL("https://e.org/photo.jpg");
    EXPECT_TRUE(isAcceptablePreviewImage(image(120, 60), photo));
    EXPECT_FALSE(isAcceptablePreviewImage(image(119, 400), photo));
    EXPECT_FALSE(isAcceptablePreviewImage(image(400, 59), photo));
    EXPECT_FALSE(isAcceptablePreviewImage(image(800, 600), parsedURL("https://e.org/logo-large.jpg")));
}

// Decoding shrinks the picture to a width of 420 and keeps its proportions: 250 * 420 / 2000 =
// 52.5, so at most 53 rows remain. That is below the minimum height of 60, although the original
// 250 rows were well above it. The size check therefore has to see the decoded picture.
TEST(PreviewImages, ABannerDecodesTooFlatToShow)
{
    QImage banner(2000, 250, QImage::Format_RGB32);
    banner.fill(Qt::darkCyan);
    QByteArray png;
    // The buffer writes straight into the byte array, so its bytes are complete after the save
    // without closing the buffer first.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(banner.save(&buffer, "PNG"));
    const auto decoded = QCoro::waitFor(decodePreviewImage(png));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 420);
    EXPECT_LE(decoded->height(), 53);
    EXPECT_FALSE(isAcceptablePreviewImage(*decoded, parsedURL("https://e.org/banner.png")));
    EXPECT_FALSE(QCoro::waitFor(decodePreviewImage("<html>not an image</html>")));
}

// The order matters to a caller that tries them in turn: largest first, with smaller ones as
// fallbacks. The "?t=42" of the link must not end up in the identifier. A link of another site
// gives an empty list.
TEST(PreviewImages, YouTubeThumbnailsBestFirst)
{
    const QList<QUrl> urls = youTubeThumbnailURLs(parsedURL("https://youtu.be/dQw4w9WgXcQ?t=42"));
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(urls.at(0), parsedURL("https://i.ytimg.com/vi/dQw4w9WgXcQ/maxresdefault.jpg"));
    EXPECT_EQ(urls.at(1), parsedURL("https://i.ytimg.com/vi/dQw4w9WgXcQ/sddefault.jpg"));
    EXPECT_EQ(urls.at(2), parsedURL("https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg"));
    EXPECT_TRUE(youTubeThumbnailURLs(parsedURL("https://vimeo.com/1")).isEmpty());
}

// Addresses that lead back to the own machine are not web links: localhost, names ending in
// ".localhost", the loopback addresses of IPv4 and IPv6, and 0.0.0.0. "localhost.example.com" is
// an ordinary host and passes, so the name must not be matched by its beginning.
TEST(LinkClassifiers, WebURLsAndVideoIdentifiers)
{
    const struct {
        const char* link;
        bool web;
    } webCases[] = {
        { "https://example.com/", true },
        { "http://localhost.example.com/", true },
        { "http://localhost:8080/", false },
        { "http://127.0.0.1/", false },
        { "http://[::1]:3000/", false },
        { "http://0.0.0.0/", false },
        { "http://app.localhost/", false },
        { "ftp://example.com/", false },
        { "file:///tmp/x", false },
        { "mailto:a@example.com", false },
    };
    for (const auto& c : webCases)
        EXPECT_EQ(isWebURL(parsedURL(c.link)), c.web) << c.link;

    // Three characters are too few for an identifier and seven are enough. "abcdefgh.json" is cut
    // at the dot. "/channel" has seven letters too, but it does not stand where an identifier is
    // expected, so it gives none. An empty "v" item does not hide the identifier in a "/live/"
    // path.
    const struct {
        const char* link;
        const char* id; // "" for none
    } idCases[] = {
        { "https://www.youtube.com/shorts/abcdefghijk", "abcdefghijk" },
        { "https://www.youtube.com/watch?v=abc", "" },
        { "https://www.youtube.com/watch?v=abcdefg&list=x", "abcdefg" },
        { "https://youtube.com/embed/abcdefgh.json", "abcdefgh" },
        { "https://m.youtube.com/live/abcdefghijk?v", "abcdefghijk" },
        { "https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ" },
        { "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ", "dQw4w9WgXcQ" },
        { "https://notyoutube.com/watch?v=dQw4w9WgXcQ", "" },
        { "https://www.youtube.com/channel", "" },
    };
    for (const auto& c : idCases)
        EXPECT_EQ(youTubeVideoID(parsedURL(c.link)).value_or(QString()), QString::fromLatin1(c.id)) << c.link;
}
