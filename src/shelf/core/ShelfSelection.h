#pragma once

#include "model/ClipCategory.h"
#include "store/order/ClipItemList.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorlen {

class ClipSearch;
class UserPreferences;

// The shelf's selection at one moment: the folder shown and the clip selected.
struct ClipSelectionState {
    ClipCategory category;
    std::optional<QUuid> clipID;
};

// What the shelf shows, published for the whole program: the folder, the
// search text and tokens, the selected clip and the identity of the current
// showing. One for the run, kept by the application state; the shelf, the
// edits and undo all write through these setters, and each value announces
// its own changes. An equal value is no change: the setter returns quietly.
class ShelfSelection final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const ClipCategory& selectedCategory() const { return m_category; }
    void setSelectedCategory(const ClipCategory& category);
    // Gives the selected folder its stored name and colour when it has this id.
    void refreshSelectedCategory(const UserPreferences& preferences, const QString& id);

    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    const QList<ClipSearchToken>& searchTokens() const { return m_searchTokens; }
    void setSearchTokens(const QList<ClipSearchToken>& tokens);
    // Text beyond white space.
    bool hasSearchText() const;
    // Text beyond white space, or a token: the search covers every folder.
    bool isSearchActive() const;

    std::optional<QUuid> selectedClipID() const { return m_selectedClipID; }
    void setSelectedClipID(std::optional<QUuid> id);

    ClipSelectionState current() const { return { m_category, m_selectedClipID }; }
    void restore(const ClipSelectionState& state);

    QUuid presentationID() const { return m_presentationID; }
    // A new showing: a new identity, Clipboard History and no search. The
    // selected clip stays; the shelf positions on it.
    void beginPresentation();

    // The store's clips for this folder and search, as the shelf lists them.
    ClipItemList visibleClips(ClipSearch& search, const UserPreferences& preferences) const;

signals:
    void selectedCategoryChanged();
    // The search text or its tokens, after their own announcement.
    void searchChanged();
    void searchTextChanged();
    void searchTokensChanged();
    void selectedClipIDChanged();
    void presentationIDChanged();

private:
    ClipCategory m_category = ClipCategory::history();
    QString m_searchText;
    QList<ClipSearchToken> m_searchTokens;
    std::optional<QUuid> m_selectedClipID;
    QUuid m_presentationID = QUuid::createUuid();
};

} // namespace vorlen
