#pragma once

#include "shelf/core/ShelfHosting.h"
#include "shelf/search/SearchTagSuggestion.h"

#include <QObject>

#include <optional>

namespace vorlen {

// The search field's tokens, suggestions and keyboard focus: the text and
// tokens are the published selection's; the field's focus and the
// highlighted suggestion are kept here, for the whole run, and written only
// here. Display-free.
//
// The candidates (kinds, folders, source applications) are worked out again
// only after the clips or the folders changed, so a keystroke costs a pass
// over a few dozen titles, never over the history.
class ShelfSearchController final : public QObject {
    Q_OBJECT
public:
    // `clipSearch` names the apps the clips came from.
    ShelfSearchController(ShelfFolderServices services, ClipSearch& clipSearch, QObject* parent = nullptr);

    const QList<SearchTagSuggestion>& searchSuggestions();
    bool areSearchSuggestionsVisible();
    std::optional<SearchTagSuggestion> highlightedSuggestion();
    QList<QString> suggestionIDs();

    bool isSearchFocused() const { return m_isSearchFocused; }
    void setSearchFocused(bool focused);
    const std::optional<QString>& highlightedSuggestionID() const { return m_highlightedID; }
    void setHighlightedSuggestionID(std::optional<QString> id);

    void moveSuggestionHighlight(int delta);
    // The pointer entered a row.
    void hoverSuggestion(const QString& id);
    void applySearchSuggestion(const SearchTagSuggestion& suggestion);
    void removeSearchToken(const ClipSearchToken& token);
    void removeLastSearchToken();
    void clearSearch();
    SearchTint searchTokenTint(const ClipSearchToken& token) const;
    bool hasSearchText() const;
    // The clear button: some text or a token to clear.
    bool canClearSearch() const;

    // Marks the candidates stale (the store's clips or the folders changed).
    void invalidateCandidates();

signals:
    void searchFocusChanged();
    void highlightedSuggestionChanged();
    // The suggestions for the text and tokens may have changed.
    void suggestionsChanged();

private:
    const QList<SearchTagSuggestion>& candidates();

    ShelfFolderServices m_services;
    ClipSearch& m_clipSearch;
    bool m_isSearchFocused = false;
    std::optional<QString> m_highlightedID;
    std::optional<QList<SearchTagSuggestion>> m_candidates;
    // The last answer and what it was worked out from.
    struct Memo {
        quint64 candidatesGeneration = 0;
        QString searchText;
        QList<ClipSearchToken> tokens;
        QList<SearchTagSuggestion> suggestions;
    };
    std::optional<Memo> m_memo;
    quint64 m_candidatesGeneration = 0;
};

} // namespace vorlen
