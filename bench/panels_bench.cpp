// The floating panels under a real X server, over a history of 10,000 clips:
// from the shelf's shortcut to its first painted frame, the frame times of its
// slide-in, and from the helper's shortcut to the helper on screen. The
// shortcut handlers are called as the shortcut layer calls them.
#include "app/AppState.h"
#include "app/PasteHelper.h"
#include "app/UpdateService.h"
#include "capture/ClipboardMonitor.h"
#include "panels/AutoPasteController.h"
#include "panels/PasteHelperPanelController.h"
#include "panels/ShelfPanelController.h"
#include "platform/x11/X11ActiveWindowTracker.h"
#include "platform/x11/X11FloatingPanels.h"
#include "platform/x11/XInputPointerMonitor.h"
#include "platform/x11/XcbPanelKeys.h"
#include "store/PublishedClips.h"
#include "support/EventLoopWait.h"
#include "support/FakeFrontmostApplication.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/FakeKeyInjector.h"
#include "support/MemoryPasteboard.h"
#include "ui/look/SystemAppearance.h"

#include "../tests/app/AppStateFakes.h"
#include "BenchHome.h"

#include <QElapsedTimer>
#include <QEvent>
#include <benchmark/benchmark.h>

#include <algorithm>

using namespace vorlen;

namespace {

// The program's state with both real panels over the X server.
struct Desk {
    // A pointer because it can't be built in the initializer list: the constructor first has to
    // write the animation style into the defaults.
    std::unique_ptr<UserPreferences> preferences;
    // Members are built in the order written here. The floating panels, the shelf and the helper
    // take references to the trackers and keys above them, so those must come first.
    X11ActiveWindowTracker windows;
    XInputPointerMonitor pointer;
    XcbPanelKeys panelKeys;
    X11FloatingPanels floating { windows, panelKeys };
    ShelfPanelController shelf { windows, pointer, SystemAppearance::none(), floating };
    PasteHelperPanelController helper { windows, pointer, floating };
    test::RecordingOnboardingWindow onboarding;
    std::unique_ptr<UpdateService> updates;
    test::MemoryPasteboard pasteboard;
    test::FakeKeyInjector keys;
    std::unique_ptr<AutoPasteController> autoPaste;
    test::FakeFrontmostApplication frontmost;
    std::unique_ptr<test::FakeGlobalShortcuts> shortcuts;
    // Declared last, so it is destroyed first, while the panels, fakes and services it was handed
    // still exist.
    std::unique_ptr<AppState> state;

