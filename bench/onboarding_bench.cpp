// The first-run window under a real X server: from show() to the first
// painted frame of a new window, and the CPU the welcome step's animated
// mark costs per second while it plays (and with reduced motion, standing).
#include "onboarding/AnimatedVorlenMark.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/OnboardingWindowController.h"
#include "platform/MemoryDefaultsStore.h"
#include "support/EventLoopWait.h"
#include "support/FakeDesktopSettings.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/FakeKeyInjector.h"
#include "support/onboarding/FakeOnboardingHost.h"
#include "ui/look/SystemAppearance.h"

#include "BenchMeasure.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <benchmark/benchmark.h>

using namespace vorlen;

namespace {

struct FirstRun {
    MemoryDefaultsStore defaults;
    test::FakeOnboardingHost host { defaults };
    test::FakeGlobalShortcuts shortcuts { defaults };
    test::FakeKeyInjector keys;
    test::FakeDesktopSettings desktop;
    SystemAppearance appearance { desktop };
    OnboardingWindowController controller { shortcuts, keys, appearance };
    FirstRun() { shortcuts.defineStandardShortcuts(); }
};

// Counts the paints of a widget tree and notes the first one's time.
struct PaintWatch final : QObject {
    QElapsedTimer clock;
    std::optional<double> firstPaint;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (!firstPaint)
                firstPaint = clock.nsecsElapsed() / 1e6;
        }
        return false;
    }
};

void BM_OnboardingShowToFirstFrame(benchmark::State& state)
{
    FirstRun run;
    for (auto _ : state) {
        PaintWatch watch;
        watch.clock.start();
        run.controller.show(run.host);
        run.controller.view()->installEventFilter(&watch);
        test::waitUntil([&] { return watch.firstPaint.has_value(); }, 5000, 1);
        state.SetIterationTime(watch.firstPaint.value_or(5000) / 1000);
        state.PauseTiming();
        run.controller.close();
        test::waitUntil([&] { return run.controller.window() == nullptr; }, 2000);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OnboardingShowToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// CPU seconds the process spends per second of the welcome step on screen.
void markCpuPerSecond(benchmark::State& state, bool reduceMotion)
{
    FirstRun run;
    run.desktop.set({ .animationsEnabled = !reduceMotion });
    run.controller.show(run.host);
    test::waitUntil([] { return false; }, 500); // past the first frames and the blurs they make once
    PaintWatch watch;
    run.controller.view()->mark()->installEventFilter(&watch);
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        const double before = bench::processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        test::waitUntil([] { return false; }, 3000);
        wall += clock.nsecsElapsed() / 1e9;
        cpu += bench::processCpuSeconds() - before;
    }
    state.counters["cpu_seconds_per_second"] = cpu / wall;
    state.counters["mark_frames_per_second"] = watch.paints / wall;
    run.controller.close();
}

void BM_OnboardingMarkCpu(benchmark::State& state) { markCpuPerSecond(state, false); }
BENCHMARK(BM_OnboardingMarkCpu)->Unit(benchmark::kSecond)->Iterations(1);

void BM_OnboardingMarkCpuReducedMotion(benchmark::State& state) { markCpuPerSecond(state, true); }
BENCHMARK(BM_OnboardingMarkCpuReducedMotion)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
