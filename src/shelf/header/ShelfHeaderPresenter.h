#pragma once

#include "ui/motion/FrameTimer.h"
#include "ui/windows/SettingsWindowActivation.h"
#include "shelf/header/SyncStatusAppearance.h"

#include <QObject>
#include <QPointer>

namespace vorlen {

class SearchSuggestionList;
class ShelfHeaderBar;
class ShelfKeyboardController;
class ShelfSearchController;
class SyncDetailsPopover;
class SyncDetailsShowing;
struct ShelfServices;

// Keeps the header's views in step with the shelf's state and sends their
// clicks and edits back: the search text and chips, the suggestion window,
// the sync badge and its details popover, and the three buttons.
class ShelfHeaderPresenter final : public QObject {
    Q_OBJECT
public:
    // The services, the search and the sync details' state are the shelf's,
    // which outlives the header.
    ShelfHeaderPresenter(ShelfHeaderBar& header, const ShelfServices& services, ShelfSearchController& search,
        SyncDetailsShowing& syncDetails, ShelfKeyboardController& keys, QObject* parent = nullptr,
        FrameTimer& frames = FrameTimer::shared());
    ~ShelfHeaderPresenter() override;

    SearchSuggestionList* suggestionList() const;
    SyncDetailsPopover* syncDetailsPopover() const { return m_syncPopover; }

    bool isSyncBadgeShown() const;
    SyncStatusAppearance syncStatusAppearance() const;
    SyncStatusCounts syncStatusCounts() const;

    // Actions of the header's buttons.
    void toggleSyncDetails();
    void toggleCapturePaused();
    void openSettings();
    void hideShelfFromHeader();

private:
    void refreshSearch();
    void refreshSuggestions();
    void refreshSync();
    void refreshSyncDetails();
    void moveSearchFocus(bool focused);

    ShelfHeaderBar& m_header;
    const ShelfServices& m_services;
    ShelfSearchController& m_search;
    SyncDetailsShowing& m_syncDetails;
    QPointer<SearchSuggestionList> m_suggestionList;
    SyncDetailsPopover* m_syncPopover = nullptr;
    SettingsWindowActivation m_settingsActivation;
    bool m_capturePaused = false;
};

} // namespace vorlen