    // Keeps using the home's defaults, keychain and clock, so the home must outlive the desk; the
    // benchmarks declare it first.
    Desk(BenchHome& home, ShelfAnimationStyle style)
    {
        // Written before the preferences are built over the same defaults, so they find the style
        // from the start. A style other than slide is stored as instant.
        home.defaults.setString(QStringLiteral("shelfAnimationStyle"),
            style == ShelfAnimationStyle::slide ? QStringLiteral("slide") : QStringLiteral("instant"));
        preferences = std::make_unique<UserPreferences>(home.defaults);
        updates = std::make_unique<UpdateService>(UpdateConfiguration {}, home.clock);
        shortcuts = std::make_unique<test::FakeGlobalShortcuts>(home.defaults);
        autoPaste = std::make_unique<AutoPasteController>(windows, keys, home.clock);
        state = std::make_unique<AppState>(AppStateServices {
            .preferences = *preferences,
            .vault = *PayloadVault::create(home.keychain),
            .shelfPanelController = shelf,
            .pasteHelperPanelController = helper,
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
    }
};

// Notes the times at which a widget tree paints, and where its content moved.
struct FrameWatch final : QObject {
    QElapsedTimer clock;
    QList<double> paints;
    QList<double> moves;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The filter runs before the widget handles the event, so the time noted is the start of
        // the paint, in milliseconds since start().
        if (event->type() == QEvent::Paint)
            paints.append(clock.nsecsElapsed() / 1e6);
        else if (event->type() == QEvent::Move)
            moves.append(clock.nsecsElapsed() / 1e6);
        // False lets the event go on to the widget; true would swallow the paint or move being
        // measured.
        return false;
    }
    void start()
    {
        // One watch serves all iterations of a benchmark, so the times of the last round must go,
        // or the wait for a first paint would end at once.
        paints.clear();
        moves.clear();
        clock.start();
    }
};

// Reaches the widgets that exist at the time of the call, at any depth. Calling it again in each
// iteration is harmless: Qt keeps a filter object once per watched object, so no event is counted
// twice.
void watchTree(QWidget* root, FrameWatch& watch)
{
    root->installEventFilter(&watch);
    for (QWidget* child : root->findChildren<QWidget*>())
        child->installEventFilter(&watch);
}

void BM_ShelfShortcutToFirstFrame(benchmark::State& state)
{
    BenchHome home(int(state.range(0)));
    // The instant style keeps the slide-in out of this figure.
    Desk desk(home, ShelfAnimationStyle::instant);
    FrameWatch watch;
    for (auto _ : state) {
        watch.start();
        desk.state->toggleShelf();
        watchTree(desk.shelf.panel(), watch);
        test::waitUntil([&] { return !watch.paints.isEmpty(); }, 5000, 1);
        // Manual time is in seconds: a first paint at 42 ms is reported as 0.042. If nothing was
        // painted within the wait, the full 5 seconds are entered.
        state.SetIterationTime(watch.paints.isEmpty() ? 5.0 : watch.paints.first() / 1000);
        state.PauseTiming();
        desk.state->hideShelf();
        // A condition that is never true makes this a plain 50 ms wait, in which the hiding can
        // finish before the next toggle.
        test::waitUntil([] { return false; }, 50);
        state.ResumeTiming();
    }
    // Shows in the report how many clips the shelf really had to deal with.
    state.counters["clips"] = double(desk.state->published().clips().size());
}
BENCHMARK(BM_ShelfShortcutToFirstFrame)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ShelfSlideFrameTimes(benchmark::State& state)
{
    BenchHome home(int(state.range(0)));
    Desk desk(home, ShelfAnimationStyle::slide);
    FrameWatch watch;
    double longestGap = 0;
    double frames = 0;
    double settled = 0;
    for (auto _ : state) {
        watch.start();
        desk.state->toggleShelf();
        watchTree(desk.shelf.panel(), watch);
        // Both conditions are needed: the offset could read 0 while the show animation is still
        // waiting to begin.
        test::waitUntil([&] { return desk.shelf.contentOffset() == 0 && !desk.shelf.hasPendingShowAnimation(); }, 5000, 1);
        settled += watch.clock.nsecsElapsed() / 1e6;
        // Compares neighbouring moves, so fewer than two add nothing. Moves at 10, 26 and 60 ms
        // have gaps of 16 and 34, and 34 is kept. The maximum runs over all iterations and is not
        // averaged.
        for (qsizetype i = 1; i < watch.moves.size(); ++i)
            longestGap = std::max(longestGap, watch.moves[i] - watch.moves[i - 1]);
        frames += double(watch.moves.size());
        state.PauseTiming();
        desk.state->hideShelf();
        // The next toggle must start from a hidden shelf, so this waits for the hiding to end.
        test::waitUntil([&] { return !desk.shelf.isVisible(); }, 2000);
        state.ResumeTiming();
    }
    // Every recorded move counts as a frame: 100 moves over 5 iterations give 20 per slide.
    state.counters["frames_per_slide"] = frames / double(state.iterations());
    state.counters["longest_frame_gap_ms"] = longestGap;
    state.counters["shortcut_to_rest_ms"] = settled / double(state.iterations());
}
BENCHMARK(BM_ShelfSlideFrameTimes)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HelperShortcutToShown(benchmark::State& state)
{
    BenchHome home(int(state.range(0)));
    Desk desk(home, ShelfAnimationStyle::instant);
    FrameWatch watch;
    for (auto _ : state) {
        watch.start();
        // A fixed point, so the helper is asked for at the same place in each round.
        desk.state->pasteHelper().toggle(QPointF(400, 300));
        watchTree(desk.helper.panel(), watch);
        test::waitUntil([&] { return !watch.paints.isEmpty(); }, 5000, 1);
        // As for the shelf, the first paint in seconds, or 5 when none came.
        state.SetIterationTime(watch.paints.isEmpty() ? 5.0 : watch.paints.first() / 1000);
        state.PauseTiming();
        desk.state->pasteHelper().hide();
        test::waitUntil([] { return false; }, 50);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HelperShortcutToShown)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
