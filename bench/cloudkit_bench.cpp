// Cloud record engine figures: the local reconcile of a history of 10,000
// clips into an empty journal and into one that already holds it (what every
// pass and every engine start does first, on the main thread), staging a
// 100 MB payload for upload chunk by chunk on the asset worker's thread, with
// the memory it adds, and two computers of one account: a history of 1,000
// clips sent by one and applied on the other through the stand-in service,
// and a pass on each when nothing changed.

#include "BenchMeasure.h"
#include "cloudkit/CloudAssetWorker.h"
#include "cloudkit/CloudSyncCoordinator.h"
#include "cloudkit/StandInCloudDatabase.h"
#include "cloudkit/StandInCloudServer.h"
#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/ModelSchema.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/persistence/ModelContext.h"
#include "sync/CloudChunk.h"
#include "support/EventLoopWait.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"
#include "support/cloudkit/CloudDevices.h"

#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <functional>

namespace vorlen {
namespace {

using bench::residentKilobytes;
using bench::resetPeak;

// One user's database of `clips` text clips from a few applications (so a
// few icons), with the record sync set up over it as an owner would.
struct CloudBench {
    test::TempHome home;
    test::ManualClock clock;
    std::shared_ptr<PayloadVault> vault = *PayloadVault::create(std::make_shared<test::MemoryKeychain>());
    MemoryDefaultsStore defaults;
    std::unique_ptr<UserPreferences> preferences;
    StandInCloudServer server { clock, home.filePath(QStringLiteral("server")) };
    std::shared_ptr<StandInCloudDatabase> device = server.addDevice(QStringLiteral("A"), home.filePath(QStringLiteral("fetched")));
    std::unique_ptr<ModelContext> context;
    std::shared_ptr<CloudSyncCoordinator> coordinator;

    explicit CloudBench(int clips)
    {
        defaults.setBool(QStringLiteral("iCloudSyncEnabled"), true);
        preferences = std::make_unique<UserPreferences>(defaults);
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
            clip->setRepresentations({ { QStringLiteral("text/plain;charset=utf-8"), ClipRepresentationRole::plainText,
                { QUuid::createUuid().toString(QUuid::WithoutBraces) + ".txt", text.size() }, std::nullopt } });
            context->insert(clip);
        }
        (void)context->save();
    }

    // A fresh context and coordinator over the file, as after a launch.
    void open()
    {
        coordinator.reset();
        context.reset();
        context = std::make_unique<ModelContext>(*openClipDatabase(home.filePath(QStringLiteral("default.store"))));
        auto worker = std::make_shared<CloudAssetWorker>(vault, CloudRecordKeys::make(test::CloudService::serviceKeyBytes()).value(),
            CloudAssetWorker::stagingFolder(*vault));
        coordinator = *CloudSyncCoordinator::make(
            CloudSyncCoordinator::Setup { *context, vault, *preferences, nullptr, worker, true, device->opener(), clock });
    }
};

// Sync switched on over an existing history: every clip gets its entry and
// each payload its chunk entry. Nothing is saved, so each round starts over.
void BM_ReconcileFirst(benchmark::State& state)
{
    CloudBench bench(int(state.range(0)));
    qsizetype entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.open();
        state.ResumeTiming();
        if (!bench.coordinator->reconcileLocalStore())
            state.SkipWithError("reconcile failed");
        state.PauseTiming();
        entries = bench.coordinator->entries().size();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_ReconcileFirst)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every pass over a history that did not change: each clip is looked up,
// nothing is built or written.
void BM_ReconcileUnchanged(benchmark::State& state)
{
    CloudBench bench(int(state.range(0)));
    (void)bench.coordinator->reconcileLocalStore();
    (void)bench.context->save();
    const qint64 clock = bench.coordinator->checkpoint().clock();
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.coordinator->reconcileLocalStore());
    if (bench.coordinator->checkpoint().clock() != clock || bench.context->hasChanges())
        state.SkipWithError("an unchanged history was journaled again");
}
BENCHMARK(BM_ReconcileUnchanged)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first pass after a launch over a journal that holds the whole history:
// every entry and clip is read from the database and every body decoded and
// built once.
void BM_ReconcileAfterLaunch(benchmark::State& state)
{
    CloudBench bench(int(state.range(0)));
    (void)bench.coordinator->reconcileLocalStore();
    (void)bench.context->save();
    const qint64 clock = bench.coordinator->checkpoint().clock();
    for (auto _ : state) {
        state.PauseTiming();
        bench.open();
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.coordinator->reconcileLocalStore());
    }
    if (bench.coordinator->checkpoint().clock() != clock || bench.context->hasChanges())
        state.SkipWithError("an unchanged history was journaled again");
}
BENCHMARK(BM_ReconcileAfterLaunch)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 100 MB payload staged as its 12 upload chunks, one after the other on
// the worker's thread, as the batches of a send ask for them.
void BM_StageLargePayload(benchmark::State& state)
{
    test::TempHome home;
    std::shared_ptr<PayloadVault> vault = *PayloadVault::create(std::make_shared<test::MemoryKeychain>());
    const qint64 size = state.range(0);
    ClipPayloadRef payload;
    {
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); i += 4096)
            bytes[i] = char(i / 4096);
        payload = *vault->storePayload(bytes, QStringLiteral("bin"));
    }
    CloudAssetWorker worker(vault, CloudRecordKeys::make(test::CloudService::serviceKeyBytes()).value(), CloudAssetWorker::stagingFolder(*vault));
    const qint64 chunks = *cloudChunkCount(size);
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const double before = residentKilobytes().first;
        state.ResumeTiming();
        for (qint64 index = 0; index < chunks; ++index) {
            QFuture<Expected<CloudAssetWorker::StagedChunk>> staged = worker.stageChunk(CloudChunk { payload, index });
            test::waitUntil([&] { return staged.isFinished(); }, 60000, 1);
            if (!staged.result())
                state.SkipWithError("staging failed");
        }
        state.PauseTiming();
        added = std::max(added, residentKilobytes().second - before);
        QFuture<void> swept = worker.sweepStaging();
        test::waitUntil([&] { return swept.isFinished(); }, 60000, 1);
        state.ResumeTiming();
    }
    state.counters["chunks"] = double(chunks);
    state.counters["peak_added_MB"] = added / 1024;
}
BENCHMARK(BM_StageLargePayload)->Arg(100'000'000)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();

// Two computers signed in to one account, both synced once (engines made,
// zone saved), the first holding `clips` new text clips, each with its
// payload in the vault.
struct CloudPair {
    test::CloudService service;
    test::CloudDevice sender { service, QStringLiteral("A"), ownThreadDevice() };
    test::CloudDevice receiver { service, QStringLiteral("B"), ownThreadDevice() };

    explicit CloudPair(int clips)
    {
        sender.sync();
        receiver.sync();
        for (int i = 0; i < clips; ++i)
            sender.addClip(QStringLiteral("clip number %1 with some words").arg(i), Date { 700000000.0 + i });
        sender.save();
    }

    // The asset worker on its own thread, as the program would run it.
    static test::CloudDevice::Options ownThreadDevice()
    {
        test::CloudDevice::Options options;
        options.execution = CloudAssetWorker::Execution::ownThread;
        return options;
    }

    static qint64 eventsHandled(const test::CloudDevice& device) { return device.engine() ? device.engine()->eventsDelivered() : 0; }
};

double pairSeconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// A pass on A that sends the history (its records and their chunks, in
// batches of 12), then a pass on B that fetches, merges and applies it all.
void BM_TwoComputersSendAndApply(benchmark::State& state)
{
    const int clips = int(state.range(0));
    double sendSeconds = 0;
    double applySeconds = 0;
    qint64 events = 0;
    qsizetype applied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CloudPair pair(clips);
        const qint64 eventsBefore = CloudPair::eventsHandled(pair.sender) + CloudPair::eventsHandled(pair.receiver);
        state.ResumeTiming();
        sendSeconds += pairSeconds([&] { pair.sender.sync(); });
        applySeconds += pairSeconds([&] { pair.receiver.sync(); });
        state.PauseTiming();
        events += CloudPair::eventsHandled(pair.sender) + CloudPair::eventsHandled(pair.receiver) - eventsBefore;
        applied = pair.receiver.clips().size();
        if (applied != clips || pair.sender.coordinator->pendingEntryCount() != 0)
            state.SkipWithError("the history did not arrive whole");
        state.ResumeTiming();
    }
    const double rounds = double(state.iterations());
    state.counters["send_s"] = sendSeconds / rounds;
    state.counters["apply_s"] = applySeconds / rounds;
    state.counters["events"] = double(events) / rounds;
    state.counters["clips_on_B"] = double(applied);
}
BENCHMARK(BM_TwoComputersSendAndApply)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// A pass on each computer once both hold the same history of 1,000 clips:
// a reconcile that finds nothing new, a fetch that finds nothing, nothing sent.
void BM_TwoComputersIdlePass(benchmark::State& state)
{
    CloudPair pair(int(state.range(0)));
    pair.sender.sync();
    pair.receiver.sync();
    pair.sender.sync();
    double senderSeconds = 0;
    double receiverSeconds = 0;
    for (auto _ : state) {
        senderSeconds += pairSeconds([&] { pair.sender.sync(); });
        receiverSeconds += pairSeconds([&] { pair.receiver.sync(); });
    }
    if (pair.sender.coordinator->pendingEntryCount() != 0 || pair.receiver.coordinator->pendingEntryCount() != 0)
        state.SkipWithError("an idle pass left work behind");
    const double rounds = double(state.iterations());
    state.counters["A_ms"] = senderSeconds * 1000 / rounds;
    state.counters["B_ms"] = receiverSeconds * 1000 / rounds;
}
BENCHMARK(BM_TwoComputersIdlePass)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace
} // namespace vorlen
