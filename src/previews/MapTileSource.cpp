/*
 * Serves map tiles by grid position from memory, then the disk cache, then the tile server. tile
 * checks the key, builds the address and joins the load already running for it or starts one; load
 * does the disk, network and decoding work and settles the promise its waiters share. The tile's
 * address is the key at every stage. A stale disk tile is kept as the answer in case the request
 * fails. Since a load can outlive the source, it works on local copies and checks a lifetime token
 * before touching members.
 */
#include "previews/MapTileSource.h"

#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "previews/HttpClient.h"
#include "previews/ThumbnailDecoding.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>
#include <QCoro/QCoroFuture>

namespace vorlen {

namespace {

// A tile is a small PNG; anything near this is not one.
constexpr qint64 tileByteLimit = 2 * 1024 * 1024;
constexpr std::chrono::milliseconds tileTimeout { 8000 };
// Tiles of servers that send 512-pixel tiles stay sharp at this size.
constexpr int tilePixelLimit = 512;

struct CachedTile {
    std::optional<QImage> image;
    bool fresh = false;
};

CachedTile readCachedTile(const LinkPreviewImageCache& disk, const QUrl& url)
{
    const QFileInfo info(disk.filePath(url));
    if (!info.exists())
        return {};
    CachedTile cached;
    // The file can exist and still give no image, so `fresh` alone does not mean there is a tile;
    // load tests both.
    cached.image = disk.image(url);
    cached.fresh = info.lastModified().addDays(MapTileSource::freshDays) > QDateTime::currentDateTime();
    return cached;
}

} // namespace

MapTileSource::MapTileSource(HttpClient* client, const DefaultsStore& defaults, std::shared_ptr<const PayloadVault> vault,
    std::optional<QString> cacheDirectory)
    : m_client(client)
    , m_defaults(defaults)
{
    if (cacheDirectory && vault)
        m_disk = std::make_shared<const LinkPreviewImageCache>(std::move(vault), std::move(cacheDirectory), diskTileLimit);
}

void MapTileSource::removeAllTiles()
{
    // The two are cleared together because remember expects them to hold the same addresses.
    m_memory.clear();
    m_memoryOrder.clear();
    // Thousands of files can be there: the folder is emptied off the GUI thread.
    if (m_disk)
        (void)QtConcurrent::run([disk = m_disk] { disk->removeAll(); });
}

MapTileSource::~MapTileSource()
{
    // Anyone still waiting for a tile hears "none" rather than waiting forever.
    m_lifetime.reset();
}

std::optional<QString> MapTileSource::defaultCacheDirectory()
{
    const QString cache = AppPaths::cacheDirectory();
    if (cache.isEmpty())
        return std::nullopt;
    return QDir(cache).filePath(QStringLiteral("MapTiles"));
}

QString MapTileSource::tileURLTemplate() const
{
    return m_defaults.string(tileURLTemplateKey).value_or(defaultTileURLTemplate).trimmed();
}

QUrl MapTileSource::tileURL(MapTileKey key) const
{
    QString address = tileURLTemplate();
    if (address.isEmpty())
        return {};
    // Zoom 3, x 4, y 2 turn "/{z}/{x}/{y}.png" into "/3/4/2.png".
    address.replace(QLatin1String("{z}"), QString::number(key.zoom))
        .replace(QLatin1String("{x}"), QString::number(key.x))
        .replace(QLatin1String("{y}"), QString::number(key.y));
    return QUrl(address);
}

QByteArray MapTileSource::userAgent()
{
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("Vorlen/%1 (clipboard history; map previews)")
        .arg(version.isEmpty() ? QStringLiteral("0") : version)
        .toUtf8();
}

std::optional<QImage> MapTileSource::memoryTile(MapTileKey key) const
{
    // The address is built from the current template at each lookup, so a changed template takes
    // effect at once.
    const QUrl url = tileURL(key);
    if (const auto hit = m_memory.constFind(url); hit != m_memory.cend())
        return *hit;
    return std::nullopt;
}

QCoro::Task<std::optional<QImage>> MapTileSource::tile(MapTileKey key)
{
    // The grid has 2^zoom tiles a side: at zoom 3 indexes run from 0 to 7 and 8 is refused. A zoom
    // out of range gives side 0, which refuses every index and avoids an invalid shift.
    const int side = key.zoom >= 0 && key.zoom <= maximumZoom ? 1 << key.zoom : 0;
    if (key.x < 0 || key.x >= side || key.y < 0 || key.y >= side)
        co_return std::nullopt;
    const QUrl url = tileURL(key);
    if (!url.isValid())
        co_return std::nullopt;
    if (const auto hit = m_memory.constFind(url); hit != m_memory.cend())
        co_return *hit;

    QFuture<std::optional<QImage>> loading;
    if (const auto running = m_loading.constFind(url); running != m_loading.cend()) {
        loading = *running;
    } else {
        auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
        promise->start();
        loading = promise->future();
        // Must come before load, which runs at once and, with neither disk nor client, finishes
        // before it returns. An entry inserted afterwards would never be removed.
        m_loading.insert(url, loading);
        load(url, promise);
    }
    // Awaited into a variable first: GCC 12 mishandles the temporaries of `co_return co_await`.
    std::optional<QImage> image = co_await loading;
    co_return image;
}

QCoro::Task<> MapTileSource::load(QUrl url, std::shared_ptr<QPromise<std::optional<QImage>>> promise)
{
    // These copies live in the coroutine's frame and stay usable once the source is gone; members
    // may be touched only while `alive` has not expired.
    const std::weak_ptr<char> alive = m_lifetime;
    const std::shared_ptr<const LinkPreviewImageCache> disk = m_disk;
    HttpClient* const client = m_client;
    const auto finish = [&](std::optional<QImage> image) {
        // Members are updated before the promise settles, so a waiter that asks again finds the
        // tile in memory. A failure without an image is not remembered, and the next call tries
        // again.
        if (!alive.expired()) {
            m_loading.remove(url);
            if (image)
                remember(url, *image);
        }
        promise->addResult(std::move(image));
        promise->finish();
    };

    CachedTile cached;
    if (disk) {
        QFuture<CachedTile> reading = QtConcurrent::run([disk, url] { return readCachedTile(*disk, url); });
        cached = co_await reading;
        if (alive.expired())
            co_return finish(cached.image);
    }
    // Without a client even a stale tile is the final answer.
    if ((cached.image && cached.fresh) || !client)
        co_return finish(cached.image);

    HttpRequest request;
    request.url = url;
    request.headers = { { "User-Agent", userAgent() }, { "Accept", "image/png,image/*;q=0.8" } };
    request.maximumBytes = tileByteLimit;
    request.overflow = HttpRequest::Overflow::refuse;
    request.idleTimeout = tileTimeout;
    request.deadline = tileTimeout;
    Expected<HttpResponse> response = co_await client->get(std::move(request));
    // From here on, each failure falls back to the stale tile, or to none when the disk had
    // nothing.
    if (alive.expired() || !response || response->statusCode != 200)
        co_return finish(cached.image);

    QFuture<std::optional<QImage>> decoding
        = QtConcurrent::run([body = response->body] { return decodeThumbnail(body, tilePixelLimit); });
    std::optional<QImage> fetched = co_await decoding;
    if (!fetched)
        co_return finish(cached.image);
    // Only data that decoded is stored. The write is not awaited, so waiters are not held up, and
    // the captured pointer keeps the cache alive until it is done.
    if (disk)
        (void)QtConcurrent::run([disk, image = *fetched, url] { disk->store(image, url); });
    finish(fetched);
}

void MapTileSource::remember(const QUrl& url, const QImage& image)
{
    // An address already present keeps its place, so it is listed once and tiles leave in order of
    // arrival, not of last use.
    if (!m_memory.contains(url))
        m_memoryOrder.append(url);
    m_memory.insert(url, image);
    // At the limit of 96, a 97th address pushes out the oldest.
    while (m_memoryOrder.size() > memoryTileLimit)
        m_memory.remove(m_memoryOrder.takeFirst());
}

} // namespace vorlen
