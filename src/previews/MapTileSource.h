#pragma once

#include "previews/LinkPreviewImageCache.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QImage>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace vorlen {

class DefaultsStore;
class HttpClient;
class PayloadVault;

// One square of the web map's tile grid.
struct MapTileKey {
    int zoom = 0;
    int x = 0;
    int y = 0;
    friend bool operator==(const MapTileKey&, const MapTileKey&) = default;
};
inline size_t qHash(const MapTileKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.zoom, key.x, key.y);
}

// The raster tiles that static map previews are drawn from, for the whole
// run. Tiles come from a tile server named by a URL template in the
// defaults, through the program's HTTP client and its network policy, and are
// kept in memory and in a folder of the user's cache, so that a map opened
// again costs no request. Only the tiles a view asks for are fetched, each at
// most once at a time however many views wait for it. Main thread.
class MapTileSource final {
public:
    // The defaults key of the URL template, with {z}, {x} and {y} in it. An
    // empty value turns maps off; a missing one means the default server.
    static inline const QString tileURLTemplateKey = QStringLiteral("mapTileURLTemplate");
    static inline const QString defaultTileURLTemplate = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    // The credit the map data's licence asks to be shown on every map.
    static inline const QString attribution = QStringLiteral("\u00A9 OpenStreetMap contributors");
    static constexpr int tileSize = 256;
    static constexpr int maximumZoom = 19;
    static constexpr int memoryTileLimit = 96;
    static constexpr int diskTileLimit = 2048;
    // A cached tile older than this is fetched again; kept when that fails.
    static constexpr int freshDays = 7;

    // `client` none: tiles come from the caches only (a run without network).
    // `cacheDirectory` or `vault` none: nothing is kept on disk. Which tiles
    // were looked at tells where the user's maps were: tiles on disk are
    // sealed and named as link pictures are (LinkPreviewImageCache).
    MapTileSource(HttpClient* client, const DefaultsStore& defaults, std::shared_ptr<const PayloadVault> vault,
        std::optional<QString> cacheDirectory = defaultCacheDirectory());
    ~MapTileSource();
    MapTileSource(const MapTileSource&) = delete;
    MapTileSource& operator=(const MapTileSource&) = delete;

    // <XDG cache>/Vorlen/MapTiles; none when there is no cache folder.
    static std::optional<QString> defaultCacheDirectory();

    // The template in force: the defaults' value trimmed, else the default.
    QString tileURLTemplate() const;
    // False when the template is empty: views draw their placeholder.
    bool isAvailable() const { return !tileURLTemplate().isEmpty(); }
    // The tile's address under the template in force; empty when there is none.
    QUrl tileURL(MapTileKey key) const;
    // Names the program and its version, as tile servers ask of their clients.
    static QByteArray userAgent();

    // The tile at once when it is in memory.
    std::optional<QImage> memoryTile(MapTileKey key) const;
    // The tile from memory, the disk cache or the server; none when it
    // cannot be had. Keys outside the grid give none without a request.
    QCoro::Task<std::optional<QImage>> tile(MapTileKey key);
    // Forgets every tile, in memory and on disk (the history was cleared).
    void removeAllTiles();

private:
    QCoro::Task<> load(QUrl url, std::shared_ptr<QPromise<std::optional<QImage>>> promise);
    void remember(const QUrl& url, const QImage& image);

    HttpClient* m_client;
    const DefaultsStore& m_defaults;
    std::shared_ptr<const LinkPreviewImageCache> m_disk;
    // By tile address, so that another template never serves the old server's tiles.
    QHash<QUrl, QImage> m_memory;
    QList<QUrl> m_memoryOrder;
    QHash<QUrl, QFuture<std::optional<QImage>>> m_loading;
    // Loads still running when the source goes check it before touching it.
    std::shared_ptr<char> m_lifetime = std::make_shared<char>();
};

} // namespace vorlen
