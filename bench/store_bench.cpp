// Clip store figures: capture ingest with its saves, launch and reload of a
// large database, and search keystrokes over large histories.

#include "BenchHome.h"
#include "BenchWords.h"
#include "BenchMeasure.h"
#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipDeletion.h"
#include "store/ClipIngest.h"
#include "store/ClipStore.h"
#include "store/ClipSearch.h"
#include "support/store/TestWorld.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

namespace vorlen {
namespace {

using bench::residentMegabytes;

using bench::words;

QString sampleText(int i)
{
    return QStringLiteral("%1 %2 %3 note %4").arg(words[i % words.size()], words[(i / 7) % words.size()],
        words[(i / 49) % words.size()], QString::number(i));
}

// One user's files with a store over them.
struct StoreBench : test::TestWorld {
    StoreBench() { preferences->setMaxClips(200000); }

    ClipStore& open(bool inMemory = false) { return openStore(inMemory); }

    ParsedClip capture(const QString& text) { return benchTextCapture(*vault, text); }

    // Fills the database directly (one save), with or without payload files.
    void fill(int count, bool withPayloads)
    {
        for (int i = 0; i < count; ++i) {
            ParsedClip parsed;
            if (withPayloads) {
                parsed = capture(sampleText(i));
            } else {
                parsed.kind = ClipKind::text;
                parsed.previewTitle = sampleText(i);
                parsed.fingerprint.value = QString::number(i);
                parsed.source = SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt };
            }
            std::shared_ptr<ClipItem> clip = ClipItem::initFromParsedClip(parsed,
                i % 10 == 0 ? ClipCategory::personal() : ClipCategory::history(), clock.now().addingSeconds(i));
            // As a capture stores it.
            clip->setPlainTextKey(withPayloads
                    ? vault->textKeyDigest(textFingerprintComponent(ClipRepresentationRole::plainText, sampleText(i).toUtf8()).value())
                    : QString());
            store->context().insert(clip);
        }
        (void)store->context().save();
        store->reloadClips(false, false);
    }
};

void BM_IngestTextClips(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        StoreBench bench;
        ClipStore& store = bench.open();
        QList<ParsedClip> captures;
        for (int i = 0; i < count; ++i)
            captures.append(bench.capture(sampleText(i)));
        state.ResumeTiming();
        for (const ParsedClip& parsed : captures) {
            bench.clock.advance(1);
            benchmark::DoNotOptimize(store.ingest().insertCapturedClip(parsed));
        }
        state.PauseTiming();
        if (store.clips().size() != count)
            state.SkipWithError("not every capture became a clip");
        bench.store.reset();
        state.ResumeTiming();
    }
    state.counters["per_clip_ms"] = benchmark::Counter(double(count) * 1e-3,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IngestTextClips)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A duplicate capture against a full history: the text-key pass over every clip.
void BM_IngestDuplicateIntoFullHistory(benchmark::State& state)
{
    StoreBench bench;
    ClipStore& store = bench.open();
    bench.fill(int(state.range(0)), true);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Same words, another flavour list: no fingerprint match, a text-key match.
        ParsedClip parsed = bench.capture(sampleText(i++ % int(state.range(0))) + QStringLiteral("  "));
        parsed.fingerprint.value = QStringLiteral("no-such-fingerprint");
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.ingest().insertCapturedClip(parsed));
    }
}
BENCHMARK(BM_IngestDuplicateIntoFullHistory)->Arg(10000)->Unit(benchmark::kMillisecond);

// One new text capture per iteration, timing the store alone.
void captureFreshTexts(benchmark::State& state, StoreBench& bench, ClipStore& store)
{
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ParsedClip parsed = bench.capture(QStringLiteral("fresh capture %1").arg(i++));
        bench.clock.advance(1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.ingest().insertCapturedClip(parsed));
    }
}

