/*
 * Draws a still map around one coordinate, or a placeholder with the numbers and a button when
 * there are no tiles to show. The viewport turns coordinate, size and pixel ratio into tile keys
 * and frames; the view asks for those keys, keeps the images by key and works out the same frames
 * again when it paints. A new coordinate or size makes a new viewport, which clears the images and
 * starts a new generation of fetches. A fetch checks that generation when it comes back, and the
 * last one to end picks the phase and emits `settled`.
 */
#include "cards/MapPreviewView.h"

#include "ui/look/DesignScale.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QDesktopServices>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlen {

namespace {

constexpr QSizeF mapSize { 420, 232 };
constexpr double mapCornerRadius = 10;
constexpr double earthCircumferenceMetres = 40'075'016.686;
// Beyond this the web map's projection has no tiles.
constexpr double latitudeLimit = 85.05112878;

QColor landColor(ColorScheme scheme)
{
    return scheme == ColorScheme::light ? QColor(0xF2, 0xEF, 0xE9) : QColor(0x2C, 0x2C, 0x2E);
}

QColor gridColor(ColorScheme scheme)
{
    return scheme == ColorScheme::light ? QColor(0, 0, 0, 18) : QColor(255, 255, 255, 20);
}

} // namespace

// ---------------------------------------------------------------------------
// Viewport

QPointF MapViewport::worldPoint(MapCoordinate coordinate, double zoom)
{
    // At zoom z the world is a square 2^z tiles wide, with y growing southwards. Longitude 0,
    // latitude 0 at zoom 1 gives side 2 and the point (1, 1), the corner where the four tiles
    // meet.
    const double side = std::exp2(zoom);
    // Without the clamp y would leave the square near the poles; at the limit asinh(tan) is about
    // pi, so y comes out as 0 in the north and `side` in the south.
    const double latitude = std::clamp(coordinate.latitude, -latitudeLimit, latitudeLimit) * std::numbers::pi / 180;
    const double x = (coordinate.longitude + 180) / 360 * side;
    const double y = (1 - std::asinh(std::tan(latitude)) / std::numbers::pi) / 2 * side;
    return { x, y };
}

double MapViewport::zoom() const
{
    const double shorter = std::max(1.0, std::min(size.width(), size.height()));
    const double latitude = std::clamp(centre.latitude, -latitudeLimit, latitudeLimit) * std::numbers::pi / 180;
    // Metres per view unit at zoom z: circumference * cos(latitude) / (tileSize * 2^z).
    const double scale = earthCircumferenceMetres * std::cos(latitude) * shorter / (MapTileSource::tileSize * spanMetres);
    // Each whole step of zoom halves the metres per unit, hence the base-2 logarithm. Where the
    // clamp takes hold, the shorter side no longer spans exactly `spanMetres`.
    return std::clamp(std::log2(scale), 0.0, double(MapTileSource::maximumZoom));
}

int MapViewport::tileZoom() const
{
    // The nearest whole zoom keeps tiles within a factor of 1.4 of their own
    // size either way, and asks the server for the fewest tiles.
    const double wanted = zoom() + std::log2(std::max(1.0, pixelRatio));
    return std::clamp(int(std::lround(wanted)), 0, MapTileSource::maximumZoom);
}

std::vector<MapViewport::Placement> MapViewport::tiles() const
{
    std::vector<Placement> placements;
    if (size.isEmpty())
        return placements;
    const int whole = tileZoom();
    const int side = 1 << whole;
    // The drawn size of one tile: zoom 10.4 with whole zoom 11 gives 2^-0.6, so tiles shrink to
    // about 0.66 of their own size.
    const double unit = MapTileSource::tileSize * std::exp2(zoom() - whole);
    const QPointF centreTile = worldPoint(centre, whole);
    // The view's edges in tile units, fractions kept: with `left` at 5.3 the first column is 5 and
    // its frame starts 0.3 of a tile outside the view.
    const double left = centreTile.x() - size.width() / 2 / unit;
    const double top = centreTile.y() - size.height() / 2 / unit;
    const double right = centreTile.x() + size.width() / 2 / unit;
    const double bottom = centreTile.y() + size.height() / 2 / unit;
    for (int ty = int(std::floor(top)); ty < bottom; ++ty) {
        if (ty < 0 || ty >= side)
            continue;
        for (int tx = int(std::floor(left)); tx < right; ++tx) {
            // The world repeats east and west of the antimeridian.
            const int wrapped = ((tx % side) + side) % side;
            // The key takes the wrapped column but the frame the unwrapped one: with side 4,
            // column -1 shows tile 3 and still lands to the left of column 0. A view wider than
            // the world therefore holds the same key more than once.
            placements.push_back({ { whole, wrapped, ty }, QRectF((tx - left) * unit, (ty - top) * unit, unit, unit) });
        }
    }
    const QPointF middle(size.width() / 2, size.height() / 2);
    std::ranges::stable_sort(placements, {}, [&](const Placement& placement) {
        const QPointF offset = placement.frame.center() - middle;
        return QPointF::dotProduct(offset, offset);
    });
    return placements;
}

// ---------------------------------------------------------------------------
// View

MapPreviewView::MapPreviewView(double latitude, double longitude, MapTileSource* tiles, QWidget* parent)
    : QWidget(parent)
    , m_coordinate { latitude, longitude }
    , m_tiles(tiles && tiles->isAvailable() ? tiles : nullptr)
{
    m_openButton = new QPushButton(QStringLiteral("Open Map"), this);
    m_openButton->setIcon(SymbolIcons::icon(QStringLiteral("map"), SystemColors::color(SystemColor::label, *this)));
    m_openButton->hide();
    connect(m_openButton, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(geoURL(m_coordinate)); });
    resize(sizeHint());
    applyAnnotation();
    // An unavailable source was stored as null above, so from here on a null pointer alone means
    // that maps are off. The size is set before this call because it is part of the viewport.
    if (m_tiles)
        requestTiles();
    else
        setPhase(Phase::placeholder);
}

MapPreviewView::~MapPreviewView() = default;

QUrl MapPreviewView::geoURL(MapCoordinate coordinate)
{
    // Fixed notation keeps small values out of exponent form, and `arg` writes a decimal point
    // whatever the locale: 52.5 and 13.4 give geo:52.500000,13.400000.
    return QUrl(QStringLiteral("geo:%1,%2")
            .arg(coordinate.latitude, 0, 'f', 6)
            .arg(coordinate.longitude, 0, 'f', 6));
}

QSize MapPreviewView::sizeHint() const
{
    return DesignScale::toPixels(*this, mapSize);
}

void MapPreviewView::setCoordinate(double latitude, double longitude)
{
    m_coordinate = { latitude, longitude };
    applyAnnotation();
    if (m_tiles)
        requestTiles();
    update();
}

void MapPreviewView::setShowsAnnotation(bool shows)
{
    m_showsAnnotation = shows;
    applyAnnotation();
    update();
}

void MapPreviewView::applyAnnotation()
{
    if (!m_showsAnnotation) {
        m_annotations.clear();
        return;
    }
    // Exact equality on purpose: a pin a hair away is a different place.
    if (m_annotations.size() == 1 && m_annotations.front()->coordinate == m_coordinate)
        return;
    m_annotations.clear();
    m_annotations.push_back(std::make_shared<MapAnnotation>(MapAnnotation { m_coordinate }));
}

MapViewport MapPreviewView::viewport() const
{
    // Pixels become design units, the same ones `paintMap` works in, so the keys it looks up match
    // those requested from here.
    const double scale = DesignScale::of(*this);
    return { m_coordinate, QSizeF(width() / scale, height() / scale), DesignScale::pixelRatio(*this) };
}

