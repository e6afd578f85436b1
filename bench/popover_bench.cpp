// Preview popover: opening it (content built, placed, laid out and painted
// once) for a 5 MB text, a 4000 x 3000 picture, and a map whose tiles come
// from a loopback tile server, from the tile source's memory, or from its
// disk cache.

#include "cards/CardSamples.h"
#include "cards/ClipPreviewPopoverView.h"
#include "support/EventLoopWait.h"
#include "support/previews/FakeTileServer.h"
#include "ui/controls/PopoverHost.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QThreadPool>
#include <benchmark/benchmark.h>

namespace vorlen {
namespace {

// Opens the popover over a card-sized anchor, waits for a map's tiles, and
// paints it once.
void openPreview(const CardInputs& inputs, const ClipCardServices& services, bool wholeText = false)
{
    // Everything is built anew on each call, so an iteration pays for the window, the anchor and
    // the popover as well as the content.
    QWidget window;
    window.setGeometry(0, 0, 600, 400);
    auto* anchor = new QWidget(&window);
    anchor->setGeometry(0, 0, 246, 268);
    window.show();
    PopoverHost host(anchor);
    auto* content = new ClipPreviewPopoverView(inputs, services);
    host.setContent(content);
    host.present(anchor->rect(), PopoverArrowEdge::bottom);
    // A body that never settles ends the whole run, since a time taken without the tiles would be
    // meaningless.
    if (!test::waitUntil([content] { return content->isBodySettled(); }, 10000, 1))
        qFatal("the map did not settle");
    // Callers that ask for the whole text must have set fullTextPreview, which is read here
    // without a check.
    if (wholeText && content->textView()) {
        const qsizetype length = inputs.fullTextPreview->size();
        // A text document counts its closing paragraph separator too, so 5 characters report 6.
        // More than length therefore means that the last character has arrived.
        test::waitUntil([&] { return content->textView()->document()->characterCount() > length; }, 60000, 1);
    }
    // Rendering into an image forces a full paint now, without depending on when the screen would
    // ask for one.
    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    host.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_PreviewPopover_Text5MB(benchmark::State& state)
{
    QString text;
    const QString line = QStringLiteral("Line of a long log with words, numbers 1234567890 and punctuation; ");
    // Counts characters, not bytes: 5,242,880 of them. Each line ends with the offset at which it
    // starts, so no two lines are the same.
    while (text.size() < 5 * 1024 * 1024)
        text += line + QString::number(text.size()) + QLatin1Char('\n');
    // The title is the first 900 characters, while the whole text travels in fullTextPreview.
    CardInputs inputs = test::sampleInputs({ .previewTitle = text.left(900) });
    inputs.fullTextPreview = text;
    for (auto _ : state)
        openPreview(inputs, {});
    state.counters["characters"] = double(text.size());
}
BENCHMARK(BM_PreviewPopover_Text5MB)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same until the whole text is in the view.
void BM_PreviewPopover_Text5MBWhole(benchmark::State& state)
{
    QString text;
    while (text.size() < 5 * 1024 * 1024)
        text += QStringLiteral("Line of a long log with words, numbers 1234567890 and punctuation; %1\n").arg(text.size());
    CardInputs inputs = test::sampleInputs({ .previewTitle = text.left(900) });
    inputs.fullTextPreview = text;
    // The last argument adds the wait for the complete text, which the benchmark above leaves out.
    for (auto _ : state)
        openPreview(inputs, {}, true);
}
BENCHMARK(BM_PreviewPopover_Text5MBWhole)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PreviewPopover_Image4000x3000(benchmark::State& state)
{
    // The picture is made once, ahead of the loop, so drawing it is not measured.
    const CardInputs inputs = test::sampleInputs({ .kind = ClipKind::image, .previewTitle = "Image", .width = 4000,
        .height = 3000 }, test::samplePhoto({ 4000, 3000 }));
    for (auto _ : state)
        openPreview(inputs, {});
}
BENCHMARK(BM_PreviewPopover_Image4000x3000)->Unit(benchmark::kMillisecond)->Iterations(10);

// Built on the first call and shared, so the three map benchmarks open the same place and differ
// just in where the tiles come from.
const CardInputs& mapInputs()
{
    static const CardInputs inputs = test::sampleInputs({ .kind = ClipKind::link,
        .previewTitle = "https://maps.apple.com/?ll=52.5163,13.3777" });
    return inputs;
}

void BM_MapPopover_FetchedTiles(benchmark::State& state)
{
    test::FakeTileServer tiles;
    const qsizetype before = tiles.tileRequests();
    for (auto _ : state) {
        // A new source without a cache directory has nothing to draw on, so each iteration has to
        // ask the server. The counter below is therefore an average per opening.
        MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, std::nullopt);
        openPreview(mapInputs(), { nullptr, &source });
    }
    state.counters["requests"] = double(tiles.tileRequests() - before) / double(state.iterations());
}
BENCHMARK(BM_MapPopover_FetchedTiles)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MapPopover_TilesInMemory(benchmark::State& state)
{
    test::FakeTileServer tiles;
    MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, std::nullopt);
    // Fills the source's memory before the loop; the same source then serves each iteration.
    openPreview(mapInputs(), { nullptr, &source });
    // Read after the filling, so the counter covers the loop alone. It is a total, and anything
    // above 0 means that memory did not serve every tile.
    const qsizetype before = tiles.tileRequests();
    for (auto _ : state)
        openPreview(mapInputs(), { nullptr, &source });
    state.counters["requests"] = double(tiles.tileRequests() - before);
}
BENCHMARK(BM_MapPopover_TilesInMemory)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MapPopover_TilesOnDisk(benchmark::State& state)
{
    test::FakeTileServer tiles;
    QTemporaryDir cache;
    {
        // This source ends with the block and takes its memory with it; what stays behind is the
        // cache directory.
        MapTileSource warm(&tiles.web.client, tiles.defaults, tiles.vault, cache.path());
        openPreview(mapInputs(), { nullptr, &warm });
    }
    // The cache writes its files off the main thread.
    QThreadPool::globalInstance()->waitForDone();
    const qsizetype before = tiles.tileRequests();
    for (auto _ : state) {
        // Starts with empty memory but the filled directory, so the tiles have to come from disk.
        // Requests above 0 would show that some did not.
        MapTileSource source(&tiles.web.client, tiles.defaults, tiles.vault, cache.path());
        openPreview(mapInputs(), { nullptr, &source });
    }
    state.counters["requests"] = double(tiles.tileRequests() - before);
}
BENCHMARK(BM_MapPopover_TilesOnDisk)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace vorlen
