/*
 * Checks how title, artist and artwork are found for a music link. The first half tests the text
 * rules alone: item identifiers, the choice among lookup results, trimming of titles, and reading
 * of meta tags. The second half runs fetchMusicMetadata() against a local fake web, where a
 * catalogue lookup, the service's oEmbed answer and the page itself are combined by those same
 * rules. Which source wins differs by service and by field, so the tests give the sources
 * conflicting values and check which one survives, along with the requests made.
 */
#include "previews/LinkClassifiers.h"
#include "previews/LinkPreviewImageFetcher.h"

#include "support/previews/LoopbackWeb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::LinkPreviewImageFetcher;
using test::htmlResponse;
using test::imageResponse;
using test::jsonResponse;
using Response = test::FakeHttpServer::Response;

namespace {

QUrl url(const char* text)
{
    return QUrl(QString::fromUtf8(text));
}

// Turns a JSON array into the list form that pickLookupResult() takes. Text that is not a valid
// array gives an empty list, and an element that is no object becomes an empty object.
QList<QJsonObject> results(const char* json)
{
    QList<QJsonObject> objects;
    // array() returns a value that the loop keeps alive, although the document it came from is a
    // temporary.
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array())
        objects.append(value.toObject());
    return objects;
}

} // namespace

TEST(MusicText, AppleMusicItemIdentifiers)
{
    // The query goes before the path: i=1440857795 beats the album number, and id=77 beats i=88. A
    // value such as "abc" is passed over for the path's 555555. Within the path, the digits that
    // end "name-987654321" are taken rather than the shorter 1234 after them.
    const struct {
        const char* link;
        const char* id; // "-" for none
    } cases[] = {
        { "https://music.apple.com/us/album/the-album/1440857781?i=1440857795", "1440857795" },
        { "https://music.apple.com/us/album/the-album/1440857781?id=77&i=88", "77" },
        { "https://music.apple.com/us/song/name/id123456789", "123456789" },
        { "https://music.apple.com/us/album/name-987654321/1234", "987654321" },
        { "https://music.apple.com/us/album/name/555555?i=abc", "555555" },
        { "https://music.apple.com/us/album/name/555555?i", "555555" },
        // An empty value consists of digits only, as far as the rule goes.
        { "https://music.apple.com/us/album/name/555555?i=", "" },
        { "https://music.apple.com/us/browse", "-" },
    };
    // "-" stands for no identifier, because an empty string is a possible result of its own, as
    // the row with "i=" shows.
    for (const auto& c : cases)
        EXPECT_EQ(appleMusicItemID(url(c.link)).value_or(QStringLiteral("-")), QString::fromLatin1(c.id)) << c.link;
}

TEST(MusicText, TheLookupResultMatchingTheItemWins)
{
    const auto trackOf = [](const std::optional<QJsonObject>& result) { return result ? result->value(u"trackName").toString() : QStringLiteral("-"); };
    // The second entry wins by its trackId although the first one also has a name. Position counts
    // only when no identifier matches.
    EXPECT_EQ(trackOf(pickLookupResult(results(R"([{"trackId":1,"trackName":"First"},{"trackId":42,"trackName":"Second"}])"), QStringLiteral("42"))),
        QStringLiteral("Second"));
    // Neither entry has the identifier 42, so the search settles for one that has a name, and the
    // bare collection is skipped.
    EXPECT_EQ(trackOf(pickLookupResult(results(R"([{"wrapperType":"collection"},{"trackId":7,"trackName":"Any"}])"), QStringLiteral("42"))),
        QStringLiteral("Any"));
    // Both entries carry the wanted identifier, but the first has no name to show, so the match
    // moves on to the second.
    const auto album = pickLookupResult(results(R"([{"collectionId":42},{"collectionId":42,"collectionName":"Album"}])"), QStringLiteral("42"));
    ASSERT_TRUE(album);
    EXPECT_EQ(album->value(u"collectionName").toString(), QStringLiteral("Album"));
    EXPECT_FALSE(pickLookupResult({}, QStringLiteral("42")));
    // The only entry has a fractional identifier and no name, so it can be chosen neither as a
    // match nor as a fallback.
    EXPECT_FALSE(pickLookupResult(results(R"([{"trackId":42.5}])"), QStringLiteral("42")));
}

