#include "app/MenuBarView.h"

#include "app/AppState.h"
#include "app/UpdateService.h"
#include "capture/ClipboardMonitor.h"
#include "ui/controls/MenuSpec.h"
#include "model/UserPreferences.h"
#include "platform/Clock.h"
#include "platform/GlobalShortcuts.h"
#include "platform/ShellExtension.h"
#include "platform/TrayAppearance.h"
#include "store/PublishedClips.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemAppearance.h"
#include "ui/look/SystemColors.h"

#include <QCoreApplication>
#include <QCursor>
#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <memory>
#include <QLocale>
#include <QMenu>
#include <QSystemTrayIcon>

static void initialiseAppResources()
{
    // The resources live in a static library: the linker keeps them only when asked.
    Q_INIT_RESOURCE(vorlen_app);
}

namespace vorlen {

namespace {

MenuBarItem actionItem(const QString& title, const char* symbol, MenuBarAction action, QKeySequence shortcut = {})
{
    return MenuBarItem { MenuBarItem::Kind::action, title, QString::fromLatin1(symbol), action, true, std::move(shortcut) };
}

MenuBarItem separator()
{
    return MenuBarItem { MenuBarItem::Kind::separator };
}

MenuBarState readMenuBarState(AppState& appState, const MenuBarSources& sources, TrayAppearance* tray)
{
    return MenuBarState {
        .hasCompletedOnboarding = appState.preferences().hasCompletedOnboarding(),
        .capturePaused = appState.preferences().capturePaused(),
        .canCheckForUpdates = sources.updates.canCheckForUpdates(),
        .lastErrorMessage = appState.published().lastErrorMessage(),
        .captureStatus = appState.monitor().lastCaptureMessage(),
        .captureStatusTime = appState.monitor().lastCaptureDate()
            ? std::optional<QDateTime>(appState.monitor().lastCaptureDate()->toQDateTime())
            : std::nullopt,
        .now = sources.clock.now().toQDateTime(),
        .toggleShelfShortcut = menuShortcut(sources.shortcuts, shortcut_names::toggleShelf),
        .pauseCaptureShortcut = menuShortcut(sources.shortcuts, shortcut_names::pauseCapture),
        .panelIconColor = tray ? tray->iconColor() : std::nullopt,
        .desktopScheme = sources.appearance.systemColorScheme(),
    };
}

void perform(AppState& appState, UpdateService& updates, const std::function<void()>& openSettings, MenuBarAction action)
{
    switch (action) {
    case MenuBarAction::toggleShelf:
        appState.toggleShelf();
        break;
    case MenuBarAction::toggleCapture:
        appState.preferences().setCapturePaused(!appState.preferences().capturePaused());
        break;
    case MenuBarAction::checkForUpdates:
        updates.checkForUpdates();
        updates.refreshState();
        break;
    case MenuBarAction::openSettings:
        appState.hideShelf();
        if (openSettings)
            openSettings();
        break;
    case MenuBarAction::quit:
        // Queued, so the menu finishes closing before the loop ends.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        break;
    }
}

} // namespace

QList<MenuBarItem> menuItems(const MenuBarState& state)
{
    QList<MenuBarItem> items;
    // Before set-up the shelf's shortcut is not the user's yet (they choose it
    // while setting up), and it would read as the set-up's own.
    items.append(state.hasCompletedOnboarding
            ? actionItem(QStringLiteral("Show Shelf"), "rectangle.bottomthird.inset.filled", MenuBarAction::toggleShelf, state.toggleShelfShortcut)
            : actionItem(QStringLiteral("Set Up Vorlen"), "lock.shield", MenuBarAction::toggleShelf));
    items.append(state.capturePaused
            ? actionItem(QStringLiteral("Resume Capture"), "play.fill", MenuBarAction::toggleCapture,
                  state.pauseCaptureShortcut)
            : actionItem(QStringLiteral("Pause Capture"), "pause.fill", MenuBarAction::toggleCapture,
                  state.pauseCaptureShortcut));
    if (!state.captureStatus.isEmpty())
        items.append(MenuBarItem { MenuBarItem::Kind::statusLine,
            captureStatusLine(state.captureStatus, state.captureStatusTime, state.now), {}, std::nullopt, false, {} });
    items.append(separator());
    MenuBarItem update = actionItem(QStringLiteral("Check for Updates…"), "arrow.down.circle", MenuBarAction::checkForUpdates);
    update.enabled = state.canCheckForUpdates;
    items.append(update);
    items.append(separator());
    if (state.lastErrorMessage) {
        items.append(MenuBarItem { MenuBarItem::Kind::errorLine, *state.lastErrorMessage, {}, std::nullopt, false, {} });
        items.append(separator());
    }
    items.append(actionItem(QStringLiteral("Settings"), "gearshape", MenuBarAction::openSettings));
    items.append(separator());
    // No Ctrl+Q: a tray menu's shortcuts act only while it is open.
    items.append(actionItem(QStringLiteral("Quit Vorlen"), "", MenuBarAction::quit));
    return items;
}

QString captureStatusLine(const QString& status, const std::optional<QDateTime>& time, const QDateTime& now)
{
    // A saved clip's title may be long; the menu would grow as wide as the screen.
    constexpr qsizetype statusLimit = 60;
    QString line = status.size() > statusLimit ? status.left(statusLimit - 1).trimmed() + QChar(0x2026) : status;
    line.replace(u'\n', u' ');
    if (!time)
        return line;
    const QLocale locale;
    const QDateTime local = time->toLocalTime();
    const QString when = local.date() == now.toLocalTime().date()
        ? locale.toString(local.time(), QLocale::ShortFormat)
        : locale.toString(local, QLocale::ShortFormat);
    return line + QStringLiteral(" \u2014 ") + when;
}

QKeySequence menuShortcut(const GlobalShortcuts& shortcuts, const QString& name)
{
    // A combination another program holds does nothing here: none is shown.
    const auto combination = shortcuts.shortcut(name);
    return combination && !shortcuts.grabError(name) ? QKeySequence(*combination) : QKeySequence();
}

QString menuBarImageName(const MenuBarState& state)
{
    return state.capturePaused ? QStringLiteral("MenuBarPaused") : QStringLiteral("MenuBarActive");
}

TrayGlyph trayGlyph(const std::optional<QColor>& panelIconColor, const std::optional<QColor>& panelBackground,
    ColorScheme desktopScheme)
{
    const auto opaqueLabel = [](ColorScheme scheme) {
        QColor label = SystemColors::color(SystemColor::label, scheme);
        label.setAlpha(255);
        return label;
    };
    if (panelIconColor && panelIconColor->isValid())
        return { *panelIconColor, {} };
    if (panelBackground && panelBackground->isValid())
        return { opaqueLabel(panelBackground->lightnessF() > 0.5 ? ColorScheme::light : ColorScheme::dark), {} };
    const ColorScheme other = desktopScheme == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark;
    QColor halo = opaqueLabel(other);
    halo.setAlphaF(0.85);
    return { opaqueLabel(desktopScheme), halo };
}

namespace {

// The glyph in a halo, drawn at a size the first time that size is asked
// for: a panel shows one or two of the sizes offered, and drawing all of
// them cost the start some 5 ms.
class HaloIconEngine final : public QIconEngine {
public:
    HaloIconEngine(QString imageName, TrayGlyph glyph)
        : m_imageName(std::move(imageName))
        , m_glyph(std::move(glyph))
    {
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        auto drawn = m_drawn.constFind(side);
        if (drawn == m_drawn.constEnd())
            drawn = m_drawn.insert(side, draw(side));
        return *drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : offeredSides)
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine* clone() const override { return new HaloIconEngine(*this); }
    QString key() const override { return QStringLiteral("VorlenHaloIcon"); }

private:
    static constexpr int offeredSides[] = { 16, 22, 24, 32, 44, 48, 64 };

