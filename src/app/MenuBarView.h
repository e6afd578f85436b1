#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace vorlen {

class AppState;

// The tray item and its menu: show the shelf (or set Vorlen up), pause or
// resume capture, check for updates, the store's last error, settings, quit.
// The menu is rebuilt whenever something it shows changes.
class MenuBarView final : public QObject {
    Q_OBJECT
public:
    MenuBarView(AppState& appState, std::function<void()> openSettings, QObject* parent = nullptr);
    ~MenuBarView() override;

    QMenu* menu() const { return m_menu; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    // "MenuBarActive" or "MenuBarPaused", the image the tray shows now.
    QString trayImageName() const { return m_trayImageName; }
    // Rebuilt each time a recorded shortcut changes, so the two shortcut
    // items show the combination the user recorded last.
    int shortcutRefreshToken() const { return m_shortcutRefreshToken; }

    // The menu's items, separators left out.
    QList<QAction*> items() const;
    QAction* item(const QString& title) const;

    void rebuild();

    void toggleShelfAction();
    void toggleCaptureAction();
    void checkForUpdatesAction();
    void openSettingsAction();
    void quitAction();

private:
    void scheduleRebuild();
    void updateTrayImage();

    AppState& m_appState;
    std::function<void()> m_openSettings;
    QMenu* m_menu = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QString m_trayImageName;
    int m_shortcutRefreshToken = 0;
    bool m_rebuildPending = false;
};

} // namespace vorlen