TEST(MusicText, TitlesLoseServiceSuffixAndArtistPrefix)
{
    // The suffix is matched without regard to case, spaces after it or the number of spaces inside
    // it, but only at the end: "on Apple Music Radio" is left whole.
    EXPECT_EQ(removeMusicTitleSuffix(QStringLiteral("Song Name on Apple Music")), QStringLiteral("Song Name"));
    EXPECT_EQ(removeMusicTitleSuffix(QStringLiteral("Song Name on spotify  ")), QStringLiteral("Song Name"));
    EXPECT_EQ(removeMusicTitleSuffix(QStringLiteral("Song Name on YouTube   Music")), QStringLiteral("Song Name"));
    EXPECT_EQ(removeMusicTitleSuffix(QStringLiteral("Song Name on Apple Music Radio")), QStringLiteral("Song Name on Apple Music Radio"));

    EXPECT_EQ(stripArtistPrefix(QStringLiteral("Artist \u2013 Song"), QStringLiteral("Artist")), QStringLiteral("Song"));
    EXPECT_EQ(stripArtistPrefix(QStringLiteral(" artist - Song "), QStringLiteral("Artist")), QStringLiteral("Song"));
    EXPECT_EQ(stripArtistPrefix(QStringLiteral("Artist \u2014 Song"), QStringLiteral(" Artist ")), QStringLiteral("Song"));
    EXPECT_EQ(stripArtistPrefix(QStringLiteral("Song - Artist"), QStringLiteral("Artist")), QStringLiteral("Song - Artist"));
    EXPECT_EQ(stripArtistPrefix(QStringLiteral("Artist-Song"), QStringLiteral("Artist")), QStringLiteral("Artist-Song"));
    EXPECT_EQ(stripArtistPrefix(QStringLiteral(" Song "), QString()), QStringLiteral("Song"));
}

TEST(MusicText, TitleAndArtistOfAPage)
{
    const QUrl apple = url("https://music.apple.com/us/album/x/1");
    const QUrl spotify = url("https://open.spotify.com/track/x");
    using Pair = std::pair<QString, QString>;
    // Here the title alone holds both values: the suffix goes first, then the rest is split at
    // "by".
    EXPECT_EQ(musicMetadataFromPage(QStringLiteral("Song by Artist on AppleMusic"), QString(), apple), (Pair { QStringLiteral("Song"), QStringLiteral("Artist") }));
    EXPECT_EQ(musicMetadataFromPage(QStringLiteral("Song"), QStringLiteral("Artist \u00B7 Song \u00B7 2021"), spotify), (Pair { QStringLiteral("Song"), QStringLiteral("Artist") }));
    EXPECT_EQ(musicMetadataFromPage(QStringLiteral("Song"), QStringLiteral("Artist \u00B7 2021"), spotify), (Pair { QStringLiteral("Song"), QStringLiteral("Artist \u00B7 2021") }));
    // The artist lies between "by" and "on Spotify", so neither the opening words nor the sentence
    // after it may end up in the result.
    EXPECT_EQ(musicMetadataFromPage(QStringLiteral("Song on Spotify"), QStringLiteral("Listen to Song by The Band on Spotify. More"), spotify),
        (Pair { QStringLiteral("Song"), QStringLiteral("The Band") }));
    // Entities are decoded in both values, so the caller gets plain text and not HTML.
    EXPECT_EQ(musicMetadataFromPage(QStringLiteral("A &amp; B"), QStringLiteral("&quot;Quoted&quot;"), spotify), (Pair { QStringLiteral("A & B"), QStringLiteral("\"Quoted\"") }));
}

TEST(MusicText, MetaTagsInEitherOrderAndTheTitleElement)
{
    // The tags differ in letter case, in attribute order and in the attribute that holds the key,
    // and og:description is present but empty.
    const QString page = QStringLiteral(R"(<html><head>
        <META content="Content First &amp; Co" property="og:title">
        <meta name="description" content="Plain description">
        <meta itemprop="og:description" content="">
        <title>
          Multi-line title
        </title></head></html>)");
    // The keys are tried in the order given. The "og.title" check further down guards the
    // matching: used as a bare pattern, its dot would match the colon of og:title.
    EXPECT_EQ(firstMetaContent(page, { QStringLiteral("og:title") }), QStringLiteral("Content First & Co"));
    // Empty content moves on to the next key.
    EXPECT_EQ(firstMetaContent(page, { QStringLiteral("og:description"), QStringLiteral("description") }), QStringLiteral("Plain description"));
    // A key's dots are literal dots.
    EXPECT_FALSE(firstMetaContent(page, { QStringLiteral("og.title") }));
    EXPECT_EQ(titleTagText(page), QStringLiteral("Multi-line title"));
    // A title of spaces only counts as no title, so a caller can move on to another source.
    EXPECT_FALSE(titleTagText(QStringLiteral("<title>  </title>")));
}

