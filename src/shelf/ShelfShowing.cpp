#include "shelf/ShelfShowing.h"

#include "shelf/FolderColorPanel.h"
#include "shelf/FolderDeleteConfirmation.h"
#include "shelf/FolderStripOrEditor.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfHeaderBar.h"
#include "shelf/ShelfHeaderPresenter.h"
#include "shelf/ShelfKeyMonitor.h"
#include "shelf/ShelfKeyboardController.h"
#include "shelf/ShelfSearchBar.h"
#include "shelf/ShelfView.h"

#include <QAction>
#include <QEvent>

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
    showing->m_keys = new ShelfKeyboardController(shelf, showing);
    showing->addHeader(shelf, frames);
    showing->addKeyHandling(shelf);
    return view;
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
    m_presenter = new ShelfHeaderPresenter(*m_header, shelf, *m_keys, this, frames);
}

void ShelfShowing::addKeyHandling(ShelfController& shelf)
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
}

bool ShelfShowing::eventFilter(QObject* watched, QEvent* event)
{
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
