#include "settings/SettingsWindow.h"

#include "model/UserPreferences.h"
#include "settings/SettingsAccessibility.h"
#include "settings/SettingsController.h"
#include "settings/SettingsView.h"
#include "ui/look/DesignScale.h"
#include "ui/windows/SettingsWindowActivation.h"
#include "ui/look/SystemAppearance.h"
#include "ui/look/SystemColors.h"
#include "ui/windows/WindowFit.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

namespace vorlen {

SettingsWindow::SettingsWindow(SettingsServices services, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_controller(std::make_unique<SettingsController>(std::move(services)))
{
    // Before the first page is built: an interface asked for while it is
    // built (a name set) is kept.
    installSettingsAccessibility();
    m_view = new SettingsView(*m_controller);
    setObjectName(SettingsWindowActivation::identifier());
    setWindowTitle(QStringLiteral("Vorlen Settings"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A tiling window manager may give the window less than its least size
    // (sway's column of a few hundred pixels): the view keeps that size and
    // scrolls, instead of wrapping its labels a syllable a line and cutting
    // its controls.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(m_view);
    layout->addWidget(scroll);
    fitToScreen();
    DesignScale::onChange(*this, [this] { fitToScreen(); });
    SettingsServices& given = m_controller->services();
    connect(&given.preferences, &UserPreferences::appThemeChanged, this, &SettingsWindow::applyColorScheme);
    connect(&given.appearance, &SystemAppearance::systemColorSchemeChanged, this, &SettingsWindow::applyColorScheme);
    applyColorScheme();
    m_view->installEventFilter(this);
}

SettingsWindow::~SettingsWindow()
{
    // The view and its pages call into the controller until they are gone.
    delete m_view;
    m_view = nullptr;
}

void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    // Without a window manager nothing else closes the window from the
    // keyboard; a field that takes the keys (the shortcut recorder) keeps
    // them. Escape closes it as it closes the program's other windows.
    if (event->matches(QKeySequence::Close) || (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::fitToScreen()
{
    const QSize design = DesignScale::toPixels(*this, designSize);
    const QSize least = DesignScale::toPixels(*this, minimumDesignSize);
    const QScreen* shownOn = screen();
    const QSize available = shownOn ? WindowFit::room(*shownOn) : design;
    const QSize size = WindowFit::fittedSize(design, least, available);
    setMinimumSize(least.boundedTo(size));
    m_view->setMinimumSize(
        QSize(DesignScale::toPixels(*this, { leastViewDesignWidth, 0 }).width(), least.boundedTo(size).height()));
    setMaximumSize(design);
    resize(size);
}

void SettingsWindow::placeOnScreen(const QRect& screenGeometry)
{
    QScreen* screen = QGuiApplication::screenAt(screenGeometry.center());
    if (!screen || (isVisible() && this->screen() == screen))
        return;
    setScreen(screen);
    fitToScreen();
    WindowFit::centreOn(*this, *screen);
}

void SettingsWindow::applyColorScheme()
{
    const SettingsServices& given = m_controller->services();
    const ColorScheme scheme = given.appearance.colorScheme(preferredColorScheme(given.preferences.appTheme()));
    setPalette(SystemColors::palette(scheme));
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    fitToScreen();
    m_controller->handleAppear();
    m_awaitsFirstFrame = true;
    // The sidebar fades in once the first frame is up.
    m_view->setSidebarVisible(false);
    QTimer::singleShot(0, m_view, [view = m_view] { view->setSidebarVisible(true); });
}

void SettingsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_controller->handleAppActivation();
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::Paint && m_awaitsFirstFrame) {
        m_awaitsFirstFrame = false;
        QTimer::singleShot(0, this, &SettingsWindow::firstFramePainted);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vorlen
