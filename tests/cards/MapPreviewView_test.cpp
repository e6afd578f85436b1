/*
 * Checks the map preview's geometry and the view that draws with it. The geometry tests work out
 * distances and tile frames without a network, for a view of 420 by 232, the same size whose
 * pixels the render test samples. The view tests take their tiles from a fake server and count its
 * requests, which shows when memory or disk was used instead. A view with a source loads in the
 * background, so they wait until it has left the loading phase before looking at it. Without tiles
 * it becomes a placeholder, whose button is followed to the URL it opens.
 */
#include "cards/MapPreviewView.h"

#include "support/EventLoopWait.h"
#include "support/UrlOpenRecorder.h"
#include "support/previews/FakeTileServer.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/SystemColors.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace vorlen {
namespace {

constexpr double latitude = 48.858222;
constexpr double longitude = 2.2945;

// Any phase but loading counts as settled, the placeholder too, so callers check afterwards which
// one was reached. False means the wait ran out.
bool settle(MapPreviewView& view)
{
    return test::waitUntil([&] { return view.phase() != MapPreviewView::Phase::loading; });
}

// Where a view of the design size in view units draws the point `metres` north of the centre.
double northOffset(const MapViewport& view, double metres)
{
    // A degree of latitude is about 111,320 metres, so 60 metres become roughly 0.00054 degrees.
    const MapCoordinate north { view.centre.latitude + metres / 111'320.0, view.centre.longitude };
    // World y grows to the south, so the centre minus the northern point is positive. The points
    // are in tiles, and the tile size turns the distance into view units.
    return (MapViewport::worldPoint(view.centre, view.zoom()).y() - MapViewport::worldPoint(north, view.zoom()).y())
        * MapTileSource::tileSize;
}

TEST(MapViewport, TheShorterSideSpansOneHundredTwentyMetresAtAnyLatitude)
{
    // The equator, both hemispheres and the far north: Mercator stretches by 1 / cos(latitude),
    // about 2.9 times at 69.6 degrees, and the zoom has to make up for it.
    for (const double lat : { 0.0, latitude, -33.86, 69.6 }) {
        const MapViewport view { { lat, 151.2 }, QSizeF(420, 232) };
        // Sixty metres to the north, doubled, are the 120 metres that must fill the height of 232,
        // within 1% or about 2.3 units.
        EXPECT_NEAR(northOffset(view, 60) * 2, 232, 232 * 0.01) << lat;
        EXPECT_LE(view.tileZoom(), MapTileSource::maximumZoom);
        // Tiles exist at whole zoom levels only. Within half a level they are scaled by at most
        // the square root of two, about 1.41; the tiny extra allows for rounding at exactly half.
        EXPECT_LE(std::abs(view.tileZoom() - view.zoom()), 0.5 + 1e-9);
    }
}

TEST(MapViewport, TilesCoverTheViewFromTheCentreOutAndWrapAtTheAntimeridian)
{
    // The last two centres lie a hair to the west and to the east of the antimeridian, so both
    // views reach across it.
    for (const MapCoordinate centre : { MapCoordinate { latitude, longitude }, MapCoordinate { -16.5, 179.99999 },
             MapCoordinate { 10, -179.99999 } }) {
        const MapViewport view { centre, QSizeF(420, 232) };
        const auto tiles = view.tiles();
        ASSERT_FALSE(tiles.empty());
        // (210, 116) is the middle of the view: the first tile in the list is the one under the
        // pin.
        EXPECT_TRUE(tiles.front().frame.contains(QPointF(210, 116)));
        QRectF covered;
        // A zoom level has 2^zoom columns, numbered from 0. Across the antimeridian column -1 must
        // become side - 1, and column side must become 0.
        const int side = 1 << view.tileZoom();
        for (const auto& placement : tiles) {
            covered |= placement.frame;
            EXPECT_GE(placement.key.x, 0);
            EXPECT_LT(placement.key.x, side);
            EXPECT_EQ(placement.key.zoom, view.tileZoom());
        }
        // Uniting QRectFs gives their bounding box, which must reach every edge of the view.
        EXPECT_TRUE(covered.contains(QRectF(0, 0, 420, 232))) << centre.longitude;
        // Limits how many tiles one opening can ask of the server.
        EXPECT_LE(tiles.size(), 12u);
    }
    // A finer screen asks for finer tiles.
    EXPECT_EQ(MapViewport({ { latitude, longitude }, QSizeF(420, 232), 2 }).tileZoom(),
        std::min(MapViewport({ { latitude, longitude }, QSizeF(420, 232), 1 }).tileZoom() + 1, MapTileSource::maximumZoom));
}

TEST(MapPreviewView, DrawsTilesPinAndCreditAndASecondOpeningAsksNothing)
{
    test::FakeTileServer tiles;
    QTemporaryDir cache;
    // Given a folder, the source keeps tiles on disk as well as in memory; both are tried below.
    MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, cache.path());
    {
        // The block destroys this view before the place is opened again, so the second view can
        // take its tiles from the source alone, which lives on.
        MapPreviewView view(latitude, longitude, &source);
        ASSERT_TRUE(settle(view));
        EXPECT_EQ(view.phase(), MapPreviewView::Phase::map);
        // The view itself is not on screen, so the question is whether the button would show if it
        // were.
        EXPECT_FALSE(view.openButton()->isVisibleTo(&view));
        const int requests = tiles.tileRequests();
        EXPECT_GE(requests, 2);
        // At most one request for each tile placed: none is fetched twice.
        EXPECT_LE(size_t(requests), MapViewport({ { latitude, longitude }, QSizeF(420, 232) }).tiles().size());

        const test::SchemeRenders renders = test::renderForReview(view, QStringLiteral("map-preview"));
        for (const QImage& image : { renders.light, renders.dark }) {
            // A corner shows a tile in its own colour.
            const MapViewport geometry { { latitude, longitude }, QSizeF(420, 232) };
            // Looks for the tile under (40, 60) and expects the colour the fake server gives that
            // column and row, which shows that tiles land in their own places.
            for (const auto& placement : geometry.tiles()) {
                if (!placement.frame.contains(QPointF(40, 60)))
                    continue;
                EXPECT_TRUE(test::colorNear(test::pixelAt(image, { 40, 60 }),
                    test::FakeTileServer::tileColor(placement.key.x, placement.key.y), 8));
            }
            // The pin's red head stands above the centre.
            const QColor head = test::pixelAt(image, { 210 - 6, 116 - 22 });
            // The sample is at (204, 94), 6 to the left of the centre and 22 above it. Bounds on
            // red and green, not an exact colour, leave room for shading and for both schemes.
            EXPECT_GT(head.red(), 200);
            EXPECT_LT(head.green(), 110);
            // The credit sits in the bottom right corner, dark on white.
            const QColor behindCredit = QColor(255, 255, 255);
            // More than 5% of this strip must differ from white, so the text is really drawn
            // there.
            EXPECT_GT(test::inkCoverage(image, behindCredit, QRectF(290, 215, 125, 12), 1.0, 60), 0.05);
            EXPECT_TRUE(test::colorNear(test::pixelAt(image, { 415, 222 }), behindCredit, 60));
        }
    }
    // Opened again: every tile comes from memory, at once.
    const int before = tiles.tileRequests();
    MapPreviewView again(latitude, longitude, &source);
    // There is no settle before this: tiles in memory have to be used during construction, without
    // a loading phase.
    EXPECT_EQ(again.phase(), MapPreviewView::Phase::map);
    // And in a later run, from the disk.
    ASSERT_TRUE(test::waitUntil([&] { return QDir(cache.path()).entryList(QDir::Files).size() >= before; }));
    // A new source has nothing in memory, only the same folder. The wait above matters because the
    // files are written after the tiles have been shown.
    MapTileSource later(&tiles.web.client, tiles.defaults, tiles.vault, cache.path());
    MapPreviewView fromDisk(latitude, longitude, &later);
    ASSERT_TRUE(settle(fromDisk));
    EXPECT_EQ(fromDisk.phase(), MapPreviewView::Phase::map);
    // Neither of the two later openings added a request.
    EXPECT_EQ(tiles.tileRequests(), before);
}

TEST(MapPreviewView, ServerDownOrMapsOffShowThePlaceholderWhoseButtonOpensTheGeoURL)
{
    test::FakeTileServer tiles;
    tiles.web.server.stopListening();
    // No cache folder, so no tile from the disk can hide that the server is gone.
    MapTileSource unreachable(&tiles.web.client, tiles.defaults, tiles.vault, std::nullopt);
    MemoryDefaultsStore off;
    off.setString(MapTileSource::tileURLTemplateKey, QString());
    MapTileSource turnedOff(&tiles.web.client, off, nullptr, std::nullopt);

    struct Case {
        const char* name;
        MapTileSource* source;
    };
    // Three ways to be without tiles: a server that does not answer, maps turned off in the
    // settings and no source at all. All must end in the same placeholder.
    for (const Case& c : { Case { "unreachable", &unreachable }, Case { "off", &turnedOff }, Case { "none", nullptr } }) {
        SCOPED_TRACE(c.name);
        MapPreviewView view(latitude, longitude, c.source);
        ASSERT_TRUE(settle(view));
        EXPECT_EQ(view.phase(), MapPreviewView::Phase::placeholder);
        const test::SchemeRenders renders
            = test::renderForReview(view, QStringLiteral("map-placeholder-") + QLatin1String(c.name));
        // The coordinate is written in the middle.
        EXPECT_GT(test::inkCoverage(renders.light, test::pixelAt(renders.light, { 10, 100 }), QRectF(120, 94, 180, 22)), 0.03);
        // Made anew in each round, so exactly one opened URL is expected per case.
        test::UrlOpenRecorder handler(QStringLiteral("geo"));
        ASSERT_TRUE(view.openButton()->isVisibleTo(&view));
        QTest::mouseClick(view.openButton(), Qt::LeftButton);
        ASSERT_EQ(handler.opened().size(), 1);
        // Both numbers are written with six decimals, so 2.2945 becomes 2.294500.
        EXPECT_EQ(handler.opened().front(), QUrl(QStringLiteral("geo:48.858222,2.294500")));
    }
}

TEST(MapPreviewView, PinStaysForTheSameCoordinateAndIsReplacedForAnotherOne)
{
    MapPreviewView view(latitude, longitude, nullptr);
    ASSERT_EQ(view.annotations().size(), 1u);
    const auto pin = view.annotations().front();
    view.setCoordinate(latitude, longitude);
    ASSERT_EQ(view.annotations().size(), 1u);
    // Compares the pin itself, not its coordinate: setting the same place again must not rebuild
    // it.
    EXPECT_EQ(view.annotations().front(), pin);

    // Only 1e-13 degrees away, far less than anything visible, yet another coordinate: the
    // comparison is exact and has no tolerance.
    view.setCoordinate(latitude, 2.2945000000001);
    ASSERT_EQ(view.annotations().size(), 1u);
    EXPECT_NE(view.annotations().front(), pin);
    EXPECT_EQ(view.annotations().front()->coordinate, (MapCoordinate { latitude, 2.2945000000001 }));

    view.setShowsAnnotation(false);
    EXPECT_TRUE(view.annotations().empty());
    view.setShowsAnnotation(true);
    ASSERT_EQ(view.annotations().size(), 1u);
}

TEST(MapPreviewView, IsAPictureNotAControl)
{
    test::FakeTileServer tiles;
    MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, std::nullopt);
    MapPreviewView view(latitude, longitude, &source);
    ASSERT_TRUE(settle(view));
    // Counted after settling, so tiles still on their way are not mistaken for an effect of the
    // drag.
    const int requests = tiles.tileRequests();
    // A drag of 200 by 80 would pan a live map and ask for new tiles.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(300, 180));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(300, 180));
    // An angle delta of 240 is two notches of a usual wheel, enough to zoom a map that listened.
    QWheelEvent wheel(QPointF(200, 100), QPointF(200, 100), {}, QPoint(0, 240), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_EQ(view.coordinate(), (MapCoordinate { latitude, longitude }));
    EXPECT_EQ(tiles.tileRequests(), requests);
}

} // namespace
} // namespace vorlen
