/*
 * Runs link previews end to end against a loopback web server and checks what lands in memory, on
 * disk and in the server's request list. Tests that search declare the web and the renderer before
 * the harness, because the harness borrows pointers to both and must be destroyed first. A search
 * goes on after the call that starts it, so a test waits for the pending sets or the cached
 * picture before it reads the outcome. Back-off times are read from the manual clock, which stands
 * still during a plain wait and moves when a test advances it or finishes a warm.
 */
#include "ThumbnailHarness.h"
#include "store/ClipDeletion.h"

#include "support/previews/FakeSnapshotRenderer.h"
#include "support/previews/LoopbackWeb.h"

#include <QFile>
#include <QSignalSpy>

using namespace vorlen;
using namespace vorlen::test;

namespace {

using Role = ClipRepresentationRole;

// The image address is relative, so it has to be resolved against the page's own address. That is
// why the request for /images/cover.jpg reaches the same loopback server.
const QString articlePage = QStringLiteral(R"(<!DOCTYPE html>
<html><head><title>Article</title><meta property="og:image" content="/images/cover.jpg"></head>
<body><p>Words.</p></body></html>)");

// A link clip as capture makes it: the link as its URL, its host as the title.
ClipItemPtr addLink(ThumbnailHarness& h, const QUrl& link)
{
    // Both texts count as placeholders: a title equal to the host and a subtitle equal to the link
    // each let a music search replace them.
    return h.addClip(ClipKind::link, { { Role::url, link.toEncoded() } }, link.host(), link.toString());
}

qsizetype countOf(const QStringList& paths, const QString& path)
{
    return paths.count(path);
}

} // namespace

// Follows one picture through the whole chain: page, image, memory, disk, and then a second
// service that finds it on disk.
TEST(LinkPreviews, AWarmedLinkGetsItsPageImageInMemoryAndOnDiskAndFromDiskAfterARestart)
{
    LoopbackWeb web;
    FakeSnapshotRenderer renderer;
    web.server.setResponse(QStringLiteral("/article"), htmlResponse(articlePage));
    // The picture is wider than a preview. At 1200 by 630 it must be scaled down by 0.35 to reach
    // the width of 420 expected below.
    web.server.setResponse(QStringLiteral("/images/cover.jpg"), imageResponse(1200, 630, "image/jpeg"));
    ThumbnailHarness h(&web.client, &renderer);
    const QUrl link = web.url(QStringLiteral("/article"));
    const ClipItemPtr clip = addLink(h, link);
    QSignalSpy notices(h.service.get(), &ThumbnailService::changed);

    ASSERT_TRUE(h.warm(clip));
    // The end of the warm does not promise that the web search has ended too, so the memory cache
    // is polled as well.
    ASSERT_TRUE(waitUntil([&] { return h.service->cachedImage(*clip).has_value(); }));
    EXPECT_EQ(h.service->cachedImage(*clip)->width(), 420);
    EXPECT_EQ(h.service->thumbnailState(*clip), ClipPreviewState::ready);
    // The disk cache is read first (nothing there), then the page, then its image.
    EXPECT_EQ(web.requestedPaths(), (QStringList { QStringLiteral("/article"), QStringLiteral("/images/cover.jpg") }));
    EXPECT_TRUE(renderer.calls.isEmpty());
    EXPECT_TRUE(h.service->caches().pendingLinkPreviewIDs.isEmpty());
    EXPECT_FALSE(h.service->caches().linkPreviewRetryAfterByID.contains(clip->id()));
    // The warm moved the clock and may already have sent notices. Counting from here isolates the
    // one notice that is due a full delay after the picture arrived.
    const qsizetype noticesBefore = notices.count();
    h.clock.advance(ThumbnailService::changeNotificationDelay);
    EXPECT_EQ(notices.count(), noticesBefore + 1);
    const QString file = h.service->linkPreviewCache().filePath(link);
    // The file may appear later than the picture in memory, and the restart below depends on it,
    // so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(file); }));

    // After a restart the picture comes from disk, without a request.
    h.service = std::make_unique<ThumbnailService>(h.parts(), &h.pressure, LinkPreviewWeb { &web.client, &renderer });
    // The new service begins with empty memory caches. What survives is the store, the vault and
    // the temporary home with its disk cache.
    EXPECT_FALSE(h.service->cachedImage(*clip));
    ASSERT_TRUE(h.warm(clip));
    ASSERT_TRUE(h.service->cachedImage(*clip));
    EXPECT_EQ(h.service->cachedImage(*clip)->width(), 420);
    // These are still the two requests of the first search; the second warm asked for neither the
    // page nor the image.
    EXPECT_EQ(web.requestedPaths().size(), 2);
}

