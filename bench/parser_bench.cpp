// Parse-and-seal of typical copies: a short text, a large HTML selection and
// a 12-megapixel screenshot-sized PNG. Each iteration reads, hashes, presents
// and seals into a real vault; the payload files are removed between rounds.
#include "capture/ClipboardParser.h"
#include "model/PayloadVault.h"
#include "support/MemoryPasteboard.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vorlen;

struct BenchVault {
    // Declared before the vault: it must exist when the constructor asks it for a path, and it is
    // removed after the vault handle is gone.
    QTemporaryDir directory;
    std::shared_ptr<PayloadVault> vault;
    BenchVault()
    {
        PayloadVault::Options options;
        options.payloadsDirectory = directory.filePath(QStringLiteral("Payloads"));
        // The same key in every run, of the length the vault defines, so no keychain is needed.
        options.keyData = QByteArray(PayloadVault::keyLength, '\x17');
        vault = PayloadVault::create(nullptr, options).value();
    }
    // Empties the vault but keeps it usable. A file that can't be removed is left where it is,
    // without stopping the benchmark.
    void clear() const
    {
        for (const PayloadVault::StoredFile& file : vault->storedFiles())
            (void)vault->remove(file.fileName);
    }
};

// Built on the first call and then shared by the benchmarks here, which is why each round has to
// clean up after itself.
BenchVault& benchVault()
{
    static BenchVault instance;
    return instance;
}

void runParse(benchmark::State& state, const std::vector<PasteboardEntry>& entries)
{
    ClipboardParser parser(benchVault().vault);
    // Adds up every offered format, also when two carry the same text: the 100-byte short text
    // counts as 200 bytes per iteration.
    qint64 bytes = 0;
    for (const auto& entry : entries)
        bytes += entry.second.size();
    for (auto _ : state) {
        // A new item for each round, so nothing an item might remember from an earlier read can
        // shorten the next one.
        auto item = std::make_shared<test::MemoryPasteboardItem>(entries);
        auto result = parser.parse({ item }, SourceApplication {});
        // Two ways to fail: the parse returned an error, or it succeeded but found no clip.
        if (!result || !*result)
            state.SkipWithError("no clip");
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        benchVault().clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ParseShortText(benchmark::State& state)
{
    // Padded with dots to exactly 100 bytes; the dash takes three bytes in UTF-8.
    const QByteArray text = QByteArray("Meeting moved to Thursday 14:30, room 4.12 — bring the Q3 figures and the draft agenda. Thanks!").leftJustified(100, '.');
    runParse(state, { { QStringLiteral("UTF8_STRING"), text }, { QStringLiteral("text/plain;charset=utf-8"), text } });
}
BENCHMARK(BM_ParseShortText)->Unit(benchmark::kMicrosecond);

void BM_ParseLargeHtml(benchmark::State& state)
{
    QByteArray html("<html><head><meta charset=\"utf-8\"></head><body>");
    QByteArray text;
    int paragraph = 0;
    // Stops at the first paragraph that reaches a million bytes, so the final size is slightly
    // above that.
    while (html.size() < 1'000'000) {
        const QByteArray words = "Paragraph " + QByteArray::number(++paragraph)
            + " with <b>bold</b>, <i>italic</i> and <a href=\"https://example.com/p\">a link</a> — naïve café ✓.";
        html += "<p>" + words + "</p>\n";
        // Uses the number already raised for the HTML above, so both formats hold the same
        // paragraphs.
        text += "Paragraph " + QByteArray::number(paragraph) + " with bold, italic and a link — naïve café ✓.\n";
    }
    html += "</body></html>";
    runParse(state, { { QStringLiteral("text/html"), html }, { QStringLiteral("UTF8_STRING"), text } });
}
BENCHMARK(BM_ParseLargeHtml)->Unit(benchmark::kMillisecond);

void BM_ParseTwelveMegapixelPng(benchmark::State& state)
{
    // A screenshot-like picture: flat panels, text-like noise and a gradient.
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(20, 40, 90));
    gradient.setColorAt(1, QColor(220, 180, 60));
    painter.fillRect(image.rect(), gradient);
    // A fixed seed draws the same picture in every run, which keeps results comparable.
    QRandomGenerator random(7);
    for (int i = 0; i < 4000; ++i)
        painter.fillRect(random.bounded(4000), random.bounded(3000), random.bounded(1, 300), random.bounded(1, 40),
            QColor::fromRgb(random.generate()));
    // Painting has to end before the pixels are written directly below.
    painter.end();
    // A photo-like band that does not compress, so the file is many megabytes.
    for (int y = 0; y < 1000; ++y) {
        // RGB32 stores one 32-bit value per pixel with the top byte set to 0xFF, hence the OR. The
        // band covers 1000 of 3000 rows; 4 million pixels of 24 random bits come to about 12 MB.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 4000; ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    state.counters["png_bytes"] = double(png.size());
    runParse(state, { { QStringLiteral("image/png"), png } });
}
BENCHMARK(BM_ParseTwelveMegapixelPng)->Unit(benchmark::kMillisecond);

} // namespace
