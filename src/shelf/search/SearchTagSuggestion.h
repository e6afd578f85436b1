#pragma once

#include "model/ClipCategory.h"
#include "store/order/ClipItemList.h"
#include "store/search/ClipSearchColumn.h"
#include "ui/look/ColorScheme.h"
#include "ui/look/SystemColors.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

// The colour of a suggestion's symbol or of a token chip: a named system
// colour, or a folder's colour (its own hex colour when it has one).
struct SearchTint {
    SystemColor system = SystemColor::secondaryLabel;
    std::optional<ClipFolderColor> folderColor;
    std::optional<QColor> customColor;

    QColor color(ColorScheme scheme) const;
    static SearchTint of(const ClipCategory& folder);
    friend bool operator==(const SearchTint&, const SearchTint&) = default;
};

// One row of the suggestion list; choosing it adds `token`.
struct SearchTagSuggestion {
    QString title;
    QString subtitle;
    QString symbolName;
    SearchTint tint;
    ClipSearchToken token;

    QString id() const { return token.id(); }
    friend bool operator==(const SearchTagSuggestion&, const SearchTagSuggestion&) = default;
};

// Trimmed, folded for case, accents and character width (compatibility
// decomposition with the marks dropped), lower case, trimmed again.
QString normalizedSearchText(const QString& text);

// The source applications of the clips, one row per application (by desktop
// id, else by the name in lower case), named after its newest clip, sorted
// by title as the locale sorts, ignoring case.
QList<SearchTagSuggestion> sourceAppSuggestions(const ClipItemList& clips);
// The same from the clips' distinct sources in list order
// (ClipSearch::sourceApps), which name them without opening a clip.
QList<SearchTagSuggestion> sourceAppSuggestions(const QList<ClipSearchColumn::Source>& sources);

// Kinds, then user folders in their order, then `apps`, with later rows of an
// already seen (normalised) title dropped.
QList<SearchTagSuggestion> suggestionCandidates(const QList<ClipCategory>& categories,
    const QList<SearchTagSuggestion>& apps);

// At most this many rows show.
inline constexpr int searchSuggestionLimit = 7;
// The typed text must have this many characters, once normalised.
inline constexpr int searchSuggestionMinimumLength = 2;

// The rows for the typed text: the candidates whose normalised title contains
// it, less those whose token (by identity) is already applied, the first 7.
QList<SearchTagSuggestion> searchSuggestions(const QString& searchText, const QList<ClipSearchToken>& tokens,
    const QList<SearchTagSuggestion>& candidates);

// The highlighted row, else the first; none when there are no rows.
std::optional<SearchTagSuggestion> highlightedSuggestion(const QList<SearchTagSuggestion>& suggestions,
    const std::optional<QString>& highlightedID);
// The id to highlight after moving by `delta` rows, wrapping at both ends.
std::optional<QString> movedSuggestionHighlight(const QList<SearchTagSuggestion>& suggestions,
    const std::optional<QString>& highlightedID, int delta);

// A category token whose folder is gone keeps its chip, in the secondary colour.
SearchTint searchTokenTint(const ClipSearchToken& token, const QList<ClipCategory>& categories);

// A token of the same scope and value is replaced where it stands (so a
// renamed folder's chip takes the new title); any other token is appended.
QList<ClipSearchToken> addingSearchToken(QList<ClipSearchToken> tokens, const ClipSearchToken& token);
QList<ClipSearchToken> removingSearchToken(QList<ClipSearchToken> tokens, const ClipSearchToken& token);

bool hasSearchText(const QString& searchText);

} // namespace vorlen
