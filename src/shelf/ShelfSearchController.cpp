/*
 * Works out which tag suggestions fit the search text and tokens, and edits those tokens, the text
 * and the highlight. Nothing of the search itself is stored here: reads and writes go to the host
 * and the shared state, while this class keeps two caches, the candidate list and the last answer.
 * Change signals from the store, preferences, host and shelf end in suggestionsChanged, after
 * which a listener asks again and the caches decide how much is recomputed.
 */
#include "shelf/ShelfSearchController.h"

#include "model/UserPreferences.h"
#include "shelf/ShelfController.h"
#include "store/ClipStore.h"

namespace vorlen {

ShelfSearchController::ShelfSearchController(ShelfController& shelf, QObject* parent)
    : QObject(parent)
    , m_shelf(shelf)
{
    ShelfHosting& host = m_shelf.host();
    connect(&host.store(), &ClipStore::clipsChanged, this, &ShelfSearchController::invalidateCandidates);
    connect(&host.preferences(), &UserPreferences::categoriesChanged, this,
        &ShelfSearchController::invalidateCandidates);
    // These two only pass the change on. The candidates stay valid, and a changed text or token
    // list is caught by the memo's own comparison.
    connect(&host.shelfHostSignals(), &ShelfHostSignals::searchChanged, this,
        &ShelfSearchController::suggestionsChanged);
    connect(&m_shelf, &ShelfController::sharedStateChanged, this, &ShelfSearchController::suggestionsChanged);
}

void ShelfSearchController::invalidateCandidates()
{
    // Both caches must be stale before the signal goes out, since a directly connected slot may
    // ask for suggestions at once. The generation step is what retires the memo: text and tokens
    // alone would still match.
    m_candidates.reset();
    ++m_candidatesGeneration;
    emit suggestionsChanged();
}

const QList<SearchTagSuggestion>& ShelfSearchController::candidates()
{
    if (!m_candidates) {
        ShelfHosting& host = m_shelf.host();
        m_candidates
            = suggestionCandidates(host.preferences().categories(), sourceAppSuggestions(host.store().clips()));
    }
    return *m_candidates;
}

// The returned reference points into the memo and holds only until a later call replaces it.
const QList<SearchTagSuggestion>& ShelfSearchController::searchSuggestions()
{
    ShelfHosting& host = m_shelf.host();
    const QString& text = host.searchText();
    const QList<ClipSearchToken>& tokens = host.searchTokens();
    if (m_memo && m_memo->candidatesGeneration == m_candidatesGeneration && m_memo->searchText == text
        && m_memo->tokens == tokens)
        return m_memo->suggestions;
    // Below two characters nothing is asked of the candidates at all.
    QList<SearchTagSuggestion> suggestions;
    // A shorter text still stores its empty list in the memo, and candidates() is not built for
    // it.
    if (normalizedSearchText(text).size() >= searchSuggestionMinimumLength)
        suggestions = vorlen::searchSuggestions(text, tokens, candidates());
    m_memo = Memo { m_candidatesGeneration, text, tokens, std::move(suggestions) };
    return m_memo->suggestions;
}

bool ShelfSearchController::areSearchSuggestionsVisible()
{
    return m_shelf.shared().isSearchFocused && !searchSuggestions().isEmpty();
}

std::optional<SearchTagSuggestion> ShelfSearchController::highlightedSuggestion()
{
    return vorlen::highlightedSuggestion(searchSuggestions(), m_shelf.shared().highlightedSearchSuggestionID);
}

QList<QString> ShelfSearchController::suggestionIDs()
{
    QList<QString> ids;
    for (const SearchTagSuggestion& suggestion : searchSuggestions())
        ids.append(suggestion.id());
    return ids;
}

void ShelfSearchController::setHighlightedID(std::optional<QString> id)
{
    ShelfSharedState& shared = m_shelf.shared();
    // Hovering the row already highlighted, or clearing an empty highlight, notifies nobody.
    if (shared.highlightedSearchSuggestionID == id)
        return;
    shared.highlightedSearchSuggestionID = std::move(id);
    m_shelf.notifySharedStateChanged();
}

void ShelfSearchController::moveSuggestionHighlight(int delta)
{
    setHighlightedID(
        movedSuggestionHighlight(searchSuggestions(), m_shelf.shared().highlightedSearchSuggestionID, delta));
}

void ShelfSearchController::hoverSuggestion(const QString& id)
{
    setHighlightedID(id);
}

void ShelfSearchController::applySearchSuggestion(const SearchTagSuggestion& suggestion)
{
    ShelfHosting& host = m_shelf.host();
    // The suggestion may live in the memo, which these setters can cause to be replaced, so it is
    // read here and not afterwards.
    host.setSearchTokens(addingSearchToken(host.searchTokens(), suggestion.token));
    host.setSearchText(QString());
    ShelfSharedState& shared = m_shelf.shared();
    // Written directly rather than through setHighlightedID, which would return without notifying
    // when no row was highlighted, even if the focus had just changed.
    shared.highlightedSearchSuggestionID.reset();
    shared.isSearchFocused = true;
    m_shelf.notifySharedStateChanged();
}

void ShelfSearchController::removeSearchToken(const ClipSearchToken& token)
{
    ShelfHosting& host = m_shelf.host();
    host.setSearchTokens(removingSearchToken(host.searchTokens(), token));
    setHighlightedID(std::nullopt);
}

void ShelfSearchController::removeLastSearchToken()
{
    ShelfHosting& host = m_shelf.host();
    // Any text blocks the removal, even a single space. With the field focused and empty, tokens
    // A, B become A.
    if (!m_shelf.shared().isSearchFocused || !host.searchText().isEmpty() || host.searchTokens().isEmpty())
        return;
    QList<ClipSearchToken> tokens = host.searchTokens();
    tokens.removeLast();
    host.setSearchTokens(tokens);
    setHighlightedID(std::nullopt);
}

void ShelfSearchController::clearSearch()
{
    // Focus and highlight are left as they are.
    ShelfHosting& host = m_shelf.host();
    host.setSearchText(QString());
    host.setSearchTokens({});
}

SearchTint ShelfSearchController::searchTokenTint(const ClipSearchToken& token) const
{
    return vorlen::searchTokenTint(token, m_shelf.host().preferences().categories());
}

bool ShelfSearchController::hasSearchText() const
{
    return vorlen::hasSearchText(m_shelf.host().searchText());
}

bool ShelfSearchController::canClearSearch() const
{
    return hasSearchText() || !m_shelf.host().searchTokens().isEmpty();
}

} // namespace vorlen
