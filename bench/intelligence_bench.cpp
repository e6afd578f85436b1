// AI actions on a long document: a 100-page text (about 300,000 characters)
// copied as one clip, summarised with "analyse full documents" on, against a
// fake model server on loopback that answers at once (in its own thread, so
// its work is not ours). Reported per run:
//  - wall_ms: from the click to the published answer (11 model calls);
//  - our_cpu_ms: CPU time of the process minus the server thread's;
//  - longest_stall_ms: the longest time the main event loop did not turn
//    (a 1 ms timer's longest late tick).
// And the pure steps on their own: chunking the document and cleaning an answer.
// Inputs: text recognition in a 640 x 360 screenshot (20 runs; the engine is
// loaded before), the text of a docx of about 100 pages, and the peak memory
// added while a bomb (an archive of 65,535 entries declaring 4 GiB each) is
// refused. Run with OMP_THREAD_LIMIT=1, as the launcher does.

#include "BenchMeasure.h"
#include "ai/AnswerCleanup.h"
#include "ai/DocumentChunking.h"
#include "ai/InputReading.h"
#include "ai/IntelligenceInputs.h"
#include "ai/IntelligenceService.h"
#include "ai/OfficeDocumentText.h"
#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/linux/OllamaLanguageModel.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "store/ClipIngest.h"
#include "store/ClipStore.h"
#include "support/EventLoopWait.h"
#include "support/FakeHttpServer.h"
#include "support/MemoryKeychain.h"
#include "support/SampleDocuments.h"
#include "support/ZipArchiveWriter.h"
#include "support/store/TestWorld.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

using namespace vorlen;

namespace {

using bench::processCpuSeconds;
using bench::threadCpuSeconds;
using bench::residentKilobytes;

QString document()
{
    static const QString text = [] {
        const QStringList vocabulary = QStringLiteral(
            "the project team agreed budget review quarterly release customer feedback deadline Monday decision "
            "risk owner follow-up meeting notes design migration database invoice contract partner schedule")
                                           .split(u' ');
        QRandomGenerator generator(26);
        QStringList paragraphs;
        qsizetype total = 0;
        while (total < 300'000) {
            QString paragraph;
            const int length = 300 + int(generator.bounded(600));
            while (paragraph.size() < length) {
                paragraph += vocabulary[generator.bounded(vocabulary.size())];
                paragraph += generator.bounded(12) == 0 ? QStringLiteral(". ") : QStringLiteral(" ");
            }
            paragraphs.append(paragraph.trimmed() + u'.');
            total += paragraphs.last().size() + 2;
        }
        return paragraphs.join(QStringLiteral("\n\n"));
    }();
    return text;
}

QByteArray answer()
{
    return QJsonDocument(QJsonObject { { QStringLiteral("message"),
                             QJsonObject { { QStringLiteral("role"), QStringLiteral("assistant") },
                                 { QStringLiteral("content"),
                                     QStringLiteral("**Summary**\n\n1. The team agreed the budget for the quarterly "
                                                    "release.\n2. Customer feedback moves the deadline to Monday.\n\n"
                                                    "- Owners follow up on the migration risk.") } } } })
        .toJson(QJsonDocument::Compact);
}

// The fake model server, living in a thread of its own.
struct ServerThread {
    QThread thread;
    QObject context;
    test::FakeHttpServer* server = nullptr;
    pthread_t handle {};
    QUrl url;

    ServerThread()
    {
        context.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            &context,
            [this] {
                server = new test::FakeHttpServer;
                server->setResponse(QStringLiteral("/api/tags"), { 200, R"({"models":[{"name":"llama3.2:3b"}]})" });
                server->setResponse(QStringLiteral("/api/chat"), { 200, answer() });
                handle = pthread_self();
                url = server->url(QString());
            },
            Qt::BlockingQueuedConnection);
    }

    ~ServerThread()
    {
        QMetaObject::invokeMethod(&context, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

struct DocumentSetup {
    test::TestWorld world { { .storeClock = &Clock::system() } };
    std::shared_ptr<PayloadVault>& vault = world.vault;
    UserPreferences& preferences = *world.preferences;
    ClipStore& store = world.openStore(true);
    ServerThread server;
    ClipItemPtr clip;

    DocumentSetup()
    {
        const QByteArray bytes = document().toUtf8();
        ParsedClip parsed;
        parsed.kind = ClipKind::text;
        parsed.previewTitle = document().left(80);
        parsed.representations.append(ClipRepresentation { QStringLiteral("text/plain;charset=utf-8"),
            ClipRepresentationRole::plainText, *vault->storePayload(bytes, QStringLiteral("txt")), std::nullopt });
        parsed.fingerprint.value = makeFingerprint({ fingerprintComponent(ClipRepresentationRole::plainText, bytes) });
        parsed.payloadByteCount = bytes.size();
        store.ingest().insertCapturedClip(parsed);
        clip = store.clips().first();
        preferences.setAiModelServerURL(server.url.toString());
    }
};

DocumentSetup& documentSetup()
{
    static DocumentSetup instance;
    return instance;
}

void BM_LongDocumentSummary(benchmark::State& state)
{
    DocumentSetup& s = documentSetup();
    auto model = std::make_shared<OllamaLanguageModel>();
    for (auto _ : state) {
        // The main loop's heartbeat: how late does a 1 ms timer fire at worst?
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        QElapsedTimer sinceTick;
        qint64 longestGapNs = 0;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        heartbeat.start(1);
        test::waitUntil([] { return false; }, 50, 1);

        const qsizetype callsBefore = s.server.server->requestedPaths().count(QStringLiteral("/api/chat"));
        const double serverCpuBefore = threadCpuSeconds(s.server.handle);
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        sinceTick.start();
        longestGapNs = 0;

        // As the application state starts a run: input on the main thread, then the task.
        auto result = std::make_shared<std::optional<Expected<IntelligenceResult>>>();
        QCoro::Task<QString> input = IntelligenceInputs(s.store.payloadAccess(), s.store, std::make_shared<TesseractTextRecognizer>()).build(IntelligenceInputSource::document, s.clip);
        const IntelligenceGenerationSettings settings = IntelligenceGenerationSettings::fromPreferences(s.preferences);
        auto run = [](QCoro::Task<QString> input, IntelligenceGenerationSettings settings, IntelligenceService service,
                       QUuid clipID, std::shared_ptr<std::optional<Expected<IntelligenceResult>>> result) -> QCoro::Task<> {
            const QString text = co_await std::move(input);
            *result = co_await service.run(IntelligenceAction::summarizeDocument, text, clipID, settings);
        };
        QCoro::Task<> task = run(std::move(input), settings, IntelligenceService(model), s.clip->id(), result);
        test::waitUntil([&] { return result->has_value(); }, 60000, 1);

        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double ourCpu = (processCpuSeconds() - cpuBefore) - (threadCpuSeconds(s.server.handle) - serverCpuBefore);
        heartbeat.stop();
        if (!result->has_value() || !**result) {
            state.SkipWithError("the run did not finish with an answer");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["wall_ms"] = seconds * 1000;
        state.counters["our_cpu_ms"] = ourCpu * 1000;
        state.counters["longest_stall_ms"] = double(longestGapNs) / 1e6;
        state.counters["model_calls"] = double(s.server.server->requestedPaths().count(QStringLiteral("/api/chat")) - callsBefore);
        state.counters["document_chars"] = double(document().size());
    }
}

void BM_ChunkDocument(benchmark::State& state)
{
    const QString text = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(chunkDocument(text));
}

void BM_CleanAnswer(benchmark::State& state)
{
    const QString text = QJsonDocument::fromJson(answer()).object().value(QStringLiteral("message")).toObject()
                             .value(QStringLiteral("content")).toString();
    for (auto _ : state)
        benchmark::DoNotOptimize(cleanAnswer(text, IntelligenceAction::summarizeDocument));
}

// Lines of a note in DejaVu Sans, as a screenshot of an editor shows them.
QImage screenshot()
{
    return test::textLinesImage({ QStringLiteral("Release checklist for Monday"), QStringLiteral("1. Freeze the branch at noon"),
                                    QStringLiteral("2. Run the migration on staging"),
                                    QStringLiteral("3. Send the notes to the support team"),
                                    QStringLiteral("Owner: Dana, backup: Lee"), QStringLiteral("Questions go to the release channel") },
        QSize(640, 360), 18, 48, 48);
}

void BM_TextRecognition640x360(benchmark::State& state)
{
    static const TesseractTextRecognizer recognizer;
    const QByteArray png = test::encodedImage(screenshot(), "png");
    // The engine is loaded once per thread; that cost is not the image's.
    static const bool warmed = recognizeText(png, recognizer).has_value();
    benchmark::DoNotOptimize(warmed);
    qsizetype characters = 0;
    for (auto _ : state) {
        const std::optional<QString> text = recognizeText(png, recognizer);
        characters = text ? text->size() : 0;
    }
    state.counters["characters"] = double(characters);
}

void BM_LongDocxText(benchmark::State& state)
{
    const QUrl file = QUrl::fromLocalFile(QStringLiteral(VORLEN_SOURCE_DIR "/tests/ai/fixtures/documents/long.docx"));
    qsizetype characters = 0;
    for (auto _ : state) {
        const std::optional<QString> text = extractDocumentText(file);
        characters = text ? text->size() : 0;
    }
    state.counters["characters"] = double(characters);
}

void BM_ZipBombRefused(benchmark::State& state)
{
    const QByteArray bomb = test::declaredBomb(65'535, "word/document.xml", 0xFFFFFFFF);
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Writing 5 resets the peak to the current size.
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
        reset.close();
        const double before = residentKilobytes().first;
        state.ResumeTiming();
        benchmark::DoNotOptimize(extractDocxText(bomb));
        state.PauseTiming();
        added = std::max(added, residentKilobytes().second - before);
        state.ResumeTiming();
    }
    state.counters["archive_kb"] = double(bomb.size()) / 1024;
    state.counters["peak_added_kb"] = added;
}

} // namespace

BENCHMARK(BM_TextRecognition640x360)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongDocxText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipBombRefused)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongDocumentSummary)->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanAnswer)->Unit(benchmark::kMicrosecond);
