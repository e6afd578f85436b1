#include "panels/ShelfPanelController.h"

#include "panels/PanelWindows.h"
#include "panels/ShelfScreenChoice.h"
#include "platform/ActiveWindowTracker.h"
#include "platform/FloatingPanels.h"
#include "platform/GlobalPointerMonitor.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemAppearance.h"
#include "shelf/ShelfView.h"

#include <QApplication>
#include <QBackingStore>
#include <cmath>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace vorlen {

namespace {

// The timing functions of the look: cubic Béziers through (0,0) and (1,1).
QEasingCurve bezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}
QEasingCurve easeOut() { return bezier(0, 0, 0.58, 1); }
QEasingCurve easeIn() { return bezier(0.42, 0, 1, 1); }
QEasingCurve easeInOut() { return bezier(0.42, 0, 0.58, 1); }

// The panel window: its content fills its width and height wherever the
// slide has put it, and the window is cut to the part of the shelf that is on
// screen.
class ShelfPanel final : public QWidget {
public:
    explicit ShelfPanel(bool translucent)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setObjectName(QStringLiteral("com.kelmora.Vorlen.shelf"));
        // A reader names the window as it comes: the shelf, as the helper and
        // Settings are named, not the program alone ("Vorlen frame.").
        setWindowTitle(QStringLiteral("Vorlen Shelf"));
        if (translucent)
            setAttribute(Qt::WA_TranslucentBackground);
        // Every show sets the real frame.
        resize(1320, 310);
        content = new QWidget(this);
        content->setObjectName(QStringLiteral("shelfContent"));
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    void placeContent(int offset)
    {
        content->setGeometry(0, offset, width(), height());
        followContent();
    }

    // The panel is the preference's height but the shelf fills only its
    // lower part; the band above must neither show (without a compositor it
    // would be a grey strip) nor take the clicks meant for what lies under it.
    void followContent()
    {
        int shelfTop = 0;
        if (const auto* shelf = content->findChild<const ShelfView*>(QString(), Qt::FindDirectChildrenOnly))
            shelfTop = shelf->y() + int(std::floor(shelf->shelfRect().top() * DesignScale::of(*shelf)));
        const int top = std::clamp(content->y() + shelfTop, 0, height());
        // An empty region would lift the mask altogether: one pixel stands in.
        setMask(top < height() ? QRegion(0, top, width(), height() - top) : QRegion(0, height() - 1, 1, 1));
    }

    QWidget* content = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        placeContent(content->y());
    }
};

// Black at a fixed opacity over one whole screen, below the shelf; it takes
// neither clicks nor focus.
class DimmingOverlay final : public QWidget {
public:
    DimmingOverlay()
        : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::WindowTransparentForInput)
    {
        setWindowTitle(QStringLiteral("Vorlen Dimming Overlay"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * ShelfPanelController::dimmingOpacity)));
    }
};

ShelfPanel* shelfPanel(QWidget* widget) { return static_cast<ShelfPanel*>(widget); }

} // namespace

ShelfPanelController::ShelfPanelController(ActiveWindowTracker& windows, GlobalPointerMonitor& pointer,
    SystemAppearance& appearance, FloatingPanels& floating, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_windows(windows)
    , m_appearance(appearance)
    , m_clock(clock)
    , m_floating(floating)
    , m_clickMonitors(pointer)
{
    connect(&m_floating, &FloatingPanels::keyboardCame, this, [this](QWidget* panel) {
        if (panel && panel == m_panel)
            m_focusHeld = true;
    });
    connect(&m_floating, &FloatingPanels::keyboardLeft, this, [this](QWidget* panel) {
        if (panel && panel == m_panel)
            handleFocusLoss();
    });
}

ShelfPanelController::~ShelfPanelController()
{
    delete m_dimmingWindow.data();
    delete m_panel.data();
}

bool ShelfPanelController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

std::optional<QRect> ShelfPanelController::shownScreen() const
{
    if (!isVisible())
        return std::nullopt;
    const QScreen* screen = QGuiApplication::screenAt(m_panel->geometry().center());
    return screen ? std::optional(screen->geometry()) : std::nullopt;
}

void ShelfPanelController::releaseRootView()
{
    if (isVisible())
        orderOut();
    removeEventMonitors();
    delete m_rootView.data();
}

void ShelfPanelController::releaseHiddenRootView()
{
    if (isVisible() || !m_rootView)
        return;
    // Later, not now: a menu of the view may still be unwinding its own loop.
    m_rootView->deleteLater();
    m_rootView = nullptr;
    // The panel keeps its back buffer (a few MB shared with the display
    // server): sizing it again and faulting in its pages held each opening's
    // slide back by tens of milliseconds.
}

int ShelfPanelController::contentOffset() const
{
    return m_panel ? shelfPanel(m_panel)->content->y() : 0;
}

bool ShelfPanelController::reduceMotion() const
{
    return m_appearance.reduceMotion();
}

void ShelfPanelController::makePanel()
{
    auto* panel = new ShelfPanel(m_windows.hasCompositor());
    // Touchpad gestures arrive at the native window.
    panel->winId();
    panel->windowHandle()->installEventFilter(this);
    m_slide = new QPropertyAnimation(panel->content, "pos", panel);
    m_fade = new QPropertyAnimation(panel, "windowOpacity", panel);
    connect(m_slide, &QPropertyAnimation::valueChanged, panel, [panel] { panel->followContent(); });
    m_panel = panel;
}

void ShelfPanelController::prepare(double height)
{
    if (!m_panel)
        makePanel();
    const QScreen* screen = QGuiApplication::primaryScreen();
    QBackingStore* store = m_panel->backingStore();
    if (isVisible() || !screen || !store)
        return;
    // The buffer is shared memory the display server reads: the first
    // showing would otherwise wait while the kernel hands it every page.
    // Nothing is flushed, so nothing of this reaches the screen.
    const QRect shelf = shelfFrame(screen->geometry(), height);
    frame(shelf);
    const QRegion whole(QRect(QPoint(), shelf.size()));
    store->resize(shelf.size());
    store->beginPaint(whole);
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(whole.boundingRect(), Qt::transparent);
    }
    store->endPaint();
}

void ShelfPanelController::show(ShelfAnimationStyle style, bool allowsThreeFingerSwipeDownToClose,
    bool showsDimmingOverlay, double height, ShelfViewMaking& appState)
{
    ++m_generation;
    if (!m_panel)
        makePanel();
    ShelfPanel* panel = shelfPanel(m_panel);
    // Shown anew, it holds the focus once the activation below comes through;
    // a showing that goes on keeps what it had.
    if (!panel->isVisible())
        m_focusHeld = false;

    // A fresh root view on every show; the old one goes once its events are over.
    if (m_rootView) {
        m_rootView->hide();
        panel->content->layout()->removeWidget(m_rootView);
        m_rootView->deleteLater();
    }
    m_rootView = appState.makeShelfView(panel->content);
    panel->content->layout()->addWidget(m_rootView);
    // The cut follows the view wherever the layout puts it: a new view has
    // no size of its own until the panel shows, and the first showing after a
    // launch would otherwise stand uncut (the band above the shelf visible)
    // until something else moved the content.
    m_rootView->installEventFilter(this);

    m_showAnimationTask = TaskHandle();
    m_allowsThreeFingerSwipeDownToClose = allowsThreeFingerSwipeDownToClose;
    clearTouchState();

    const auto screen = m_floating.beginShowing(*panel, { .keyboard = FloatingPanels::Keyboard::asActiveWindow }).screen;
    if (!screen) {
        m_floating.endShowing(*panel);
        return;
    }
    m_screen = screen;
    const QRect shelf = shelfFrame(*screen, height);

    // Opacity needs a compositor: without one a fade would show nothing until
    // its end, so it becomes instant.
    const bool compositor = m_windows.hasCompositor();
    ShelfAnimationStyle effective = reduceMotion() ? ShelfAnimationStyle::instant : style;
    if (effective == ShelfAnimationStyle::fade && !compositor)
        effective = ShelfAnimationStyle::instant;
    m_currentAnimationStyle = effective;

    m_slide->stop();
    m_fade->stop();
    if (!panel->isVisible())
        m_windows.applyFloatingPanelHints(*panel);
    frame(shelf);
    switch (effective) {
    case ShelfAnimationStyle::slide:
        panel->setWindowOpacity(1);
        setContentOffset(shelf.height() + int(slideOvershoot));
        break;
    case ShelfAnimationStyle::fade:
        panel->setWindowOpacity(0);
        setContentOffset(0);
        break;
    case ShelfAnimationStyle::instant:
        panel->setWindowOpacity(1);
        setContentOffset(0);
        break;
    }

    // A black veil needs a compositor too; without one it would hide the screen.
    if (showsDimmingOverlay && compositor)
        showDimmingOverlay(shelf);
    panel->show();
    panel->raise();
    m_floating.panelShown(*panel);
    m_pressedInOwnWindow = false;
    installEventMonitors();
    if (effective != ShelfAnimationStyle::instant)
        startShowAnimation(effective);
}

