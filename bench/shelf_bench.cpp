// Shelf figures: painting frames while swiping along a rail of 100,000 clips,
// building the shelf over 10,000 clips up to its first painted frame, and
// opening it up to its first 12 thumbnails painted, after the start-up
// preload and cold, and a copy arriving while the shelf is on screen.
#include "BenchMeasure.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "previews/ThumbnailService.h"
#include "store/ClipStore.h"
#include "platform/persistence/ModelContext.h"
#include "shelf/rail/RailView.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfView.h"
#include "store/ClipIngest.h"
#include "support/shelf/FakeShelfHost.h"

#include <QElapsedTimer>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace vorlen {
namespace {

using bench::percentile;

// A history of `count` text clips written straight into the database.
void fillHistory(test::FakeShelfHost& host, int count)
{
    host.prefs->setMaxClips(200000);
    for (int i = 0; i < count; ++i) {
        ParsedClip parsed;
        parsed.kind = ClipKind::text;
        parsed.previewTitle = QStringLiteral("Clip %1: meeting notes, budget review and the release plan").arg(i);
        parsed.fingerprint.value = QString::number(i);
        parsed.payloadByteCount = 64;
        host.clipStore->context().insert(
            ClipItem::initFromParsedClip(parsed, ClipCategory::history(), host.manualClock.now().addingSeconds(i)));
    }
    (void)host.clipStore->context().save();
    host.clipStore->reloadClips(false, false);
}

// A quick trackpad swipe through a history of 100,000 clips: 40 points a
// frame at 60 frames a second, from the middle of the rail on, so a new card
// the rail has never painted scrolls in every seven frames or so. Each frame
// is one synchronous paint of the rail into its backing store (the figure);
// between frames the event loop runs until the next frame is due, as it
// would on screen, so idle-time work gets the same room a user's scroll gives
// it. `longest_idle_pass_ms` is the longest single pass of that loop: work
// done there delays input, so it must stay small too.
// `cards_drawn_in_frames` counts card images drawn inside a measured frame.
void BM_ScrollFrames100000Clips(benchmark::State& state)
{
    test::FakeShelfHost host;
    fillHistory(host, 100000);
    // Frames and idle work run on the real clock here, through the event loop.
    CardFrameTimer frames(Clock::system());
    ShelfController shelf(host.services());
    host.manualClock.advance(0);
    ShelfView view(shelf, nullptr, frames);
    view.resize(1280, int(ShelfController::designHeight));
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
    RailView& rail = *view.railView();
    constexpr qint64 frameNanoseconds = 16'666'667;
    std::vector<double> milliseconds;
    std::vector<double> cpuMilliseconds;
    double painted = 0;
    double longestIdlePass = 0;
    double longestIdlePassCpu = 0;
    int drawnInFrames = 0;
    double offset = rail.maximumOffset() / 2;
    rail.scrollToOffset(offset, false);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer frame;
        frame.start();
        offset += 40;
        rail.scrollToOffset(offset, false);
        const int rendersBefore = rail.cardImageRenders();
        QElapsedTimer timer;
        const double cpuBefore = bench::threadCpuSeconds();
        timer.start();
        rail.viewport()->repaint();
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpuMilliseconds.push_back((bench::threadCpuSeconds() - cpuBefore) * 1e3);
        drawnInFrames += rail.cardImageRenders() - rendersBefore;
        painted += rail.cardsPaintedInLastFrame();
        while (frame.nsecsElapsed() < frameNanoseconds) {
            QElapsedTimer pass;
            const double passCpuBefore = bench::threadCpuSeconds();
            pass.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longestIdlePass = std::max(longestIdlePass, double(pass.nsecsElapsed()) / 1e6);
            longestIdlePassCpu = std::max(longestIdlePassCpu, (bench::threadCpuSeconds() - passCpuBefore) * 1e3);
        }
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    // The same on the thread's own CPU clock, which other work on a busy machine does not inflate.
    state.counters["cpu_median_ms"] = percentile(cpuMilliseconds, 0.5);
    state.counters["cpu_p99_ms"] = percentile(cpuMilliseconds, 0.99);
    state.counters["p90_ms"] = percentile(milliseconds, 0.9);
    state.counters["cards_per_frame"] = painted / double(milliseconds.size());
    state.counters["longest_idle_pass_ms"] = longestIdlePass;
    state.counters["longest_idle_pass_cpu_ms"] = longestIdlePassCpu;
    // Card images a frame had to draw itself, not found drawn ahead.
    state.counters["cards_drawn_in_frames"] = drawnInFrames;
}
BENCHMARK(BM_ScrollFrames100000Clips)->Iterations(2000)->Unit(benchmark::kMillisecond);

// A new controller and view over 10,000 clips, laid out and painted once.
void BM_BuildShelfTo10000ClipsFirstFrame(benchmark::State& state)
{
    test::FakeShelfHost host;
    fillHistory(host, 10000);
    CardFrameTimer frames(host.manualClock);
    for (auto _ : state) {
        ShelfController shelf(host.services());
        ShelfView view(shelf, nullptr, frames);
        view.resize(1280, int(ShelfController::designHeight));
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
        view.repaint();
        benchmark::DoNotOptimize(view.railView()->cardsPaintedInLastFrame());
        state.PauseTiming();
        view.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildShelfTo10000ClipsFirstFrame)->Iterations(20)->Unit(benchmark::kMillisecond);

// A copy while the shelf shows a history of 10,000 clips: the store takes the
// capture, the shelf's list follows at the next turn of the event loop, and
// the rail paints its new first card. `cpu_ms` is the thread's own CPU for
// the same span, which other work on a busy machine does not inflate.
void BM_CopyWhileShelfShown(benchmark::State& state)
{
    test::FakeShelfHost host(&Clock::system());
    fillHistory(host, 10000);
    CardFrameTimer frames(Clock::system());
    ShelfController shelf(host.services());
    ShelfView view(shelf, nullptr, frames);
    view.resize(1280, int(ShelfController::designHeight));
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
    host.presentShelf();
    QTest::qWait(200);
    std::vector<double> cpuMilliseconds;
    int copies = 0;
    for (auto _ : state) {
        const double cpuBefore = bench::threadCpuSeconds();
        const ClipItemPtr clip = host.insertText(QStringLiteral("copy %1 made while the shelf is shown").arg(copies++));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000
            && (shelf.displayedClips().isEmpty() || shelf.displayedClips().first()->id() != clip->id()))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        view.railView()->viewport()->repaint();
        cpuMilliseconds.push_back((bench::threadCpuSeconds() - cpuBefore) * 1e3);
        state.PauseTiming();
        // The debounced save and the cards drawn ahead run between copies, as they would between a user's.
        QTest::qWait(60);
        state.ResumeTiming();
    }
    state.counters["cpu_median_ms"] = percentile(cpuMilliseconds, 0.5);
    state.counters["cpu_p90_ms"] = percentile(cpuMilliseconds, 0.9);
    state.counters["cards_painted"] = view.railView()->cardsPaintedInLastFrame();
}
BENCHMARK(BM_CopyWhileShelfShown)->Iterations(60)->Unit(benchmark::kMillisecond);

// Twelve photos of 1600 x 1200, newest first, as capture stores them.
ClipItemList addPhotos(test::FakeShelfHost& host)
{
    for (int i = 0; i < 12; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 30, 120, 200));
        QPainter(&image).drawEllipse(200 + i * 40, 200, 600, 600);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        ParsedClip parsed;
        parsed.kind = ClipKind::image;
        parsed.previewTitle = QStringLiteral("Photo %1").arg(i);
        parsed.width = 1600;
        parsed.height = 1200;
        parsed.fingerprint.value = QStringLiteral("photo-%1").arg(i);
        parsed.payloadByteCount = png.size();
        parsed.representations.append(ClipRepresentation { QStringLiteral("image/png"), ClipRepresentationRole::png,
            *host.vault->storePayload(png, QStringLiteral("png")), std::nullopt });
        host.clipStore->ingest().insertCapturedClip(parsed);
    }
    return host.clipStore->clips();
}