// The cache would otherwise keep the links of a history after it is gone.
TEST(LinkPreviews, APictureLeavesTheDiskWithItsClipAndWithTheHistory)
{
    LoopbackWeb web;
    FakeSnapshotRenderer renderer;
    // Both pages name the same image, yet the file path is made from the link. Two links therefore
    // give two files, and removing one must not touch the other.
    web.server.setResponse(QStringLiteral("/article"), htmlResponse(articlePage));
    web.server.setResponse(QStringLiteral("/other"), htmlResponse(articlePage));
    web.server.setResponse(QStringLiteral("/images/cover.jpg"), imageResponse(1200, 630, "image/jpeg"));
    ThumbnailHarness h(&web.client, &renderer);
    const QUrl links[] = { web.url(QStringLiteral("/article")), web.url(QStringLiteral("/other")) };
    ClipItemList clips;
    for (const QUrl& link : links) {
        clips.append(addLink(h, link));
        ASSERT_TRUE(h.warm(clips.last()));
        const QString file = h.service->linkPreviewCache().filePath(link);
        // Each file has to exist before the deletion below, or its absence afterwards would prove
        // nothing.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(file); }));
    }

    // There is no wait between the deletion and the checks, so the file must be gone by the time
    // the call returns.
    h.store->deletion().deleteClip(clips.first());
    EXPECT_FALSE(QFile::exists(h.service->linkPreviewCache().filePath(links[0])));
    EXPECT_TRUE(QFile::exists(h.service->linkPreviewCache().filePath(links[1])));
    h.store->deletion().clearHistory();
    EXPECT_FALSE(QFile::exists(h.service->linkPreviewCache().filePath(links[1])));
}

// No response is set for the page, so each search fails. The wait doubles from 30 s with each
// failure in a row: the sixth gives 960 s, and the seventh would give 1920 s but is held at 1800
// s.
TEST(LinkPreviews, FailedSearchesBackOffFrom30SecondsDoublingTo1800)
{
    LoopbackWeb web;
    FakeSnapshotRenderer renderer;
    ThumbnailHarness h(&web.client, &renderer);
    const ClipItemPtr clip = addLink(h, web.url(QStringLiteral("/gone")));
    const ThumbnailCaches& caches = h.service->caches();

    const double delays[] = { 30, 60, 120, 240, 480, 960, 1800, 1800 };
    for (const double delay : delays) {
        // The clock does not move while the search is awaited, so the recorded retry time minus
        // this start is exactly the delay.
        const Date start = h.clock.now();
        h.service->scheduleLinkPreview(clip);
        // The id is marked as pending before the call returns, which is what lets the repeated
        // call below see a running search.
        ASSERT_TRUE(caches.pendingLinkPreviewIDs.contains(clip->id()));
        h.service->scheduleLinkPreview(clip); // a search is running: nothing more
        ASSERT_TRUE(waitUntil([&] { return caches.pendingLinkPreviewIDs.isEmpty(); }));
        EXPECT_EQ(caches.linkPreviewRetryAfterByID.value(clip->id()).date.secondsSince(start), delay);

        // One second before the deadline a call is refused. The last second brings the clock
        // exactly to the deadline, where the next round's search must be let through.
        h.clock.advance(delay - 1);
        h.service->scheduleLinkPreview(clip);
        EXPECT_TRUE(caches.pendingLinkPreviewIDs.isEmpty()) << "searched again " << delay - 1 << " s after a failure";
        h.clock.advance(1);
    }
    // Eight rounds made 24 calls but eight searches. The duplicate and the early call of each
    // round added no failure, page request or renderer call.
    EXPECT_EQ(caches.linkPreviewRetryAfterByID.value(clip->id()).failures, 8);
    EXPECT_EQ(web.requestedPaths(), QStringList(8, QStringLiteral("/gone")));
    EXPECT_EQ(renderer.calls.size(), 8);
    // A failed link stays in the loading state, since a later search may still find a picture.
    EXPECT_EQ(h.service->thumbnailState(*clip), ClipPreviewState::loading);

    // A full table makes room, but never by forgetting the failure just recorded.
    ThumbnailCaches& table = h.service->caches();
    // The table is filled to its limit with default entries, so recording one more failure has to
    // push out one of them and keep the size unchanged.
    table.linkPreviewRetryAfterByID.clear();
    for (int i = 0; i < ThumbnailCaches::linkPreviewRetryLimit; ++i)
        table.linkPreviewRetryAfterByID.insert(QUuid::createUuid(), LinkPreviewRetry {});
    const QUuid latest = QUuid::createUuid();
    h.service->recordLinkPreviewFailure(latest);
    EXPECT_EQ(table.linkPreviewRetryAfterByID.size(), ThumbnailCaches::linkPreviewRetryLimit);
    EXPECT_TRUE(table.linkPreviewRetryAfterByID.contains(latest));
}

TEST(LinkPreviews, MusicSearchesShareOneSearchPerLinkAndTheBackOff)
{
    LoopbackWeb web;
    // The loopback server takes the role of the web player host, so its track links are handled as
    // music links.
    web.serveAs(&LinkPreviewServices::spotifyWebPlayerHost);
    FakeSnapshotRenderer renderer;
    // The title carries a suffix naming the service, and the clips are expected to show plain
    // "Song Title", so the suffix has to be cut off.
    web.server.setResponse(QStringLiteral("/spotify/oembed"), jsonResponse(R"({"title":"Song Title on Spotify","author_name":"The Artist",
        "thumbnail_url":")" + web.url(QStringLiteral("/cover.jpg")).toEncoded() + R"("})"));
    web.server.setResponse(QStringLiteral("/cover.jpg"), imageResponse(300, 300, "image/jpeg"));
    ThumbnailHarness h(&web.client, &renderer);
    const ThumbnailCaches& caches = h.service->caches();
    // Texts and pictures are tracked in separate pending sets, so the outcome is settled when both
    // are empty.
    const auto settled = [&] { return caches.pendingMusicMetadataIDs.isEmpty() && caches.pendingLinkPreviewIDs.isEmpty(); };

    // Two clips of one song (a fragment never reaches the server): one search
    // gives both their title, artist and artwork.
    const QUrl song = web.url(QStringLiteral("/track/song"));
    const QUrl shared = web.url(QStringLiteral("/track/song#from-a-friend"));
    const ClipItemPtr first = addLink(h, song);
    const ClipItemPtr second = h.addClip(ClipKind::link, { { Role::url, shared.toEncoded() } }, QStringLiteral("Link"));
    h.service->requestMusicMetadata(first, song);
    h.service->requestMusicMetadata(second, shared);
    h.service->requestMusicMetadata(first, song);
    ASSERT_TRUE(waitUntil(settled));
    for (const ClipItemPtr& clip : { first, second }) {
        EXPECT_EQ(clip->previewTitle(), QStringLiteral("Song Title"));
        EXPECT_EQ(clip->previewSubtitle(), QStringLiteral("The Artist"));
        EXPECT_TRUE(h.service->cachedImage(*clip));
    }
    // The page and the oEmbed answer are asked together, in either order.
    QStringList asked = web.requestedPaths();
    // Three calls for two clips led to three requests in total: page, oEmbed answer and artwork.
    // The artwork comes last because its address is known only from the answer.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.takeLast(), QStringLiteral("/cover.jpg"));
    asked.sort();
    EXPECT_EQ(asked, (QStringList { QStringLiteral("/spotify/oembed"), QStringLiteral("/track/song") }));
    // Real texts need no search.
    h.service->requestMusicMetadata(first, song);
    EXPECT_TRUE(caches.pendingMusicMetadataIDs.isEmpty());

    // A dead song is not searched again on every warm: it waits out the back-off.
    web.server.setResponse(QStringLiteral("/spotify/oembed"), FakeHttpServer::Response { 404, "not found", "text/plain" });
    const QUrl dead = web.url(QStringLiteral("/track/dead"));
    const ClipItemPtr gone = addLink(h, dead);
    h.service->requestMusicMetadata(gone, dead);
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(caches.linkPreviewRetryAfterByID.value(gone->id()).failures, 1);
    // At 29 s the call is refused and at 30 s it is accepted, so music searches use the same first
    // delay as previews.
    h.clock.advance(29);
    h.service->requestMusicMetadata(gone, dead);
    EXPECT_TRUE(caches.pendingMusicMetadataIDs.isEmpty());
    h.clock.advance(1);
    h.service->requestMusicMetadata(gone, dead);
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(caches.linkPreviewRetryAfterByID.value(gone->id()).failures, 2);
    EXPECT_EQ(countOf(web.requestedPaths(), QStringLiteral("/track/dead")), 2);
    // A failed search leaves the title as it was captured.
    EXPECT_EQ(gone->previewTitle(), dead.host());

    // A warm asks for the texts and for a preview at once: one search serves
    // both, and their common failure counts once.
    const QUrl other = web.url(QStringLiteral("/track/other"));
    const ClipItemPtr silent = addLink(h, other);
    h.service->requestMusicMetadata(silent, other);
    h.service->scheduleLinkPreview(silent);
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(caches.linkPreviewRetryAfterByID.value(silent->id()).failures, 1);
    // Once by the shared search, once by the preview's own page-image step.
    EXPECT_EQ(countOf(web.requestedPaths(), QStringLiteral("/track/other")), 2);
}

