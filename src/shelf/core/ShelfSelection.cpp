/*
 * Keeps the shelf's folder, search and selected clip, and tells listeners when one changes. Each
 * setter compares, stores, then signals, so a slot that reads back gets the new value and setting
 * an equal value ends there. The compound operations go through these setters, so they signal
 * piece by piece.
 */
#include "shelf/core/ShelfSelection.h"

#include "model/FolderList.h"
#include "model/UserPreferences.h"
#include "store/ClipSearch.h"

namespace vorlen {

void ShelfSelection::setSelectedCategory(const ClipCategory& category)
{
    if (m_category == category)
        return;
    m_category = category;
    emit selectedCategoryChanged();
}

void ShelfSelection::refreshSelectedCategory(const UserPreferences& preferences, const QString& id)
{
    if (m_category.id != id)
        return;
    // A folder the preferences no longer hold leaves the selection as it was.
    if (const std::optional<ClipCategory> stored = preferences.category(id))
        setSelectedCategory(*stored);
}

void ShelfSelection::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
    emit searchChanged();
}

void ShelfSelection::setSearchTokens(const QList<ClipSearchToken>& tokens)
{
    if (m_searchTokens == tokens)
        return;
    m_searchTokens = tokens;
    emit searchTokensChanged();
    emit searchChanged();
}

bool ShelfSelection::hasSearchText() const { return !m_searchText.trimmed().isEmpty(); }

bool ShelfSelection::isSearchActive() const { return hasSearchText() || !m_searchTokens.isEmpty(); }

void ShelfSelection::setSelectedClipID(std::optional<QUuid> id)
{
    if (m_selectedClipID == id)
        return;
    m_selectedClipID = id;
    emit selectedClipIDChanged();
}

void ShelfSelection::restore(const ClipSelectionState& state)
{
    // The folder is announced first: a slot on that signal still reads the former clip id.
    setSelectedCategory(state.category);
    setSelectedClipID(state.clipID);
}

void ShelfSelection::beginPresentation()
{
    // Renewed without comparing, so every showing is announced even when folder and search were
    // already reset.
    m_presentationID = QUuid::createUuid();
    emit presentationIDChanged();
    setSelectedCategory(ClipCategory::history());
    setSearchText(QString());
    setSearchTokens({});
}

ClipItemList ShelfSelection::visibleClips(ClipSearch& search, const UserPreferences& preferences) const
{
    // Text of spaces alone is passed on as typed, but with the active flag false.
    return search.searchClips(m_category, m_searchText, m_searchTokens, isSearchActive(),
        folderNamesByID(preferences.categories()));
}

} // namespace vorlen
