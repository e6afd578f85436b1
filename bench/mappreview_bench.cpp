// The map preview from opening to its finished picture (every tile in view
// drawn once), against a loopback tile server (nothing leaves the machine):
//  - fetched: a cold run, every tile over HTTP, decoded and written to the disk cache;
//  - disk: a later run, every tile read from the disk cache;
//  - memory: the same run opening the map again, every tile from memory.

#include "cards/MapPreviewView.h"
#include "support/EventLoopWait.h"
#include "support/previews/FakeTileServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

using namespace vorlen;

namespace {

constexpr double latitude = 48.858222;
constexpr double longitude = 2.2945;

// Opens one map, waits for its last tile and draws it; the seconds that took.
double openMap(MapTileSource& source)
{
    QElapsedTimer timer;
    timer.start();
    MapPreviewView view(latitude, longitude, &source);
    if (!test::waitUntil([&] { return view.phase() != MapPreviewView::Phase::loading; }, 10'000, 1)
        || view.phase() != MapPreviewView::Phase::map)
        return -1;
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&frame);
    return timer.nsecsElapsed() / 1e9;
}

void report(benchmark::State& state, double seconds)
{
    if (seconds < 0)
        state.SkipWithError("the map did not load");
    else
        state.SetIterationTime(seconds);
}

void BM_MapPreviewFetchedTiles(benchmark::State& state)
{
    test::FakeTileServer tiles;
    for (auto _ : state) {
        QTemporaryDir cache;
        MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, cache.path());
        report(state, openMap(source));
        // The disk copies are written after the picture is up; let them land before the folder goes.
        QThreadPool::globalInstance()->waitForDone();
    }
    state.counters["tiles"] = double(MapViewport({ { latitude, longitude }, QSizeF(420, 232) }).tiles().size());
}
BENCHMARK(BM_MapPreviewFetchedTiles)->Iterations(1)->Repetitions(30)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MapPreviewDiskCachedTiles(benchmark::State& state)
{
    test::FakeTileServer tiles;
    QTemporaryDir cache;
    {
        MapTileSource warm(&tiles.web.client, tiles.defaults, tiles.vault, cache.path());
        openMap(warm);
        const qsizetype wanted = qsizetype(MapViewport({ { latitude, longitude }, QSizeF(420, 232) }).tiles().size());
        test::waitUntil([&] { return QDir(cache.path()).entryList(QDir::Files).size() >= wanted; });
    }
    const int requests = tiles.tileRequests();
    for (auto _ : state) {
        MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, cache.path());
        report(state, openMap(source));
    }
    if (tiles.tileRequests() != requests)
        state.SkipWithError("a cached tile was fetched again");
}
BENCHMARK(BM_MapPreviewDiskCachedTiles)->Iterations(1)->Repetitions(30)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MapPreviewMemoryCachedTiles(benchmark::State& state)
{
    test::FakeTileServer tiles;
    MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, std::nullopt);
    openMap(source);
    for (auto _ : state)
        report(state, openMap(source));
}
BENCHMARK(BM_MapPreviewMemoryCachedTiles)->Iterations(1)->Repetitions(30)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
