// Thumbnails:
//  - decode time per kind at 448 pixels on a worker thread, median of 20: a
//    2000x2000 PNG, a 4000x3000 JPEG, a 2000x2000 TIFF, a PDF page, an SVG
//    drawing and a frame of a 1280x720 video;
//  - prewarmClips of 12 mixed clips (images, documents, texts, file clips of
//    several kinds, a link) with cold caches: wall time from the call to the
//    change notice (which includes the fixed 0.15 s delay and the 0.1 s
//    notice debounce), and the GUI thread's CPU time meanwhile.

#include "BenchMeasure.h"
#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "previews/ThumbnailDecoding.h"
#include "previews/ThumbnailService.h"
#include "store/ClipIngest.h"
#include "store/ClipStore.h"
#include "support/MemoryKeychain.h"
#include "support/SampleDocuments.h"
#include "support/store/TestWorld.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace vorlen;
using namespace vorlen::test;

namespace {

using bench::threadCpuSeconds;

// Shared by the decode cases, so their times differ by format and not by the size asked for.
constexpr int size = 448;

// A 1280x720 MPEG-4 video, 2 s at 30 fps, a key frame each second, written
// through libav so the benchmark needs no tools.
bool writeSampleVideo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", name.constData()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = 1280;
    encoder->height = 720;
    // One tick is one frame, so the frame index can serve as the timestamp: frame 45 is shown at
    // 1.5 s.
    encoder->time_base = AVRational { 1, 30 };
    encoder->framerate = AVRational { 30, 1 };
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->gop_size = 30;
    encoder->bit_rate = 4'000'000;
    // Some containers, MP4 among them, keep the codec headers in the file header and not in the
    // stream. The encoder must know this before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The order matters: the stream parameters are copied after the encoder is open, when its
    // headers exist, and the file has to be open before the container header is written.
    bool ok = avcodec_open2(encoder, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0
        && avio_open(&format->pb, name.constData(), AVIO_FLAG_WRITE) >= 0;
    // Just a wish: writing the header may replace it with a time base the muxer prefers.
    stream->time_base = encoder->time_base;
    ok = ok && avformat_write_header(format, nullptr) >= 0;
    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = encoder->width;
    frame->height = encoder->height;
    // The buffer is sized from the format, width and height, which must be set first.
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    AVPacket* packet = av_packet_alloc();
    // An encoder may hold frames back and give out none, one or several packets per frame, so this
    // takes whatever is ready and stops when it wants more input or has ended.
    const auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            // Converts from encoder ticks to the time base the muxer settled on. If that is
            // 1/15360, frame 1 moves from 1 to 512.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so the same one can be
            // filled again.
            av_interleaved_write_frame(format, packet);
        }
    };
    // 60 frames at 30 per second make the two seconds.
    for (int i = 0; ok && i < 60; ++i) {
        // The encoder may still hold the buffer of the previous frame; this gives the frame a copy
        // of its own in that case, so drawing can't change a picture being encoded.
        av_frame_make_writable(frame);
        // A diagonal gradient that shifts by 3 per frame. Values wrap at 256: x 200, y 100 and
        // frame 10 give 330, stored as 74. Rows are found through linesize because they may be
        // padded beyond the width.
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = uint8_t(x + y + i * 3);
        // In this pixel format the two colour planes have half the width and height, here 640 x
        // 360.
        for (int y = 0; y < frame->height / 2; ++y)
            for (int x = 0; x < frame->width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + y + i * 2);
                frame->data[2][y * frame->linesize[2] + x] = uint8_t(64 + x + i * 5);
            }
        frame->pts = i;
        ok = avcodec_send_frame(encoder, frame) >= 0;
        drain();
    }
    // A null frame tells the encoder that the input has ended; the drain after it collects the
    // packets still held back. Both must come before the trailer, which completes the file.
    avcodec_send_frame(encoder, nullptr);
    drain();
    ok = ok && av_write_trailer(format) >= 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    // The file handle lives in the container context, so it is closed before that context is
    // freed.
    avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

QByteArray samplePdfPage()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The painter and the writer end with this block, painter first, which completes the PDF
        // before the bytes are returned.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // At 72 dots per inch one unit is one point. The baselines run from 40 to 40 + 59 * 12 =
        // 748.
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        for (int line = 0; line < 60; ++line)
            painter.drawText(40, 40 + line * 12,
                QStringLiteral("Line %1 of a page of text, with enough words to fill the width of the page.").arg(line));
        painter.setBrush(QColor(0x30, 0x80, 0xe0));
        painter.drawEllipse(QRectF(300, 500, 200, 200));
    }
    return bytes;
}

QByteArray sampleDrawing()
{
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"800\" viewBox=\"0 0 1000 800\">"
                                 "<linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"><stop offset=\"0\" stop-color=\"#fc0\"/>"
                                 "<stop offset=\"1\" stop-color=\"#06c\"/></linearGradient>"
                                 "<rect width=\"1000\" height=\"800\" fill=\"url(#g)\"/>");
    // The remainders scatter the circles over the drawing without a random source, so it is the
    // same in every run. Circle 30 sits at x 110, y 790 with radius 40. The colour is the low 24
    // bits of an unsigned product, padded to six hex digits: circle 1 gets 3779b1.
    for (int i = 0; i < 400; ++i)
        svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"#%4\" fill-opacity=\"0.7\" stroke=\"#222\" stroke-width=\"2\"/>")
                   .arg((i * 37) % 1000)
                   .arg((i * 53) % 800)
                   .arg(10 + i % 40)
                   .arg((i * 2654435761u) & 0xffffff, 6, 16, QLatin1Char('0'));
    svg += QStringLiteral("<text x=\"40\" y=\"760\" font-size=\"48\">Drawing</text></svg>");
    return svg.toUtf8();
}

// Members are built in the order written: the directory must exist before the video path is
// formed, and the path before the video is written. The directory is also removed last, so the
// video lasts as long as the samples.
struct DecodeSamples {
    QTemporaryDir dir;
    QByteArray png = encodedImage(samplePicture(2000, 2000), "png");
    QByteArray jpeg = encodedImage(samplePicture(4000, 3000), "jpeg", 85);
    QByteArray tiff = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        writer.setCompression(1); // LZW
        writer.write(samplePicture(2000, 2000));
        return bytes;
    }();
    QByteArray pdf = samplePdfPage();
    QByteArray svg = sampleDrawing();
    QString video = dir.filePath(QStringLiteral("sample.mp4"));
    bool videoWritten = writeSampleVideo(video);
};

// Encoding the samples is slow, so they are made once, on first use, and shared by the decode
// cases and the prewarm set-up.
DecodeSamples& decodeSamples()
{
    static DecodeSamples instance;
    return instance;
}

// Decodes on a thread of its own, as the worker does, timing only the decode.
void decodeOnWorker(benchmark::State& state, const std::function<std::optional<QImage>()>& decode)
{
    for (auto _ : state) {
        // The worker writes these two through references. Reading them is sound because join() has
        // returned by then.
        double seconds = 0;
        bool made = false;
        std::thread worker([&] {
            const auto start = std::chrono::steady_clock::now();
            made = decode().has_value();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        worker.join();
        // An empty result would otherwise be reported as a very fast decode.
        if (!made) {
            state.SkipWithError("no thumbnail");
            return;
        }
        // The worker's own measurement, which leaves out starting and joining the thread.
        state.SetIterationTime(seconds);
    }
}

void BM_Decode_Png2000(benchmark::State& state) { decodeOnWorker(state, [] { return decodeThumbnail(decodeSamples().png, size); }); }
void BM_Decode_Jpeg4000x3000(benchmark::State& state) { decodeOnWorker(state, [] { return decodeThumbnail(decodeSamples().jpeg, size); }); }
void BM_Decode_Tiff2000(benchmark::State& state) { decodeOnWorker(state, [] { return decodeThumbnail(decodeSamples().tiff, size); }); }
void BM_Decode_PdfPage(benchmark::State& state) { decodeOnWorker(state, [] { return decodeThumbnail(decodeSamples().pdf, size); }); }
void BM_Decode_Svg(benchmark::State& state) { decodeOnWorker(state, [] { return decodeThumbnail(decodeSamples().svg, size); }); }
void BM_Decode_VideoFrame1280x720(benchmark::State& state)
{
    // Reports the failed set-up by name; decoding would otherwise fail with a less helpful
    // message.
    if (!decodeSamples().videoWritten) {
        state.SkipWithError("video could not be written");
        return;
    }
    decodeOnWorker(state, [] { return videoThumbnail(decodeSamples().video, size); });
}

// One decode per repetition, so the aggregates, the median among them, are taken over 20 single
// decodes. Twenty iterations in one repetition would yield just their mean.
#define DECODE_BENCHMARK(name) \
    BENCHMARK(name)->UseManualTime()->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)
DECODE_BENCHMARK(BM_Decode_Png2000);
DECODE_BENCHMARK(BM_Decode_Jpeg4000x3000);
DECODE_BENCHMARK(BM_Decode_Tiff2000);
DECODE_BENCHMARK(BM_Decode_PdfPage);
DECODE_BENCHMARK(BM_Decode_Svg);
DECODE_BENCHMARK(BM_Decode_VideoFrame1280x720);

// Twelve clips as a history holds them, over a real store on the real clock.
struct PrewarmSetup {
    // Declared first, as the members below refer to its home, vault and store and must be gone
    // before it. The system clock is used so that the service's delays really pass.
    test::TestWorld world { { .storeClock = &Clock::system() } };
    TempHome& home = world.home;
    std::shared_ptr<PayloadVault>& vault = world.vault;
    ClipStore* store = &world.openStore();
    std::unique_ptr<ThumbnailService> service;
    ClipItemList clips;
    int count = 0;

    PrewarmSetup()
    {
        service = std::make_unique<ThumbnailService>(ThumbnailStoreParts { *store, store->payloadAccess(), store->edits(), store->syncControls(), *vault, world.storeClock() });
        DecodeSamples& s = decodeSamples();
        const QByteArray icon = encodedImage(samplePicture(64, 64), "png");
        const SourceApplication viewer { QStringLiteral("org.gnome.eog"), QStringLiteral("Image Viewer"), icon };
        const SourceApplication files { QStringLiteral("pcmanfm"), QStringLiteral("File Manager"), icon };
        // Writes a real file into the test home and returns its encoded URL, which is what a file
        // clip carries as its payload.
        const auto file = [&](const char* name, const QByteArray& bytes) {
            const QString path = home.filePath(QString::fromLatin1(name));
            writeFileBytes(path, bytes);
            return QUrl::fromLocalFile(path).toEncoded();
        };
        using Role = ClipRepresentationRole;
        add(ClipKind::image, Role::png, s.png, viewer);
        add(ClipKind::image, Role::png, s.jpeg, viewer);
        add(ClipKind::image, Role::tiff, s.tiff, viewer);
        add(ClipKind::image, Role::pdf, s.pdf, viewer);
        add(ClipKind::image, Role::svg, s.svg, viewer);
        add(ClipKind::text, Role::plainText, QByteArray(5000, 'x'), viewer);
        add(ClipKind::richText, Role::html, "<h1>Title</h1><p>Some <b>formatted</b> text.</p>", viewer);
        add(ClipKind::file, Role::fileURL, file("photo.png", encodedImage(samplePicture(2000, 1500), "png")), files);
        add(ClipKind::file, Role::fileURL, file("paper.pdf", s.pdf), files);
        // Refers to the shared sample video in place and makes no copy in the home.
        add(ClipKind::file, Role::fileURL, QUrl::fromLocalFile(s.video).toEncoded(), files);
        add(ClipKind::file, Role::fileURL, file("notes.txt", "words"), files);
        add(ClipKind::link, Role::url, "https://example.com/article", viewer);
    }

    // Takes a clip the way a capture leaves it: the payload goes into the vault first, then the
    // record that refers to it goes into the store.
    void add(ClipKind kind, ClipRepresentationRole role, const QByteArray& bytes, const SourceApplication& source)
    {
        ParsedClip parsed;
        parsed.kind = kind;
        // Raises the counter that the fingerprint below uses as well, so the first clip has 1 in
        // both places.
        parsed.previewTitle = QStringLiteral("clip %1").arg(++count);
        parsed.source = source;
        parsed.representations.append(ClipRepresentation { QStringLiteral("application/octet-stream"), role,
            vault->storePayload(bytes, QStringLiteral("bin")).value(), std::nullopt });
        // Mixing in the number keeps fingerprints distinct even if two clips had the same role and
        // bytes, so the search below finds just the clip of this call.
        parsed.fingerprint.value = makeFingerprint({ fingerprintComponent(role, bytes), QByteArray::number(count) });
        store->ingest().insertCapturedClip(parsed);
        // The prewarm needs the store's own clip objects, so the new one is looked up by its
        // fingerprint. The list ends up in the order of the calls.
        for (const ClipItemPtr& clip : store->clips())
            if (clip->fingerprintValue() == parsed.fingerprint.value)
                clips.append(clip);
    }
};

void BM_PrewarmTwelveMixedClips(benchmark::State& state)
{
    double busy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new world and service for each round, since a kept one would already have its
        // thumbnails cached.
        PrewarmSetup setup;
        QEventLoop loop;
        // Connected before the prewarm starts, so the notice can't be missed. The first one ends
        // the loop.
        QObject::connect(setup.service.get(), &ThumbnailService::changed, &loop, &QEventLoop::quit);
        // Ends the loop after 30 seconds if no notice comes, so a failure can't hang the run; the
        // check after the loop then reports it.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        // CPU time of this thread alone, which runs the event loop; waiting inside the loop costs
        // none.
        const double cpu = threadCpuSeconds();
        const TaskHandle prewarm = setup.service->prewarmClips(setup.clips);
        loop.exec();
        busy += threadCpuSeconds() - cpu;
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        // The notice is not taken as proof: the task must have ended and the first clip, the PNG
        // picture, must have its thumbnail in the cache.
        if (prewarm.isPending() || !setup.service->cachedImage(*setup.clips.first()))
            state.SkipWithError("prewarm did not finish");
    }
    // The counter is divided by the number of iterations: 0.05 s over 10 rounds is shown as 5 ms.
    state.counters["gui_thread_busy_ms"] = benchmark::Counter(busy * 1000.0, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PrewarmTwelveMixedClips)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
