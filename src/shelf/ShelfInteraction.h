#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;

namespace vorlen {

class ShelfHeaderBar;
class ShelfHeaderPresenter;
class ShelfKeyMonitor;
class ShelfKeyboardController;
class ShelfSearchController;
class ShelfView;

// What one showing of the shelf adds to its root view for the keyboard and
// the header: the header row in the header slot, the key monitor (installed
// while the shelf is on screen) and the three hidden actions of the shortcut
// layer. Made with the view and deleted with it.
class ShelfInteraction final : public QObject {
    Q_OBJECT
public:
    // `openSettingsWindow` makes or finds the application's settings window.
    static ShelfInteraction* install(ShelfView& view, std::function<void()> openSettingsWindow = {});
    // The one installed on `view`, if any.
    static ShelfInteraction* of(const ShelfView& view);

    ShelfHeaderBar& header() const { return *m_header; }
    ShelfSearchController& search() const { return *m_search; }
    ShelfKeyboardController& keys() const { return *m_keys; }
    ShelfHeaderPresenter& presenter() const { return *m_presenter; }
    ShelfKeyMonitor& monitor() const { return *m_monitor; }

    QAction* restoreSelectedAction() const { return m_restoreSelected; }
    QAction* deleteSelectedAction() const { return m_deleteSelected; }
    QAction* closeShelfAction() const { return m_closeShelf; }

    // Brings the actions' enabled states up to date (they follow the edit lock).
    void refreshActions();

private:
    explicit ShelfInteraction(ShelfView& view);

    ShelfView& m_view;
    ShelfHeaderBar* m_header = nullptr;
    ShelfSearchController* m_search = nullptr;
    ShelfKeyboardController* m_keys = nullptr;
    ShelfHeaderPresenter* m_presenter = nullptr;
    ShelfKeyMonitor* m_monitor = nullptr;
    QAction* m_restoreSelected = nullptr;
    QAction* m_deleteSelected = nullptr;
    QAction* m_closeShelf = nullptr;
};

} // namespace vorlen