void ShelfPanelController::frame(const QRect& frame)
{
    m_panel->setGeometry(frame);
    shelfPanel(m_panel)->placeContent(contentOffset());
}

void ShelfPanelController::setContentOffset(int offset)
{
    m_slide->stop();
    shelfPanel(m_panel)->placeContent(offset);
}

void ShelfPanelController::animateContentOffset(int target, double seconds, bool accelerating)
{
    // From wherever the content is now, so a slide that turns back mid-way
    // continues from there.
    m_slide->stop();
    m_slide->setStartValue(shelfPanel(m_panel)->content->pos());
    m_slide->setEndValue(QPoint(0, target));
    m_slide->setDuration(qRound(seconds * 1000));
    m_slide->setEasingCurve(accelerating ? easeIn() : easeOut());
    m_slide->start();
}

void ShelfPanelController::startShowAnimation(ShelfAnimationStyle style)
{
    QPointer<ShelfPanelController> self(this);
    QPointer<QWidget> panel(m_panel);
    m_showAnimationTask = m_clock.schedule(showPauseSeconds, [self, panel, style] {
        if (!self || !panel || self->m_panel != panel || !panel->isVisible())
            return;
        if (style == ShelfAnimationStyle::fade) {
            self->m_fade->stop();
            self->m_fade->setStartValue(panel->windowOpacity());
            self->m_fade->setEndValue(1.0);
            self->m_fade->setDuration(qRound(fadeInSeconds * 1000));
            self->m_fade->setEasingCurve(easeOut());
            self->m_fade->start();
        } else {
            panel->setWindowOpacity(1);
            self->animateContentOffset(0, slideInSeconds, false);
        }
    });
}

void ShelfPanelController::hide(ShelfAnimationStyle style)
{
    if (!isVisible())
        return;
    const std::uint64_t generation = ++m_generation;
    m_showAnimationTask = TaskHandle();
    clearTouchState();
    removeEventMonitors();
    // The keyboard goes back as the hide begins, so that a paste right
    // after it reaches the window it was meant for.
    m_floating.endShowing(*m_panel);
    ShelfAnimationStyle effective = reduceMotion() ? ShelfAnimationStyle::instant : style;
    if (effective == ShelfAnimationStyle::fade && !m_windows.hasCompositor())
        effective = ShelfAnimationStyle::instant;

    QPointer<ShelfPanelController> self(this);
    const auto orderOutIfLatest = [self, generation] {
        if (self && self->m_generation == generation && self->isVisible())
            self->orderOut();
    };
    switch (effective) {
    case ShelfAnimationStyle::fade: {
        m_fade->stop();
        m_fade->setStartValue(m_panel->windowOpacity());
        m_fade->setEndValue(0.0);
        m_fade->setDuration(qRound(fadeOutSeconds * 1000));
        m_fade->setEasingCurve(easeInOut());
        // The overlay stays until the fade has ended.
        m_fade->disconnect(this);
        connect(m_fade, &QPropertyAnimation::finished, this, orderOutIfLatest, Qt::SingleShotConnection);
        m_fade->start();
        break;
    }
    case ShelfAnimationStyle::slide:
        animateContentOffset(m_panel->height() + int(slideOvershoot), slideOutSeconds, true);
        m_clock.schedule(slideOutSeconds, orderOutIfLatest).detach();
        break;
    case ShelfAnimationStyle::instant:
        orderOut();
        break;
    }
}

void ShelfPanelController::orderOut()
{
    m_floating.endShowing(*m_panel);
    m_slide->stop();
    m_fade->stop();
    m_panel->hide();
    m_panel->setWindowOpacity(1);
    setContentOffset(0);
    hideDimmingOverlay();
}

void ShelfPanelController::updateHeight(double height)
{
    if (!isVisible())
        return;
    const QRect shelf = shelfFrame(*m_screen, height);
    frame(shelf);
    if (m_dimmingWindow && m_dimmingWindow->isVisible())
        showDimmingOverlay(shelf);
}

