// Sync journal figures: the capture that runs before every save of the store,
// over a history that did not change since the last one, and the first
// capture of a history the journal has never seen.

#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/DeletedClipFingerprint.h"
#include "model/ModelSchema.h"
#include "model/PayloadVault.h"
#include "model/SyncedCategoryItem.h"
#include "platform/persistence/ModelContext.h"
#include "sync/CloudSyncJournal.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace vorlen {
namespace {

// One user's database file with `clips` clips (icons from a few
// applications, as a real history has), some folders and `tombstones` clip
// tombstones, and a journal over it.
struct JournalBench {
    test::TempHome home;
    std::shared_ptr<PayloadVault> vault = *PayloadVault::create(std::make_shared<test::MemoryKeychain>());
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<CloudSyncJournal> journal;

    JournalBench(int clips, int tombstones)
    {
        open();
        QList<QByteArray> icons;
        for (int app = 0; app < 8; ++app)
            icons.append(QByteArray(4096, char('a' + app)));
        for (int i = 0; i < clips; ++i) {
            auto clip = ClipItem::make();
            const QString text = QStringLiteral("clip number %1 with some words").arg(i);
            clip->setKind(ClipKind::text);
            clip->setCreatedAt(Date { 700000000.0 + i });
            clip->setUpdatedAt(Date { 700000000.0 + i });
            clip->setSortKey(700000000.0 + i);
            clip->setFingerprintValue(QString::number(i, 16).rightJustified(64, QLatin1Char('0')));
            clip->setPreviewTitle(text);
            clip->setSourceName(QStringLiteral("Application %1").arg(i % 8));
            clip->setSourceBundleIdentifier(QStringLiteral("org.example.app%1").arg(i % 8));
            clip->setSourceIcon(icons[i % 8]);
            clip->setRepresentations({
                { QStringLiteral("text/plain;charset=utf-8"), ClipRepresentationRole::plainText,
                    { QUuid::createUuid().toString(QUuid::WithoutBraces) + ".txt", text.size() }, std::nullopt },
                { QStringLiteral("text/html"), ClipRepresentationRole::html,
                    { QUuid::createUuid().toString(QUuid::WithoutBraces) + ".html", 3 * text.size() }, std::nullopt },
            });
            context->insert(clip);
        }
        for (int i = 0; i < 12; ++i) {
            context->insert(SyncedCategoryItem::initFromCategory(
                ClipCategory { QStringLiteral("folder-%1").arg(i), QStringLiteral("Folder %1").arg(i), ClipFolderColor::blue, std::nullopt },
                i, 1024.0 * i, Date { 700000000 }));
        }
        for (int i = 0; i < tombstones; ++i)
            context->insert(DeletedClipFingerprint::make(QStringLiteral("gone-%1").arg(i), Date { 700000000.0 + i }));
        (void)context->save();
    }

    // A fresh context and journal over the file, as after a launch.
    void open()
    {
        journal.reset();
        context.reset();
        context = std::make_unique<ModelContext>(*openClipDatabase(home.filePath(QStringLiteral("default.store"))));
        journal = std::move(*CloudSyncJournal::load(*context, *vault));
    }
};

// The cost added to every save: nothing changed since the last capture.
void BM_CaptureUnchangedClips(benchmark::State& state)
{
    JournalBench bench(int(state.range(0)), int(state.range(1)));
    if (!bench.journal->captureLocalChanges())
        state.SkipWithError("first capture failed");
    (void)bench.context->save();
    const qint64 clock = bench.journal->checkpoint().clock();
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.journal->captureLocalChanges());
    if (bench.journal->checkpoint().clock() != clock)
        state.SkipWithError("an unchanged history was journaled again");
    state.SetLabel(QStringLiteral("%1 clips, %2 tombstones").arg(state.range(0)).arg(state.range(1)).toStdString());
}
BENCHMARK(BM_CaptureUnchangedClips)->Args({ 10000, 0 })->Args({ 10000, 10000 })->Unit(benchmark::kMillisecond);

// The first capture of a history the journal has not seen (sync switched on
// over an existing history): every clip gets its body, revision and entry.
void BM_CaptureNewClips(benchmark::State& state)
{
    const int clips = int(state.range(0));
    JournalBench bench(clips, 0);
    for (auto _ : state) {
        state.PauseTiming();
        bench.open();
        state.ResumeTiming();
        if (!bench.journal->captureLocalChanges())
            state.SkipWithError("capture failed");
        state.PauseTiming();
        if (bench.journal->entries().size() < clips)
            state.SkipWithError("not every clip was journaled");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CaptureNewClips)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first capture after a launch over a journal that already holds every
// clip: each body is built and compared once to fill the caches.
void BM_CaptureAfterLaunch(benchmark::State& state)
{
    JournalBench bench(int(state.range(0)), 0);
    (void)bench.journal->captureLocalChanges();
    (void)bench.context->save();
    for (auto _ : state) {
        state.PauseTiming();
        bench.open();
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.journal->captureLocalChanges());
    }
}
BENCHMARK(BM_CaptureAfterLaunch)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The share of the fetch of every clip in the figures above: the capture
// must fetch them all, and the model context answers with the same objects.
void BM_FetchClipsOnly(benchmark::State& state)
{
    JournalBench bench(int(state.range(0)), 0);
    (void)bench.journal->captureLocalChanges();
    (void)bench.context->save();
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.context->fetch<ClipItem>());
}
BENCHMARK(BM_FetchClipsOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlen
