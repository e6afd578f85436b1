// Start-up of the application state: from nothing to "ready to save clips"
// (preferences read, vault open, store loaded, capture started) over an empty
// history and over 10,000 clips, and the resident memory that costs.
#include "BenchMeasure.h"
#include "app/AppState.h"
#include "app/ShelfTimedJobs.h"
#include "app/UpdateService.h"
#include "capture/ClipboardMonitor.h"
#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "panels/AutoPasteController.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/persistence/ModelContext.h"
#include "store/PublishedClips.h"
#include "support/FakeActiveWindowTracker.h"
#include "support/FakeFrontmostApplication.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/FakeKeyInjector.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/MemoryPasteboard.h"
#include "support/TempHome.h"

#include "../tests/app/AppStateFakes.h"
#include "BenchHome.h"

#include <QApplication>
#include <QFile>
#include <benchmark/benchmark.h>
#include <malloc.h>

using namespace vorlen;

namespace {

using bench::residentMegabytes;

// Everything start-up makes, up to a running capture.
struct Started {
    // Members are destroyed in reverse order, so their order matters: state comes last and goes
    // first, because it is given references to objects above it, and autoPaste stands below the
    // windows and keys it is built from. Move one of those below its user and the user would
    // outlive it.
    std::unique_ptr<UserPreferences> preferences;
    std::shared_ptr<PayloadVault> vault;
    test::RecordingShelfPanel shelf;
    test::RecordingPasteHelperPanel pasteHelper;
    test::RecordingOnboardingWindow onboarding;
    std::unique_ptr<UpdateService> updates;
    test::MemoryPasteboard pasteboard;
    test::FakeActiveWindowTracker windows;
    test::FakeKeyInjector keys;
    std::unique_ptr<AutoPasteController> autoPaste;
    test::FakeFrontmostApplication frontmost;
    std::unique_ptr<test::FakeGlobalShortcuts> shortcuts;
    std::unique_ptr<AppState> state;

    // The caller keeps home alive for longer than this object, since its defaults, keychain and
    // clock are used here. Passing the same home to each start lets them all begin from the same
    // defaults and keychain.
    explicit Started(BenchHome& home)
    {
        preferences = std::make_unique<UserPreferences>(home.defaults);
        vault = *PayloadVault::create(home.keychain);
        updates = std::make_unique<UpdateService>(UpdateConfiguration {}, home.clock);
        shortcuts = std::make_unique<test::FakeGlobalShortcuts>(home.defaults);
        autoPaste = std::make_unique<AutoPasteController>(windows, keys, home.clock);
        state = std::make_unique<AppState>(AppStateServices {
            .preferences = *preferences,
            .vault = vault,
            .shelfPanelController = shelf,
            .pasteHelperPanelController = pasteHelper,
            .autoPasteController = *autoPaste,
            .onboardingWindowController = onboarding,
            .updateService = *updates,
            .pasteboard = pasteboard,
            .activeWindows = windows,
            .frontmostApplication = frontmost,
            .shortcuts = *shortcuts,
            .clock = home.clock,
        });
        state->applyAppearance();
        state->monitor().start();
        // The preload is only scheduled here; neither benchmark below turns the event loop itself
        // afterwards.
        state->shelfJobs().scheduleShelfPreload();
    }
};

void BM_StartUntilReadyToSaveClips(benchmark::State& state)
{
    BenchHome home(int(state.range(0)));
    // Lives outside the loop because started is gone by the time the counter is set.
    qsizetype loaded = 0;
    for (auto _ : state) {
        Started started(home);
        loaded = started.state->published().clips().size();
        benchmark::DoNotOptimize(loaded);
        state.PauseTiming();
        // The AppState's own teardown is kept off the clock, and it still goes before the objects
        // it refers to.
        started.state.reset();
        state.ResumeTiming();
    }
    state.counters["clips"] = double(loaded);
}
BENCHMARK(BM_StartUntilReadyToSaveClips)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ResidentMemoryAfterStart(benchmark::State& state)
{
    BenchHome home(int(state.range(0)));
    // Freed heap left over from making home is handed back first; otherwise start-up could fill
    // those pages again without the resident size growing, and the difference would come out too
    // small.
    malloc_trim(0);
    const double before = residentMegabytes();
    std::unique_ptr<Started> started;
    for (auto _ : state) {
        started.reset();
        started = std::make_unique<Started>(home);
    }
    // Gives back what start-up has freed, while started still holds the running state, so the
    // figures show what that state keeps. With 60 MB resident before and 95 now, the counters
    // would read 95 and 35.
    malloc_trim(0);
    state.counters["rss_MB"] = residentMegabytes();
    state.counters["rss_added_by_start_MB"] = residentMegabytes() - before;
    state.counters["clips"] = double(started->state->published().clips().size());
}
BENCHMARK(BM_ResidentMemoryAfterStart)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
