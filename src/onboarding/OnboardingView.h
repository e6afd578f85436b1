#pragma once

#include "onboarding/OnboardingPage.h"
#include "onboarding/OnboardingStep.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace vorlen {

class AnimatedVorlenMark;
class GlobalShortcuts;
class OnboardingFlowController;
class TamrixButton;

// Where the parts of the 780 x 560 window sit, in design units, per step.
struct OnboardingLayout {
    static constexpr double windowWidth = 780;
    static constexpr double windowHeight = 560;
    static constexpr double pageTopPadding(OnboardingStep step) { return step == OnboardingStep::welcome ? 18 : 26; }
    static constexpr double heroHeight(OnboardingStep step) { return step == OnboardingStep::welcome ? 166 + 28 : 166; }
    static constexpr double headingsHeight = 92;
    // The content column's top, raised as the step asks.
    static double columnTop(OnboardingStep step, double pageHeight);
    static QRectF heroFrame(OnboardingStep step, double pageHeight);
    static QRectF headingsFrame(OnboardingStep step, double pageHeight);
    static QRectF pageFrame(OnboardingStep step, double pageHeight);
    static QRectF footerFrame();
    static QRectF backButtonFrame(double buttonWidth);
    static QRectF primaryButtonFrame(double buttonWidth);
    // The indicator's capsule around its track, centred in the footer.
    static QRectF indicatorFrame();
};

// The onboarding window's content: the backdrop, the step's hero, title and
// subtitle, the step's page, and the footer with "Back", the primary button
// and the step indicator. It paints from its flow controller and hands it
// every press; Return presses the primary button unless a shortcut
// recorder is recording.
class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    OnboardingView(OnboardingFlowController& flow, GlobalShortcuts& shortcuts, std::function<bool()> reduceMotion,
        QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingFlowController& flow() const { return m_flow; }
    TamrixButton* backButton() const { return m_backButton; }
    TamrixButton* primaryButton() const { return m_primaryButton; }
    OnboardingPage* page() const;
    AnimatedVorlenMark* mark() const;
    // The indicator's fill as drawn now (it follows a step change with a short slide).
    double indicatorFillWidth() const;
    // The texts the window paints above its page: the welcome's name, the
    // step's title and subtitle, and the step indicator.
    QList<OnboardingPaintedText> paintedTexts() const;
    // What a screen reader is told when the step changes.
    QString stepAnnouncement() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showStep();
    void relayout();
    double pageHeight() const;
    void paintIndicator(QPainter& painter);

    OnboardingFlowController& m_flow;
    GlobalShortcuts& m_shortcuts;
    std::function<bool()> m_reduceMotion;
    TamrixButton* m_backButton;
    TamrixButton* m_primaryButton;
    QPointer<OnboardingPage> m_page;
    QPointer<AnimatedVorlenMark> m_mark;
    QVariantAnimation* m_indicatorAnimation;
    double m_indicatorPosition = 0; // the step index the indicator shows, fractional while it slides
};

} // namespace vorlen
