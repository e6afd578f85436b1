// HTML to text of a copied 1 MB web page: the reader of our own against the
// rich-text document the text used to come from, in the same run. The
// "same_text" counter says whether both give the same words.
#include "model/TextDecoding.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <benchmark/benchmark.h>

using namespace vorlen;

namespace {

// Generates one synthetic page and times two conversions of the same bytes to text. page() builds
// it on the first call and keeps it, and both benchmarks read it from there. The reader's
// benchmark also runs the document conversion once after its loop, to compare the words; both
// report bytes processed, so their throughput can be set side by side.
QByteArray copiedPage()
{
    // The script holds a bare less-than sign, which must not be read as the start of a tag.
    QByteArray html("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Report</title>"
                    "<style>p { margin: 0 } .x { color: red }</style><script>var a = 1 < 2;</script></head><body>\n");
    int section = 0;
    // The size is checked before each section, so the page ends less than one section past
    // 1,000,000 bytes, plus the closing tags.
    while (html.size() < 1'000'000) {
        ++section;
        html += "<h2 id=\"s" + QByteArray::number(section) + "\">Section " + QByteArray::number(section) + "</h2>\n";
        // Raw UTF-8, named and numeric entities, and runs of spaces across source lines put both
        // decoding and whitespace collapsing to work.
        html += "<p style=\"font-family: sans-serif; white-space: normal;\">Grüße aus Köln &amp; "
                "<b>bold words</b>, <i>italic words</i> and <a href=\"https://example.org/a?b=1&amp;c=2\">a link "
                "to the docs</a> &mdash; caf&eacute; cr&egrave;me &#8220;quoted&#8221; 🎉 text &nbsp;that wraps\n"
                "    over several source lines with   runs of   spaces.</p>\n";
        html += "<ul>\n  <li>First item</li>\n  <li>Second <code>item</code></li>\n</ul>\n";
        html += "<table><tr><th>Name</th><th>Qty</th></tr><tr><td>Apple</td><td>3</td></tr></table>\n";
        // Spaces and line breaks count inside pre, unlike in the paragraph above.
        html += "<pre>  code line 1\n  code line 2</pre><div><span>nested</span><div>deeper</div></div><br>\n";
    }
    html += "</body></html>";
    return html;
}

const QByteArray& page()
{
    static const QByteArray bytes = copiedPage();
    return bytes;
}

// The former conversion: an offline rich-text document's plain text.
class OfflineTextDocument final : public QTextDocument {
protected:
    // Answers each request for an image or style sheet with nothing, so the document loads no
    // resources.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

QString documentPlainText(const QByteArray& html)
{
    OfflineTextDocument document;
    document.setHtml(QString::fromUtf8(html));
    QString text = document.toPlainText();
    // Qt puts this character where an embedded object such as an image stands; it is not text of
    // the page.
    text.remove(QChar(QChar::ObjectReplacementCharacter));
    return repairMojibake(text);
}

void htmlToTextNew(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(htmlToPlainText(page()));
    state.SetBytesProcessed(state.iterations() * page().size());
    // simplified() trims and folds each run of whitespace into one space, so only the words and
    // their order count, not line breaks; the counter is 1 when equal, otherwise 0.
    state.counters["same_text"] = htmlToPlainText(page()).simplified() == documentPlainText(page()).simplified();
}
BENCHMARK(htmlToTextNew)->Name("html to text/1 MB page/reader")->Unit(benchmark::kMillisecond);

void htmlToTextOld(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(documentPlainText(page()));
    state.SetBytesProcessed(state.iterations() * page().size());
}
BENCHMARK(htmlToTextOld)->Name("html to text/1 MB page/rich-text document (before)")->Unit(benchmark::kMillisecond);

} // namespace
