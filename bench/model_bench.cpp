/*
 * Times the two layers that keep clips: sealed payload files in a vault, and clip records in a
 * database. The vault cases build a vault in a temporary directory, then store or read back one
 * block of bytes at four sizes. The record cases work on 10,000 generated clips: one times
 * inserting and saving them, the others fetch them back, either through a context opened anew in
 * each iteration or through the one that inserted them. Work that just prepares a case runs before
 * its loop or while the timer is paused.
 */
#include "model/ClipItem.h"
#include "model/ModelSchema.h"
#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "platform/persistence/ModelContext.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace vorlen;

namespace {

// Callers declare dir before the vault: locals are destroyed in reverse order, so the directory
// outlives the caller's handle to the vault. The key is new on each call, so a payload has to be
// read back through the vault that stored it.
std::shared_ptr<PayloadVault> makeVault(const QTemporaryDir& dir)
{
    PayloadVault::Options options;
    options.payloadsDirectory = dir.filePath(QStringLiteral("Payloads"));
    options.keyData = PayloadKeys::generateKeyData().value();
    return PayloadVault::create(nullptr, options).value();
}

void vaultStore(benchmark::State& state)
{
    QTemporaryDir dir;
    auto vault = makeVault(dir);
    const QByteArray data(state.range(0), 'p');
    for (auto _ : state) {
        Expected<ClipPayloadRef> ref = vault->storePayload(data, "bin");
        benchmark::DoNotOptimize(ref);
    }
    // Counts plain bytes rather than the size of the sealed file: 10 iterations at 1 << 20 give
    // 10,485,760 bytes.
    state.SetBytesProcessed(state.iterations() * data.size());
}
// From 100 bytes to 32 MiB: the small sizes show the fixed cost of a payload, the large ones the
// throughput.
BENCHMARK(vaultStore)->Name("vault/seal+write")->Arg(100)->Arg(1 << 10)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMicrosecond);

void vaultOpen(benchmark::State& state)
{
    QTemporaryDir dir;
    auto vault = makeVault(dir);
    const QByteArray data(state.range(0), 'p');
    // Stored once, ahead of the loop, so the timed part is reading and opening alone.
    const ClipPayloadRef ref = vault->storePayload(data, "bin").value();
    for (auto _ : state) {
        Expected<QByteArray> plain = vault->payloadData(ref);
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(vaultOpen)->Name("vault/read+open")->Arg(100)->Arg(1 << 10)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMicrosecond);

std::shared_ptr<ClipItem> sampleClip(int index)
{
    ParsedClip parsed;
    parsed.kind = ClipKind::text;
    // The index in hex, padded to 64 digits, gives each clip its own fingerprint: 255 becomes 62
    // zeros followed by ff.
    parsed.fingerprint = { QString::number(index, 16).rightJustified(64, '0') };
    parsed.previewTitle = QStringLiteral("Clip number %1 with some preview text").arg(index);
    parsed.previewSubtitle = QStringLiteral("%1 characters").arg(index % 500);
    parsed.source = { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt };
    // These refer to payload files that are never written; the record benchmarks need the
    // references, not the contents.
    parsed.representations = {
        ClipRepresentation { "text/plain;charset=utf-8", ClipRepresentationRole::plainText,
            { QStringLiteral("%1.txt").arg(index), 120 }, std::nullopt },
        ClipRepresentation { "text/html", ClipRepresentationRole::html, { QStringLiteral("%1.html").arg(index), 400 }, std::nullopt },
    };
    // The sum of the two representations above, 120 + 400.
    parsed.payloadByteCount = 520;
    return ClipItem::initFromParsedClip(parsed, ClipCategory::history(), Date { 700000000.0 + index });
}

constexpr int clipCount = 10000;

void insertAndSave(benchmark::State& state)
{
    for (auto _ : state) {
        // The directory, the database and the clip objects are made with the timer stopped. Each
        // iteration needs a new database, or its inserts would add to the rows of the one before.
        state.PauseTiming();
        QTemporaryDir dir;
        auto container = openClipDatabase(dir.filePath("Vorlen.store")).value();
        ModelContext context(container);
        QList<std::shared_ptr<ClipItem>> clips;
        for (int index = 0; index < clipCount; ++index)
            clips.append(sampleClip(index));
        state.ResumeTiming();
        for (const auto& clip : clips)
            context.insert(clip);
        if (!context.save())
            state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations() * clipCount);
}
BENCHMARK(insertAndSave)->Name("records/insert+save 10000 clips")->Unit(benchmark::kMillisecond)->Iterations(5);

void coldFetch(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Vorlen.store");
    {
        // The scope ends this context before the timed loop, so the fetches there can't be served
        // from the objects it held.
        ModelContext context(openClipDatabase(path).value());
        for (int index = 0; index < clipCount; ++index)
            context.insert(sampleClip(index));
        if (!context.save())
            state.SkipWithError("save failed");
    }
    // No filter and no limit, so the whole table comes back; the comparison puts the larger sort
    // key first.
    const FetchDescriptor<ClipItem> newestFirst { nullptr,
        [](const ClipItem& a, const ClipItem& b) { return a.sortKey() > b.sortKey(); }, std::nullopt };
    for (auto _ : state) {
        // Opening the database is part of the measured time, as it is what makes the fetch cold.
        ModelContext context(openClipDatabase(path).value());
        const auto clips = context.fetch(newestFirst).value();
        benchmark::DoNotOptimize(clips.size());
        // Guards the figure itself: a fetch that lost clips would look faster than it is.
        if (clips.size() != clipCount)
            state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * clipCount);
}
BENCHMARK(coldFetch)->Name("records/cold fetch 10000 clips")->Unit(benchmark::kMillisecond)->Iterations(10);

// A fetch over a context that already holds every clip: what each reload costs.
void warmFetch(benchmark::State& state)
{
    QTemporaryDir dir;
    // This context stays alive through the loop and keeps the clips it inserted, unlike the cold
    // cases.
    ModelContext context(openClipDatabase(dir.filePath("Vorlen.store")).value());
    for (int index = 0; index < clipCount; ++index)
        context.insert(sampleClip(index));
    if (!context.save())
        state.SkipWithError("save failed");
    for (auto _ : state) {
        const auto clips = context.fetch<ClipItem>().value();
        benchmark::DoNotOptimize(clips.size());
    }
    state.SetItemsProcessed(state.iterations() * clipCount);
}
BENCHMARK(warmFetch)->Name("records/warm fetch 10000 clips")->Unit(benchmark::kMillisecond);

void coldFetchWithRepresentations(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Vorlen.store");
    {
        ModelContext context(openClipDatabase(path).value());
        for (int index = 0; index < clipCount; ++index)
            context.insert(sampleClip(index));
        if (!context.save())
            state.SkipWithError("save failed");
    }
    for (auto _ : state) {
        ModelContext context(openClipDatabase(path).value());
        const auto clips = context.fetch<ClipItem>().value();
        // Summing the sizes makes the loop ask each clip for its representations, which a plain
        // fetch need not decode. With two per clip the total is 20,000.
        qsizetype total = 0;
        for (const auto& clip : clips)
            total += clip->representations().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * clipCount);
}
BENCHMARK(coldFetchWithRepresentations)->Name("records/cold fetch + decode representations 10000 clips")->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