// Store CPU of one new text capture into a history of N clips (no trimming).
void BM_CaptureOneText(benchmark::State& state)
{
    StoreBench bench;
    ClipStore& store = bench.open();
    bench.fill(int(state.range(0)), false);
    captureFreshTexts(state, bench, store);
}
BENCHMARK(BM_CaptureOneText)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(200);

// Store CPU of one new text capture into a full history: each one trims the oldest clip.
void BM_CaptureTrimmingFullHistory(benchmark::State& state)
{
    StoreBench bench;
    ClipStore& store = bench.open();
    bench.fill(int(state.range(0)), true);
    bench.preferences->setMaxClips(std::count_if(store.clips().cbegin(), store.clips().cend(),
        [](const ClipItemPtr& clip) { return clip->categoryRaw() == ClipCategory::historyID(); }));
    captureFreshTexts(state, bench, store);
}
BENCHMARK(BM_CaptureTrimmingFullHistory)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(200);

// Launch to the first published list, then the first capture after it, and the memory it holds.
void BM_LaunchToFirstList(benchmark::State& state)
{
    const int count = int(state.range(0));
    StoreBench bench;
    bench.open();
    bench.fill(count, true);
    bench.store.reset();
    double firstCaptureMs = 0;
    double rss = 0;
    int runs = 0;
    for (auto _ : state) {
        ClipStore& store = bench.open();
        if (store.clips().size() < count)
            state.SkipWithError("clips missing after launch");
        state.PauseTiming();
        ParsedClip parsed = bench.capture(QStringLiteral("first after launch %1").arg(runs));
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(store.ingest().insertCapturedClip(parsed));
        firstCaptureMs += timer.nsecsElapsed() / 1e6;
        rss = std::max(rss, residentMegabytes());
        ++runs;
        bench.store.reset();
        state.ResumeTiming();
    }
    state.counters["first_capture_ms"] = firstCaptureMs / std::max(1, runs);
    state.counters["rss_MB"] = rss;
}
BENCHMARK(BM_LaunchToFirstList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Deleting one clip while 100,000 fingerprint tombstones are stored.
void BM_DeleteWithTombstones(benchmark::State& state)
{
    StoreBench bench;
    ClipStore& store = bench.open();
    for (int i = 0; i < int(state.range(0)); ++i)
        store.context().insert(DeletedClipFingerprint::make(QStringLiteral("gone-%1").arg(i), bench.clock.now()));
    bench.fill(200, false);
    for (auto _ : state) {
        if (store.clips().isEmpty()) {
            state.SkipWithError("ran out of clips");
            break;
        }
        store.deletion().deleteClip(store.clips().first());
    }
}
BENCHMARK(BM_DeleteWithTombstones)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(100);

// The user deleting one clip of a history with payloads, up to its save: the
// save also gives the freed pages back and empties the write-ahead log.
void BM_DeleteOneClipAndSave(benchmark::State& state)
{
    StoreBench bench;
    ClipStore& store = bench.open();
    bench.fill(int(state.range(0)), true);
    for (auto _ : state) {
        if (store.clips().isEmpty()) {
            state.SkipWithError("ran out of clips");
            break;
        }
        store.deletion().deleteClip(store.clips().first());
        store.savePendingChanges();
    }
}
BENCHMARK(BM_DeleteOneClipAndSave)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_LaunchWith10000Clips(benchmark::State& state)
{
    StoreBench bench;
    bench.open();
    bench.fill(10000, true);
    bench.store.reset();
    for (auto _ : state) {
        ClipStore& store = bench.open();
        if (store.clips().size() != 10000)
            state.SkipWithError("clips missing after launch");
        state.PauseTiming();
        bench.store.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LaunchWith10000Clips)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Reload10000Clips(benchmark::State& state)
{
    StoreBench bench;
    ClipStore& store = bench.open();
    bench.fill(10000, true);
    const bool repairs = state.range(0) != 0;
    for (auto _ : state)
        store.reloadClips(false, repairs);
    state.SetLabel(repairs ? "with repair passes" : "plain");
}
BENCHMARK(BM_Reload10000Clips)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Each keystroke is one search: typing a word ("invoice rev", each prefix),
// a word under a kind chip, and a word that matches nothing.
void BM_SearchKeystrokes(benchmark::State& state)
{
    StoreBench bench;
    ClipStore& store = bench.open(true);
    bench.fill(int(state.range(0)), false);
    const QHash<QString, QString> names { { QStringLiteral("history"), QStringLiteral("Clipboard History") } };
    const int mode = int(state.range(1));
    const QString typed = mode == 2 ? QStringLiteral("qzxwvy") : QStringLiteral("invoice rev");
    QList<ClipSearchToken> tokens;
    if (mode == 1)
        tokens.append(ClipSearchToken { ClipSearchToken::Scope::kind, QStringLiteral("text") });
    state.SetLabel(mode == 0 ? "word" : mode == 1 ? "token" : "miss");
    // The first search builds every clip's index; keystrokes after it reuse them.
    store.search().searchClips(ClipCategory::history(), QStringLiteral("x"), {}, true, names);
    qsizetype found = 0;
    for (auto _ : state) {
        for (qsizetype n = 1; n <= typed.size(); ++n)
            found += store.search().searchClips(ClipCategory::history(), typed.left(n), tokens, true, names).size();
    }
    benchmark::DoNotOptimize(found);
    state.counters["per_keystroke_ms"] = benchmark::Counter(double(typed.size()) * 1e-3,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchKeystrokes)->ArgsProduct({ { 10000, 100000 }, { 0, 1, 2 } })->Unit(benchmark::kMillisecond);

// The first search after launch, when no clip has an index yet.
void BM_SearchFirstKeystrokeCold(benchmark::State& state)
{
    const QHash<QString, QString> names { { QStringLiteral("history"), QStringLiteral("Clipboard History") } };
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<StoreBench>();
        ClipStore& store = bench->open(true);
        bench->fill(int(state.range(0)), false);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.search().searchClips(ClipCategory::history(), QStringLiteral("i"), {}, true, names));
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SearchFirstKeystrokeCold)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The clips' search texts are folded after the first showing, a slice at a
// time: the longest slice is how long the main thread is held at once, and
// the first keystroke after the slices finds every text made.
void BM_SearchTextSlicesAfterLaunch(benchmark::State& state)
{
    const QHash<QString, QString> names { { QStringLiteral("history"), QStringLiteral("Clipboard History") } };
    StoreBench bench;
    bench.open();
    bench.fill(int(state.range(0)), false);
    double longestSlice = 0;
    double firstKeystroke = 0;
    for (auto _ : state) {
        // The launch, and its other work that comes due before the first slice, are not timed.
        state.PauseTiming();
        ClipStore& store = bench.open();
        store.search().scheduleSearchTextFolding();
        bench.clock.advance(ClipSearch::searchTextSliceDelay - ClipSearch::searchTextSliceGap);
        state.ResumeTiming();
        QElapsedTimer timer;
        const int slices = int((store.clips().size() + ClipSearch::searchTextSliceSize - 1) / ClipSearch::searchTextSliceSize);
        for (int slice = 0; slice < slices; ++slice) {
            timer.restart();
            bench.clock.advance(ClipSearch::searchTextSliceGap);
            longestSlice = std::max(longestSlice, timer.nsecsElapsed() / 1e6);
        }
        timer.restart();
        benchmark::DoNotOptimize(store.search().searchClips(ClipCategory::history(), QStringLiteral("i"), {}, true, names));
        firstKeystroke = timer.nsecsElapsed() / 1e6;
    }
    state.counters["longest_slice_ms"] = longestSlice;
    state.counters["first_keystroke_ms"] = firstKeystroke;
}
BENCHMARK(BM_SearchTextSlicesAfterLaunch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace vorlen
