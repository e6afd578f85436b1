/*
 * Works out which suggestion rows fit the search text and tokens, and carries out what the user
 * does with them. Text and tokens are read from and written to the shared selection, whose change
 * signal comes back as suggestionsChanged. Two caches keep this cheap: the candidates, dropped by
 * invalidateCandidates, and the last answer, which holds only for the same candidates generation,
 * text and tokens.
 */
#include "shelf/search/ShelfSearchController.h"

#include "model/UserPreferences.h"
#include "shelf/core/ShelfSelection.h"
#include "store/ClipSearch.h"
#include "store/PublishedClips.h"

namespace vorlen {

ShelfSearchController::ShelfSearchController(ShelfFolderServices services, ClipSearch& clipSearch, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_clipSearch(clipSearch)
{
    connect(&m_services.published, &PublishedClips::clipsChanged, this, &ShelfSearchController::invalidateCandidates);
    connect(&m_services.preferences, &UserPreferences::categoriesChanged, this,
        &ShelfSearchController::invalidateCandidates);
    // A change of text or tokens leaves the candidates standing; the remembered answer no longer
    // matches and is worked out anew at the next call.
    connect(&m_services.selection, &ShelfSelection::searchChanged, this, &ShelfSearchController::suggestionsChanged);
}

void ShelfSearchController::invalidateCandidates()
{
    m_candidates.reset();
    // The new number outdates the remembered answer without touching it: one worked out at
    // generation 3 no longer matches at 4, even for the same text.
    ++m_candidatesGeneration;
    emit suggestionsChanged();
}

// Built at the first call after an invalidation. The reference holds only until the next
// invalidation.
const QList<SearchTagSuggestion>& ShelfSearchController::candidates()
{
    if (!m_candidates)
        m_candidates = suggestionCandidates(m_services.preferences.categories(),
            sourceAppSuggestions(m_clipSearch.sourceApps()));
    return *m_candidates;
}

// The returned reference points into the memo, so it must not be kept across a change of the text,
// tokens or candidates.
const QList<SearchTagSuggestion>& ShelfSearchController::searchSuggestions()
{
    const ShelfSelection& selection = m_services.selection;
    const QString& text = selection.searchText();
    const QList<ClipSearchToken>& tokens = selection.searchTokens();
    if (m_memo && m_memo->candidatesGeneration == m_candidatesGeneration && m_memo->searchText == text
        && m_memo->tokens == tokens)
        return m_memo->suggestions;
    // Below two characters nothing is asked of the candidates at all.
    QList<SearchTagSuggestion> suggestions;
    if (normalizedSearchText(text).size() >= searchSuggestionMinimumLength)
        suggestions = vorlen::searchSuggestions(text, tokens, candidates());
    m_memo = Memo { m_candidatesGeneration, text, tokens, std::move(suggestions) };
    return m_memo->suggestions;
}

bool ShelfSearchController::areSearchSuggestionsVisible()
{
    // The focus is tested first, so no suggestions are worked out while the field is without it.
    return m_isSearchFocused && !searchSuggestions().isEmpty();
}

std::optional<SearchTagSuggestion> ShelfSearchController::highlightedSuggestion()
{
    return vorlen::highlightedSuggestion(searchSuggestions(), m_highlightedID);
}

QList<QString> ShelfSearchController::suggestionIDs()
{
    QList<QString> ids;
    for (const SearchTagSuggestion& suggestion : searchSuggestions())
        ids.append(suggestion.id());
    return ids;
}

void ShelfSearchController::setSearchFocused(bool focused)
{
    if (m_isSearchFocused == focused)
        return;
    m_isSearchFocused = focused;
    emit searchFocusChanged();
}

void ShelfSearchController::setHighlightedSuggestionID(std::optional<QString> id)
{
    if (m_highlightedID == id)
        return;
    m_highlightedID = std::move(id);
    emit highlightedSuggestionChanged();
}

void ShelfSearchController::moveSuggestionHighlight(int delta)
{
    setHighlightedSuggestionID(movedSuggestionHighlight(searchSuggestions(), m_highlightedID, delta));
}

void ShelfSearchController::hoverSuggestion(const QString& id)
{
    setHighlightedSuggestionID(id);
}

void ShelfSearchController::applySearchSuggestion(const SearchTagSuggestion& suggestion)
{
    ShelfSelection& selection = m_services.selection;
    // The suggestion is read only here, before the selection changes. It may be a reference into
    // the memo, which a listener to the change can cause to be replaced.
    selection.setSearchTokens(addingSearchToken(selection.searchTokens(), suggestion.token));
    selection.setSearchText(QString());
    setHighlightedSuggestionID(std::nullopt);
    setSearchFocused(true);
}

void ShelfSearchController::removeSearchToken(const ClipSearchToken& token)
{
    ShelfSelection& selection = m_services.selection;
    selection.setSearchTokens(removingSearchToken(selection.searchTokens(), token));
    setHighlightedSuggestionID(std::nullopt);
}

void ShelfSearchController::removeLastSearchToken()
{
    ShelfSelection& selection = m_services.selection;
    // Acts only with the field focused, the text empty and a token present. The test is for truly
    // empty text, so a single space keeps the tokens. It also keeps removeLast from running on an
    // empty list.
    if (!m_isSearchFocused || !selection.searchText().isEmpty() || selection.searchTokens().isEmpty())
        return;
    QList<ClipSearchToken> tokens = selection.searchTokens();
    tokens.removeLast();
    selection.setSearchTokens(tokens);
    setHighlightedSuggestionID(std::nullopt);
}

void ShelfSearchController::clearSearch()
{
    ShelfSelection& selection = m_services.selection;
    // Focus and highlight stay as they are, so the user can go on typing.
    selection.setSearchText(QString());
    selection.setSearchTokens({});
}

SearchTint ShelfSearchController::searchTokenTint(const ClipSearchToken& token) const
{
    return vorlen::searchTokenTint(token, m_services.preferences.categories());
}

bool ShelfSearchController::hasSearchText() const
{
    return m_services.selection.hasSearchText();
}

bool ShelfSearchController::canClearSearch() const
{
    return m_services.selection.isSearchActive();
}

} // namespace vorlen
