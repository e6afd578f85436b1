#pragma once

#include "onboarding/OnboardingStep.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace vorlen {

class GlobalShortcuts;
class OnboardingFlowController;
class OnboardingSettingCard;
class ShortcutRecorder;
class TamrixButton;
class TamrixLimitMenu;

// The controls of one step, below its title: made for the step and dropped
// when the step changes. Every control writes its preference at once, so
// leaving early keeps what was set. 560 wide; as high as its step needs, at
// least 170.
// A text a window of onboarding paints, as a screen reader reads it: its
// words and where they lie (design units of the painting widget).
struct OnboardingPaintedText {
    QString text;
    QRectF frame;
};

class OnboardingPage final : public QWidget {
    Q_OBJECT
public:
    OnboardingPage(OnboardingFlowController& flow, GlobalShortcuts& shortcuts, QWidget* parent = nullptr);

    OnboardingStep step() const { return m_step; }
    static constexpr double designWidth = 560;
    static constexpr double minimumHeight = 170;

    // The controls of this page, for the window's keys and for tests.
    TamrixLimitMenu* limitMenu() const { return m_limitMenu; }
    QList<OnboardingSettingCard*> settingCards() const { return m_cards; }
    QList<ShortcutRecorder*> recorders() const { return m_recorders; }
    TamrixButton* accessibilityButton() const { return m_accessibilityButton; }
    bool isRecordingShortcut() const;

    // Re-reads every bound preference (after a change elsewhere).
    void refresh();
    // The texts this page paints: the welcome and AI tiles, the auto-paste
    // status, the lines to add where the compositor binds the shortcuts,
    // the closing hint and a login error.
    QList<OnboardingPaintedText> paintedTexts() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the welcome step says what the desktop keeps the program from doing.
    QRectF limitationsFrame() const;
    void build();
    double place(QWidget* widget, double y, double width, double height);
    OnboardingSettingCard* addCard(const struct OnboardingCardBinding& binding, double y);
    void addShortcutRow(const QString& symbol, const QString& title, const QString& detail, const QString& name,
        const QColor& tint, double y);
    void relayout();
    // Where the compositor binds the keys: what to add for each shortcut of
    // this page, under its rows; none otherwise.
    std::optional<OnboardingPaintedText> bindingText() const;

    OnboardingFlowController& m_flow;
    GlobalShortcuts& m_shortcuts;
    OnboardingStep m_step;
    TamrixLimitMenu* m_limitMenu = nullptr;
    QList<OnboardingSettingCard*> m_cards;
    QList<ShortcutRecorder*> m_recorders;
    // The bottom of the last shortcut row, where the binding text starts.
    double m_shortcutRowsBottom = 0;
    TamrixButton* m_accessibilityButton = nullptr;
    // Design frames of the children, placed again on a new scale.
    QList<std::pair<QPointer<QWidget>, QRectF>> m_frames;
};

} // namespace vorlen