bool allThumbnailsCached(test::FakeShelfHost& host, const ClipItemList& clips)
{
    return std::all_of(clips.cbegin(), clips.cend(),
        [&](const ClipItemPtr& clip) { return host.thumbnails->cachedImage(*clip).has_value(); });
}

// Opens a shelf wide enough for twelve cards and waits until all twelve are
// painted with their thumbnails; arg 1: the start-up preload ran before.
void BM_OpenToTwelveThumbnailsPainted(benchmark::State& state)
{
    const bool preloaded = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        test::FakeShelfHost host(&Clock::system());
        CardFrameTimer frames(Clock::system());
        const ClipItemList photos = addPhotos(host);
        TaskHandle preload;
        if (preloaded) {
            preload = host.thumbnails->prewarmClips(photos);
            (void)QTest::qWaitFor([&] { return allThumbnailsCached(host, photos); }, 10000);
        }
        // The caches drop their pictures on a trim; start from what the preload left.
        QCoreApplication::processEvents();
        state.ResumeTiming();

        ShelfController shelf(host.services());
        ShelfView view(shelf, nullptr, frames);
        view.resize(int(RailMetrics::contentWidth(12)), int(ShelfController::designHeight));
        view.show();
        (void)QTest::qWaitForWindowExposed(&view);
        view.repaint();
        // Painted once more after the service announced the thumbnails.
        bool announced = allThumbnailsCached(host, photos);
        if (!announced) {
            bool changed = false;
            auto connection = QObject::connect(host.thumbnails.get(), &ThumbnailService::changed, [&] { changed = true; });
            (void)QTest::qWaitFor([&] { return changed && allThumbnailsCached(host, photos); }, 10000);
            QObject::disconnect(connection);
            view.repaint();
        }
        benchmark::DoNotOptimize(view.railView()->cardsPaintedInLastFrame());
        state.PauseTiming();
        state.counters["cards_painted"] = view.railView()->cardsPaintedInLastFrame();
        state.counters["thumbnails_cached"] = allThumbnailsCached(host, photos) ? 12 : 0;
        view.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToTwelveThumbnailsPainted)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlen
