// Capture under a real X server (run it under scripts/with-xvfb):
//  - copy-to-clip latency: another process (xclip) copies, until the clip is
//    in the store; 50 repetitions each for a short text and a 2000x2000 PNG;
//  - the CPU time an idle program spends (monitor running, nothing copied),
//    measured over 20 s and scaled to one minute.

#include "BenchMeasure.h"
#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardParser.h"
#include "platform/linux/XdgDesktopEntryCatalog.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11Pasteboard.h"
#include "store/ClipStore.h"
#include "support/EventLoopWait.h"
#include "support/store/TestWorld.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

using namespace vorlen;

namespace {

using bench::processCpuSeconds;

struct CaptureSetup {
    test::TestWorld world { { .storeClock = &Clock::system() } };
    ClipStore& store = world.openStore(true);
    ClipboardParser parser { world.vault };
    X11Pasteboard pasteboard;
    X11FrontmostApplication frontmost { std::make_shared<XdgDesktopEntryCatalog>() };
    ClipboardMonitor monitor { pasteboard, parser, store.ingest(), *world.preferences, frontmost };

    CaptureSetup() { monitor.start(); }
};

CaptureSetup& captureSetup()
{
    static CaptureSetup instance;
    return instance;
}

// The event loop alone, as the idle program runs it.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One copy by another process; the time until the clip is in the store.
void copyAndWait(benchmark::State& state, const QString& target, const QByteArray& bytes)
{
    CaptureSetup& s = captureSetup();
    const qsizetype before = s.store.clips().size();
    QProcess xclip;
    QElapsedTimer timer;
    timer.start();
    xclip.start(QStringLiteral("xclip"), { QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
                                               QStringLiteral("clipboard"), QStringLiteral("-t"), target });
    xclip.waitForStarted();
    xclip.write(bytes);
    xclip.closeWriteChannel();
    const bool captured = test::waitUntil([&] { return s.store.clips().size() > before; }, 20000, 2);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    xclip.kill();
    xclip.waitForFinished();
    if (!captured) {
        state.SkipWithError(qPrintable(QStringLiteral("not captured: ") + s.monitor.lastCaptureMessage()));
        return;
    }
    state.SetIterationTime(seconds);
}

void BM_CopyToClip_ShortText(benchmark::State& state)
{
    static int serial = 0;
    for (auto _ : state)
        copyAndWait(state, QStringLiteral("UTF8_STRING"), QStringLiteral("short text %1").arg(++serial).toUtf8());
}

QByteArray largePng(int serial)
{
    // Noise over a gradient: compresses like a photo rather than like a flat fill.
    static QImage image = [] {
        QImage made(2000, 2000, QImage::Format_RGB32);
        QRandomGenerator generator(7);
        for (int y = 0; y < made.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(made.scanLine(y));
            for (int x = 0; x < made.width(); ++x)
                line[x] = qRgb((x / 8) % 256, (y / 8) % 256, int(generator.bounded(64)));
        }
        return made;
    }();
    image.setPixel(serial % 2000, 0, qRgb(serial % 256, 0, 0)); // new content each time
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_CopyToClip_Png2000x2000(benchmark::State& state)
{
    static int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray png = largePng(++serial);
        state.ResumeTiming();
        copyAndWait(state, QStringLiteral("image/png"), png);
        state.counters["png_bytes"] = double(png.size());
    }
}

void BM_IdleCpuPerMinute(benchmark::State& state)
{
    captureSetup();
    for (auto _ : state) {
        idleFor(1000); // settle
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        idleFor(20000);
        const double cpu = processCpuSeconds() - cpuBefore;
        const double minutes = double(wall.elapsed()) / 60000.0;
        state.SetIterationTime(double(wall.elapsed()) / 1000.0);
        state.counters["cpu_ms_per_minute"] = cpu * 1000.0 / minutes;
    }
}

} // namespace

BENCHMARK(BM_CopyToClip_ShortText)->UseManualTime()->Iterations(1)->Repetitions(50)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToClip_Png2000x2000)->UseManualTime()->Iterations(1)->Repetitions(50)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleCpuPerMinute)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