    // The halo is the glyph in the other colour, spread a twenty-second of
    // the icon's side around it: a ring that parts the glyph from any panel.
    QPixmap draw(int side) const
    {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const QImage halo = SymbolIcons::image(m_imageName, side, m_glyph.halo);
        const double reach = std::max(1.0, side / 22.0);
        for (int step = 0; step < 8; ++step) {
            const double angle = step * M_PI / 4;
            painter.drawImage(QPointF(std::cos(angle) * reach, std::sin(angle) * reach), halo);
        }
        painter.drawImage(QPointF(0, 0), SymbolIcons::image(m_imageName, side, m_glyph.color));
        painter.end();
        return QPixmap::fromImage(image);
    }

    QString m_imageName;
    TrayGlyph m_glyph;
    QHash<int, QPixmap> m_drawn;
};

} // namespace

QIcon trayIcon(const QString& imageName, const TrayGlyph& glyph)
{
    if (!glyph.halo.isValid())
        return SymbolIcons::icon(imageName, glyph.color);
    return QIcon(new HaloIconEngine(imageName, glyph));
}

MenuBarView::MenuBarView(std::function<MenuBarState()> readState, std::function<void(MenuBarAction)> perform, QObject* parent)
    : QObject(parent)
    , m_readState(std::move(readState))
    , m_perform(std::move(perform))
    , m_menu(new QMenu)
{
    initialiseAppResources();
    m_menu->setTitle(QStringLiteral("Vorlen"));
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setToolTip(QStringLiteral("Vorlen"));
    m_trayIcon->setContextMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        if (m_stale)
            rebuild();
    });
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The item is a pull-down menu: a plain click opens it too.
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    rebuild();
    showTrayIconWhereATrayIs();
}

MenuBarView::~MenuBarView()
{
    delete m_menu;
}

std::unique_ptr<MenuBarView> MenuBarView::forAppState(AppState& appState, MenuBarSources sources,
    std::function<void()> openSettings, TrayAppearance* tray)
{
    auto view = std::make_unique<MenuBarView>([&appState, sources, tray] { return readMenuBarState(appState, sources, tray); },
        [&appState, &updates = sources.updates, openSettings = std::move(openSettings)](MenuBarAction action) {
            perform(appState, updates, openSettings, action);
        });
    MenuBarView* raw = view.get();
    UserPreferences& preferences = appState.preferences();
    connect(&preferences, &UserPreferences::hasCompletedOnboardingChanged, raw, &MenuBarView::scheduleRebuild);
    connect(&preferences, &UserPreferences::capturePausedChanged, raw, &MenuBarView::scheduleRebuild);
    connect(&appState.published(), &PublishedClips::lastErrorMessageChanged, raw, &MenuBarView::scheduleRebuild);
    connect(&appState.monitor(), &ClipboardMonitor::statusChanged, raw, &MenuBarView::scheduleCaptureStatusRefresh);
    connect(&sources.updates, &UpdateService::stateChanged, raw, &MenuBarView::scheduleRebuild);
    connect(&sources.shortcuts, &GlobalShortcuts::shortcutChanged, raw, &MenuBarView::scheduleRebuild);
    // The symbols are tinted for the scheme, which the desktop may change.
    connect(&sources.appearance, &SystemAppearance::systemColorSchemeChanged, raw, &MenuBarView::scheduleRebuild);
    if (tray)
        raw->followTray(tray);
    return view;
}

void MenuBarView::followTray(TrayAppearance* tray)
{
    setPanelBackgroundReader([tray](quintptr iconWindow) { return tray->backgroundColor(iconWindow); });
    // A panel that starts after this program (a session's autostart runs in no
    // order) gets the icon then; a new panel embeds the icon anew: look at it
    // once it is in place.
    connect(tray, &TrayAppearance::changed, this, [this] {
        showTrayIconWhereATrayIs();
        scheduleRebuild();
        samplePanelOnceIconIsPlaced();
    });
    // The panel may have changed its look since; it is seen when the menu opens.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { samplePanelBackground(); });
    samplePanelOnceIconIsPlaced();
}

void MenuBarView::samplePanelOnceIconIsPlaced()
{
    // The panel takes the icon in a little later, on its own time.
    auto* settle = new QTimer(this);
    settle->setInterval(250);
    auto tries = std::make_shared<int>(0);
    connect(settle, &QTimer::timeout, this, [this, settle, tries] {
        if (samplePanelBackground() || ++*tries >= 40)
            settle->deleteLater();
    });
    settle->start();
}

void MenuBarView::showTrayIconWhereATrayIs()
{
    // Without a tray (a bare X server) the menu still exists and works; showing
    // the icon would only print a warning.
    if (!m_trayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable())
        m_trayIcon->show();
}

void MenuBarView::scheduleRebuild()
{
    // Never rebuild inside an item's own signal: its action would be deleted under it.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void MenuBarView::scheduleCaptureStatusRefresh()
{
    // The shell's menu opens without asking this program first: its status
    // line must be current before it opens.
    if (m_menu->isVisible() || m_shellMenu)
        scheduleRebuild();
    else
        m_stale = true;
}

void MenuBarView::rebuild()
{
    m_rebuildPending = false;
    m_stale = false;
    const MenuBarState state = m_readState();
    m_menu->clear();
    for (const MenuBarItem& item : menuItems(state)) {
        if (item.kind == MenuBarItem::Kind::separator) {
            m_menu->addSeparator();
            continue;
        }
        // Folder names and error texts may hold "&", which a menu would take for a mnemonic.
        const QString text = menuItemText(item.title);
        QAction* action = item.symbolName.isEmpty() ? m_menu->addAction(text)
                                                    : m_menu->addAction(SymbolIcons::icon(item.symbolName, m_menu->palette().color(QPalette::WindowText)), text);
        action->setEnabled(item.enabled);
        action->setShortcut(item.shortcut);
        if (item.action)
            connect(action, &QAction::triggered, this, [this, chosen = *item.action] { m_perform(chosen); });
    }
    if (m_shellMenu) {
        QList<ShellExtension::MenuLine> lines;
        QList<std::optional<MenuBarAction>> actions;
        for (const MenuBarItem& item : menuItems(state)) {
            const bool separator = item.kind == MenuBarItem::Kind::separator;
            lines.append({ separator ? QString() : item.title, !separator && item.enabled && item.action.has_value() });
            actions.append(separator ? std::nullopt : item.action);
        }
        m_shellMenu->showMenu(state.capturePaused, lines, [this, actions](int index) {
            if (index >= 0 && index < actions.size() && actions.at(index))
                m_perform(*actions.at(index));
        });
    }
    const QString imageName = menuBarImageName(state);
    const TrayGlyph glyph = vorlen::trayGlyph(state.panelIconColor, m_panelBackground, state.desktopScheme);
    if (imageName != m_trayImageName || glyph != m_trayGlyph) {
        m_trayImageName = imageName;
        m_trayGlyph = glyph;
        m_trayIcon->setIcon(vorlen::trayIcon(imageName, glyph));
    }
}

void MenuBarView::setShellMenu(ShellExtension* extension)
{
    m_shellMenu = extension;
    scheduleRebuild();
}

void MenuBarView::setPanelBackgroundReader(std::function<std::optional<QColor>(quintptr)> read)
{
    m_readPanelBackground = std::move(read);
}

bool MenuBarView::samplePanelBackground()
{
    if (!m_readPanelBackground || !m_trayIcon->isVisible())
        return false;
    // Qt draws an XEmbed tray icon in a window of its own, which the panel
    // takes in; Qt does not learn where. That window is found by Qt's name for it.
    QWidget* iconWindow = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys") && widget->isVisible())
            iconWindow = widget;
    if (!iconWindow)
        return false;
    const std::optional<QColor> background = m_readPanelBackground(iconWindow->winId());
    if (!background)
        return false;
    if (background != m_panelBackground) {
        m_panelBackground = background;
        scheduleRebuild();
    }
    return true;
}

QList<QAction*> MenuBarView::items()
{
    if (m_stale)
        rebuild();
    QList<QAction*> result;
    for (QAction* action : m_menu->actions())
        if (!action->isSeparator())
            result.append(action);
    return result;
}

QAction* MenuBarView::item(const QString& title)
{
    for (QAction* action : items())
        if (action->text() == menuItemText(title))
            return action;
    return nullptr;
}

} // namespace vorlen
