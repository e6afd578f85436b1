// Whole sync passes between two machines over one shared folder: the first
// sync of a history of 10,000 clips (the first machine's export, the second's
// import and apply), and what an idle pass costs once both are in step.

#include "BenchMeasure.h"
#include "support/sync/SyncMachines.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace vorlen {
namespace {

using bench::resetPeak;

const QByteArray userKey(32, '\x42');

// The resident peak in MB since the last reset.
double peakResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

double cpuMilliseconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double folderMegabytes(const QString& path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return double(total) / (1024 * 1024);
}

struct TwoMachines {
    QTemporaryDir shared;
    test::SyncMachine first { QStringLiteral("first"), shared.path(), userKey };
    test::SyncMachine second { QStringLiteral("second"), shared.path(), userKey };

    explicit TwoMachines(int clips)
    {
        first.preferences->setMaxClips(clips * 2);
        second.preferences->setMaxClips(clips * 2);
        first.insertHistory(clips, QStringLiteral("clip number"));
    }
};

void BM_InitialSync(benchmark::State& state)
{
    const int clips = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TwoMachines machines(clips);
        resetPeak();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        machines.first.open();
        const double exportSeconds = timer.nsecsElapsed() / 1e9;
        timer.restart();
        machines.second.open();
        const double importSeconds = timer.nsecsElapsed() / 1e9;
        state.PauseTiming();
        if (machines.second.store->clips().size() != clips) {
            qWarning("the second machine has %lld of %d clips", qlonglong(machines.second.store->clips().size()), clips);
            state.SkipWithError("the second machine did not get every clip");
            break;
        }
        state.counters["export_s"] = exportSeconds;
        state.counters["import_apply_s"] = importSeconds;
        state.counters["peak_rss_mb"] = peakResidentMegabytes();
        state.counters["folder_mb"] = folderMegabytes(machines.shared.path());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InitialSync)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

// An idle pass: the monitor's request on a machine whose history and folder
// did not change. Reads no file, writes nothing.
void BM_IdlePass(benchmark::State& state)
{
    const int clips = int(state.range(0));
    TwoMachines machines(clips);
    machines.first.open();
    machines.second.open();
    machines.first.sync();
    int passes = 0;
    const double cpuBefore = cpuMilliseconds();
    for (auto _ : state) {
        machines.second.sync();
        ++passes;
    }
    const double perPass = (cpuMilliseconds() - cpuBefore) / passes;
    state.counters["cpu_ms_per_pass"] = perPass;
    // The monitor asks every 5 s: twelve passes an idle minute.
    state.counters["cpu_ms_per_idle_minute"] = perPass * 60 / ICloudDriveSyncCoordinator::monitorInterval;
}
BENCHMARK(BM_IdlePass)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
} // namespace vorlen
