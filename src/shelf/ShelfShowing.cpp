#include "shelf/ShelfShowing.h"

#include "shelf/accessibility/ShelfAnnouncements.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/folders/FolderColorPanel.h"
#include "shelf/folders/FolderDeleteConfirmation.h"
#include "shelf/folders/FolderStrip.h"
#include "shelf/folders/FolderStripController.h"
#include "shelf/folders/FolderStripOrEditor.h"
#include "shelf/header/ShelfHeaderBar.h"
#include "shelf/header/ShelfHeaderPresenter.h"
#include "shelf/header/SyncStatusBadge.h"
#include "shelf/keys/ShelfKeyboardController.h"
#include "shelf/keys/ShelfKeyMonitor.h"
#include "shelf/rail/RailView.h"
#include "shelf/rail/ShelfCardWiring.h"
#include "shelf/search/ShelfSearchBar.h"
#include "shelf/search/ShelfSearchController.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfView.h"
#include "ui/accessibility/AccessibleWindowActivation.h"
#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/controls/HeaderIconButton.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QFocusEvent>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace vorlen {

ShelfShowing::ShelfShowing(ShelfView& view)
    : QObject(&view)
    , m_view(view)
{
}

ShelfView* ShelfShowing::make(ShelfController& shelf, QWidget* parent, CardFrameTimer& frames)
{
    auto* view = new ShelfView(shelf, parent, frames);
    auto* showing = new ShelfShowing(*view);
    FolderStripController& folders = shelf.folders();
    // The folder controls open the program's one colour panel.
    FolderColorPanel::attach(folders.folderColorPanelCoordinator());
    view->setClipDropController(&shelf.drops());
    view->setOverlayContent(new FolderDeleteConfirmation(folders));
    showing->m_keys = new ShelfKeyboardController(shelf.parts(), showing);
    showing->addHeader(shelf, frames);
    showing->addKeyHandling();
    showing->addKeyboardPlaces();
    // A list that changes under the keyboard (an undo, a deletion) may
    // leave it on no card: it is given one.
    QObject::connect(&shelf, &ShelfController::displayedClipsChanged, showing, &ShelfShowing::settleKeyboardPlaceSoon);
    new ShelfAnnouncements(*view, [view] { return view->emptyState(); }, shelf.services(), shelf, *showing->m_keys,
        shelf.sealedClips());
    return view;
}

QList<QAbstractButton*> ShelfShowing::headerButtons() const
{
    // The "New folder" button first: Tab reaches it from the last folder.
    return { m_folderSlot->strip().newFolderStop(), m_header->syncBadge(), m_header->captureButton(),
        m_header->settingsButton(), m_header->hideButton() };
}

QList<QAbstractButton*> ShelfShowing::headerStops() const
{
    QList<QAbstractButton*> stops;
    for (QAbstractButton* button : headerButtons()) {
        if (button && button->isVisible() && button->isEnabled())
            stops.append(button);
    }
    return stops;
}

void ShelfShowing::addKeyboardPlaces()
{
    for (QAbstractButton* button : headerButtons())
        if (button)
            button->installEventFilter(this);
    m_keys->setHeaderStops({
        .count = [this] { return int(headerStops().size()); },
        .focused = [this] {
            const QList<QAbstractButton*> stops = headerStops();
            for (int i = 0; i < stops.size(); ++i)
                if (stops[i]->hasFocus())
                    return i;
            return -1;
        },
        .focus = [this](int stop) {
            const QList<QAbstractButton*> stops = headerStops();
            if (stop >= 0 && stop < stops.size()) {
                stops[stop]->setFocus(Qt::TabFocusReason);
                return;
            }
            // Back to the rail: the window holds the keyboard, on the selected clip.
            if (auto* focused = qobject_cast<QAbstractButton*>(m_view.window()->focusWidget()); focused && stops.contains(focused)) {
                m_view.window()->setFocus(Qt::OtherFocusReason);
                announceSelectedClip();
            }
        },
    });
    FolderStrip* strip = &m_folderSlot->strip();
    connect(m_keys, &ShelfKeyboardController::folderTabsFocusChanged, strip, &FolderStrip::setKeyboardFocusShown);
    // The tabs hold the keyboard for keys that walk them and for an empty
    // folder; a tab chosen with the pointer gives it to the selected clip of
    // its folder, which Return then pastes (an empty one keeps it on its tab).
    connect(strip, &FolderStrip::tabClicked, this, [this] {
        m_keys->setFolderTabsFocused(false);
        settleKeyboardPlaceSoon();
    });
    // While the tabs or a header button hold the keyboard, a folder's
    // selected clip is told as selected but does not take the focus; back
    // on the rail, it does.
    if (AccessibleSelectionAnnouncer* announcer = railAnnouncer()) {
        ShelfKeyboardController* keys = m_keys;
        announcer->setMovesFocus([keys] { return !keys->areFolderTabsFocused() && keys->focusedHeaderStop() < 0; });
    }
    // Back on the rail, not in the search field that typing from the tabs
    // gave the keyboard to.
    connect(m_keys, &ShelfKeyboardController::folderTabsFocusChanged, this, [this](bool focused) {
        if (!focused)
            QTimer::singleShot(0, this, [this] {
                if (!m_keys->parts().search.isSearchFocused() && !m_keys->areFolderTabsFocused())
                    announceSelectedClip();
            });
    });
    // An empty folder's tab tells that the folder is empty, as the shelf
    // shows it where the clips would be.
    strip->setSelectedTabNote([this] {
        return showsNoClip() ? ShelfAnnouncements::emptyStateSentence(m_view.emptyState()) : QString();
    });
    ShelfSelection* selection = &m_keys->parts().services.selection;
    connect(selection, &ShelfSelection::selectedCategoryChanged, this, &ShelfShowing::settleKeyboardPlaceSoon);
    connect(selection, &ShelfSelection::selectedClipIDChanged, this, &ShelfShowing::settleKeyboardPlaceSoon);
    connect(qApp, &QApplication::focusChanged, this, &ShelfShowing::settleKeyboardPlaceSoon);
    // The keyboard back from an emptied search or a closed delete-folder
    // question: the reader goes back with it, to the clip or the tab.
    connect(m_keys, &ShelfKeyboardController::searchCleared, this, &ShelfShowing::announceKeyboardPlace);
    FolderStripController* folders = &m_keys->parts().folders;
    connect(folders, &FolderStripController::pendingDeletionChanged, this, [this, folders] {
        if (!folders->categoryPendingDeletion())
            announceKeyboardPlace();
    });
    // A folder's menu closed where nothing else takes the keyboard (Escape,
    // a colour chosen) leaves it where it was, on the tab the menu came from
    // or on the selected clip; the reader, last on one of the menu's rows,
    // is told so, or it stays on a row now gone.
    connect(folders, &FolderStripController::folderMenuChanged, this, [this, folders] {
        if (folders->contextMenuCategoryID())
            return;
        QTimer::singleShot(0, this, [this, folders] {
            // Not when a click in another program closed it.
            if (!folders->contextMenuCategoryID() && !m_keys->isEditing() && m_view.isVisible()
                && QGuiApplication::applicationState() == Qt::ApplicationActive)
                announceKeyboardPlace();
        });
    });
    connect(m_keys, &ShelfKeyboardController::cardMenuRequested, this, [this](const QUuid& clipID) {
        RailView* rail = m_view.railView();
        QMenu* menu = rail ? rail->openCardMenu(clipID) : nullptr;
        if (!menu)
            return;
        // A menu left without a choice gives the keyboard back to its card,
        // and the reader goes back with it; a choice says where it leads.
        auto chosen = std::make_shared<bool>(false);
        connect(menu, &QMenu::triggered, this, [chosen] { *chosen = true; });
        connect(menu, &QMenu::aboutToHide, this, [this, chosen] {
            QTimer::singleShot(0, this, [this, chosen] {
                if (!*chosen)
                    announceSelectedClip();
            });
        });
    });
    // A closed preview gives the keyboard back to its card.
    ShelfCardWiring* cards = &m_keys->parts().cards;
    connect(cards, &ShelfCardWiring::previewingClipIDChanged, this, [this, cards] {
        if (!cards->previewingClipID())
            announceSelectedClip();
    });
    // Shown, the shelf speaks its selected clip once it has the keyboard,
    // after the window itself: the first Right then goes to the next clip.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (window && m_view.isVisible() && m_view.window()->windowHandle() == window)
            announceSelectedClip();
    });
    // So does a finished rename, and the reader hears the new title.
    connect(cards, &ShelfCardWiring::cardsChanged, this, [this, cards, wasRenaming = false]() mutable {
        const bool renaming = cards->editingClipTitleID().has_value();
        if (wasRenaming && !renaming)
            announceSelectedClip();
        wasRenaming = renaming;
    });
}

AccessibleSelectionAnnouncer* ShelfShowing::railAnnouncer() const
{
    RailView* rail = m_view.railView();
    return rail ? rail->findChild<AccessibleSelectionAnnouncer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool ShelfShowing::holdsKeyboardItself() const
{
    QWidget* window = m_view.window();
    return m_view.isVisible() && window->isActiveWindow() && QApplication::focusWidget() == window
        && !QApplication::activePopupWidget();
}

bool ShelfShowing::showsNoClip() const
{
    return m_keys->parts().list.visibleClips().isEmpty();
}

void ShelfShowing::settleKeyboardPlaceSoon()
{
    if (std::exchange(m_settlePending, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_settlePending = false;
        settleKeyboardPlace();
    });
}

void ShelfShowing::settleKeyboardPlace()
{
    if (!holdsKeyboardItself() || m_keys->areFolderTabsFocused() || m_keys->focusedHeaderStop() >= 0
        || m_keys->isEditing() || m_keys->isPopoverOpen() || m_keys->parts().search.isSearchFocused())
        return;
    if (!showsNoClip()) {
        if (!m_keys->parts().list.selectedLiveClip()) {
            m_keys->showVisibleClips();
            m_keys->selectedOrFirstClip();
        }
        return;
    }
    // The tab takes the reader's focus as it takes the keyboard, and says the folder is empty.
    m_keys->setFolderTabsFocused(true);
}

void ShelfShowing::announceSelectedClip()
{
    // No clip to take the keyboard (an empty folder): the folder's tab takes it.
    if (showsNoClip()) {
        settleKeyboardPlaceSoon();
        return;
    }
    AccessibleSelectionAnnouncer* announcer = railAnnouncer();
    if (!announcer)
        return;
    // After the toolkit's own word on the window or widget that took the keyboard.
    QTimer::singleShot(0, announcer, [announcer] { announcer->announceAgain(); });
}

void ShelfShowing::announceKeyboardPlace()
{
    if (!m_keys->areFolderTabsFocused()) {
        announceSelectedClip();
        return;
    }
    FolderStrip* strip = &m_folderSlot->strip();
    if (auto* announcer = strip->findChild<AccessibleSelectionAnnouncer*>(QString(), Qt::FindDirectChildrenOnly))
        QTimer::singleShot(0, announcer, [announcer] { announcer->announceAgain(); });
}

ShelfShowing* ShelfShowing::of(const ShelfView& view)
{
    return view.findChild<ShelfShowing*>(QString(), Qt::FindDirectChildrenOnly);
}

void ShelfShowing::addHeader(ShelfController& shelf, FrameTimer& frames)
{
    m_header = new ShelfHeaderBar;
    m_view.setHeaderContent(m_header);
    m_folderSlot = new FolderStripOrEditor(shelf.folders(), shelf.drops(), nullptr, frames);
    m_header->setFolderSlotContent(m_folderSlot);
    m_presenter = new ShelfHeaderPresenter(*m_header, shelf.services(), shelf.search(), shelf.syncDetails(), *m_keys, this, frames);
}

void ShelfShowing::addKeyHandling()
{
    ShelfKeyboardController* keys = m_keys;
    m_monitor = new ShelfKeyMonitor(
        m_view.window(), [keys] { return keys->keyState(); },
        [keys](const ShelfKeyDecision& decision) { keys->perform(decision); }, this);
    m_monitor->beforeShortcuts = [this] { refreshActions(); };
    m_monitor->setSearchField(m_header->searchBar()->field());
    // The monitor belongs to this showing: its view coming on screen installs
    // it and its view leaving (or going) removes it, whatever other showings do.
    m_view.installEventFilter(this);
    if (m_view.isVisible())
        installMonitor();

    // The hidden actions act on the keys the monitor passes on: Return and
    // Escape while a field holds the keyboard, and every Ctrl+Backspace (a
    // focused text field takes that one itself, deleting a word).
    QWidget* layer = m_view.hiddenShortcutLayer();
    auto addAction = [this, layer](const QString& text, QList<QKeySequence> sequences, auto act) {
        auto* action = new QAction(text, layer);
        action->setShortcuts(sequences);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setAutoRepeat(false);
        connect(action, &QAction::triggered, this, act);
        layer->addAction(action);
        return action;
    };
    m_restoreSelected = addAction(QStringLiteral("Restore Selected"), { QKeySequence(Qt::Key_Return) },
        [keys] { keys->restoreSelected(); });
    // Delete without a modifier deletes the selected card too, as people here
    // expect; a focused text field keeps that key for itself.
    m_deleteSelected = addAction(QStringLiteral("Delete Selected"),
        { QKeySequence(Qt::CTRL | Qt::Key_Backspace), QKeySequence(Qt::Key_Delete) },
        [keys] { keys->deleteSelected(); });
    m_closeShelf = addAction(QStringLiteral("Close Shelf"), { QKeySequence(Qt::Key_Escape) },
        [keys] { keys->closeShelf(); });
    refreshActions();
}

void ShelfShowing::installMonitor()
{
    m_monitor->setShelfWindow(m_view.window());
    m_monitor->install();
    // The reader hears the window's name as it appears, not again after
    // each menu or popover that borrowed the keyboard.
    tellWindowActivationOnlyAsItChanges(*m_view.window());
    // The keyboard starts on the shelf itself, on the selected clip the
    // reader is told of: a window that gains the focus with no control of
    // its own to give it to hands it to its first, the search field, where
    // the Menu key would open the field's menu instead of the card's. A
    // showing that ended in the search field (a paste from a search) left
    // it marked as holding the keyboard; this showing has no search.
    ShelfSearchController& search = m_keys->parts().search;
    if (search.isSearchFocused() && !m_keys->parts().services.selection.isSearchActive())
        m_keys->setSearchFocused(false, false);
    if (!search.isSearchFocused())
        m_view.window()->setFocus(Qt::OtherFocusReason);
}

bool ShelfShowing::eventFilter(QObject* watched, QEvent* event)
{
    // A header button holds the keyboard only when Tab brought it there:
    // the window handing its focus to the first control that takes one as
    // it opens would make Return press a button instead of pasting.
    if (event->type() == QEvent::FocusIn && watched != &m_view) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
            m_view.window()->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (watched == &m_view) {
        if (event->type() == QEvent::Show)
            installMonitor();
        else if (event->type() == QEvent::Hide)
            m_monitor->remove();
    }
    return QObject::eventFilter(watched, event);
}

void ShelfShowing::refreshActions()
{
    m_restoreSelected->setEnabled(m_keys->isRestoreSelectedEnabled());
}

} // namespace vorlen
