// Card painting: one card's surface painted into the image a view keeps,
// per canvas style at design scale 1 and 2 (median and p99 in µs, with the
// image's bytes), and one frame of the AI working look.

#include "BenchMeasure.h"
#include "cards/CardPainter.h"
#include "cards/CardSamples.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace vorlen {
namespace {

using bench::percentile;

const std::vector<ClipCardCanvasStyle> styles { ClipCardCanvasStyle::artwork, ClipCardCanvasStyle::musicArtwork,
    ClipCardCanvasStyle::fileIcon, ClipCardCanvasStyle::text, ClipCardCanvasStyle::code, ClipCardCanvasStyle::colorSwatch,
    ClipCardCanvasStyle::none };

const char* styleName(ClipCardCanvasStyle style)
{
    switch (style) {
    case ClipCardCanvasStyle::artwork: return "artwork";
    case ClipCardCanvasStyle::musicArtwork: return "musicArtwork";
    case ClipCardCanvasStyle::fileIcon: return "fileIcon";
    case ClipCardCanvasStyle::text: return "text";
    case ClipCardCanvasStyle::code: return "code";
    case ClipCardCanvasStyle::colorSwatch: return "colorSwatch";
    case ClipCardCanvasStyle::none: return "none";
    }
    return "?";
}

const CardInputs& sampleFor(ClipCardCanvasStyle style)
{
    static const std::vector<test::CardSample> samples = test::cardSamples();
    const auto found = std::find_if(samples.begin(), samples.end(), [style](const test::CardSample& s) { return s.style == style; });
    return found->inputs;
}

// A redraw of a card whose pictures the process has seen before: blurs and
// shadows come from their caches, as on the rail.
void BM_PaintCardSurface(benchmark::State& state)
{
    const ClipCardCanvasStyle style = styles[size_t(state.range(0))];
    const double scale = double(state.range(1));
    const CardInputs& inputs = sampleFor(style);
    state.SetLabel(std::string(styleName(style)) + " @" + std::to_string(int(scale)) + "x");
    benchmark::DoNotOptimize(CardPainter::surfaceImage(inputs, ColorScheme::light, scale));
    std::vector<double> times;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QImage surface = CardPainter::surfaceImage(inputs, ColorScheme::light, scale);
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        bytes = surface.sizeInBytes();
        benchmark::DoNotOptimize(surface);
    }
    state.counters["median_us"] = percentile(times, 0.5);
    state.counters["p99_us"] = percentile(times, 0.99);
    state.counters["image_KB"] = double(bytes) / 1024;
}
BENCHMARK(BM_PaintCardSurface)->ArgsProduct({ { 0, 1, 2, 3, 4, 5, 6 }, { 1, 2 } })->Unit(benchmark::kMicrosecond)->Iterations(200);

// A card whose picture is new: the first paint makes its blurs.
void BM_PaintMusicCardFirstTime(benchmark::State& state)
{
    const double scale = double(state.range(0));
    CardInputs inputs = sampleFor(ClipCardCanvasStyle::musicArtwork);
    for (auto _ : state) {
        state.PauseTiming();
        inputs.thumbnail = inputs.thumbnail.copy();
        state.ResumeTiming();
        benchmark::DoNotOptimize(CardPainter::surfaceImage(inputs, ColorScheme::light, scale));
    }
}
BENCHMARK(BM_PaintMusicCardFirstTime)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->Iterations(100);

// What a working card costs on every 16 ms beat beyond its kept surface.
void BM_AIWorkingFrame(benchmark::State& state)
{
    const double scale = double(state.range(0));
    QImage target(QSize(int(266 * scale), int(288 * scale)), QImage::Format_ARGB32_Premultiplied);
    double time = 800000000;
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(scale, scale);
        CardPainter::paintAIWorkingOverlay(painter, time += 0.016, ColorScheme::dark);
    }
}
BENCHMARK(BM_AIWorkingFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlen
