// Card figures: building the presentation of every clip of a large mixed
// history (median and p99 per clip), and highlighting code lines with the
// line cache cold and warm.

#include "BenchWords.h"
#include "BenchMeasure.h"
#include "cards/ClipCardPresentation.h"
#include "cards/CodeHighlighter.h"
#include "model/ClipItem.h"
#include "model/TextDecoding.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace vorlen {
namespace {

using bench::percentile;

using bench::words;

// Steps through the 20-word list 13 places at a time from `seed * 7`, so the text is the same on
// each run. 13 shares no factor with 20, so a word recurs only after all 20 have been used. Seed 1
// with length 3 picks places 7, 0 and 13: "budget invoice naïve."
QString sentence(int seed, int length)
{
    QStringList picked;
    for (int index = 0; index < length; ++index)
        picked << words[(seed * 7 + index * 13) % words.size()];
    return picked.join(' ') + QStringLiteral(".");
}

// Gives exactly `lines` lines for any value from 2 up: the opening line, `lines - 2` assignments
// and the closing brace.
QString codeSnippet(int seed, int lines)
{
    QStringList body { QStringLiteral("func render%1(items: [Item]) -> View {").arg(seed) };
    for (int line = 1; line < lines - 1; ++line)
        body << QStringLiteral("    let value%1 = items[%1].frame.width * %2 // scale \"%3\"").arg(line).arg(seed % 9).arg(words[line % words.size()]);
    body << QStringLiteral("}");
    return body.join('\n');
}

// A formatted document as a word processor copies it.
QString fixtureLikeDocument(int seed)
{
    return QStringLiteral("Quarterly Notes\n%1\n    • %2\n    • %3\nLast line.").arg(sentence(seed, 14), sentence(seed + 1, 5), sentence(seed + 2, 4));
}

// One clip with the text preview and file URL the thumbnail service would hand over.
struct Sample {
    std::shared_ptr<ClipItem> clip;
    // Set only by the `text` helper in makeSample(), so links, files, images and unknown clips
    // leave it empty.
    std::optional<QString> textPreview;
    std::optional<QUrl> fileURL;
};

// Derives the whole clip from `index`, so each run measures the same history. The remainder by 20
// picks the kind and fixes the mix: of 20 clips in a row, six are short texts, two are code, three
// are links, and so on. Changing a case's share shifts the median and p99 of the presentation
// benchmark.
Sample makeSample(int index)
{
    auto clip = ClipItem::make();
    clip->setSourceName(QStringLiteral("Text Editor"));
    Sample sample { clip, std::nullopt, std::nullopt };
    // Fills the clip and its preview together. The subtitle counts the full content, even where
    // the preview below is cut. `sample` shares ownership of `clip`, so setters called after its
    // creation still show in the returned sample.
    const auto text = [&](ClipKind kind, const QString& content) {
        clip->setKind(kind);
        clip->setPreviewTitle(content.left(96));
        clip->setPreviewSubtitle(QStringLiteral("%1 characters").arg(content.size()));
        // The thumbnail service hands over at most 1,200 characters.
        const QString cut = leadingCharacters(content, 1200);
        // The dots are added only when something was cut off; shorter content passes through
        // unchanged.
        sample.textPreview = cut.size() < content.size() ? cut + QStringLiteral("\n...") : content;
    };
    switch (index % 20) {
    case 0: case 1: case 2: case 3: case 4: case 5:
        text(ClipKind::text, sentence(index, 6 + index % 30));
        break;
    case 6:
        // Sixty lines of 40 words run far past 1,200 characters, so this case takes the cutting
        // branch of `text`.
        text(ClipKind::text, QStringList(60, sentence(index, 40)).join('\n'));
        break;
    case 7: case 8:
        text(ClipKind::text, codeSnippet(index, 8 + index % 40));
        break;
    case 9:
        text(ClipKind::richText, fixtureLikeDocument(index));
        break;
    case 10:
        clip->setKind(ClipKind::link);
        clip->setPreviewTitle(QStringLiteral("example.com"));
        clip->setPreviewSubtitle(QStringLiteral("https://example.com/articles/%1?ref=shelf").arg(index));
        break;
    case 11:
        clip->setKind(ClipKind::link);
        clip->setPreviewTitle(QStringLiteral("open.spotify.com"));
        clip->setPreviewSubtitle(QStringLiteral("https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC%1").arg(index));
        break;
    case 12:
        clip->setKind(ClipKind::link);
        clip->setPreviewTitle(QStringLiteral("www.google.com"));
        clip->setPreviewSubtitle(QStringLiteral("https://www.google.com/maps/place/Somewhere/@48.85%1,2.29%1,17z").arg(index));
        break;
    case 13: case 14: {
        // Index 33 gets the UUID-like name, index 13 gets "Report 13.pdf".
        const QString name = index % 3 == 0 ? QStringLiteral("4F1C2D3A-0B9E-4C7D-8E6F-1A2B3C4D5E6F.png")
                                            : QStringLiteral("Report %1.pdf").arg(index);
        clip->setKind(ClipKind::file);
        clip->setPreviewTitle(name);
        clip->setPreviewSubtitle(QStringLiteral("/home/u/Documents"));
        sample.fileURL = QUrl::fromLocalFile(QStringLiteral("/home/u/Documents/") + name);
        break;
    }
    case 15: case 16:
        // 15 is odd and gives an image, 16 is even and gives a screenshot; adding multiples of 20
        // keeps the parity.
        clip->setKind(index % 2 ? ClipKind::image : ClipKind::screenshot);
        clip->setPreviewTitle(QStringLiteral("Image"));
        clip->setWidth(1920);
        clip->setHeight(1080);
        clip->setPayloadByteCount(2400000);
        clip->setRepresentations({ ClipRepresentation { QStringLiteral("image/png"), ClipRepresentationRole::png, {}, {} } });
        break;
    case 17:
        // The unsigned product wraps instead of overflowing, and the remainder fits six hex
        // digits, padded with zeros. Index 17 gives "#af1542".
        text(ClipKind::color, QStringLiteral("#%1").arg(index * 2654435761u % 0xFFFFFF, 6, 16, QLatin1Char('0')));
        break;
    case 18:
        // The offsets keep the groups at three and four digits: index 18 gives "+1 555 118 1018".
        text(ClipKind::text, QStringLiteral("+1 555 %1 %2").arg(100 + index % 900).arg(1000 + index % 9000));
        break;
    default:
        clip->setKind(ClipKind::unknown);
        clip->setPreviewTitle(QStringLiteral("Clip"));
        clip->setRepresentations({ ClipRepresentation { QStringLiteral("application/x-thing"), ClipRepresentationRole::raw, {}, {} } });
        break;
    }
    return sample;
}

const std::vector<Sample>& samples()
{
    // Built on the first call and kept until the program ends, so references to it stay valid.
    static const std::vector<Sample> list = [] {
        std::vector<Sample> made;
        for (int index = 0; index < 10000; ++index)
            made.push_back(makeSample(index));
        return made;
    }();
    return list;
}

// The CPU time of this thread, which a busy machine's other work does not inflate.
double threadMicros()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Times each clip separately. Benchmark's own figure covers a whole pass of 10,000 clips, while
// the counters are microseconds per clip.
void BM_PresentationOf10000MixedClips(benchmark::State& state)
{
    const std::vector<Sample>& clips = samples();
    std::vector<double> wall;
    std::vector<double> cpu;
    // Room is reserved up front because the push to `cpu` falls inside the wall-clock interval,
    // where a reallocation would count against a clip.
    wall.reserve(clips.size());
    cpu.reserve(clips.size());
    for (auto _ : state) {
        // Clearing here means the percentiles describe the last pass only.
        wall.clear();
        cpu.clear();
        for (const Sample& sample : clips) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadMicros();
            ClipCardPresentation presentation = ClipCardPresentation::make(*sample.clip, sample.textPreview, sample.fileURL);
            benchmark::DoNotOptimize(presentation);
            // `presentation` is still alive at both readings, so destroying it is in neither
            // sample.
            cpu.push_back(threadMicros() - cpuStart);
            wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["median_us"] = percentile(wall, 0.5);
    // With 10,000 samples this is the sorted value at place 9,900.
    state.counters["p99_us"] = percentile(wall, 0.99);
    state.counters["cpu_median_us"] = percentile(cpu, 0.5);
    state.counters["cpu_p99_us"] = percentile(cpu, 0.99);
}
BENCHMARK(BM_PresentationOf10000MixedClips)->Unit(benchmark::kMillisecond)->Iterations(3);

// `index` keeps the lines of one list distinct, and `salt` sets one list apart from another. Index
// 5 with salt 2 contains `value5 = items[2].frame.width * 0.5` and "garden".
QStringList codeLines(int count, int salt)
{
    QStringList lines;
    for (int index = 0; index < count; ++index)
        lines << QStringLiteral("    let value%1 = items[%2].frame.width * 0.%3 // scale \"%4\"").arg(index).arg(salt).arg(index % 97).arg(words[index % words.size()]);
    return lines;
}

// Every line new to the cache: tokenise, colour, store.
void BM_HighlightLineCold(benchmark::State& state)
{
    int salt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Built while timing is paused, so formatting the strings is not measured. The raised salt
        // changes every line from the previous iteration's.
        const QStringList lines = codeLines(1000, ++salt);
        state.ResumeTiming();
        for (const QString& line : lines)
            benchmark::DoNotOptimize(CodeHighlighter::highlightedLine(line, ColorScheme::dark));
    }
    // One iteration covers 1,000 lines; this adds a rate per line to the report.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HighlightLineCold)->Unit(benchmark::kMicrosecond);

// A card redrawing its rows: every line already in the cache.
void BM_HighlightLineWarm(benchmark::State& state)
{
    // The cold benchmark counts its salts up from 1, so -1 gives lines it does not produce.
    const QStringList lines = codeLines(1000, -1);
    // Requests each line once before timing starts, with the same colour scheme as the timed loop,
    // so that the loop only repeats earlier requests.
    for (const QString& line : lines)
        CodeHighlighter::highlightedLine(line, ColorScheme::light);
    for (auto _ : state) {
        for (const QString& line : lines)
            benchmark::DoNotOptimize(CodeHighlighter::highlightedLine(line, ColorScheme::light));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HighlightLineWarm)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlen
