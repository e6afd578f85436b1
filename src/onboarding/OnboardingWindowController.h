#pragma once

#include "onboarding/OnboardingWindowControlling.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QWidget;

namespace vorlen {

class GlobalShortcuts;
class KeyInjector;
class ShellExtension;
class OnboardingFlowController;
class OnboardingView;
class SystemAppearance;

// One screen as the window's placement sees it.
struct OnboardingScreen {
    QRect geometry;
    // Without panels and docks.
    QRect available;
};

// The first-run window: a fixed 780 x 560 window titled "Welcome to Vorlen"
// (as many points at the window's scale; a screen without room for that
// gets a smaller window that scrolls),
// made on first show and dropped when it closes, so the next show starts
// again at the first step; shown again while open, it keeps its step and
// moves to the centre of the screen under the pointer.
class OnboardingWindowController final : public QObject, public OnboardingWindowControlling {
    Q_OBJECT
public:
    OnboardingWindowController(GlobalShortcuts& shortcuts, KeyInjector& keys, SystemAppearance& appearance,
        QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    void show(OnboardingHosting& appState) override;
    // What the desktop keeps the program from doing, for the welcome step.
    void setDesktopLimitations(const QString& text) { m_desktopLimitations = text; }
    // The desktop shell's extension the auto-paste step offers to install (GNOME).
    void setShellExtension(ShellExtension* extension) { m_shellExtension = extension; }
    void close() override;

    QWidget* window() const { return m_window; }
    OnboardingView* view() const;
    OnboardingFlowController* flow() const;

    static QString title() { return QStringLiteral("Welcome to Vorlen"); }
    static QString identifier() { return QStringLiteral("com.kelmora.Vorlen.onboarding"); }
    static constexpr int windowWidth = 780;
    static constexpr int windowHeight = 560;

    // The screen to show the window on: the first one holding the pointer,
    // else the one of the active window, else the primary, else the first;
    // none without screens.
    static std::optional<int> targetScreen(QPoint pointer, const QList<OnboardingScreen>& screens,
        std::optional<int> activeWindowScreen, std::optional<int> primaryScreen);
    // The window's client rectangle of `size`, centred in the screen's
    // available area (halves rounded away from zero) and not clamped to it;
    // at the origin without a screen.
    static QRect fittedFrame(const std::optional<OnboardingScreen>& screen, QSize size = { windowWidth, windowHeight });

    // The screens of the running desktop and where the window would go now.
    static QList<OnboardingScreen> currentScreens();
    static std::optional<OnboardingScreen> currentTargetScreen();

private:
    void build(OnboardingHosting& appState);
    void place();

    GlobalShortcuts& m_shortcuts;
    KeyInjector& m_keys;
    SystemAppearance& m_appearance;
    QString m_desktopLimitations;
    ShellExtension* m_shellExtension = nullptr;
    QPointer<QWidget> m_window;
};

} // namespace vorlen
