#pragma once

#include "ui/look/ColorScheme.h"

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QRect>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace vorlen {

class AppState;
class Clock;
class GlobalShortcuts;
class SystemAppearance;
class TrayAppearance;
class UpdateService;

// What the menu over the application state reads besides the state: the
// update checker, the shortcuts it shows, the desktop's colours and the time.
struct MenuBarSources {
    UpdateService& updates;
    GlobalShortcuts& shortcuts;
    SystemAppearance& appearance;
    Clock& clock;
};

// What the menu shows, read from the application state each time it is built.
struct MenuBarState {
    bool hasCompletedOnboarding = false;
    bool capturePaused = false;
    bool canCheckForUpdates = false;
    std::optional<QString> lastErrorMessage;
    // The capture monitor's status line and when it was set (none before anything happened).
    QString captureStatus;
    std::optional<QDateTime> captureStatusTime;
    // When the menu is built: a line from today shows only its time.
    QDateTime now;
    // The recorded global shortcuts; empty when none is recorded.
    QKeySequence toggleShelfShortcut;
    QKeySequence pauseCaptureShortcut;
    // The colour the panel asks its symbolic icons to be drawn in, when it says.
    std::optional<QColor> panelIconColor;
    // The desktop's colour scheme: the glyph's last resort.
    ColorScheme desktopScheme = ColorScheme::light;
};

enum class MenuBarAction { toggleShelf, toggleCapture, checkForUpdates, openSettings, quit };

// One line of the menu.
struct MenuBarItem {
    enum class Kind { action, separator, statusLine, errorLine };
    Kind kind = Kind::action;
    QString title;
    // A freedesktop icon-theme name; empty for none.
    QString symbolName;
    std::optional<MenuBarAction> action;
    bool enabled = true;
    QKeySequence shortcut;

    friend bool operator==(const MenuBarItem&, const MenuBarItem&) = default;
};

// The menu for a state: show the shelf (or set Vorlen up), pause or resume
// capture with the capture status under it, check for updates, the store's
// last error, settings, quit.
QList<MenuBarItem> menuItems(const MenuBarState& state);
// "Skipped likely secret — 14:02": the status, shortened to fit a menu, and
// its time (with the date when it is not from today).
QString captureStatusLine(const QString& status, const std::optional<QDateTime>& time, const QDateTime& now);
// The combination a menu item shows for a system-wide shortcut: only one
// that answers everywhere (recorded, and not held by another program).
QKeySequence menuShortcut(const GlobalShortcuts& shortcuts, const QString& name);
// "MenuBarActive" or "MenuBarPaused".
QString menuBarImageName(const MenuBarState& state);
// How the tray glyph is drawn: in one colour, like the panel's other
// symbolic icons, and ringed by a halo where the panel behind it is unknown.
struct TrayGlyph {
    QColor color;
    // The halo's colour; invalid for none.
    QColor halo;

    friend bool operator==(const TrayGlyph&, const TrayGlyph&) = default;
};
// The colour the panel asks for; else the one that stands out on the
// panel's own colour as read from the screen; else the text colour of the
// desktop's scheme with a halo of the other, for the panel may be light or
// dark whatever the desktop's scheme (most panels say nothing).
TrayGlyph trayGlyph(const std::optional<QColor>& panelIconColor, const std::optional<QColor>& panelBackground,
    ColorScheme desktopScheme);
// The tray icon of `imageName` in that glyph, drawn at the sizes panels use.
QIcon trayIcon(const QString& imageName, const TrayGlyph& glyph);

// The tray item and its menu: draws menuItems of the state it is given and
// hands each chosen item's action to its owner. The menu is rebuilt (on the
// next turn of the event loop) whenever the owner says something it shows
// changed.
class ShellExtension;

class MenuBarView final : public QObject {
    Q_OBJECT
public:
    MenuBarView(std::function<MenuBarState()> readState, std::function<void(MenuBarAction)> perform,
        QObject* parent = nullptr);
    ~MenuBarView() override;

    // The menu over the application state: it reads the state, performs its
    // actions there and follows every change of what it shows.
    // `tray`, when given, says which colour the panel wants its icons in.
    static std::unique_ptr<MenuBarView> forAppState(AppState& appState, MenuBarSources sources,
        std::function<void()> openSettings, TrayAppearance* tray = nullptr);

    QMenu* menu() const { return m_menu; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    QString trayImageName() const { return m_trayImageName; }
    const TrayGlyph& trayGlyph() const { return m_trayGlyph; }

    // Shows the icon on the panel `tray` speaks for whenever one comes, and
    // draws it in the colours that panel wants.
    void followTray(TrayAppearance* tray);
    // Where the panel's colour around the icon is read (given the icon's native window).
    void setPanelBackgroundReader(std::function<std::optional<QColor>(quintptr)> read);
    // Reads the panel behind the icon again and redraws the icon when it
    // changed. False while the icon has no place on a panel yet.
    bool samplePanelBackground();
    const std::optional<QColor>& panelBackground() const { return m_panelBackground; }

    // The menu's items, separators left out (brought up to date first).
    QList<QAction*> items();
    QAction* item(const QString& title);

    // Shows the menu in the desktop shell's top bar too (GNOME, which has no tray).
    void setShellMenu(ShellExtension* extension);

    void rebuild();
    void scheduleRebuild();
    // The capture line changes with every copy and only an open menu shows
    // it: a closed menu takes the new line in when it is opened or read.
    void scheduleCaptureStatusRefresh();

private:
    void showTrayIconWhereATrayIs();
    void samplePanelOnceIconIsPlaced();

    std::function<MenuBarState()> m_readState;
    std::function<void(MenuBarAction)> m_perform;
    QMenu* m_menu = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QString m_trayImageName;
    TrayGlyph m_trayGlyph;
    std::function<std::optional<QColor>(quintptr)> m_readPanelBackground;
    std::optional<QColor> m_panelBackground;
    bool m_rebuildPending = false;
    bool m_stale = false;
    ShellExtension* m_shellMenu = nullptr;
};

} // namespace vorlen
