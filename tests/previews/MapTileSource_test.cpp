#include "previews/MapTileSource.h"

#include "platform/MemoryDefaultsStore.h"
#include "support/EventLoopWait.h"
#include "support/previews/FakeTileServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorlen;

namespace {

std::optional<QImage> fetchTile(MapTileSource& source, MapTileKey key)
{
    return QCoro::waitFor(source.tile(key));
}

constexpr MapTileKey someTile { 18, 132742, 90183 };

} // namespace

TEST(MapTileSource, TemplateDefaultsToThePublicServerAndAnEmptyKeyTurnsMapsOff)
{
    MemoryDefaultsStore defaults;
    MapTileSource source(nullptr, defaults, nullptr, std::nullopt);
    EXPECT_TRUE(source.isAvailable());
    EXPECT_EQ(source.tileURL({ 3, 4, 2 }), QUrl(QStringLiteral("https://tile.openstreetmap.org/3/4/2.png")));
    defaults.setString(MapTileSource::tileURLTemplateKey, QStringLiteral("  "));
    EXPECT_FALSE(source.isAvailable());
    EXPECT_TRUE(source.tileURL({ 3, 4, 2 }).isEmpty());
    EXPECT_FALSE(fetchTile(source, { 3, 4, 2 }));
}

TEST(MapTileSource, FetchesWithItsOwnUserAgentAndKeepsTilesInMemoryAndOnDisk)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    test::FakeTileServer tiles;
    QTemporaryDir cache;
    {
        MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, cache.path());
        const auto tile = fetchTile(source, someTile);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->size(), QSize(256, 256));
        EXPECT_EQ(QColor(tile->pixel(10, 10)), test::FakeTileServer::tileColor(someTile.x, someTile.y));
        ASSERT_EQ(tiles.tileRequests(), 1);
        const auto& request = tiles.web.server.requests().front();
        EXPECT_EQ(request.path, QStringLiteral("/tiles/18/132742/90183.png"));
        EXPECT_TRUE(request.header("User-Agent").startsWith("Vorlen/9.8.7")) << request.header("User-Agent").constData();
        EXPECT_TRUE(source.memoryTile(someTile));
        EXPECT_TRUE(fetchTile(source, someTile));
        EXPECT_EQ(tiles.tileRequests(), 1);
        // The disk copy is written off the main thread.
        ASSERT_TRUE(test::waitUntil([&] { return !QDir(cache.path()).entryList(QDir::Files).isEmpty(); }));
    }
    // A later run finds it on disk.
    MapTileSource later(&tiles.web.client, tiles.defaults, tiles.vault, cache.path());
    EXPECT_FALSE(later.memoryTile(someTile));
    EXPECT_TRUE(fetchTile(later, someTile));
    EXPECT_EQ(tiles.tileRequests(), 1);
}

TEST(MapTileSource, ManyWaitersOfOneTileShareOneRequest)
{
    test::FakeTileServer tiles;
    MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, std::nullopt);
    int answered = 0;
    auto wait = [&]() -> QCoro::Task<> {
        if (co_await source.tile(someTile))
            ++answered;
    };
    for (int i = 0; i < 4; ++i)
        wait();
    ASSERT_TRUE(test::waitUntil([&] { return answered == 4; }));
    EXPECT_EQ(tiles.tileRequests(), 1);
}

TEST(MapTileSource, KeysOutsideTheGridAreNeverRequested)
{
    test::FakeTileServer tiles;
    MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, std::nullopt);
    for (MapTileKey key : { MapTileKey { -1, 0, 0 }, MapTileKey { 20, 0, 0 }, MapTileKey { 2, 4, 0 }, MapTileKey { 2, 0, -1 } })
        EXPECT_FALSE(fetchTile(source, key)) << key.zoom << "/" << key.x << "/" << key.y;
    EXPECT_EQ(tiles.tileRequests(), 0);
}

TEST(MapTileSource, ServerDownOrFailingGivesNoTile)
{
    test::FakeTileServer tiles;
    MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, std::nullopt);
    tiles.web.server.setResponse(QStringLiteral("/tiles/18/1/1.png"), { 500, "busy", "text/plain" });
    tiles.web.server.setResponse(QStringLiteral("/tiles/18/1/2.png"), { 200, "not a picture", "image/png" });
    EXPECT_FALSE(fetchTile(source, { 18, 1, 1 }));
    EXPECT_FALSE(fetchTile(source, { 18, 1, 2 }));
    tiles.web.server.stopListening();
    EXPECT_FALSE(fetchTile(source, someTile));
    // Failures are not remembered as tiles: the next opening tries again.
    EXPECT_FALSE(source.memoryTile(someTile));
}

// A black tile written to the cache days before it counts as fresh.
static void plantStaleTile(const test::FakeTileServer& tiles, const QString& folder, const QUrl& url)
{
    const LinkPreviewImageCache disk(tiles.vault, folder, MapTileSource::diskTileLimit);
    QImage old(256, 256, QImage::Format_RGB32);
    old.fill(Qt::black);
    disk.store(old, url);
    QFile file(disk.filePath(url));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-MapTileSource::freshDays - 1),
        QFileDevice::FileModificationTime));
}

TEST(MapTileSource, AStaleDiskTileIsFetchedAgainAndKeptWhenTheServerIsGone)
{
    for (const bool serverUp : { true, false }) {
        SCOPED_TRACE(serverUp ? "server up" : "server down");
        test::FakeTileServer tiles;
        QTemporaryDir cache;
        MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, cache.path());
        plantStaleTile(tiles, cache.path(), source.tileURL(someTile));
        if (!serverUp)
            tiles.web.server.stopListening();
        const auto tile = fetchTile(source, someTile);
        ASSERT_TRUE(tile);
        EXPECT_EQ(QColor(tile->pixel(10, 10)),
            serverUp ? test::FakeTileServer::tileColor(someTile.x, someTile.y) : QColor(Qt::black));
        EXPECT_EQ(tiles.tileRequests(), serverUp ? 1 : 0);
    }
}

TEST(MapTileSource, WithoutNetworkOnlyTheCacheAnswers)
{
    test::FakeTileServer tiles;
    QTemporaryDir cache;
    MapTileSource source(nullptr, tiles.defaults, tiles.vault, cache.path());
    EXPECT_FALSE(fetchTile(source, someTile));
    plantStaleTile(tiles, cache.path(), source.tileURL(someTile));
    EXPECT_TRUE(fetchTile(source, someTile));
    EXPECT_EQ(tiles.tileRequests(), 0);
}
