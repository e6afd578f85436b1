/*
 * Wires the keyboard and header objects of one shelf view together around a single object that the
 * view owns. The key monitor gets two callbacks, one reading the shelf's key state and one
 * performing the decision, and follows the shelf controller's signals for when to be installed.
 * The hidden actions end in the same keyboard controller, so both routes act on the same state.
 * The order in install matters, because later objects take references or pointers to earlier ones.
 */
#include "shelf/ShelfInteraction.h"

#include "shelf/RailView.h"
#include "shelf/ShelfController.h"
#include "shelf/ShelfHeaderBar.h"
#include "shelf/ShelfHeaderPresenter.h"
#include "shelf/ShelfKeyMonitor.h"
#include "shelf/ShelfKeyboardController.h"
#include "shelf/ShelfSearchController.h"
#include "shelf/ShelfView.h"

#include <QAction>

namespace vorlen {

ShelfInteraction::ShelfInteraction(ShelfView& view)
    : QObject(&view)
    , m_view(view)
{
}

ShelfInteraction* ShelfInteraction::install(ShelfView& view, std::function<void()> openSettingsWindow)
{
    auto* interaction = new ShelfInteraction(view);
    ShelfController& shelf = view.controller();
    interaction->m_search = new ShelfSearchController(shelf, interaction);
    interaction->m_keys = new ShelfKeyboardController(shelf, *interaction->m_search, interaction);
    // The guarded pointer turns null once the view is destroyed; the callback then answers 0.0, as
    // it does while the view has no rail.
    QPointer<ShelfView> guard(&view);
    interaction->m_keys->railScrollOffset = [guard] {
        return guard && guard->railView() ? guard->railView()->contentOffset() : 0.0;
    };

    interaction->m_header = new ShelfHeaderBar;
    view.setHeaderContent(interaction->m_header);
    interaction->m_presenter = new ShelfHeaderPresenter(*interaction->m_header, shelf, *interaction->m_search,
        *interaction->m_keys, interaction);
    interaction->m_presenter->openSettingsWindow = std::move(openSettingsWindow);

    ShelfKeyboardController* keys = interaction->m_keys;
    interaction->m_monitor = new ShelfKeyMonitor(
        view.window(), [keys] { return keys->keyState(); },
        [keys](const ShelfKeyDecision& decision) { keys->perform(decision); }, interaction);
    interaction->m_monitor->beforeShortcuts = [interaction] { interaction->refreshActions(); };
    connect(&shelf, &ShelfController::eventMonitorsInstalled, interaction, [interaction] {
        // The window is read again at each installation, because QWidget::window() answers with
        // the view itself until the view has a parent, so the value passed at construction may be
        // outdated.
        interaction->m_monitor->setShelfWindow(interaction->m_view.window());
        interaction->m_monitor->install();
    });
    connect(&shelf, &ShelfController::eventMonitorsRemoved, interaction->m_monitor, &ShelfKeyMonitor::remove);
    // The signal may have been emitted before the connection above existed, so a shelf that
    // already has its monitors installed is caught up here.
    if (shelf.areEventMonitorsInstalled())
        interaction->m_monitor->install();

    // The hidden actions act on the keys the monitor passes on: Return and
    // Escape while a field holds the keyboard, and every Ctrl+Backspace (a
    // focused text field takes that one itself, deleting a word).
    QWidget* layer = view.hiddenShortcutLayer();
    // A window shortcut fires wherever the focus is inside the window, but only once the action
    // belongs to a widget there, hence the layer. Without auto-repeat, holding Ctrl+Backspace
    // triggers one deletion and not a run of them.
    auto addAction = [layer, interaction](const QString& text, QList<QKeySequence> keys, auto act) {
        auto* action = new QAction(text, layer);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setAutoRepeat(false);
        connect(action, &QAction::triggered, interaction, act);
        layer->addAction(action);
        return action;
    };
    interaction->m_restoreSelected = addAction(QStringLiteral("Restore Selected"), { QKeySequence(Qt::Key_Return) },
        [keys] { keys->restoreSelected(); });
    // Delete without a modifier deletes the selected card too, as people here
    // expect; a focused text field keeps that key for itself.
    interaction->m_deleteSelected = addAction(QStringLiteral("Delete Selected"),
        { QKeySequence(Qt::CTRL | Qt::Key_Backspace), QKeySequence(Qt::Key_Delete) },
        [keys] { keys->deleteSelected(); });
    interaction->m_closeShelf = addAction(QStringLiteral("Close Shelf"), { QKeySequence(Qt::Key_Escape) },
        [keys] { keys->closeShelf(); });
    // This has to follow the creation of the restore action, which refreshActions uses without a
    // null check.
    interaction->refreshActions();
    return interaction;
}

ShelfInteraction* ShelfInteraction::of(const ShelfView& view)
{
    // Works because the constructor makes the view the QObject parent; the result is null for a
    // view without an interaction.
    return view.findChild<ShelfInteraction*>(QString(), Qt::FindDirectChildrenOnly);
}

void ShelfInteraction::refreshActions()
{
    m_restoreSelected->setEnabled(m_keys->isRestoreSelectedEnabled());
}

} // namespace vorlen
