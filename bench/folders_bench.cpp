// Folder figures: a clip dropped on a card of a large folder, through the
// undoable reorder to the saved store; laying out and painting a strip of 50
// folders.

#include "../tests/app/AppStateHarness.h"

#include "capture/ClipDragModifier.h"
#include "shelf/folders/ClipDropController.h"
#include "shelf/folders/FolderStrip.h"
#include "shelf/folders/FolderStripController.h"
#include "shelf/folders/FolderStripLayout.h"
#include "store/ClipIngest.h"

#include <QImage>
#include <QMimeData>
#include <benchmark/benchmark.h>

namespace vorlen {
namespace {

// Times the path of a dropped clip and the folder strip, with the setup done before each timed
// loop. The drop benchmark fills one harness store, then lets a FolderStripController and a
// ClipDropController work on it pass after pass, so each pass starts from the order the last one
// left. The two strip benchmarks take the same list from fiftyFolders: one calls the layout
// function alone, the other resizes and renders a real widget.
void BM_DropReordersFolderOf10000Clips(benchmark::State& state)
{
    test::AppStateHarness h;
    // Raised before the first insert and far above the 10000 clips, so that the limit does not cut
    // the set being measured.
    h.preferences->setMaxClips(200000);
    const ClipCategory work = h.state->shelfHost().createFolder(QStringLiteral("Work"), ClipFolderColor::blue, std::nullopt);
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i) {
        ParsedClip parsed;
        parsed.kind = ClipKind::text;
        parsed.previewTitle = QStringLiteral("note %1").arg(i);
        // The index gives each clip its own fingerprint, so none can pass for a copy of another.
        parsed.fingerprint.value = QString::number(i);
        h.store().ingest().insertCapturedClip(parsed);
    }
    for (const ClipItemPtr& clip : h.store().clips())
        clip->setCategoryRaw(work.id);
    // The folder assignments are written out here, so the first timed save does not pay for them.
    h.store().savePendingChanges();
    h.store().reloadClips(false, false);
    h.state->selection().setSelectedCategory(work);

    FolderStripController folders(h.folderServices());
    ClipDropController drops(h.folderServices(), folders);
    for (auto _ : state) {
        // The last card goes before the first, as a user drags it there.
        const ClipItemPtr first = h.store().clips().first();
        // Both ends are looked up again on each pass: once A, B, C has become C, A, B, the next
        // clip to move is B.
        const ClipItemPtr last = h.store().clips().last();
        const auto data = ClipDragModifier::mimeData(last->id(), ClipDragPayload::text(last->previewTitle()));
        drops.beginClipDrag(last->id());
        if (!drops.performClipReorderDrop(*data, work, first, FolderDropPlacement::before))
            state.SkipWithError("the drop was refused");
        drops.endClipDrag();
        // The save is inside the timing on purpose, as the figure runs up to the stored order.
        h.store().savePendingChanges();
    }
    state.counters["clips"] = count;
}
BENCHMARK(BM_DropReordersFolderOf10000Clips)->Arg(10000)->Unit(benchmark::kMillisecond);

QList<ClipCategory> fiftyFolders()
{
    // The history entry counts towards the fifty, so the loop adds 49.
    QList<ClipCategory> list { ClipCategory::history() };
    // Colours run from 1 to 9 and start over: i = 8 gives 9, i = 9 gives 1 again.
    for (int i = 0; i < 49; ++i)
        list.append(ClipCategory { QStringLiteral("f%1").arg(i), QStringLiteral("Project folder %1").arg(i),
            ClipFolderColor(1 + i % 9), std::nullopt });
    return list;
}

void BM_FolderStripLayoutOf50Folders(benchmark::State& state)
{
    const QList<ClipCategory> folders = fiftyFolders();
    for (auto _ : state) {
        const FolderStripLayout layout = FolderStripLayout::make(folders, &FolderStrip::tabNameWidth, QSizeF(900, 48));
        benchmark::DoNotOptimize(layout.tabFrames.size());
    }
}
BENCHMARK(BM_FolderStripLayoutOf50Folders)->Unit(benchmark::kMicrosecond);

void BM_FolderStripRelayoutAndPaintOf50Folders(benchmark::State& state)
{
    test::AppStateHarness h;
    h.preferences->setCategories(fiftyFolders());
    FolderStripController folders(h.folderServices());
    ClipDropController drops(h.folderServices(), folders);
    FolderStrip strip(folders, drops);
    // 1800 x 96 real pixels at a ratio of 2 match the strip's 900 x 48 logical size, as on a
    // high-density screen.
    QImage image(QSize(900, 48) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    bool wide = false;
    for (auto _ : state) {
        // A resize lays the strip out again and reports its tab frames.
        strip.resize(wide ? 900 : 899, 48);
        // The width has to change on each pass, because resizing a widget to the size it already
        // has does nothing.
        wide = !wide;
        image.fill(Qt::white);
        strip.render(&image);
    }
}
BENCHMARK(BM_FolderStripRelayoutAndPaintOf50Folders)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlen
