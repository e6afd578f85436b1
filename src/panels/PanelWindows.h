#pragma once

#include <QPoint>

class QWidget;
class QWindow;

namespace vorlen::panel_windows {

// The top-level widget behind a native window of this program; none for others.
QWidget* widgetOf(QWindow* window);
// True when `window` is `panel` or its chain of parents (widget parents or
// transient parents) reaches it: a popover or menu opened from the panel.
bool reaches(const QWidget* window, const QWidget* panel);
// A window whose title contains "settings" in any letter case.
bool isSettingsWindow(const QWidget* window);
// Popups, menus, completion lists and dialogs of this program: opened for a
// moment over whatever is on screen, they never mean the user went elsewhere.
bool isTransientHelperWindow(const QWidget* window);
// This program's visible window under a global point that takes clicks; the
// dimming overlay and other click-through windows do not count.
QWidget* clickableWindowAt(QPoint globalPoint);

} // namespace vorlen::panel_windows
