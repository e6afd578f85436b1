/*
 * Builds the filter suggestions for a search text and edits the list of applied tokens. Kinds,
 * folders and source apps become one candidate list without repeated titles; a query then narrows
 * it, and the highlight functions find their row by id, not by position. The functions keep no
 * state between calls and hand back new values. The order kinds, folders, apps matters twice: it
 * decides which of two equal titles survives and which matches fit under the limit.
 */
#include "shelf/search/SearchTagSuggestion.h"

#include "model/ClipItem.h"
#include "model/ColorHelpers.h"
#include "ui/look/FolderColor.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace vorlen {

namespace {

// One row serves both the suggestion and the tint of an applied token, so the two share their
// colour. The strings are read as Latin-1.
struct KindRow {
    ClipKind kind;
    const char* title;
    const char* symbolName;
    SystemColor tint;
};

// Every kind but `unknown`, in the order of the kinds.
constexpr KindRow kindRows[] = {
    { ClipKind::text, "Text", "text.alignleft", SystemColor::secondaryLabel },
    { ClipKind::link, "Link", "link", SystemColor::blue },
    { ClipKind::image, "Image", "photo", SystemColor::green },
    { ClipKind::screenshot, "Screenshot", "camera.viewfinder", SystemColor::cyan },
    { ClipKind::file, "File", "doc", SystemColor::orange },
    { ClipKind::color, "Color", "eyedropper", SystemColor::pink },
    { ClipKind::richText, "Formatted Text", "text.word.spacing", SystemColor::indigo },
};

// Empty text counts as ASCII. A true result lets normalizedSearchText() skip decomposition, which
// would change nothing in such text.
bool isPlainAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

// The first colour present wins: custom, then folder, then system. A custom colour is the same in
// both schemes.
QColor SearchTint::color(ColorScheme scheme) const
{
    if (customColor)
        return *customColor;
    if (folderColor)
        return vorlen::folderColor(*folderColor, scheme);
    return SystemColors::color(system, scheme);
}

SearchTint SearchTint::of(const ClipCategory& folder)
{
    SearchTint tint;
    if (folder.customColorHex)
        tint.customColor = parseHexColor(*folder.customColorHex);
    // Also reached when the folder has a hex text that gave no colour, so the named colour still
    // applies.
    if (!tint.customColor)
        tint.folderColor = folder.colorName;
    return tint;
}

// Query and titles both pass through here, so they compare without regard to case or accents. "
// Café " is trimmed, its é splits into e and a mark, the mark is dropped, and "cafe" remains.
QString normalizedSearchText(const QString& text)
{
    QString folded = text.trimmed();
    if (!isPlainAscii(folded)) {
        // Compatibility decomposition turns full-width letters into their
        // plain forms and splits accented letters from their marks.
        const QString decomposed = folded.normalized(QString::NormalizationForm_KD);
        folded.clear();
        folded.reserve(decomposed.size());
        for (const QChar c : decomposed) {
            const QChar::Category category = c.category();
            if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining
                && category != QChar::Mark_Enclosing)
                folded.append(c);
        }
        folded = folded.toCaseFolded();
    }
    // The second trim is needed because decomposition can create spaces: a leading "´" becomes a
    // space and a mark, and dropping the mark leaves the space.
    return folded.toLower().trimmed();
}

// Reduces clips to name and bundle pairs, so both overloads follow the same rules.
QList<SearchTagSuggestion> sourceAppSuggestions(const ClipItemList& clips)
{
    QList<ClipSearchColumn::Source> sources;
    sources.reserve(clips.size());
    for (const ClipItemPtr& clip : clips)
        sources.append({ clip->sourceName(), clip->sourceBundleIdentifier() });
    return sourceAppSuggestions(sources);
}

// Lists each app once, sorted by name. The bundle identifier tells apps apart; without one the
// lowercased name does, so "Notes" and "notes" are one app under the spelling seen first.
QList<SearchTagSuggestion> sourceAppSuggestions(const QList<ClipSearchColumn::Source>& sources)
{
    QList<SearchTagSuggestion> apps;
    QHash<QString, qsizetype> seen;
    for (const ClipSearchColumn::Source& source : sources) {
        const QString name = source.name.trimmed();
        if (name.isEmpty() || name == QLatin1String("Unknown"))
            continue;
        const std::optional<QString>& bundle = source.bundleIdentifier;
        // An app seen both with and without a bundle identifier has two keys and gives two entries
        // here; suggestionCandidates() then keeps one, as their titles match.
        const QString key = bundle ? *bundle : name.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key, apps.size());
        const QString symbol = QStringLiteral("app");
        // The token carries the bundle identifier where there is one, otherwise the trimmed name.
        apps.append({ name, QStringLiteral("App"), symbol, SearchTint {},
            ClipSearchToken { ClipSearchToken::Scope::source, bundle ? *bundle : name, name, symbol } });
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps names that compare equal in the order they were first seen.
    std::stable_sort(apps.begin(), apps.end(), [&collator](const SearchTagSuggestion& a, const SearchTagSuggestion& b) {
        return collator.compare(a.title, b.title) < 0;
    });
    return apps;
}

