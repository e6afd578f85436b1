// The store as the program wires it, with the folder sync coordinator: one
// capture with sync off and on, the launch with the coordinator's set-up,
// and the room each table takes for a history of short texts.

#include "BenchHome.h"
#include "BenchMeasure.h"
#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/AppPaths.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipIngest.h"
#include "store/ClipStore.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/store/TestWorld.h"
#include "sync/ICloudDriveSyncCoordinator.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace vorlen {
namespace {

// One user's files, and a store made over them with the coordinator the
// program makes, sync switched on (over a folder of its own) or off.
struct WiredStore {
    QTemporaryDir syncFolder;
    test::ManualClock clock;
    test::TestWorld world;
    std::shared_ptr<test::MemoryKeychain>& keychain = world.keychain;
    std::shared_ptr<PayloadVault>& vault = world.vault;
    std::unique_ptr<UserPreferences>& preferences = world.preferences;
    std::unique_ptr<ClipStore>& store = world.store;

    explicit WiredStore(bool syncOn)
        : world({ .storeClock = &clock, .presetDefaults = [this, syncOn](DefaultsStore& defaults) {
                     defaults.setBool(QStringLiteral("hasCompletedOnboarding"), true);
                     defaults.setBool(QStringLiteral("iCloudSyncEnabled"), syncOn);
                     if (syncOn)
                         defaults.setString(QStringLiteral("syncFolder"), syncFolder.path());
                 } })
    {
        preferences->setMaxClips(200000);
    }

    // With the coordinator the program makes, or without one.
    ClipStore& open(bool withCoordinator = true)
    {
        if (!withCoordinator)
            return world.openStore();
        return world.openStore(false,
            ICloudDriveSyncCoordinator::factory(clock, keychainDriveKeys(keychain, PayloadKeys::defaultService()), vault));
    }

    ParsedClip capture(const QString& text, bool withPayload = true) { return benchTextCapture(*vault, text, withPayload); }

    // A history of `count` short texts written straight into the database,
    // then a launch over it: as a user's store stands when the program starts.
    void fill(int count, bool withPayloads)
    {
        open();
        for (int i = 0; i < count; ++i) {
            const QString text = QStringLiteral("copied text number %1, long enough to look like a real note").arg(i);
            store->context().insert(
                ClipItem::initFromParsedClip(capture(text, withPayloads), ClipCategory::history(), clock.now().addingSeconds(i)));
        }
        (void)store->context().save();
        open();
        clock.advance(1);
    }
};

const char* syncLabel(int64_t on) { return on ? "sync on" : "sync off"; }

// One new text capture, saved as a capture saves, with the journal wired as
// the program wires it.
void BM_WiredCaptureOneText(benchmark::State& state)
{
    WiredStore bench(state.range(1) != 0);
    bench.fill(int(state.range(0)), false);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ParsedClip parsed = bench.capture(QStringLiteral("fresh capture %1").arg(i++));
        bench.clock.advance(1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.store->ingest().insertCapturedClip(parsed));
    }
    state.SetLabel(syncLabel(state.range(1)));
}
BENCHMARK(BM_WiredCaptureOneText)
    ->ArgsProduct({ { 1000, 10000, 100000 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// The launch to the first list over a home of 10,000 clips, the coordinator's
// set-up included; without a coordinator for comparison.
void BM_WiredLaunch(benchmark::State& state)
{
    const int wiring = int(state.range(0));
    WiredStore bench(wiring == 2);
    bench.fill(10000, true);
    bench.store.reset();
    double rss = 0;
    for (auto _ : state) {
        bench::resetPeak();
        bench.open(wiring != 0);
        state.PauseTiming();
        if (bench.store->clips().size() < 10000)
            state.SkipWithError("clips missing after launch");
        rss = std::max(rss, bench::residentKilobytes().second / 1024.0);
        bench.store.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_MB"] = rss;
    state.SetLabel(wiring == 0 ? "no coordinator" : syncLabel(wiring == 2));
}
BENCHMARK(BM_WiredLaunch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

// Room per table (dbstat) of a home of 10,000 short texts, after a launch
// and ten captures, in kB; the whole file in the counter "file_kB".
void BM_DatabaseSizePerTable(benchmark::State& state)
{
    const bool syncOn = state.range(0) != 0;
    WiredStore bench(syncOn);
    bench.fill(10000, true);
    for (int i = 0; i < 10; ++i) {
        bench.clock.advance(1);
        (void)bench.store->ingest().insertCapturedClip(bench.capture(QStringLiteral("fresh capture %1").arg(i)));
    }
    bench.store.reset();
    for (auto _ : state) {
    }
    sqlite3* db = nullptr;
    const QByteArray path = AppPaths::mainDatabasePath().toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("database not opened");
        sqlite3_close(db);
        return;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, SUM(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC", -1, &statement, nullptr);
    double total = 0;
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        const double kilobytes = sqlite3_column_double(statement, 1) / 1024;
        total += kilobytes;
        state.counters[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] = kilobytes;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.counters["file_kB"] = total;
    state.SetLabel(syncLabel(syncOn));
}
BENCHMARK(BM_DatabaseSizePerTable)->Arg(0)->Arg(1)->Iterations(1);

} // namespace
} // namespace vorlen