TEST(MusicSearch, TheAppleMusicCatalogueIsAskedFirst)
{
    test::LoopbackWeb web;
    // The catalogue names the 100 by 100 artwork, but only the 600 by 600 path has an answer
    // below. The picture is therefore found only if the size in the address is replaced before the
    // request.
    const QUrl artwork = web.url(QStringLiteral("/art/source/100x100bb.jpg"));
    web.server.setResponse(QStringLiteral("/itunes/lookup"), jsonResponse(R"({"resultCount":2,"results":[
        {"wrapperType":"collection","collectionId":1440857781,"collectionName":"The Album","artistName":"The Artist"},
        {"wrapperType":"track","trackId":1440857795,"trackName":"The Song on Apple Music","artistName":" The Artist ","artworkUrl100":")"
        + artwork.toEncoded() + R"("}]})"));
    web.server.setResponse(QStringLiteral("/art/source/600x600bb.jpg"), imageResponse(600, 600, "image/jpeg"));

    // i=1440857795 picks the track and not the album, which stands first in the answer. Its title
    // loses "on Apple Music" and its artist the surrounding spaces.
    const auto found = QCoro::waitFor(fetchMusicMetadata(web.client, url("https://music.apple.com/us/album/the-album/1440857781?i=1440857795")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, QStringLiteral("The Song"));
    EXPECT_EQ(found->subtitle, QStringLiteral("The Artist"));
    ASSERT_TRUE(found->image);
    // The 600 by 600 artwork is reduced to 420 by 420, the same width limit as for page previews.
    EXPECT_EQ(found->image->size(), QSize(420, 420));
    EXPECT_EQ(web.requestedPaths(), (QStringList { QStringLiteral("/itunes/lookup"), QStringLiteral("/art/source/600x600bb.jpg") }));
    // server.requestedPaths() keeps the query, which web.requestedPaths() leaves out, so the
    // identifier sent can be checked here.
    EXPECT_EQ(web.server.requestedPaths().first(), QStringLiteral("/itunes/lookup?id=1440857795&entity=song"));
    // The page's own host was not looked up: with a title from the catalogue, the page is not
    // needed.
    EXPECT_TRUE(web.lookups.isEmpty());
}

TEST(MusicSearch, ALookupWithoutTitleFallsBackToThePage)
{
    test::LoopbackWeb web;
    // Makes the local server count as the Apple Music host, so that links from web.url() are
    // accepted as music links. The tests below do the same for their services.
    web.serveAs(&LinkPreviewServices::appleMusicHost);
    // The identifier matches, but there is no trackName. The whole entry is then dropped, its
    // artist included: "Nobody" must not be mixed with the page's title.
    web.server.setResponse(QStringLiteral("/itunes/lookup"), jsonResponse(R"({"results":[{"trackId":123456789,"artistName":"Nobody"}]})"));
    web.server.setResponse(QStringLiteral("/us/album/name/123456789"), htmlResponse(QStringLiteral(
        R"(<html><head><title>Song by Artist on AppleMusic</title><meta property="og:image" content="/cover.png"></head></html>)")));
    web.server.setResponse(QStringLiteral("/cover.png"), imageResponse(64, 64));

    const auto found = QCoro::waitFor(fetchMusicMetadata(web.client, web.url(QStringLiteral("/us/album/name/123456789"))));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, QStringLiteral("Song"));
    EXPECT_EQ(found->subtitle, QStringLiteral("Artist"));
    ASSERT_TRUE(found->image) << "artwork is taken at any size";
    // 64 by 64 is returned as it is. Small artwork is neither refused nor enlarged.
    EXPECT_EQ(found->image->size(), QSize(64, 64));
    EXPECT_EQ(web.requestedPaths(), (QStringList { QStringLiteral("/itunes/lookup"), QStringLiteral("/us/album/name/123456789"), QStringLiteral("/cover.png") }));
}

