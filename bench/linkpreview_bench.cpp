// Link previews against a loopback fake server (nothing leaves the machine):
//  - a copied page link from the warm request to its preview image in the
//    memory cache and written to the disk cache: disk miss, page fetch, og:image
//    download and decode, PNG write (median of 50);
//  - one off-screen page snapshot through the helper program, with the peak
//    resident memory of the helper and the web engine processes it starts;
//  - the memory high-water mark of this process while an endless image body is
//    read up to its cap and refused.

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "previews/HttpClient.h"
#include "previews/LinkPreviewImageFetcher.h"
#include "previews/LinkSnapshotRenderer.h"
#include "previews/ThumbnailService.h"
#include "store/ClipIngest.h"
#include "store/ClipStore.h"
#include "support/EventLoopWait.h"
#include "support/MemoryKeychain.h"
#include "support/previews/FakeSnapshotRenderer.h"
#include "support/previews/LoopbackWeb.h"
#include "support/store/TestWorld.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

using namespace vorlen;
using Response = test::FakeHttpServer::Response;

namespace {

// Measures time and memory of link previews by running the real fetching code against an
// in-process web server. Memory figures come from /proc: residentBytes reads one process,
// descendantsResidentBytes adds up the children, and peakWhile samples either one while a piece of
// work runs. LinkClipSetup joins a store, a thumbnail service and one link clip for the preview
// benchmark. The snapshot and endless-body benchmarks do without a store and call the renderer or
// the fetcher directly.
qint64 residentBytes(const QString& statm)
{
    // A process that has already exited has no file to open and counts as 0.
    QFile file(statm);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages, so 2500 pages of 4096 bytes give
    // 10,240,000 bytes.
    return file.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// Resident memory of every process descended from this one.
qint64 descendantsResidentBytes()
{
    // Parents of all readable processes are collected first, because a process can be listed
    // before its own parent.
    QHash<qint64, qint64> parents;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open; it is left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself hold spaces or parentheses, so the split starts after
        // the last closing one: "42 (a b) S 7 ..." leaves "S", "7" and so on, and index 1 is the
        // parent, 7.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        parents.insert(pid, fields.value(1).toLongLong());
    }
    const qint64 self = getpid();
    qint64 total = 0;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        qint64 ancestor = it.value();
        // Climbs from parent to parent until it meets this process, the init process or a parent
        // that is not in the map, which reads as 0. The walk starts at the parent, so this process
        // does not count itself. The bound of 16 steps ends the walk even if reused process
        // numbers form a loop.
        for (int depth = 0; depth < 16 && ancestor > 1 && ancestor != self; ++depth)
            ancestor = parents.value(ancestor, 0);
        if (ancestor == self)
            total += residentBytes(QStringLiteral("/proc/%1/statm").arg(it.key()));
    }
    return total;
}

// The highest value `sample` gives, every 10 ms, while `work` runs.
template <class Sample, class Work>
qint64 peakWhile(Sample sample, Work work)
{
    // One sample before and one after the work give a value even when the work is shorter than a
    // timer tick.
    qint64 peak = sample();
    QTimer sampler;
    // The ticks need a running event loop in this thread, so the work has to spin one, as
    // QCoro::waitFor does; work that blocks would be measured at its two ends only.
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, sample()); });
    sampler.start(10);
    work();
    return std::max(peak, sample());
}

