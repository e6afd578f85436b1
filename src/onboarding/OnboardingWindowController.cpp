#include "onboarding/OnboardingWindowController.h"

#include "model/UserPreferences.h"
#include "onboarding/OnboardingFlowController.h"
#include "onboarding/OnboardingView.h"
#include "platform/KeyInjector.h"
#include "ui/SystemAppearance.h"
#include "ui/SystemColors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace vorlen {

namespace {

// The window itself: it owns the flow and the view and goes when closed.
class OnboardingWindow final : public QWidget {
public:
    OnboardingWindow(OnboardingHosting& host, GlobalShortcuts& shortcuts, KeyInjector& keys,
        SystemAppearance& appearance)
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
        , flow(new OnboardingFlowController(host, [&keys] { return keys.isTrusted(); }, this))
    {
        setObjectName(OnboardingWindowController::identifier());
        setWindowTitle(OnboardingWindowController::title());
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedSize(OnboardingWindowController::windowWidth, OnboardingWindowController::windowHeight);
        // The theme is read once, when the window is made.
        if (const std::optional<ColorScheme> scheme = preferredColorScheme(host.preferences().appTheme()))
            setPalette(SystemColors::palette(*scheme));
        else
            setPalette(SystemColors::palette(appearance.systemColorScheme()));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new OnboardingView(*flow, shortcuts, [&appearance] { return appearance.reduceMotion(); }, this);
        layout->addWidget(view);
        connect(qApp, &QGuiApplication::applicationStateChanged, flow, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                flow->handleActivation();
        });
    }

    OnboardingFlowController* flow;
    OnboardingView* view = nullptr;

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (!event->spontaneous())
            flow->handleAppear();
    }
};

} // namespace

OnboardingWindowController::OnboardingWindowController(GlobalShortcuts& shortcuts, KeyInjector& keys,
    SystemAppearance& appearance, QObject* parent)
    : QObject(parent)
    , m_shortcuts(shortcuts)
    , m_keys(keys)
    , m_appearance(appearance)
{
}

OnboardingWindowController::~OnboardingWindowController() { delete m_window.data(); }

OnboardingView* OnboardingWindowController::view() const
{
    return m_window ? static_cast<OnboardingWindow*>(m_window.data())->view : nullptr;
}

OnboardingFlowController* OnboardingWindowController::flow() const
{
    return m_window ? static_cast<OnboardingWindow*>(m_window.data())->flow : nullptr;
}

void OnboardingWindowController::show(OnboardingHosting& appState)
{
    if (!m_window)
        build(appState);
    place();
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OnboardingWindowController::build(OnboardingHosting& appState)
{
    m_window = new OnboardingWindow(appState, m_shortcuts, m_keys, m_appearance);
}

void OnboardingWindowController::place()
{
    const std::optional<OnboardingScreen> screen = currentTargetScreen();
    if (!screen) {
        // Nothing to centre on: the window manager places it.
        return;
    }
    // Client geometry: before the window is mapped its frame is unknown.
    m_window->setGeometry(fittedFrame(screen));
}

void OnboardingWindowController::close()
{
    if (m_window)
        m_window->close();
}

std::optional<int> OnboardingWindowController::targetScreen(QPoint pointer, const QList<OnboardingScreen>& screens,
    std::optional<int> activeWindowScreen, std::optional<int> primaryScreen)
{
    for (qsizetype i = 0; i < screens.size(); ++i)
        if (screens.at(i).geometry.contains(pointer))
            return int(i);
    const auto valid = [&screens](std::optional<int> index) { return index && *index >= 0 && *index < screens.size(); };
    if (valid(activeWindowScreen))
        return activeWindowScreen;
    if (valid(primaryScreen))
        return primaryScreen;
    if (!screens.isEmpty())
        return 0;
    return std::nullopt;
}

QRect OnboardingWindowController::fittedFrame(const std::optional<OnboardingScreen>& screen)
{
    if (!screen)
        return QRect(0, 0, windowWidth, windowHeight);
    const QRectF visible(screen->available);
    const double x = std::round(visible.center().x() - windowWidth / 2.0);
    const double y = std::round(visible.center().y() - windowHeight / 2.0);
    return QRect(int(x), int(y), windowWidth, windowHeight);
}

QList<OnboardingScreen> OnboardingWindowController::currentScreens()
{
    QList<OnboardingScreen> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.append({ screen->geometry(), screen->availableGeometry() });
    return screens;
}

std::optional<OnboardingScreen> OnboardingWindowController::currentTargetScreen()
{
    const QList<QScreen*> all = QGuiApplication::screens();
    std::optional<int> active;
    if (QWidget* window = QApplication::activeWindow())
        if (QScreen* screen = window->screen())
            active = int(all.indexOf(screen));
    std::optional<int> primary;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        primary = int(all.indexOf(screen));
    const QList<OnboardingScreen> screens = currentScreens();
    const std::optional<int> index = targetScreen(QCursor::pos(), screens, active, primary);
    if (!index)
        return std::nullopt;
    return screens.at(*index);
}

} // namespace vorlen
