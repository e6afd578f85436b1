// Shelf figures: painting frames while scrolling a rail of 100,000 clips,
// and building the shelf over 10,000 clips up to its first painted frame.
#include "model/ClipItem.h"
#include "platform/ModelContext.h"
#include "shelf/RailView.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfView.h"
#include "support/shelf/FakeShelfHost.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace vorlen {
namespace {

// A history of `count` text clips written straight into the database.
void fill(test::FakeShelfHost& host, int count)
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

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// 40 points a frame, as a quick trackpad swipe moves; each frame is one
// synchronous paint of the rail into its backing store.
void BM_ScrollFrames100000Clips(benchmark::State& state)
{
    test::FakeShelfHost host;
    fill(host, 100000);
    CardFrameTimer frames(host.manualClock);
    ShelfController shelf(host);
    host.manualClock.advance(0);
    ShelfView view(shelf, nullptr, frames);
    view.resize(1280, int(ShelfController::designHeight));
    view.show();
    (void)QTest::qWaitForWindowExposed(&view);
    RailView& rail = *view.railView();
    std::vector<double> milliseconds;
    double painted = 0;
    double offset = rail.maximumOffset() / 2;
    for (auto _ : state) {
        offset += 40;
        rail.scrollToOffset(offset, false);
        QElapsedTimer timer;
        timer.start();
        rail.viewport()->repaint();
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
        painted += rail.cardsPaintedInLastFrame();
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["cards_per_frame"] = painted / double(milliseconds.size());
}
BENCHMARK(BM_ScrollFrames100000Clips)->Iterations(2000)->Unit(benchmark::kMillisecond);

// A new controller and view over 10,000 clips, laid out and painted once.
void BM_BuildShelfTo10000ClipsFirstFrame(benchmark::State& state)
{
    test::FakeShelfHost host;
    fill(host, 10000);
    CardFrameTimer frames(host.manualClock);
    for (auto _ : state) {
        ShelfController shelf(host);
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

} // namespace
} // namespace vorlen
