// Shelf search figures: the suggestion rows worked out per keystroke, and
// the source-application candidates rebuilt after the clip list changed.

#include "model/ClipItem.h"
#include "shelf/search/SearchTagSuggestion.h"

#include <benchmark/benchmark.h>

namespace vorlen {
namespace {

const QStringList appNames { "Text Editor", "Firefox", "Terminal", "LibreOffice Writer", "Files", "Thunderbird",
    "Inkscape", "GIMP", "Krita", "Visual Studio Code", "Chromium", "Evince", "Calculator", "Settings", "Kate",
    "Konsole", "Dolphin", "Okular", "Spectacle", "Telegram", "Signal", "Slack", "Zoom", "Blender", "Audacity",
    "Café Notes", "Zürich Maps", "Résumé Builder", "Emacs", "Vim" };

ClipItemList historyOf(int count)
{
    ClipItemList clips;
    clips.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto clip = ClipItem::make();
        const QString& name = appNames[i % appNames.size()];
        clip->setSourceName(name);
        clip->setSourceBundleIdentifier(QStringLiteral("org.example.%1").arg(i % appNames.size()));
        clips.append(std::move(clip));
    }
    return clips;
}

QList<ClipCategory> folders()
{
    QList<ClipCategory> list { ClipCategory::history() };
    for (int i = 0; i < 12; ++i)
        list.append({ QStringLiteral("folder-%1").arg(i), QStringLiteral("Project %1 texts").arg(i),
            ClipFolderColor::blue, {} });
    return list;
}

// What a keystroke costs once the candidates are known: matching the typed
// text against every candidate title.
void BM_SuggestionsPerKeystroke(benchmark::State& state)
{
    const QList<SearchTagSuggestion> candidates = suggestionCandidates(folders(), sourceAppSuggestions(historyOf(1000)));
    const QStringList queries { "te", "tex", "text", "pro", "zü", "caf" };
    int i = 0;
    for (auto _ : state) {
        const QList<SearchTagSuggestion> rows = searchSuggestions(queries[i++ % queries.size()], {}, candidates);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["candidates"] = static_cast<double>(candidates.size());
}
BENCHMARK(BM_SuggestionsPerKeystroke)->Unit(benchmark::kMicrosecond);

// The one pass over the history after the clips changed (paid once, on the
// first keystroke that asks for suggestions afterwards).
void BM_SourceAppCandidates(benchmark::State& state)
{
    const ClipItemList clips = historyOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const QList<SearchTagSuggestion> candidates = suggestionCandidates(folders(), sourceAppSuggestions(clips));
        benchmark::DoNotOptimize(candidates);
    }
}
BENCHMARK(BM_SourceAppCandidates)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlen
