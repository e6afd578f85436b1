#pragma once

#include "shelf/SearchTagSuggestion.h"

#include <QObject>

#include <optional>

namespace vorlen {

class ShelfController;

// The search field's tokens and suggestions over the shelf's state: the text
// and tokens live in the application state, the focus and the highlight in
// the shelf's shared slots. Display-free.
//
// The candidates (kinds, folders, source applications) are worked out again
// only after the clips or the folders changed, so a keystroke costs a pass
// over a few dozen titles, never over the history.
class ShelfSearchController final : public QObject {
    Q_OBJECT
public:
    explicit ShelfSearchController(ShelfController& shelf, QObject* parent = nullptr);

    const QList<SearchTagSuggestion>& searchSuggestions();
    bool areSearchSuggestionsVisible();
    std::optional<SearchTagSuggestion> highlightedSuggestion();
    QList<QString> suggestionIDs();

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
    // What the suggestion list shows may have changed.
    void suggestionsChanged();

private:
    const QList<SearchTagSuggestion>& candidates();
    void setHighlightedID(std::optional<QString> id);

    ShelfController& m_shelf;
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
