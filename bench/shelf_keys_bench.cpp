// Shelf keyboard figures: a keystroke in the search field to the repainted
// rail, over large histories, on the real widgets offscreen.

#include "BenchWords.h"
#include "model/ClipItem.h"
#include "model/ParsedClip.h"
#include "platform/persistence/ModelContext.h"
#include "shelf/rail/RailView.h"
#include "shelf/ShelfController.h"
#include "shelf/header/ShelfHeaderBar.h"
#include "shelf/ShelfShowing.h"
#include "shelf/search/ShelfSearchBar.h"
#include "shelf/ShelfView.h"
#include "support/shelf/FakeShelfHost.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <algorithm>

namespace vorlen {
namespace {

using bench::words;

// Rows go straight into the model context instead of through capture, so the store's list is
// reloaded at the end. The title and fingerprint both carry the row number, which keeps every row
// distinct.
void fillKeyHistory(test::FakeShelfHost& host, int count)
{
    ModelContext& context = host.clipStore->context();
    for (int i = 0; i < count; ++i) {
        ParsedClip parsed;
        parsed.kind = ClipKind::text;
        // The three words turn at different speeds: the first changes with every row, the second
        // every 7 rows, the third every 49. Row 100 takes indexes 100, 14 and 2, each wrapped to
        // the length of the list.
        parsed.previewTitle = QStringLiteral("%1 %2 %3 note %4")
                                  .arg(words[i % words.size()], words[(i / 7) % words.size()],
                                      words[(i / 49) % words.size()], QString::number(i));
        parsed.fingerprint.value = QString::number(i);
        parsed.source = SourceApplication { QStringLiteral("org.example.app%1").arg(i % 40),
            QStringLiteral("App %1").arg(i % 40), std::nullopt };
        // Row 0 is dated count seconds before now and the last row one second before, so later
        // rows are newer and none lies in the future.
        context.insert(ClipItem::initFromParsedClip(parsed, ClipCategory::history(),
            host.manualClock.now().addingSeconds(-count + i)));
    }
    (void)context.save();
    host.clipStore->reloadClips(false, false);
}

void BM_SearchKeystrokeToRepaintedRail(benchmark::State& state)
{
    test::FakeShelfHost host;
    fillKeyHistory(host, static_cast<int>(state.range(0)));
    ShelfController shelf(host.services());
    // Declared after the controller, so it is destroyed first and takes the view, its child, with
    // it while the controller still exists.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    ShelfView* view = ShelfShowing::make(shelf, &window);
    layout->addWidget(view);
    ShelfShowing* interaction = ShelfShowing::of(*view);
    window.resize(1280, 362);
    window.show();
    host.manualClock.advance(0);
    QCoreApplication::processEvents();
    QLineEdit* field = interaction->header().searchBar()->field();
    field->setFocus();

    const QString typed = QStringLiteral("invoice rev");
    std::vector<double> samples;
    qsizetype position = 0;
    for (auto _ : state) {
        // All 11 characters are typed: the field and the selection's search text are emptied off
        // the clock, so the next round starts from an empty search.
        if (position == typed.size()) {
            state.PauseTiming();
            field->clear();
            host.selection.setSearchText(QString());
            host.manualClock.advance(0);
            QCoreApplication::processEvents();
            position = 0;
            state.ResumeTiming();
        }
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(field, typed[position++].toLatin1());
        host.manualClock.advance(0);
        QCoreApplication::processEvents();
        // repaint() paints before it returns, so the sample includes the frame; update() would
        // only queue it.
        if (RailView* rail = view->railView())
            rail->viewport()->repaint();
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_ms"] = samples[samples.size() / 2];
        state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    // Read after the last key: 200 iterations make 18 full rounds of 11 and two keys more, so this
    // counts the clips listed for "in".
    state.counters["shown"] = static_cast<double>(shelf.displayedClips().size());
}
BENCHMARK(BM_SearchKeystrokeToRepaintedRail)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
    ->Iterations(200);

} // namespace
} // namespace vorlen
