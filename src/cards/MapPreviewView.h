#pragma once

#include "cards/CardContentClassifier.h"
#include "previews/MapTileSource.h"

#include <QHash>
#include <QImage>
#include <QPointF>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <vector>

namespace vorlen {

// The pin that marks a map's centre. Views keep the same pin object across
// updates that do not move it.
struct MapAnnotation {
    MapCoordinate coordinate;
};

// The geometry of a static web-map picture: which tiles a view of a given
// size needs around a coordinate and where each one lands. Pure.
struct MapViewport {
    // The view spans this many metres along its shorter side.
    static constexpr double spanMetres = 120;

    MapCoordinate centre;
    QSizeF size;
    // Device pixels per unit of `size`: sharper screens take finer tiles.
    double pixelRatio = 1;
    friend bool operator==(const MapViewport&, const MapViewport&) = default;

    // The fractional zoom at which `spanMetres` fills the shorter side.
    double zoom() const;
    // The whole zoom the tiles are fetched at (finer than `zoom`, at most the
    // server's deepest).
    int tileZoom() const;
    // Every tile that shows in the view, nearest the centre first, with its
    // frame in view units.
    struct Placement {
        MapTileKey key;
        QRectF frame;
    };
    std::vector<Placement> tiles() const;

    // The position of a coordinate in the world at `zoom`, in tile units.
    static QPointF worldPoint(MapCoordinate coordinate, double zoom);
};

// A static map centred on a coordinate: a picture, not a control. Tiles come
// from `tiles`; without a tile source (maps turned off), or when the server
// gives no tile at all, the view draws a placeholder with the coordinate and
// a button that opens the place in the desktop's map application (a geo: URI).
class MapPreviewView final : public QWidget {
    Q_OBJECT
public:
    enum class Phase { loading, map, placeholder };

    MapPreviewView(double latitude, double longitude, MapTileSource* tiles, QWidget* parent = nullptr);
    ~MapPreviewView() override;

    // Moves the centre; the pin follows as `setShowsAnnotation` describes.
    void setCoordinate(double latitude, double longitude);
    // With the pin on, a pin already at exactly the coordinate stays the same
    // object; any other pin is replaced by a new one. Off removes the pin.
    void setShowsAnnotation(bool shows);

    MapCoordinate coordinate() const { return m_coordinate; }
    const std::vector<std::shared_ptr<MapAnnotation>>& annotations() const { return m_annotations; }
    Phase phase() const { return m_phase; }
    // geo:<latitude>,<longitude>
    static QUrl geoURL(MapCoordinate coordinate);
    QPushButton* openButton() const { return m_openButton; }

    QSize sizeHint() const override;

signals:
    // Every tile in view has arrived or failed: the view shows its final picture.
    void settled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyAnnotation();
    void requestTiles();
    QCoro::Task<> fetchTile(MapTileKey key, quint64 generation);
    void finishTile();
    void setPhase(Phase phase);
    MapViewport viewport() const;
    void paintMap(QPainter& painter, const QSizeF& size);
    void paintPlaceholder(QPainter& painter, const QSizeF& size);
    void paintPin(QPainter& painter, QPointF tip);
    void layoutButton();

    MapCoordinate m_coordinate;
    MapTileSource* m_tiles;
    bool m_showsAnnotation = true;
    std::vector<std::shared_ptr<MapAnnotation>> m_annotations;
    QHash<MapTileKey, QImage> m_images;
    Phase m_phase = Phase::loading;
    // The viewport the current tiles were asked for.
    std::optional<MapViewport> m_requested;
    int m_pending = 0;
    int m_loaded = 0;
    // Tile answers for an older centre or size are dropped.
    quint64 m_generation = 0;
    QPushButton* m_openButton = nullptr;
};

} // namespace vorlen