// Checks the rule without a store or a search. A title is a placeholder when it is blank, is
// "Link" or contains the host in any letter case; a subtitle that is the link, spaces aside, also
// counts. A custom title rules out a search unless it is blank.
TEST(LinkPreviews, MusicTextsAreSearchedOnlyOverAPlaceholderTitle)
{
    const QUrl link(QStringLiteral("https://open.spotify.com/track/abc"));
    const struct {
        const char* name;
        const char* title;
        const char* subtitle;
        std::optional<QString> customTitle;
        bool needs;
    } cases[] = {
        { "empty title", "  ", "", std::nullopt, true },
        { "the word Link", "Link", "", std::nullopt, true },
        { "the host", "Open.Spotify.com", "", std::nullopt, true },
        { "a title naming the host", "Listen on open.spotify.com", "", std::nullopt, true },
        { "the link as subtitle", "Something", " https://open.spotify.com/track/abc ", std::nullopt, true },
        { "a real title", "Song Title", "The Artist", std::nullopt, false },
        { "a blank custom title", "Link", "", QStringLiteral(" \n"), true },
        { "a custom title", "Link", "", QStringLiteral("Mine"), false },
    };
    for (const auto& c : cases) {
        ClipItem clip;
        clip.setPreviewTitle(QString::fromUtf8(c.title));
        clip.setPreviewSubtitle(QString::fromUtf8(c.subtitle));
        clip.setCustomTitle(c.customTitle);
        EXPECT_EQ(ThumbnailService::needsMusicMetadata(clip, link), c.needs) << c.name;
    }
    ClipItem placeholder;
    placeholder.setPreviewTitle(QStringLiteral("Link"));
    // The title is a placeholder here too, but the host is no music service, so there is nothing
    // to search for.
    EXPECT_FALSE(ThumbnailService::needsMusicMetadata(placeholder, QUrl(QStringLiteral("https://example.com/song"))));
}