QList<SearchTagSuggestion> suggestionCandidates(const QList<ClipCategory>& categories,
    const QList<SearchTagSuggestion>& apps)
{
    QList<SearchTagSuggestion> all;
    all.reserve(std::size(kindRows) + categories.size() + apps.size());
    for (const KindRow& row : kindRows) {
        const QString title = QString::fromLatin1(row.title);
        const QString symbol = QString::fromLatin1(row.symbolName);
        all.append({ title, QStringLiteral("Type"), symbol, SearchTint { row.tint, {}, {} },
            ClipSearchToken { ClipSearchToken::Scope::kind, rawValue(row.kind), title, symbol } });
    }
    for (const ClipCategory& folder : categories) {
        // The history category is not offered as a folder filter.
        if (folder.id == ClipCategory::historyID())
            continue;
        const QString symbol = QStringLiteral("folder");
        all.append({ folder.displayName, QStringLiteral("Folder"), symbol, SearchTint::of(folder),
            ClipSearchToken { ClipSearchToken::Scope::category, folder.id, folder.displayName, symbol } });
    }
    all.append(apps);

    QList<SearchTagSuggestion> unique;
    unique.reserve(all.size());
    QSet<QString> titles;
    // The first holder of a title wins: a folder called "image" is dropped because the kind
    // "Image" came before it. Entries are moved out, so the full list must not be read after this
    // loop.
    for (SearchTagSuggestion& candidate : all) {
        const QString title = normalizedSearchText(candidate.title);
        if (titles.contains(title))
            continue;
        titles.insert(title);
        unique.append(std::move(candidate));
    }
    return unique;
}

// Matches keep the order of the candidates; nothing ranks them.
QList<SearchTagSuggestion> searchSuggestions(const QString& searchText, const QList<ClipSearchToken>& tokens,
    const QList<SearchTagSuggestion>& candidates)
{
    const QString query = normalizedSearchText(searchText);
    // Length is measured after normalizing, so spaces around the text do not help it reach the
    // minimum.
    if (query.size() < searchSuggestionMinimumLength)
        return {};
    QSet<QString> applied;
    for (const ClipSearchToken& token : tokens)
        applied.insert(token.id());
    QList<SearchTagSuggestion> matches;
    for (const SearchTagSuggestion& candidate : candidates) {
        // A filter already applied is not suggested again.
        if (applied.contains(candidate.id()))
            continue;
        // The query may sit anywhere in the title, so "text" is found in "Formatted Text" as well
        // as in "Text".
        if (!normalizedSearchText(candidate.title).contains(query))
            continue;
        matches.append(candidate);
        // Stopping at the limit favours early candidates, so later apps may be left out when kinds
        // and folders fill the list.
        if (matches.size() == searchSuggestionLimit)
            break;
    }
    return matches;
}

// Falls back to the first row when nothing is highlighted or the highlighted id is no longer
// listed. Only an empty list gives no value.
std::optional<SearchTagSuggestion> highlightedSuggestion(const QList<SearchTagSuggestion>& suggestions,
    const std::optional<QString>& highlightedID)
{
    if (suggestions.isEmpty())
        return std::nullopt;
    if (highlightedID) {
        for (const SearchTagSuggestion& suggestion : suggestions) {
            if (suggestion.id() == *highlightedID)
                return suggestion;
        }
    }
    return suggestions.first();
}

std::optional<QString> movedSuggestionHighlight(const QList<SearchTagSuggestion>& suggestions,
    const std::optional<QString>& highlightedID, int delta)
{
    if (suggestions.isEmpty())
        return std::nullopt;
    // Has a value because the list is not empty. With no highlight the move starts from the first
    // row, so a delta of 1 lands on the second.
    const QString current = highlightedSuggestion(suggestions, highlightedID)->id();
    qsizetype index = 0;
    for (qsizetype i = 0; i < suggestions.size(); ++i) {
        if (suggestions[i].id() == current) {
            index = i;
            break;
        }
    }
    const qsizetype count = suggestions.size();
    // Wraps at both ends. In C++ the remainder of a negative number is negative, hence the added
    // count: from row 0 of 5 with delta -1, -1 % 5 is -1, plus 5 is 4, the last row.
    return suggestions[((index + delta) % count + count) % count].id();
}

// A token stores no tint, so it is looked up by value. A kind or folder that is not found gets the
// default tint, as source apps do.
SearchTint searchTokenTint(const ClipSearchToken& token, const QList<ClipCategory>& categories)
{
    switch (token.scope) {
    case ClipSearchToken::Scope::kind:
        for (const KindRow& row : kindRows) {
            if (rawValue(row.kind) == token.value)
                return SearchTint { row.tint, {}, {} };
        }
        return {};
    case ClipSearchToken::Scope::category:
        for (const ClipCategory& folder : categories) {
            if (folder.id == token.value)
                return SearchTint::of(folder);
        }
        return {};
    case ClipSearchToken::Scope::source:
        return {};
    }
    return {};
}

// A token with the same id is replaced where it stands, taking over the new title and symbol, so
// adding twice neither duplicates it nor moves it. The list is taken by value, and the caller must
// use the result.
QList<ClipSearchToken> addingSearchToken(QList<ClipSearchToken> tokens, const ClipSearchToken& token)
{
    const QString id = token.id();
    for (ClipSearchToken& existing : tokens) {
        if (existing.id() == id) {
            existing = token;
            return tokens;
        }
    }
    tokens.append(token);
    return tokens;
}

// Compares by id only, so a token whose title has since changed is still removed. Without a match
// the list comes back unchanged.
QList<ClipSearchToken> removingSearchToken(QList<ClipSearchToken> tokens, const ClipSearchToken& token)
{
    const QString id = token.id();
    tokens.removeIf([&id](const ClipSearchToken& existing) { return existing.id() == id; });
    return tokens;
}

// Text made only of whitespace counts as none. The minimum length for suggestions plays no part
// here.
bool hasSearchText(const QString& searchText)
{
    return !searchText.trimmed().isEmpty();
}

} // namespace vorlen
