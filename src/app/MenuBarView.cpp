#include "app/MenuBarView.h"

#include "app/AppState.h"
#include "app/UpdateService.h"
#include "model/UserPreferences.h"
#include "platform/GlobalShortcuts.h"
#include "platform/SymbolIcons.h"

#include <QCoreApplication>
#include <QCursor>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

static void initialiseAppResources()
{
    // The resources live in a static library: the linker keeps them only when asked.
    Q_INIT_RESOURCE(vorlen_app);
}

namespace vorlen {

namespace {

QIcon symbol(const QMenu& menu, const char* name)
{
    return SymbolIcons::icon(QString::fromLatin1(name), menu.palette().color(QPalette::WindowText));
}

QKeySequence recordedShortcut(GlobalShortcuts& shortcuts, const QString& name)
{
    const auto combination = shortcuts.shortcut(name);
    return combination ? QKeySequence(*combination) : QKeySequence();
}

} // namespace

MenuBarView::MenuBarView(AppState& appState, std::function<void()> openSettings, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_openSettings(std::move(openSettings))
    , m_menu(new QMenu)
{
    initialiseAppResources();
    m_menu->setTitle(QStringLiteral("Vorlen"));

    // The state announces every preference change, which covers the onboarding
    // flag and capture pause; the rest is watched at its source.
    connect(&m_appState, &AppState::willChange, this, &MenuBarView::scheduleRebuild);
    connect(&m_appState.store(), &ClipStore::lastErrorMessageChanged, this, &MenuBarView::scheduleRebuild);
    // The symbols are tinted for the scheme, which the desktop may change.
    connect(&m_appState.appearance(), &SystemAppearance::systemColorSchemeChanged, this, &MenuBarView::scheduleRebuild);
    connect(&m_appState.updateService(), &UpdateService::stateChanged, this, &MenuBarView::scheduleRebuild);
    connect(&m_appState.globalShortcuts(), &GlobalShortcuts::shortcutChanged, this, [this] {
        ++m_shortcutRefreshToken;
        scheduleRebuild();
    });

    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setToolTip(QStringLiteral("Vorlen"));
    m_trayIcon->setContextMenu(m_menu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The item is a pull-down menu: a plain click opens it too.
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    rebuild();
    // Without a tray (a bare X server) the menu still exists and works; showing
    // the icon would only print a warning.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_trayIcon->show();
}

MenuBarView::~MenuBarView()
{
    delete m_menu;
}

void MenuBarView::scheduleRebuild()
{
    // Never rebuild inside an item's own signal: its action would be deleted under it.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void MenuBarView::rebuild()
{
    m_rebuildPending = false;
    UserPreferences& preferences = m_appState.preferences();
    GlobalShortcuts& shortcuts = m_appState.globalShortcuts();
    m_menu->clear();

    QAction* shelf = preferences.hasCompletedOnboarding()
        ? m_menu->addAction(symbol(*m_menu, "rectangle.bottomthird.inset.filled"), QStringLiteral("Show Shelf"))
        : m_menu->addAction(symbol(*m_menu, "lock.shield"), QStringLiteral("Set Up Vorlen"));
    shelf->setShortcut(recordedShortcut(shortcuts, shortcut_names::toggleShelf));
    connect(shelf, &QAction::triggered, this, &MenuBarView::toggleShelfAction);

    QAction* capture = preferences.capturePaused()
        ? m_menu->addAction(symbol(*m_menu, "play.fill"), QStringLiteral("Resume Capture"))
        : m_menu->addAction(symbol(*m_menu, "pause.fill"), QStringLiteral("Pause Capture"));
    capture->setShortcut(recordedShortcut(shortcuts, shortcut_names::pauseCapture));
    connect(capture, &QAction::triggered, this, &MenuBarView::toggleCaptureAction);

    m_menu->addSeparator();
    QAction* update = m_menu->addAction(symbol(*m_menu, "arrow.down.circle"), QStringLiteral("Check for Updates…"));
    update->setEnabled(m_appState.updateService().canCheckForUpdates());
    connect(update, &QAction::triggered, this, &MenuBarView::checkForUpdatesAction);
    m_menu->addSeparator();

    if (const auto& error = m_appState.store().lastErrorMessage()) {
        QAction* line = m_menu->addAction(*error);
        line->setEnabled(false);
        m_menu->addSeparator();
    }

    QAction* settings = m_menu->addAction(symbol(*m_menu, "gearshape"), QStringLiteral("Settings"));
    connect(settings, &QAction::triggered, this, &MenuBarView::openSettingsAction);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("Quit Vorlen"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &MenuBarView::quitAction);

    updateTrayImage();
}

void MenuBarView::updateTrayImage()
{
    const QString name = m_appState.preferences().capturePaused() ? QStringLiteral("MenuBarPaused") : QStringLiteral("MenuBarActive");
    if (name == m_trayImageName)
        return;
    m_trayImageName = name;
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/vorlen/%1.svg").arg(name)));
}

QList<QAction*> MenuBarView::items() const
{
    QList<QAction*> result;
    for (QAction* action : m_menu->actions())
        if (!action->isSeparator())
            result.append(action);
    return result;
}

QAction* MenuBarView::item(const QString& title) const
{
    for (QAction* action : items())
        if (action->text() == title)
            return action;
    return nullptr;
}

void MenuBarView::toggleShelfAction()
{
    m_appState.toggleShelf();
}

void MenuBarView::toggleCaptureAction()
{
    UserPreferences& preferences = m_appState.preferences();
    preferences.setCapturePaused(!preferences.capturePaused());
}

void MenuBarView::checkForUpdatesAction()
{
    m_appState.updateService().checkForUpdates();
    m_appState.updateService().refreshState();
}

void MenuBarView::openSettingsAction()
{
    m_appState.hideShelf();
    if (m_openSettings)
        m_openSettings();
}

void MenuBarView::quitAction()
{
    // Queued, so the menu finishes closing before the loop ends.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace vorlen
