/*
 * Connects the global shortcuts to the application state. Each key release queues its action for
 * the event loop, which runs it only if the state still exists.
 */
#include "app/AppState.h"

#include "app/PasteHelper.h"
#include "model/UserPreferences.h"
#include "platform/GlobalShortcuts.h"

#include <QPointer>
#include <QTimer>

namespace vorlen {

void AppState::registerShortcuts()
{
    m_shortcutsRegistered = true;
    GlobalShortcuts& shortcuts = m_services.shortcuts;
    // The standard shortcuts are defined before handlers are attached to their names.
    shortcuts.defineStandardShortcuts();
    // These lambdas capture nothing, so they convert to plain function pointers and one loop can
    // register them all.
    const std::pair<QString, void (*)(AppState&)> handlers[] = {
        { shortcut_names::toggleShelf, [](AppState& state) { state.toggleShelf(); } },
        { shortcut_names::pauseCapture, [](AppState& state) { state.toggleCapturePause(); } },
        { shortcut_names::showPasteHelper, [](AppState& state) { state.pasteHelper().toggle(std::nullopt); } },
        { shortcut_names::pasteLastCopy, [](AppState& state) { state.pasteLastCopy(); } },
    };
    for (const auto& [name, action] : handlers) {
        // The handler only schedules the action, and holds the state weakly:
        // it must not run inside the key event it answers.
        shortcuts.onKeyUp(name, [self = QPointer<AppState>(this), action] {
            // A zero timeout runs the action once control is back in the event loop; the pointer
            // is checked then, not when the key is released.
            QTimer::singleShot(0, [self, action] {
                if (self)
                    action(*self);
            });
        });
    }
}

void AppState::toggleCapturePause()
{
    preferences().setCapturePaused(!preferences().capturePaused());
}

} // namespace vorlen