void MapPreviewView::requestTiles()
{
    const MapViewport wanted = viewport();
    // An unchanged viewport keeps its images and running fetches, so painting and resizing may
    // call this freely. A failed tile is likewise not asked for again until the viewport changes.
    if (!m_tiles || m_requested == wanted)
        return;
    m_requested = wanted;
    ++m_generation;
    m_images.clear();
    m_pending = 0;
    m_loaded = 0;
    const std::vector<MapViewport::Placement> placements = wanted.tiles();
    std::vector<MapTileKey> missing;
    for (const MapViewport::Placement& placement : placements) {
        // Where the world repeats, a tile is placed several times but must be counted and fetched
        // once.
        if (m_images.contains(placement.key))
            continue;
        if (std::optional<QImage> image = m_tiles->memoryTile(placement.key)) {
            m_images.insert(placement.key, *image);
            ++m_loaded;
        } else if (std::ranges::find(missing, placement.key) == missing.end()) {
            missing.push_back(placement.key);
        }
    }
    // Counted in full before the first fetch: a coroutine runs at once up to its first wait, and
    // one that ended early could otherwise bring the count to zero too soon.
    m_pending = int(missing.size());
    if (m_pending == 0) {
        setPhase(m_loaded > 0 ? Phase::map : Phase::placeholder);
        emit settled();
        return;
    }
    setPhase(Phase::loading);
    for (const MapTileKey& key : missing)
        fetchTile(key, m_generation);
}

// The parameters are taken by value because the coroutine can outlive the caller's list of keys.
QCoro::Task<> MapPreviewView::fetchTile(MapTileKey key, quint64 generation)
{
    QPointer<MapPreviewView> self(this);
    std::optional<QImage> image = co_await m_tiles->tile(key);
    // The view may have been deleted during the wait, so `self` is tested before any member is
    // read. A stale answer leaves without `finishTile`, as `m_pending` now counts a different
    // batch.
    if (!self || generation != m_generation)
        co_return;
    if (image) {
        m_images.insert(key, *image);
        ++m_loaded;
        update();
    }
    // A failed tile counts as finished too, otherwise `settled` would never come.
    finishTile();
}

void MapPreviewView::finishTile()
{
    if (--m_pending > 0)
        return;
    // Part of a map is still a map; no tile at all means the server is out of reach.
    setPhase(m_loaded > 0 ? Phase::map : Phase::placeholder);
    emit settled();
}

void MapPreviewView::setPhase(Phase phase)
{
    m_phase = phase;
    m_openButton->setVisible(phase == Phase::placeholder);
    layoutButton();
    update();
}

void MapPreviewView::layoutButton()
{
    const QSize hint = m_openButton->sizeHint();
    const double scale = DesignScale::of(*this);
    // The hint is already in pixels while 151 is in design units; that puts the button 15 units
    // below the note, which `paintPlaceholder` draws from 118 to 136.
    m_openButton->setGeometry(QRect(QPoint((width() - hint.width()) / 2, int(151 * scale)), hint));
}

void MapPreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButton();
    if (m_tiles)
        requestTiles();
}

void MapPreviewView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        m_openButton->setIcon(SymbolIcons::icon(QStringLiteral("map"), SystemColors::color(SystemColor::label, *this)));
    if (event->type() == DesignScale::changeEvent())
        updateGeometry();
    QWidget::changeEvent(event);
}

void MapPreviewView::paintEvent(QPaintEvent*)
{
    // Asked for here as well, so that a view rendered before it was ever shown draws its tiles.
    if (m_tiles)
        requestTiles();
    DesignPainter painter(this);
    const double scale = DesignScale::of(*this);
    const QSizeF size(width() / scale, height() / scale);
    const ColorScheme scheme = colorSchemeOf(*this);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(QPointF(0, 0), size), mapCornerRadius, mapCornerRadius);
    painter.save();
    painter.setClipPath(frame);
    painter.fillRect(QRectF(QPointF(0, 0), size), landColor(scheme));
    if (m_phase == Phase::placeholder)
        paintPlaceholder(painter, size);
    else
        paintMap(painter, size);
    painter.restore();
    // Drawn after `restore`, outside the clip; the inset of half a unit keeps the whole one-unit
    // line within the view.
    painter.setPen(QPen(withOpacity(SystemColors::color(SystemColor::label, scheme), 0.08), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(QPointF(0.5, 0.5), size - QSizeF(1, 1)), mapCornerRadius, mapCornerRadius);
}

