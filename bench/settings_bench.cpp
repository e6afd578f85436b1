// The settings window: from "Settings" to its first painted frame, and a
// switch of pane up to the new page painted (first visit, which builds the
// page, and a later one).

#include "settings/SettingsHarness.h"

#include "settings/SettingsController.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "support/EventLoopWait.h"

#include <QApplication>
#include <QPointer>
#include <benchmark/benchmark.h>

#include <chrono>

namespace vorlen {
namespace {

void BM_Settings_OpenToFirstFrame(benchmark::State& state)
{
    test::SettingsHarness h;
    for (auto _ : state) {
        QPointer<SettingsWindow> window = new SettingsWindow(h.services());
        bool painted = false;
        QObject::connect(window, &SettingsWindow::firstFramePainted, [&painted] { painted = true; });
        window->show();
        if (!test::waitUntil([&] { return painted; }, 10000, 0))
            qFatal("the settings window painted nothing");
        state.PauseTiming();
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Settings_OpenToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// Each iteration visits all six panes once: divide the time by six for one switch.
void BM_Settings_PaneSwitch(benchmark::State& state)
{
    const bool firstVisit = state.range(0) == 1;
    test::SettingsHarness h;
    std::unique_ptr<SettingsWindow> window;
    const auto open = [&] {
        window = std::make_unique<SettingsWindow>(h.services());
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->show();
        QCoreApplication::processEvents();
        if (!firstVisit)
            for (SettingsPane pane : allSettingsPanes())
                window->view().sidebarButton(pane)->click();
    };
    open();
    for (auto _ : state) {
        if (firstVisit) {
            state.PauseTiming();
            open();
            state.ResumeTiming();
        }
        for (SettingsPane pane : allSettingsPanes()) {
            window->view().sidebarButton(pane)->click();
            window->repaint();
        }
    }
    state.counters["switches"] = double(allSettingsPanes().size());
}
BENCHMARK(BM_Settings_PaneSwitch)->Arg(1)->Arg(0)->ArgNames({ "firstVisit" })->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace vorlen