void ShelfPanelController::showDimmingOverlay(const QRect& shelf)
{
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    const auto frame = dimmingFrame(screens, shelf, m_screen);
    if (!frame)
        return;
    if (!m_dimmingWindow)
        m_dimmingWindow = new DimmingOverlay;
    if (!m_dimmingWindow->isVisible())
        m_windows.applyFloatingPanelHints(*m_dimmingWindow);
    m_dimmingWindow->setGeometry(*frame);
    m_dimmingWindow->show();
    // Directly below the shelf, which is raised after it.
    m_dimmingWindow->stackUnder(m_panel);
}

void ShelfPanelController::hideDimmingOverlay()
{
    if (m_dimmingWindow && m_dimmingWindow->isVisible())
        m_dimmingWindow->hide();
}

void ShelfPanelController::installEventMonitors()
{
    m_clickMonitors.install([this](QWidget* window, QPoint point) {
        m_pressedInOwnWindow = m_pressedInOwnWindow || window != nullptr;
        handleMouseDown(window, point);
    });
}

void ShelfPanelController::removeEventMonitors()
{
    m_clickMonitors.remove();
}

void ShelfPanelController::clearTouchState()
{
    m_gestureTranslation = {};
    m_didDismissForThreeFingerTouch = false;
}

bool ShelfPanelController::dismissalIsHeld(QWidget* window) const
{
    if (!window)
        return false;
    // The shelf's own popovers and menus, a dialog it opened (the colour
    // picker), and the settings window keep it open.
    return panel_windows::reaches(window, m_panel) || panel_windows::isSettingsWindow(window)
        || panel_windows::isTransientHelperWindow(window);
}

void ShelfPanelController::handleMouseDown(QWidget* window, QPoint globalPoint)
{
    if (!isVisible())
        return;
    if (dismissalIsHeld(window))
        return;
    if (!m_panel->frameGeometry().contains(globalPoint))
        dismiss();
}

void ShelfPanelController::dismiss()
{
    hide(m_currentAnimationStyle);
}

void ShelfPanelController::handleFocusLoss()
{
    if (!isVisible() || !m_focusHeld)
        return;
    QPointer<ShelfPanelController> self(this);
    QPointer<QWidget> remembered(m_panel);
    // The check belongs to this showing; a later one has its own focus to lose.
    const std::uint64_t generation = m_generation;
    m_clock.schedule(focusCheckSeconds, [self, remembered, generation] {
        if (self && self->m_generation == generation)
            self->hideIfFocusLeft(remembered);
    }).detach();
}

void ShelfPanelController::hideIfFocusLeft(QPointer<QWidget> rememberedPanel)
{
    // A card dragged out of the shelf takes the focus along to where it is dropped.
    if (m_pressedInOwnWindow && QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    QWidget* key = panel_windows::widgetOf(QGuiApplication::focusWindow());
    if (key && (key == rememberedPanel || dismissalIsHeld(key)))
        return;
    dismiss();
}

void ShelfPanelController::handleGesture(int fingers, QPointF delta, bool begins, bool ends)
{
    if (!m_allowsThreeFingerSwipeDownToClose || !isVisible())
        return;
    if (begins || ends) {
        clearTouchState();
        if (ends)
            return;
    }
    if (fingers != 3 || m_didDismissForThreeFingerTouch)
        return;
    m_gestureTranslation += delta;
    // The rule reads movements with y growing upwards.
    if (isThreeFingerPanDown(QPointF(m_gestureTranslation.x(), -m_gestureTranslation.y()))) {
        m_didDismissForThreeFingerTouch = true;
        dismiss();
    }
}

bool ShelfPanelController::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
        if (m_panel && watched == m_rootView)
            shelfPanel(m_panel)->followContent();
        break;
    case QEvent::NativeGesture:
        if (m_panel && watched == m_panel->windowHandle()) {
            const auto* gesture = static_cast<QNativeGestureEvent*>(event);
            switch (gesture->gestureType()) {
            case Qt::BeginNativeGesture:
                handleGesture(gesture->fingerCount(), {}, true, false);
                break;
            case Qt::EndNativeGesture:
                handleGesture(gesture->fingerCount(), {}, false, true);
                break;
            case Qt::PanNativeGesture:
            case Qt::SwipeNativeGesture:
                handleGesture(gesture->fingerCount(), gesture->delta(), false, false);
                break;
            default:
                break;
            }
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace vorlen