void MapPreviewView::paintMap(QPainter& painter, const QSizeF& size)
{
    const ColorScheme scheme = colorSchemeOf(*this);
    const MapViewport view { m_coordinate, size, DesignScale::pixelRatio(*this) };
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The grid stands in for tiles still on their way.
    painter.setPen(QPen(gridColor(scheme), 1));
    for (const MapViewport::Placement& placement : view.tiles()) {
        const auto image = m_images.constFind(placement.key);
        // A failed tile ends here as well, so a partly loaded map keeps grid squares in its gaps.
        if (image == m_images.cend()) {
            painter.drawRect(placement.frame);
            continue;
        }
        // A hair of overlap hides the seams between scaled tiles.
        painter.drawImage(placement.frame.adjusted(-0.25, -0.25, 0.25, 0.25), *image);
    }
    for (const std::shared_ptr<MapAnnotation>& annotation : m_annotations) {
        // The difference in tile units times the tile size is a distance in view units.
        // `applyAnnotation` keeps the pin on the centre coordinate, so the offset is zero and the
        // tip sits in the middle.
        const QPointF offset = (MapViewport::worldPoint(annotation->coordinate, view.zoom())
                                   - MapViewport::worldPoint(m_coordinate, view.zoom()))
            * MapTileSource::tileSize;
        paintPin(painter, QPointF(size.width() / 2, size.height() / 2) + offset);
    }
    if (m_phase != Phase::map)
        return;
    // The licence of the map data asks for its credit on every map.
    const SystemFont font(9, FontWeight::medium);
    const QString credit = MapTileSource::attribution;
    const double textWidth = font.width(credit);
    const QRectF badge(size.width() - textWidth - 12, size.height() - font.lineHeight() - 6, textWidth + 8, font.lineHeight() + 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawRoundedRect(badge, 3, 3);
    painter.setPen(QColor(0, 0, 0, 200));
    font.drawLine(painter, badge, Qt::AlignCenter, credit);
}

void MapPreviewView::paintPin(QPainter& painter, QPointF tip)
{
    // A round head on a short point, its tip on the place.
    const double radius = 9;
    const QPointF head(tip.x(), tip.y() - 22);
    QPainterPath pin;
    pin.moveTo(tip);
    pin.lineTo(head + QPointF(-radius * 0.55, radius * 0.8));
    // Angles run counterclockwise from three o'clock, so the arc starts at the lower left, goes
    // clockwise over the top and ends at -55 degrees, the mirrored spot at the lower right.
    // Closing the path draws the line back to the tip.
    pin.arcTo(QRectF(head - QPointF(radius, radius), QSizeF(radius * 2, radius * 2)), 235, -290);
    pin.closeSubpath();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 50));
    painter.drawEllipse(tip, 4, 1.6);
    painter.setBrush(SystemColors::color(SystemColor::red, ColorScheme::light));
    painter.setPen(QPen(QColor(255, 255, 255), 1.5));
    painter.drawPath(pin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(head, 3.2, 3.2);
    painter.restore();
}

void MapPreviewView::paintPlaceholder(QPainter& painter, const QSizeF& size)
{
    const ColorScheme scheme = colorSchemeOf(*this);
    painter.setPen(QPen(gridColor(scheme), 1));
    for (double x = 20; x < size.width(); x += 40)
        painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
    for (double y = 16; y < size.height(); y += 40)
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    const QColor secondary = SystemColors::color(SystemColor::secondaryLabel, scheme);
    SymbolIcons::paint(painter, QRectF(size.width() / 2 - 16, 50, 32, 32), QStringLiteral("map"), 26, secondary);
    const SystemFont font(13, FontWeight::semibold);
    const QString text = QStringLiteral("%1, %2").arg(m_coordinate.latitude, 0, 'f', 5).arg(m_coordinate.longitude, 0, 'f', 5);
    painter.setPen(SystemColors::color(SystemColor::label, scheme));
    font.drawLine(painter, QRectF(12, 94, size.width() - 24, 22), Qt::AlignCenter, text);
    const SystemFont note(11, FontWeight::medium);
    painter.setPen(secondary);
    // With a source present, this form is reached only when no tile came; without one, nothing was
    // ever asked for.
    note.drawLine(painter, QRectF(12, 118, size.width() - 24, 18), Qt::AlignCenter,
        m_tiles ? QStringLiteral("The map could not be loaded.") : QStringLiteral("Map previews are turned off."));
}

} // namespace vorlen