// The og:image address is relative, so the fetcher has to resolve it against the page's own
// address, whose port is known only at run time.
const QString articlePage = QStringLiteral(R"(<!DOCTYPE html>
<html><head><title>Article</title>
<meta property="og:image" content="/images/cover.jpg">
<style>body { font-family: sans-serif; margin: 40px; }
.hero { width: 800px; height: 360px; background: linear-gradient(135deg, #1e6fd9, #22b573); }</style>
</head><body><h1>An article worth a preview</h1><div class="hero"></div>
<p>Words, words and more words.</p><img src="/images/cover.jpg" width="600"></body></html>)");

// A link clip over a real store, its thumbnail service searching the fake server.
struct LinkClipSetup {
    // Declared first because the vault and store members refer into it; the service, declared
    // later, is destroyed before it.
    test::TestWorld world { { .storeClock = &Clock::system() } };
    std::shared_ptr<PayloadVault>& vault = world.vault;
    ClipStore* store = &world.openStore();
    std::unique_ptr<ThumbnailService> service;
    ClipItemPtr clip;

    LinkClipSetup(test::LoopbackWeb& web, SnapshotRenderer& renderer, const QUrl& link)
    {
        // The service is given the addresses of the web client and the renderer, so the caller
        // must keep both alive longer than this setup.
        service = std::make_unique<ThumbnailService>(ThumbnailStoreParts { *store, store->payloadAccess(), store->edits(), store->syncControls(), *vault, world.storeClock() }, nullptr,
            LinkPreviewWeb { &web.client, &renderer });
        ParsedClip parsed;
        parsed.kind = ClipKind::link;
        parsed.previewTitle = link.host();
        parsed.representations.append(ClipRepresentation { QStringLiteral("text/x-moz-url"), ClipRepresentationRole::url,
            vault->storePayload(link.toEncoded(), QStringLiteral("bin")).value(), std::nullopt });
        // The fingerprint is made from the same encoded bytes that were stored as the payload.
        parsed.fingerprint.value = makeFingerprint({ fingerprintComponent(ClipRepresentationRole::url, link.toEncoded()) });
        store->ingest().insertCapturedClip(parsed);
        // Gives a null clip when the insert left the store empty; the caller checks for that.
        clip = store->clips().value(0);
    }
};

void BM_LinkPreviewToCachedImage(benchmark::State& state)
{
    test::LoopbackWeb web;
    test::FakeSnapshotRenderer renderer;
    web.server.setResponse(QStringLiteral("/article"), test::htmlResponse(articlePage));
    web.server.setResponse(QStringLiteral("/images/cover.jpg"), test::imageResponse(1200, 630, "image/jpeg"));
    const QUrl link = web.url(QStringLiteral("/article"));
    LinkClipSetup setup(web, renderer, link);
    if (!setup.clip) {
        state.SkipWithError("no clip");
        return;
    }
    ThumbnailService& service = *setup.service;
    const QString file = service.linkPreviewCache().filePath(link);
    for (auto _ : state) {
        state.PauseTiming();
        // Memory and disk copies are both dropped, outside the timing. A leftover of either would
        // let the pass skip work it is meant to measure.
        service.invalidateClips({ setup.clip->id() });
        QFile::remove(file);
        state.ResumeTiming();
        // As a prewarm runs it, without its debounce: the warm misses the disk
        // cache, the preview task searches, keeps the image and writes it.
        auto [handle, context] = TaskContext::make();
        // Returns when the warm request is done, which may be before the picture is there, hence
        // the wait that follows.
        QCoro::waitFor(service.warmPreviews(setup.clip, context));
        // Both copies must be there before the pass ends, so the time includes the disk write.
        if (!test::waitUntil([&] { return service.cachedImage(*setup.clip) && QFile::exists(file); }, 10000, 1))
            state.SkipWithError("the preview did not arrive");
    }
    // A call to the renderer means the og:image was not used, and the times would belong to
    // another route.
    if (!renderer.calls.isEmpty())
        state.SkipWithError("the page was rendered instead");
}
// One preview per repetition makes the median one over 50 single previews; real time is used
// because much of a pass is spent waiting, not computing.
BENCHMARK(BM_LinkPreviewToCachedImage)->Iterations(1)->Repetitions(50)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PageSnapshot(benchmark::State& state)
{
#ifdef VORLEN_SNAPSHOT_HELPER
    const QString helper = QStringLiteral(VORLEN_SNAPSHOT_HELPER);
#else
    const QString helper;
#endif
    // Without a helper to run, the benchmark is reported as skipped and the others still run.
    if (!QFileInfo(helper).isExecutable()) {
        state.SkipWithError("the snapshot helper was not built");
        return;
    }
    test::LoopbackWeb web;
    web.server.setResponse(QStringLiteral("/article"), test::htmlResponse(articlePage));
    web.server.setResponse(QStringLiteral("/images/cover.jpg"), test::imageResponse(1200, 630, "image/jpeg"));
    LinkSnapshotRenderer renderer(helper, { { web.server.address().toString(), web.server.port() } });
    qint64 peak = 0;
    for (auto _ : state) {
        std::optional<QImage> image;
        // Sums whichever descendants are alive at each tick, since the helper starts processes of
        // its own. Memory shared between them is counted once for each process.
        peak = std::max(peak, peakWhile(descendantsResidentBytes, [&] {
            image = QCoro::waitFor(renderer.snapshot(web.url(QStringLiteral("/article"))));
        }));
        if (!image)
            state.SkipWithError("no snapshot");
    }
    state.counters["helper_peak_MB"] = double(peak) / (1024 * 1024);
}
BENCHMARK(BM_PageSnapshot)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EndlessBodyRefused(benchmark::State& state)
{
    test::LoopbackWeb web;
    web.server.setResponse(QStringLiteral("/endless.jpg"), Response { 200, QByteArray(64 * 1024, 'x'), "image/jpeg", {}, Response::Delivery::endless });
    const QUrl url = web.url(QStringLiteral("/endless.jpg"));
    const QString self = QStringLiteral("/proc/self/statm");
    // Taken after the server is set up, so its setup is not part of the growth.
    const qint64 before = residentBytes(self);
    qint64 peak = before;
    for (auto _ : state) {
        // Starts as a success, so the check below also catches a fetch that never assigned a
        // result.
        Expected<LinkPreviewImageFetcher::FetchResult> result = LinkPreviewImageFetcher::FetchResult {};
        peak = std::max(peak, peakWhile([&] { return residentBytes(self); }, [&] {
            result = QCoro::waitFor(LinkPreviewImageFetcher::fetch(web.client, url, LinkPreviewImageFetcher::FetchBody::image));
        }));
        // Only the size error will do: a fetch that failed for another reason may have stopped
        // long before the cap, and its memory figure would say nothing.
        if (result || result.error().code != HttpClient::tooLarge)
            state.SkipWithError("the endless body was not refused at the cap");
    }
    // The growth is reported beside the cap, so the two can be compared directly.
    state.counters["rss_growth_MB"] = double(peak - before) / (1024 * 1024);
    state.counters["cap_MB"] = double(LinkPreviewImageFetcher::imageByteLimit) / (1024 * 1024);
}
BENCHMARK(BM_EndlessBodyRefused)->Iterations(1)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
