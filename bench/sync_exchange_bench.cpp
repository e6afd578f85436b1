// Sync folder figures: one machine exporting 10,000 small clips (state file
// and one sealed blob each) and a second machine importing them; and reading
// a 10,000-entry state file that changed against one that did not.

#include "sync/DriveHarness.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <utime.h>

namespace vorlen {
namespace {

// Adds up file sizes through all subfolders, and gives 0 for an empty folder. Without QDir::Hidden
// in the filter, dot files are not counted.
qint64 bytesBelow(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// The index goes into both text and date, so no two clips share a text and each is dated one
// second after the one before.
void fillClips(test::DriveMachine& machine, int count)
{
    for (int i = 0; i < count; ++i)
        machine.addStoredClip(QStringLiteral("small clip number %1").arg(i), Date { 700000000.0 + i });
}

void BM_ExportAndImportClips(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir syncFolder;
        test::DriveMachine a(syncFolder.path());
        test::DriveMachine b(syncFolder.path());
        // Both machines must hold the same key before the first pass, since b reads what a wrote.
        b.takeSyncKey(a.syncKey());
        fillClips(a, count);
        // Saved before the timer starts, so the cost of storing the clips stays out of the export
        // figure.
        a.harness.save();

        QElapsedTimer timer;
        timer.start();
        a.pass();
        const double exportSeconds = timer.nsecsElapsed() / 1e9;
        const qint64 written = bytesBelow(syncFolder.path());

        // Restarted after the folder walk, so measuring the written bytes counts towards neither
        // export nor import.
        timer.restart();
        const test::PassReport imported = b.pass();
        const double importSeconds = timer.nsecsElapsed() / 1e9;
        // With UseManualTime this sum is the reported time, which is why the set-up above needs no
        // PauseTiming.
        state.SetIterationTime(exportSeconds + importSeconds);
        state.counters["export_s"] = exportSeconds;
        state.counters["export_MB_written"] = double(written) / 1e6;
        state.counters["import_s"] = importSeconds;
        state.counters["import_MB_into_vault"] = double(bytesBelow(b.harness.vault->payloadsDirectory())) / 1e6;
        state.counters["blobs_imported"] = double(imported.blobs.stored.size());
    }
}
BENCHMARK(BM_ExportAndImportClips)->Arg(10000)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// One machine's state file of `count` clips, read by another.
struct StateFileReading {
    // Declared before the machines: members are built in order and destroyed in reverse, so the
    // folder exists before they take its path and outlives them.
    QTemporaryDir syncFolder;
    test::DriveMachine a { syncFolder.path() };
    test::DriveMachine b { syncFolder.path() };
    QString root;
    QString stateFile;
    QString reader;

    explicit StateFileReading(int count)
    {
        b.takeSyncKey(a.syncKey());
        for (int i = 0; i < count; ++i)
            a.harness.addClip(QStringLiteral("entry %1").arg(i), Date { 700000000.0 + i });
        a.pass();
        root = b.root();
        stateFile = root + "/State/" + a.harness.journal->checkpoint().deviceID() + ".json";
        reader = b.harness.journal->checkpoint().deviceID();
        // One read is remembered here, so the unchanged case starts with the file already known.
        const auto read = test::awaitFuture(b.worker->readSnapshots(root, reader)).value();
        test::awaitFuture(b.worker->rememberMergedSnapshots(read.files));
    }
};

void BM_ReadStateFile(benchmark::State& state)
{
    const bool changed = state.range(1) != 0;
    StateFileReading reading(int(state.range(0)));
    // Raised before each changed read: the first sets both file times to 1000000001, the next to
    // 1000000002, so no two reads see the same time.
    qint64 second = 1000000000;
    for (auto _ : state) {
        if (changed) {
            state.PauseTiming();
            // A new modification time is a change: the file is opened again.
            struct utimbuf times { time_t(++second), time_t(second) };
            ::utime(QFile::encodeName(reading.stateFile).constData(), &times);
            state.ResumeTiming();
        }
        const auto read = test::awaitFuture(reading.b.worker->readSnapshots(reading.root, reading.reader)).value();
        benchmark::DoNotOptimize(read.files.size());
        if (changed) {
            state.PauseTiming();
            // Remembering the read makes the next iteration differ from it by the new time alone;
            // it is untimed, so only the read is measured.
            test::awaitFuture(reading.b.worker->rememberMergedSnapshots(read.files));
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ReadStateFile)->Args({ 10000, 1 })->Args({ 10000, 0 })->ArgNames({ "entries", "changed" })->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlen
