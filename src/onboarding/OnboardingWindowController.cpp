#include "onboarding/OnboardingWindowController.h"

#include "model/UserPreferences.h"
#include "onboarding/OnboardingFlowController.h"
#include "onboarding/OnboardingView.h"
#include "platform/KeyInjector.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemAppearance.h"
#include "ui/look/SystemColors.h"
#include "ui/controls/TamrixButton.h"
#include "ui/windows/WindowFit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeF>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vorlen {

namespace {

// The least the window shrinks to where the screen has room for that.
constexpr QSizeF leastDesignSize { 520, 360 };
// What a scrolled window keeps in view below its buttons: the focus ring and air.
constexpr double buttonRoomBelow = 20;

// The window itself: it owns the flow and the view and goes when closed.
class OnboardingWindow final : public QWidget {
public:
    OnboardingWindow(OnboardingHosting& host, GlobalShortcuts& shortcuts, KeyInjector& keys,
        SystemAppearance& appearance, const QString& desktopLimitations, ShellExtension* shellExtension)
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
        , flow(new OnboardingFlowController(host, [&keys] { return keys.isTrusted(); }, this))
    {
        flow->setDesktopLimitations(desktopLimitations);
        flow->setShellExtension(shellExtension);
        flow->setKeyInjectionWay(keys.way());
        setObjectName(OnboardingWindowController::identifier());
        setWindowTitle(OnboardingWindowController::title());
        setAttribute(Qt::WA_DeleteOnClose);
        // The theme is read once, when the window is made.
        if (const std::optional<ColorScheme> scheme = preferredColorScheme(host.preferences().appTheme()))
            setPalette(SystemColors::palette(*scheme));
        else
            setPalette(SystemColors::palette(appearance.systemColorScheme()));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The view keeps its design size; where the screen is smaller the
        // window is too, and the view scrolls in it.
        scroller = new QScrollArea(this);
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        // The view's own controls take the keyboard, as without the scroll area.
        scroller->setFocusPolicy(Qt::NoFocus);
        view = new OnboardingView(*flow, shortcuts, [&appearance] { return appearance.reduceMotion(); });
        scroller->setWidget(view);
        layout->addWidget(scroller);
        fitTo(screen());
        DesignScale::onChange(*this, [this] { fitTo(screen()); });
        connect(qApp, &QGuiApplication::applicationStateChanged, flow, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                flow->handleActivation();
        });
    }

    // Sizes the window for `screen`: the design size where it has room,
    // fixed as designed; else as much as it holds, and no larger than the
    // design plus the scroll bars it then needs.
    void fitTo(const QScreen* screen)
    {
        const QSize content = DesignScale::toPixels(*this,
            { double(OnboardingWindowController::windowWidth), double(OnboardingWindowController::windowHeight) });
        view->setMinimumSize(content);
        if (!screen) {
            setFixedSize(content);
            return;
        }
        const QSize room = WindowFit::room(*screen);
        QSize design = content;
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller->verticalScrollBar());
        if (content.height() > room.height())
            design.rwidth() += bar;
        if (content.width() > room.width())
            design.rheight() += bar;
        const QSize size = WindowFit::fittedSize(design, DesignScale::toPixels(*this, leastDesignSize), room);
        if (size == design) {
            setFixedSize(size);
            return;
        }
        setMinimumSize(DesignScale::toPixels(*this, leastDesignSize).boundedTo(size));
        setMaximumSize(design);
        resize(size);
        QTimer::singleShot(0, this, [this] { keepButtonsInView(); });
    }

    // A window shorter than its design scrolls. The buttons at its foot show
    // first, with room below for Continue's focus ring, which the keyboard
    // starts on; the empty band above the column gives way.
    void keepButtonsInView()
    {
        TamrixButton* button = view->primaryButton();
        const QRect frame = button->geometry();
        const int room = int(std::ceil(buttonRoomBelow * DesignScale::of(*view)));
        scroller->ensureVisible(frame.center().x(), frame.bottom(), 0, room);
    }

    OnboardingFlowController* flow;
    QScrollArea* scroller = nullptr;
    OnboardingView* view = nullptr;

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        if (!event->spontaneous()) {
            flow->handleAppear();
            QTimer::singleShot(0, this, [this] { keepButtonsInView(); });
        }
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
    m_window = new OnboardingWindow(appState, m_shortcuts, m_keys, m_appearance, m_desktopLimitations, m_shellExtension);
}

void OnboardingWindowController::place()
{
    const std::optional<OnboardingScreen> screen = currentTargetScreen();
    auto* window = static_cast<OnboardingWindow*>(m_window.data());
    window->fitTo(screen ? QGuiApplication::screenAt(screen->geometry.center()) : window->screen());
    if (!screen) {
        // Nothing to centre on: the window manager places it.
        return;
    }
    // Client geometry: before the window is mapped its frame is unknown.
    m_window->setGeometry(fittedFrame(screen, m_window->size()));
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

QRect OnboardingWindowController::fittedFrame(const std::optional<OnboardingScreen>& screen, QSize size)
{
    if (!screen)
        return QRect(QPoint(0, 0), size);
    return WindowFit::centred(screen->available, size);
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
