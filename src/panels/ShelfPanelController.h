#pragma once

#include "panels/PanelClickMonitors.h"
#include "panels/ShelfPanelControlling.h"
#include "platform/Clock.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QPropertyAnimation;

namespace vorlen {

class ActiveWindowTracker;
class FloatingPanels;
class GlobalPointerMonitor;
class SystemAppearance;

// The floating shelf: one frameless window kept for the run, above every
// other, on every desktop, full width along the bottom of the chosen screen.
// It hosts a fresh root view on every show and brings it in instantly, by a
// slide of its inner content or by a fade of the window; it dismisses itself
// on an outside click, on loss of focus and on a three-finger swipe down.
class ShelfPanelController final : public QObject, public ShelfPanelControlling {
    Q_OBJECT
public:
    static constexpr double showPauseSeconds = 0.012;
    static constexpr double slideInSeconds = 0.18;
    static constexpr double slideOutSeconds = 0.14;
    static constexpr double fadeInSeconds = 0.14;
    static constexpr double fadeOutSeconds = 0.11;
    static constexpr double focusCheckSeconds = 0.02;
    // The content starts this far below the screen edge beyond its own height.
    static constexpr double slideOvershoot = 18;
    static constexpr double dimmingOpacity = 0.18;

    // `floating` says where the panel goes and gives it the keyboard.
    ShelfPanelController(ActiveWindowTracker& windows, GlobalPointerMonitor& pointer, SystemAppearance& appearance,
        FloatingPanels& floating, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~ShelfPanelController() override;

    bool isVisible() const override;
    std::optional<QRect> shownScreen() const override;
    void show(ShelfAnimationStyle style, bool allowsThreeFingerSwipeDownToClose, bool showsDimmingOverlay, double height,
        ShelfViewMaking& appState) override;
    void hide(ShelfAnimationStyle style) override;
    void updateHeight(double height) override;
    // Makes the panel's window and its back buffer before the first showing,
    // which then finds them made: the buffer for a shelf of `height` on the
    // primary screen, where a later showing elsewhere sizes it again.
    void prepare(double height);

    QWidget* panel() const { return m_panel; }
    QWidget* dimmingWindow() const { return m_dimmingWindow; }
    QWidget* rootView() const { return m_rootView; }
    // Takes the panel away and deletes its root view now: the views use the
    // application state, which goes before this controller at the end.
    void releaseRootView();
    void releaseHiddenRootView() override;
    // The content's offset below its resting place (Qt pixels, down is positive).
    int contentOffset() const;
    ShelfAnimationStyle currentAnimationStyle() const { return m_currentAnimationStyle; }
    bool allowsThreeFingerSwipeDownToClose() const { return m_allowsThreeFingerSwipeDownToClose; }
    bool hasEventMonitors() const { return m_clickMonitors.isInstalled(); }
    bool hasPendingShowAnimation() const { return m_showAnimationTask.isPending(); }

    // Dismissal paths, called by the monitors (and by tests that stand in for them).
    // A press in one of this program's windows (`window`), or elsewhere (none).
    void handleMouseDown(QWidget* window, QPoint globalPoint);
    void handleFocusLoss();
    // A touchpad gesture step of `fingers` fingers moving by `delta` (Qt
    // pixels, y down); begin and end reset the accumulated movement.
    void handleGesture(int fingers, QPointF delta, bool begins, bool ends);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makePanel();
    void frame(const QRect& frame);
    void setContentOffset(int offset);
    void animateContentOffset(int target, double seconds, bool accelerating);
    void startShowAnimation(ShelfAnimationStyle style);
    void orderOut();
    void showDimmingOverlay(const QRect& shelf);
    void hideDimmingOverlay();
    void installEventMonitors();
    void removeEventMonitors();
    void clearTouchState();
    void hideIfFocusLeft(QPointer<QWidget> rememberedPanel);
    bool dismissalIsHeld(QWidget* window) const;
    void dismiss();
    bool reduceMotion() const;

    ActiveWindowTracker& m_windows;
    SystemAppearance& m_appearance;
    Clock& m_clock;
    FloatingPanels& m_floating;
    // The screen this showing went to, kept for a change of height.
    std::optional<QRect> m_screen;

    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_rootView;
    QPointer<QWidget> m_dimmingWindow;
    QPropertyAnimation* m_slide = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    TaskHandle m_showAnimationTask;
    PanelClickMonitors m_clickMonitors;
    bool m_allowsThreeFingerSwipeDownToClose = true;
    QPointF m_gestureTranslation;
    bool m_didDismissForThreeFingerTouch = false;
    ShelfAnimationStyle m_currentAnimationStyle = ShelfAnimationStyle::instant;
    // Each show and each hide takes the next number; an order-out that comes
    // due runs only while its hide is still the latest, so a show in between
    // keeps the panel on screen.
    std::uint64_t m_generation = 0;
    // The panel has held the focus in this showing; only a focus that leaves
    // it after that is a reason to go. The panel is the same window in every
    // showing, and the toolkit tells of its loss of the focus late: a hide
    // followed at once by a show hears the earlier showing's loss while the
    // activation asked for on show is still on its way.
    bool m_focusHeld = false;
    // A button went down in one of our windows and is still held: a drag may
    // be carrying a card out, which is no reason to leave.
    bool m_pressedInOwnWindow = false;
};

} // namespace vorlen
