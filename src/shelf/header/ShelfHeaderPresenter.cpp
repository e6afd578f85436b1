/*
 * Connects the header's widgets to the shelf's search, selection, preferences and sync state, in
 * both directions. User input goes out to the controllers or preferences, and their change signals
 * come back to the refresh methods, which read the current state again and push it into the
 * widgets. Because a refresh starts from state rather than from the event, it can be run at any
 * time, and the constructor runs the search and sync ones once to fill the header. The suggestion
 * list and the sync popover follow the same path, and both also depend on the header being
 * visible.
 */
#include "shelf/header/ShelfHeaderPresenter.h"

#include "model/UserPreferences.h"
#include "shelf/core/ShelfHosting.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/core/SyncDetailsShowing.h"
#include "shelf/header/ShelfHeaderBar.h"
#include "shelf/header/SyncDetailsPopover.h"
#include "shelf/header/SyncStatusBadge.h"
#include "shelf/keys/ShelfKeyboardController.h"
#include "shelf/search/SearchSuggestionList.h"
#include "shelf/search/ShelfSearchBar.h"
#include "shelf/search/ShelfSearchController.h"
#include "store/ClipSyncControls.h"
#include "store/PublishedClips.h"
#include "ui/accessibility/AccessibleAnnouncement.h"
#include "ui/controls/HeaderIconButton.h"
#include "ui/look/ColorScheme.h"

#include <QLineEdit>

