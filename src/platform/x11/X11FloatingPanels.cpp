#include "platform/x11/X11FloatingPanels.h"

#include "platform/ActiveWindowTracker.h"
#include "platform/PanelKeys.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace vorlen {

namespace {

// The front window that counts must be a real window, not a sliver of one.
constexpr int minimumWindowWidth = 80;
constexpr int minimumWindowHeight = 60;

} // namespace

std::optional<int> screenWithLargestOverlap(const QList<QRect>& screens, const QRect& rect)
{
    std::optional<int> best;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect overlap = screens[i].intersected(rect);
        if (overlap.isEmpty())
            continue;
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (!best || area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

std::optional<int> screenContainingPoint(const QList<QRect>& screens, QPoint point)
{
    for (int i = 0; i < screens.size(); ++i)
        if (screens[i].contains(point))
            return i;
    return std::nullopt;
}

std::optional<int> frontWindowScreen(const FrontWindowScreenInputs& inputs)
{
    for (const QRect& frame : inputs.frontmostWindowFrames) {
        if (frame.width() < minimumWindowWidth || frame.height() < minimumWindowHeight)
            continue;
        if (const auto screen = screenWithLargestOverlap(inputs.screens, frame))
            return screen;
    }
    if (const auto screen = screenContainingPoint(inputs.screens, inputs.pointer))
        return screen;
    if (inputs.primaryScreen && *inputs.primaryScreen >= 0 && *inputs.primaryScreen < inputs.screens.size())
        return inputs.primaryScreen;
    if (!inputs.screens.isEmpty())
        return 0;
    return std::nullopt;
}

X11FloatingPanels::X11FloatingPanels(ActiveWindowTracker& windows, PanelKeys& keys, QObject* parent)
    : FloatingPanels(parent)
    , m_windows(windows)
    , m_keys(keys)
{
    // Qt tells a window of its deactivation only when the application's
    // active window changes; a focus that leaves for another program is
    // seen most surely here.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &X11FloatingPanels::focusChanged);
    // The window system's word, for when the toolkit saw the focus leave and
    // come back too quickly to report either.
    connect(&m_windows, &ActiveWindowTracker::ownWindowFocused, this, [this](std::uint32_t window) {
        const QList<QPointer<QWidget>> panels = m_activated;
        for (const QPointer<QWidget>& panel : panels)
            if (panel && panel->isVisible() && window == panel->internalWinId())
                emit keyboardCame(panel);
    });
    connect(&m_keys, &PanelKeys::keyPressed, this, [this](QKeyCombination key, bool autoRepeat) {
        if (m_keysFor)
            emit ownKeyPressed(m_keysFor, key, autoRepeat);
    });
}

void X11FloatingPanels::focusChanged(QWindow* focus)
{
    const QList<QPointer<QWidget>> panels = m_activated;
    for (const QPointer<QWidget>& panel : panels) {
        if (!panel || !panel->isVisible())
            continue;
        if (focus != panel->windowHandle())
            emit keyboardLeft(panel);
        else
            emit keyboardCame(panel);
    }
}

void X11FloatingPanels::watchFocus(QWidget& panel, bool watched)
{
    m_activated.removeIf([&](const QPointer<QWidget>& entry) { return !entry || entry == &panel; });
    if (watched)
        m_activated.append(&panel);
}

FloatingPanels::Showing X11FloatingPanels::beginShowing(QWidget& panel, const Request& request)
{
    beginKeyboard(panel, request);
    return place(request);
}

void X11FloatingPanels::beginKeyboard(QWidget& panel, const Request& request)
{
    watchFocus(panel, request.keyboard == Keyboard::asActiveWindow);
    if (request.keyboard == Keyboard::withoutActivation) {
        m_keysFor = &panel;
        m_ownKeys = request.ownKeys;
    } else if (m_keysFor == &panel) {
        m_keysFor = nullptr;
    }
}

FloatingPanels::Showing X11FloatingPanels::place(const Request& request) const
{
    Showing showing;
    if (!request.anchor) {
        showing.screen = frontWindowScreen();
        return showing;
    }
    showing.anchor = *request.anchor;
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    if (const auto index = screenContainingPoint(screens, request.anchor->toPoint()))
        showing.screen = screens[*index];
    else if (QScreen* primary = QGuiApplication::primaryScreen())
        showing.screen = primary->geometry();
    return showing;
}

void X11FloatingPanels::panelShown(QWidget& panel)
{
    if (m_activated.contains(&panel)) {
        // One activation request, as a pager makes it: Qt's own would wait
        // for the window's mapping and could arrive after the user went elsewhere.
        m_windows.activateOwnWindow(static_cast<std::uint32_t>(panel.winId()));
    } else if (m_keysFor == &panel) {
        // The window manager never activates the panel: its own keys are
        // taken for it, and every other key stays with the focused program.
        m_keys.hold(m_ownKeys);
    }
}

void X11FloatingPanels::endShowing(QWidget& panel)
{
    // The shelf keeps hearing of the focus through its slide out; the
    // activation is the window manager's to undo.
    if (m_keysFor != &panel)
        return;
    m_keysFor = nullptr;
    m_keys.release();
}

bool X11FloatingPanels::holdsKeyboard(const QWidget& panel) const
{
    if (m_keysFor == &panel)
        return m_keys.isHeld();
    return m_activated.contains(&panel) && QGuiApplication::focusWindow() == panel.windowHandle();
}

std::optional<QRect> X11FloatingPanels::frontWindowScreen() const
{
    FrontWindowScreenInputs inputs;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        inputs.screens.append(screen->geometry());
    // One screen is the answer whatever the front window and the pointer:
    // a showing asks the server nothing about them then.
    if (inputs.screens.size() == 1)
        return inputs.screens.front();
    if (const qsizetype primary = screens.indexOf(QGuiApplication::primaryScreen()); primary >= 0)
        inputs.primaryScreen = int(primary);
    // When this program is frontmost, the pointer decides.
    if (const auto frontmost = m_windows.frontmostApplication();
        frontmost && frontmost->pid != m_windows.ownProcessId() && frontmost->bundleIdentifier != m_windows.ownBundleIdentifier())
        inputs.frontmostWindowFrames = m_windows.windowFrames(*frontmost);
    inputs.pointer = QCursor::pos();
    const auto index = vorlen::frontWindowScreen(inputs);
    if (!index)
        return std::nullopt;
    return inputs.screens[*index];
}

} // namespace vorlen