TEST(MusicSearch, OEmbedAndPageTogether)
{
    test::LoopbackWeb web;
    web.serveAs(&LinkPreviewServices::spotifyWebPlayerHost);
    const QUrl link = web.url(QStringLiteral("/track/4uLU6hMCjMI75M1A2tKUQC"));
    // The description decodes to "The Artist 's Band · Song · 2021", whose first part becomes the
    // artist line.
    web.server.setResponse(QStringLiteral("/track/4uLU6hMCjMI75M1A2tKUQC"), htmlResponse(QStringLiteral(R"(<html><head>
        <meta property="og:title" content="Page Title">
        <meta property="og:description" content="The Artist &#39;s Band · Song · 2021">
        <meta property="og:image" content="/page-cover.jpg"></head></html>)")));
    // The title passes through both trimming rules. Without "on Spotify" it reads "The Artist 's
    // Band - Song Title", and without the page's artist in front, "Song Title". The artist has to
    // be known before the title can be finished.
    web.server.setResponse(QStringLiteral("/spotify/oembed"), jsonResponse(R"({"title":"The Artist 's Band - Song Title on Spotify","author_name":"ignored",
        "thumbnail_url":")" + web.url(QStringLiteral("/oembed-cover.jpg")).toEncoded() + R"("})"));
    web.server.setResponse(QStringLiteral("/oembed-cover.jpg"), imageResponse(300, 300, "image/jpeg"));

    const auto found = QCoro::waitFor(fetchMusicMetadata(web.client, link));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, QStringLiteral("Song Title"));
    EXPECT_EQ(found->subtitle, QStringLiteral("The Artist 's Band")) << "the page's artist line beats the oEmbed author";
    ASSERT_TRUE(found->image);
    const QStringList paths = web.requestedPaths();
    // Must stop the test on a mismatch, since the iterators below reach two elements into the
    // list. Three requests also mean that /page-cover.jpg was left alone in favour of the oEmbed
    // thumbnail.
    ASSERT_EQ(paths.size(), 3);
    // Page and oEmbed are asked at the same time, the artwork after both.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.begin() + 2),
        (QSet<QString> { QStringLiteral("/track/4uLU6hMCjMI75M1A2tKUQC"), QStringLiteral("/spotify/oembed") }));
    EXPECT_EQ(paths.last(), QStringLiteral("/oembed-cover.jpg"));
}

// For this service the artwork preference is the reverse of the Spotify test's: the page's
// og:image goes before the oEmbed thumbnail, while the title still comes from oEmbed.
TEST(MusicSearch, YouTubeMusicPrefersThePageCover)
{
    test::LoopbackWeb web;
    web.serveAs(&LinkPreviewServices::youTubeMusicHost);
    // The page has no description, so its artist line is empty, yet it still counts as an answer
    // from the page.
    web.server.setResponse(QStringLiteral("/watch"), htmlResponse(QStringLiteral(R"(<title>Page Track</title><meta property="og:image" content="/album-cover.jpg">)")));
    web.server.setResponse(QStringLiteral("/youtube/oembed"), jsonResponse(R"({"title":"Track","author_name":"Channel",
        "thumbnail_url":")" + web.url(QStringLiteral("/frame.jpg")).toEncoded() + R"("})"));
    web.server.setResponse(QStringLiteral("/album-cover.jpg"), imageResponse(500, 500, "image/jpeg"));

    const auto found = QCoro::waitFor(fetchMusicMetadata(web.client, web.url(QStringLiteral("/watch?v=abcdefghijk"))));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, QStringLiteral("Track"));
    // The page's artist line, empty as it is, is used rather than the channel.
    EXPECT_EQ(found->subtitle, QString());
    EXPECT_EQ(web.requestedPaths().last(), QStringLiteral("/album-cover.jpg"));
    // No answer is set up for /frame.jpg, and the check on the requests makes sure that it was not
    // even tried.
    EXPECT_FALSE(web.requestedPaths().contains(QStringLiteral("/frame.jpg")));
}

TEST(MusicSearch, WhatOEmbedAloneGivesAndWhatGivesNothing)
{
    test::LoopbackWeb web;
    web.serveAs(&LinkPreviewServices::soundCloudDomain);
    // Neither thumbnail nor page picture exists, so the result has text but no image, which is
    // still a valid find.
    web.server.setResponse(QStringLiteral("/soundcloud/oembed"), jsonResponse(R"({"title":"A Track","author_name":"The Author"})"));
    // The page itself is missing: its 404 text has no title.
    const auto found = QCoro::waitFor(fetchMusicMetadata(web.client, web.url(QStringLiteral("/artist/a-track"))));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, QStringLiteral("A Track"));
    // The author is used here because the page gave nothing at all, unlike in the test above,
    // where the page answered with an empty artist line.
    EXPECT_EQ(found->subtitle, QStringLiteral("The Author"));
    EXPECT_FALSE(found->image);

    // The new answer replaces the earlier one for this path. An author without a title is not
    // enough for a result.
    web.server.setResponse(QStringLiteral("/soundcloud/oembed"), jsonResponse(R"({"author_name":"The Author"})"));
    EXPECT_FALSE(QCoro::waitFor(fetchMusicMetadata(web.client, web.url(QStringLiteral("/artist/a-track")))));

    // Links that are not music are not searched at all.
    const qsizetype asked = web.server.requests().size();
    EXPECT_FALSE(QCoro::waitFor(fetchMusicMetadata(web.client, url("https://example.com/song"))));
    // The host belongs to Spotify, but the scheme is not http or https, and both are needed for a
    // search.
    EXPECT_FALSE(QCoro::waitFor(fetchMusicMetadata(web.client, url("ftp://open.spotify.com/track/x"))));
    EXPECT_EQ(web.server.requests().size(), asked);
    EXPECT_TRUE(web.lookups.isEmpty());
}