namespace vorlen {

ShelfHeaderPresenter::ShelfHeaderPresenter(ShelfHeaderBar& header, const ShelfServices& services,
    ShelfSearchController& search, SyncDetailsShowing& syncDetails, ShelfKeyboardController& keys, QObject* parent,
    FrameTimer& frames)
    : QObject(parent)
    , m_header(header)
    , m_services(services)
    , m_search(search)
    , m_syncDetails(syncDetails)
    , m_suggestionList(new SearchSuggestionList(header.searchBar(), frames))
    , m_settingsActivation(services.clock)
{
    ShelfSelection& selection = services.selection;
    ShelfSearchBar* bar = m_header.searchBar();

    connect(bar, &ShelfSearchBar::textEdited, &selection, &ShelfSelection::setSearchText);
    connect(bar, &ShelfSearchBar::chipRemoveRequested, &m_search, &ShelfSearchController::removeSearchToken);
    connect(bar, &ShelfSearchBar::clearRequested, &m_search, &ShelfSearchController::clearSearch);
    // Closes a loop: the field reports its focus, the controller's focus signal runs
    // refreshSearch(), and that moves focus only if field and controller disagree, so the loop
    // settles.
    connect(bar, &ShelfSearchBar::focusChanged, &m_search, &ShelfSearchController::setSearchFocused);
    // The keys act where the reader was told they do: a field the toolkit
    // hands the keyboard on its own keeps it only while the search is where
    // the keys go (the window coming back to a search being typed).
    connect(bar, &ShelfSearchBar::focusPassedOn, this, [this] {
        if (!m_search.isSearchFocused())
            m_header.window()->setFocus(Qt::OtherFocusReason);
    });
    // The signal's second flag is not used here.
    connect(&keys, &ShelfKeyboardController::searchFocusRequested, this,
        [this](bool focused, bool) { moveSearchFocus(focused); });
    connect(m_suggestionList, &SearchSuggestionList::suggestionHovered, &m_search,
        &ShelfSearchController::hoverSuggestion);
    connect(m_suggestionList, &SearchSuggestionList::suggestionChosen, &m_search,
        &ShelfSearchController::applySearchSuggestion);
    // The three signals share one signature, which lets a braced list hold them.
    for (auto signal : { &ShelfSearchController::suggestionsChanged, &ShelfSearchController::searchFocusChanged,
             &ShelfSearchController::highlightedSuggestionChanged })
        connect(&m_search, signal, this, &ShelfHeaderPresenter::refreshSearch);
    connect(&selection, &ShelfSelection::searchChanged, this, &ShelfHeaderPresenter::refreshSearch);
    connect(&m_syncDetails, &SyncDetailsShowing::shownChanged, this, &ShelfHeaderPresenter::refreshSyncDetails);

    connect(m_header.syncBadge(), &QAbstractButton::clicked, this, &ShelfHeaderPresenter::toggleSyncDetails);
    connect(m_header.captureButton(), &QAbstractButton::clicked, this, &ShelfHeaderPresenter::toggleCapturePaused);
    connect(m_header.settingsButton(), &QAbstractButton::clicked, this, &ShelfHeaderPresenter::openSettings);
    connect(m_header.hideButton(), &QAbstractButton::clicked, this, &ShelfHeaderPresenter::hideShelfFromHeader);
    connect(&services.preferences, &UserPreferences::changed, this, [this] {
        // The button's new name alone goes unheard: the change is said.
        const bool paused = m_services.preferences.capturePaused();
        // The handler runs for changes to other preferences too, so the last known value decides
        // whether there is anything to announce.
        if (paused != m_capturePaused)
            AccessibleAnnouncement::announce(m_header, paused ? QStringLiteral("Capture paused") : QStringLiteral("Capture resumed"));
        m_capturePaused = paused;
        m_header.setCapturePaused(paused);
        // The sync switch and the last export and import times are preferences as well, so the
        // badge may have changed.
        refreshSync();
        refreshSearch();
    });
    connect(&services.published, &PublishedClips::iCloudSyncPhaseChanged, this, &ShelfHeaderPresenter::refreshSync);
    connect(&services.published, &PublishedClips::clipsChanged, this, &ShelfHeaderPresenter::refreshSyncDetails);

    // Taken before any change arrives, so a shelf that starts paused does not announce it at the
    // first unrelated preference change.
    m_capturePaused = services.preferences.capturePaused();
    m_header.setCapturePaused(m_capturePaused);
    bar->setText(selection.searchText());
    refreshSearch();
    refreshSync();
}

ShelfHeaderPresenter::~ShelfHeaderPresenter()
{
    // The list was built on the search bar, not on this presenter, so it is deleted explicitly
    // here.
    delete m_suggestionList;
}

SearchSuggestionList* ShelfHeaderPresenter::suggestionList() const
{
    return m_suggestionList;
}

void ShelfHeaderPresenter::moveSearchFocus(bool focused)
{
    QLineEdit* field = m_header.searchBar()->field();
    if (focused) {
        // Leaves a field that already has the keyboard alone. The other branch acts only when the
        // field holds it, so dropping search focus does not pull the keyboard from another widget.
        if (!field->hasFocus())
            field->setFocus(Qt::OtherFocusReason);
    } else if (field->hasFocus()) {
        // The keyboard goes back to the shelf itself, where the key monitor reads it.
        m_header.window()->setFocus(Qt::OtherFocusReason);
    }
}

// Brings text, chips, clear button, focus and suggestions in line with the search state. Focus is
// moved only while the header is visible, so a hidden shelf does not claim the keyboard.
void ShelfHeaderPresenter::refreshSearch()
{
    const ShelfSelection& selection = m_services.selection;
    ShelfSearchBar* bar = m_header.searchBar();
    bar->setText(selection.searchText());
    const ColorScheme scheme = colorSchemeOf(*bar);
    QList<SearchChip> chips;
    for (const ClipSearchToken& token : selection.searchTokens())
        chips.append({ token, m_search.searchTokenTint(token).color(scheme) });
    // The sizes must be compared first, because this form of std::equal reads as many chips from
    // the bar as the new list holds. Tints count as well as tokens, so a changed colour scheme
    // replaces the chips, while an unchanged list leaves them in place.
    if (chips.size() != bar->chips().size()
        || !std::equal(chips.begin(), chips.end(), bar->chips().begin(),
            [](const SearchChip& a, const SearchChip& b) { return a.token == b.token && a.tint == b.tint; }))
        bar->setChips(chips);
    bar->setClearEnabled(m_search.canClearSearch());
    // The field follows the shelf's focus slot.
    if (m_search.isSearchFocused() != bar->field()->hasFocus() && m_header.isVisible())
        moveSearchFocus(m_search.isSearchFocused());
    refreshSuggestions();
}

void ShelfHeaderPresenter::refreshSuggestions()
{
    if (!m_suggestionList)
        return;
    // Checked before the search state: with the header out of sight the list is hidden directly,
    // whatever the controller says about suggestions.
    if (!m_header.isVisible()) {
        m_suggestionList->hide();
        return;
    }
    if (!m_search.areSearchSuggestionsVisible()) {
        m_suggestionList->dismiss();
        return;
    }
    // Filled before it is presented, so it does not come up with the previous suggestions.
    m_suggestionList->setSuggestions(m_search.searchSuggestions(), m_search.highlightedSuggestionID());
    m_suggestionList->present();
}

bool ShelfHeaderPresenter::isSyncBadgeShown() const
{
    const ShelfServices& services = m_services;
    // Either condition is enough: the badge stays while sync is configured even if the preference
    // is off.
    return services.preferences.iCloudSyncEnabled() || services.sync.iCloudSyncConfigured();
}

SyncStatusAppearance ShelfHeaderPresenter::syncStatusAppearance() const
{
    const ShelfServices& services = m_services;
    return SyncStatusAppearance::of(services.sync.iCloudSyncPhase(), services.preferences.lastICloudSyncExportedAt(),
        services.preferences.lastICloudSyncImportedAt());
}

SyncStatusCounts ShelfHeaderPresenter::syncStatusCounts() const
{
    const UserPreferences& preferences = m_services.preferences;
    SyncStatusCounts counts;
    // Asked for once, so the clip, folder record and byte figures below come from the same answer.
    const ClipSyncCounts carried = m_services.sync.syncCounts();
    // Every clip sync carries is ready: its content travels beside the records.
    counts.readyClips = carried.clips;
    counts.syncableClips = carried.clips;
    counts.folderRecords = carried.folderRecords;
    // Counts the folders in the preferences, whereas folderRecords comes from sync, so the two can
    // differ.
    counts.folders = static_cast<int>(preferences.categories().size());
    counts.payloadBytes = carried.payloadBytes;
    counts.lastExportedAt = preferences.lastICloudSyncExportedAt();
    counts.lastImportedAt = preferences.lastICloudSyncImportedAt();
    return counts;
}

void ShelfHeaderPresenter::refreshSync()
{
    const bool shown = isSyncBadgeShown();
    m_header.setSyncBadgeVisible(shown);
    if (shown)
        m_header.syncBadge()->setAppearance(syncStatusAppearance());
    // Runs even when the badge has just been hidden, so that an open popover closes along with it.
    refreshSyncDetails();
}

void ShelfHeaderPresenter::refreshSyncDetails()
{
    // The figures walk the clip list: worked out only while the popover shows.
    const bool wanted = m_syncDetails.isShown() && isSyncBadgeShown() && m_header.isVisible();
    // Three things must hold: details asked for, badge shown, header visible. Losing one closes
    // the popover, and the return skips counting the clips.
    if (!wanted) {
        if (m_syncPopover && m_syncPopover->isPresented())
            m_syncPopover->dismiss();
        return;
    }
    // Made on first use and kept for later openings, so its closed signal is connected just once.
    if (!m_syncPopover) {
        m_syncPopover = new SyncDetailsPopover(m_header.syncBadge(), this);
        // Clears the flag when the popover closes by itself; otherwise the next click on the badge
        // would turn the flag off instead of opening the details.
        connect(m_syncPopover, &SyncDetailsPopover::closed, this, [this] { m_syncDetails.setShown(false); });
    }
    // An open popover passes here again on each clip or sync change, which renews its rows,
    // including those that depend on the current time.
    m_syncPopover->view().setContent(
        syncStatusAppearance(), syncStatusRows(syncStatusCounts(), m_services.clock.now()));
    m_syncPopover->present();
}

void ShelfHeaderPresenter::toggleSyncDetails()
{
    // Only flips the flag; shownChanged then leads to refreshSyncDetails(), which opens or closes
    // the popover.
    m_syncDetails.setShown(!m_syncDetails.isShown());
}

void ShelfHeaderPresenter::toggleCapturePaused()
{
    UserPreferences& preferences = m_services.preferences;
    // Writes the preference and leaves the button alone. The handler for preference changes
    // updates the icon and makes the announcement, so a pause set elsewhere looks and sounds the
    // same.
    preferences.setCapturePaused(!preferences.capturePaused());
}

void ShelfHeaderPresenter::openSettings()
{
    ShelfHosting& host = m_services.host;
    // The order matters: the shelf is told to hide, then the window is opened, and only then is
    // there a settings window to bring to the front.
    host.hideShelf();
    host.openSettingsWindow();
    m_settingsActivation.bringSettingsWindowToFront();
}

void ShelfHeaderPresenter::hideShelfFromHeader()
{
    m_services.host.hideShelf();
}

} // namespace vorlen
