/*
 * Shows the first-run window around a flow object that holds the current step. The buttons only
 * call the flow; its stepChanged signal comes back here, moves the indicator and runs showStep,
 * which replaces the page, updates the buttons and places the children again. The OnboardingLayout
 * functions give the frames in design units, most of them from the step and the page's height, and
 * placement, painting and the screen reader texts share them. The new page therefore has to exist
 * before relayout asks for its height.
 */
#include "onboarding/OnboardingView.h"

#include "onboarding/AnimatedVorlenMark.h"
#include "onboarding/OnboardingDecorations.h"
#include "onboarding/OnboardingFlowController.h"
#include "onboarding/OnboardingPage.h"
#include "ui/accessibility/AccessibleAnnouncement.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"
#include "ui/controls/TamrixButton.h"
#include "ui/controls/TamrixPalette.h"

#include <QKeyEvent>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace vorlen {

namespace {

// In design units. The column of hero, headings and page has the room from 18 + 36 = 54 down to
// the footer's top, which is 54 + 48 = 102 above the window's bottom edge.
constexpr double viewSideInset = 38;
constexpr double viewTopInset = 18;
constexpr double viewBottomInset = 54;
constexpr double viewTopBand = 36;
constexpr double viewFooterHeight = 48;
constexpr double indicatorPadding = 8;
constexpr double indicatorBarHeight = 6;

// Uses the same minimum page height as pageFrame. If the two differed, the page would not end
// where the centring assumes.
double columnHeight(OnboardingStep step, double pageHeight)
{
    return OnboardingLayout::heroHeight(step) + OnboardingLayout::headingsHeight
        + OnboardingLayout::pageTopPadding(step) + std::max(pageHeight, OnboardingPage::minimumHeight);
}

} // namespace

double OnboardingLayout::columnTop(OnboardingStep step, double pageHeight)
{
    const double top = viewTopInset + viewTopBand;
    // This comes to windowHeight - 156. A column 40 taller than that starts 20 above the top of
    // its room, before the step's lift moves it further up.
    const double available = windowHeight - viewBottomInset - viewFooterHeight - top;
    // A column taller than its room overflows it evenly above and below.
    return top + (available - columnHeight(step, pageHeight)) / 2 - OnboardingFlowController::contentLift(step);
}

QRectF OnboardingLayout::heroFrame(OnboardingStep step, double pageHeight)
{
    return QRectF(viewSideInset, columnTop(step, pageHeight), windowWidth - 2 * viewSideInset, heroHeight(step));
}

QRectF OnboardingLayout::headingsFrame(OnboardingStep step, double pageHeight)
{
    const QRectF hero = heroFrame(step, pageHeight);
    return QRectF(hero.left(), hero.bottom(), hero.width(), headingsHeight);
}

QRectF OnboardingLayout::pageFrame(OnboardingStep step, double pageHeight)
{
    // The frames chain downwards: the page hangs from the headings and the headings from the hero,
    // so a change in the column's top moves all three together. A page that asks for 120 still
    // gets 170.
    const QRectF headings = headingsFrame(step, pageHeight);
    return QRectF((windowWidth - OnboardingPage::designWidth) / 2, headings.bottom() + pageTopPadding(step),
        OnboardingPage::designWidth, std::max(pageHeight, OnboardingPage::minimumHeight));
}

QRectF OnboardingLayout::footerFrame()
{
    return QRectF(viewSideInset, windowHeight - viewBottomInset - viewFooterHeight, windowWidth - 2 * viewSideInset,
        viewFooterHeight);
}

QRectF OnboardingLayout::backButtonFrame(double buttonWidth)
{
    const QRectF footer = footerFrame();
    // Half of the 42 is taken off the centre, which leaves 3 above and below the button in the 48
    // high footer.
    return QRectF(footer.left(), footer.center().y() - 21, buttonWidth, 42);
}

QRectF OnboardingLayout::primaryButtonFrame(double buttonWidth)
{
    const QRectF footer = footerFrame();
    return QRectF(footer.right() - buttonWidth, footer.center().y() - 21, buttonWidth, 42);
}

QRectF OnboardingLayout::indicatorFrame()
{
    // The padding counts on both sides, so the height is 6 + 2 * 8 = 22. paintIndicator takes the
    // same padding off again to find the track.
    const double width = OnboardingFlowController::indicatorTrackWidth() + 2 * indicatorPadding;
    const double height = indicatorBarHeight + 2 * indicatorPadding;
    QRectF frame(0, 0, width, height);
    frame.moveCenter(footerFrame().center());
    return frame;
}

OnboardingView::OnboardingView(OnboardingFlowController& flow, GlobalShortcuts& shortcuts,
    std::function<bool()> reduceMotion, QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
    , m_shortcuts(shortcuts)
    , m_reduceMotion(std::move(reduceMotion))
    , m_backButton(new TamrixButton(QStringLiteral("Back"), TamrixSecondaryButtonStyle(), this))
    , m_primaryButton(new TamrixButton(QStringLiteral("Continue"), TamrixPrimaryButtonStyle({}), this))
    , m_indicatorAnimation(new QVariantAnimation(this))
{
    // The window is no control: a Tab stop on it would show no ring and say
    // nothing new. Return still reaches keyPressEvent, bubbling up from the
    // focused control.
    setFocusPolicy(Qt::NoFocus);
    // Starts at the flow's current step, so a window opened midway shows its place without sliding
    // there.
    m_indicatorPosition = m_flow.stepIndex();
    m_indicatorAnimation->setDuration(280);
    m_indicatorAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_indicatorAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_indicatorPosition = value.toDouble();
        update();
    });
    connect(m_backButton, &TamrixButton::clicked, &m_flow, &OnboardingFlowController::goBack);
    connect(m_primaryButton, &TamrixButton::clicked, &m_flow, &OnboardingFlowController::continueOrFinish);
    connect(&m_flow, &OnboardingFlowController::stepChanged, this, [this] {
        // The slide starts from the position now on screen, not from the last step. Pressing
        // Continue while the indicator is at 1.4 on its way to 2 carries on from 1.4 to the new
        // target without a jump.
        const double target = m_flow.stepIndex();
        m_indicatorAnimation->stop();
        if (m_reduceMotion && m_reduceMotion()) {
            // No animation frame follows this jump; the update at the end of showStep repaints it.
            m_indicatorPosition = target;
        } else {
            m_indicatorAnimation->setStartValue(m_indicatorPosition);
            m_indicatorAnimation->setEndValue(target);
            m_indicatorAnimation->start();
        }
        showStep();
        AccessibleAnnouncement::announce(*this, stepAnnouncement());
    });
    // The scale can change without a resize event reaching this view, so the children are placed
    // here as well.
    DesignScale::onChange(*this, [this] {
        updateGeometry();
        relayout();
    });
    // Runs last, as it needs both buttons. The view is not visible yet, so showEvent gives the
    // first focus.
    showStep();
}

OnboardingView::~OnboardingView() = default;

OnboardingPage* OnboardingView::page() const { return m_page; }

AnimatedVorlenMark* OnboardingView::mark() const { return m_mark; }

QSize OnboardingView::sizeHint() const
{
    return DesignScale::toPixels(*this, { OnboardingLayout::windowWidth, OnboardingLayout::windowHeight });
}

double OnboardingView::pageHeight() const
{
    // The page's hint is in pixels, and dividing by the scale brings it back to the design units
    // the layout works in. Without a page the minimum height stands in.
    return m_page ? m_page->sizeHint().height() / DesignScale::of(*this) : OnboardingPage::minimumHeight;
}

double OnboardingView::indicatorFillWidth() const
{
    // Between two steps the fill slides from one end to the other.
    const double index = m_indicatorPosition;
    // At position 2 this is two narrow capsules with their gaps plus the wide one, so the fill
    // ends exactly at the current capsule's right edge.
    return OnboardingFlowController::indicatorCurrentWidth
        + index * (OnboardingFlowController::indicatorOtherWidth + OnboardingFlowController::indicatorSpacing);
}

void OnboardingView::showStep()
{
    const OnboardingStep step = m_flow.step();
    // The old page goes at once, so a pointer taken from page() is good only until the next step
    // change. Back and Continue are children of the view and outlive it.
    delete m_page.data();
    m_page = new OnboardingPage(m_flow, m_shortcuts, this);
    // A child made after its parent is already on screen stays hidden until it is shown.
    m_page->show();

    // The mark exists only on the welcome step. Showing that step again while the mark is there
    // keeps it; coming back from another step makes a new one.
    if (step == OnboardingStep::welcome && !m_mark) {
        m_mark = new AnimatedVorlenMark(m_reduceMotion, this);
        m_mark->show();
    } else if (step != OnboardingStep::welcome && m_mark) {
        delete m_mark.data();
    }

    m_backButton->setVisible(m_flow.showsBackButton());
    const bool last = m_flow.isLastStep();
    // Text, style and symbol are set before relayout, which reads the button's design width to
    // keep its right edge on the footer's.
    m_primaryButton->setText(m_flow.primaryButtonTitle());
    m_primaryButton->setAccessibleName(m_flow.primaryButtonTitle());
    m_primaryButton->setStyle(TamrixPrimaryButtonStyle(last ? TamrixPrimaryButtonTone::green : TamrixPrimaryButtonTone::accent));
    m_primaryButton->setTrailingSymbol(last ? QStringLiteral("arrow.right") : QString());
    setAccessibleName(lookOf(step).title);
    setAccessibleDescription(m_flow.indicatorAccessibleName());

    // Tab walks the page's controls, then Back, then the primary button.
    QWidget* previous = nullptr;
    // The search goes through nested children too, so a control inside a row is found. For two
    // controls A and B the chain is A, B, Back, primary; a page without any leaves just Back and
    // primary.
    for (QWidget* child : m_page->findChildren<QWidget*>()) {
        if (child->focusPolicy() & Qt::TabFocus) {
            if (previous)
                setTabOrder(previous, child);
            previous = child;
        }
    }
    if (previous)
        setTabOrder(previous, m_backButton);
    setTabOrder(m_backButton, m_primaryButton);
    relayout();
    // The keyboard starts at the primary button, so Return goes on.
    if (isVisible())
        m_primaryButton->setFocus(Qt::OtherFocusReason);
    update();
}

QList<OnboardingPaintedText> OnboardingView::paintedTexts() const
{
    const OnboardingStep step = m_flow.step();
    const OnboardingStepLook& look = lookOf(step);
    const double pageHeight = this->pageHeight();
    const QRectF hero = OnboardingLayout::heroFrame(step, pageHeight);
    const QRectF headings = OnboardingLayout::headingsFrame(step, pageHeight);
    // The title's frame has room for two lines whatever the title needs, and the subtitle's frame
    // takes the rest of the headings.
    const double titleHeight = 2 * SystemFont(OnboardingFlowController::titlePointSize(step), FontWeight::bold).lineHeight();
    QList<OnboardingPaintedText> texts;
    if (step == OnboardingStep::welcome)
        texts.append({ QStringLiteral("Vorlen"), QRectF(hero.left(), hero.top() + 12 + AnimatedVorlenMark::side, hero.width(), 24) });
    texts.append({ look.title, QRectF(headings.left(), headings.top(), headings.width(), titleHeight) });
    texts.append({ m_flow.subtitle(step),
        QRectF(headings.left(), headings.top() + titleHeight, headings.width(), headings.height() - titleHeight) });
    texts.append({ m_flow.indicatorAccessibleName(), OnboardingLayout::indicatorFrame() });
    return texts;
}

QString OnboardingView::stepAnnouncement() const
{
    const OnboardingStepLook& look = lookOf(m_flow.step());
    // The index counts from 0, so the second step reads "Step 2 of 7". Title and subtitle go in
    // with one arg call, so a percent sign and digit in the title is not taken for a place marker.
    return QStringLiteral("Step %1 of %2: %3. %4")
        .arg(m_flow.stepIndex() + 1)
        .arg(onboardingStepCount())
        .arg(look.title, m_flow.subtitle(m_flow.step()));
}

// Runs after a step change, a resize and a scale change. It places from the flow's current step
// and the page's current hint and keeps no frames of its own, so it can be called at any time.
void OnboardingView::relayout()
{
    const double scale = DesignScale::of(*this);
    const auto place = [scale](QWidget* widget, const QRectF& frame) {
        widget->setGeometry(QRectF(frame.topLeft() * scale, frame.size() * scale).toAlignedRect());
    };
    const OnboardingStep step = m_flow.step();
    const double pageHeight = this->pageHeight();
    if (m_page)
        place(m_page, OnboardingLayout::pageFrame(step, pageHeight));
    if (m_mark) {
        const QRectF hero = OnboardingLayout::heroFrame(step, pageHeight);
        // The 12 above the mark is the same offset that paintEvent and paintedTexts count from;
        // change them together, or the name no longer sits below the mark.
        place(m_mark, QRectF(hero.center().x() - AnimatedVorlenMark::side / 2, hero.top() + 12,
                          AnimatedVorlenMark::side, AnimatedVorlenMark::side));
    }
    place(m_backButton, OnboardingLayout::backButtonFrame(m_backButton->designWidth()));
    place(m_primaryButton, OnboardingLayout::primaryButtonFrame(m_primaryButton->designWidth()));
}

void OnboardingView::resizeEvent(QResizeEvent*) { relayout(); }

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Also covers the first step, whose showStep ran in the constructor before there was a visible
    // button to focus.
    m_primaryButton->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // While a shortcut is being recorded, Return must not leave the step. The key is swallowed
        // in both cases and goes no further up.
        if (!(m_page && m_page->isRecordingShortcut()))
            m_primaryButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const OnboardingStep step = m_flow.step();
    const OnboardingStepLook& look = lookOf(step);
    const QRectF window(0, 0, OnboardingLayout::windowWidth, OnboardingLayout::windowHeight);
    // The background goes first, as it fills the whole window and would cover whatever was painted
    // before it.
    TamrixOnboardingBackground::paint(painter, window, scheme);

    const double pageHeight = this->pageHeight();
    const QRectF hero = OnboardingLayout::heroFrame(step, pageHeight);
    if (step == OnboardingStep::welcome) {
        // The mark is a child; its name sits below it, raised by 8.
        const SystemFont nameFont(18, FontWeight::bold);
        // The net offset below the mark is 10 - 8 = 2.
        const double top = hero.top() + 12 + AnimatedVorlenMark::side + 10 - 8;
        painter.setPen(SystemColors::color(SystemColor::label, scheme));
        nameFont.drawLine(painter, QRectF(hero.left(), top, hero.width(), nameFont.lineHeight()), Qt::AlignCenter,
            QStringLiteral("Vorlen"));
    } else {
        OnboardingHeroIcon::paint(painter, QPointF(hero.center().x() - OnboardingHeroIcon::side / 2, hero.top() + 12),
            step, scheme);
    }

    const QRectF headings = OnboardingLayout::headingsFrame(step, pageHeight);
    const SystemFont titleFont(OnboardingFlowController::titlePointSize(step), FontWeight::bold);
    const SystemFont subtitleFont(14, FontWeight::medium);
    painter.setPen(SystemColors::color(SystemColor::label, scheme));
    // The number of lines actually drawn decides where the subtitle starts: 6 below a title of one
    // line or of two, with no empty second line between them.
    const int titleLines = titleFont.drawWrapped(painter, QRectF(headings.left(), headings.top(), headings.width(),
                                                             2 * titleFont.lineHeight() + 1),
        look.title, 2, 0, Qt::AlignHCenter);
    const double subtitleTop = headings.top() + titleLines * titleFont.lineHeight() + 6;
    painter.setPen(SystemColors::color(SystemColor::secondaryLabel, scheme));
    // 215 is half of the 430 width, which centres the subtitle in the window. It is narrower than
    // the headings, so long subtitles wrap sooner.
    subtitleFont.drawWrapped(painter, QRectF(window.center().x() - 215, subtitleTop, 430, 2 * subtitleFont.lineHeight() + 1),
        m_flow.subtitle(step), 2, 0, Qt::AlignHCenter);

    // A child cannot paint outside its own rectangle, so the view paints the button's shadow. The
    // view is painted before its children, which puts the shadow beneath the button.
    m_primaryButton->paintShadow(painter);
    paintIndicator(painter);
}

void OnboardingView::paintIndicator(QPainter& painter)
{
    const ColorScheme scheme = colorSchemeOf(*this);
    const QRectF frame = OnboardingLayout::indicatorFrame();
    const double radius = frame.height() / 2;
    painter.setPen(QPen(whiteAt(isDark(scheme) ? 0.18 : 0.42), 1));
    painter.setBrush(SystemColors::color(SystemColor::ultraThinMaterial, scheme));
    // Half a unit inwards keeps the whole 1 wide outline inside the frame, since a pen is centred
    // on its path.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    // The capsules, the current one wide; while sliding, the two neighbours share the growth.
    QPainterPath capsules;
    const QRectF track(frame.left() + indicatorPadding, frame.top() + indicatorPadding,
        OnboardingFlowController::indicatorTrackWidth(), indicatorBarHeight);
    double x = track.left();
    const double extra = OnboardingFlowController::indicatorCurrentWidth - OnboardingFlowController::indicatorOtherWidth;
    for (int i = 0; i < onboardingStepCount(); ++i) {
        // 1 for the capsule at the position, falling to 0 one step away. At 2.25, capsule 2 gets
        // 0.75 of the extra width and capsule 3 gets 0.25, so the shares add up to 1 and the row
        // keeps its length while sliding.
        const double nearness = std::max(0.0, 1 - std::abs(m_indicatorPosition - i));
        const double capsuleWidth = OnboardingFlowController::indicatorOtherWidth + extra * nearness;
        capsules.addRoundedRect(QRectF(x, track.top(), capsuleWidth, indicatorBarHeight), indicatorBarHeight / 2,
            indicatorBarHeight / 2);
        x += capsuleWidth + OnboardingFlowController::indicatorSpacing;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(SystemColors::color(SystemColor::label, scheme), 0.12));
    painter.drawPath(capsules);
    painter.save();
    // The same capsules are painted again in the accent colours, cut off at the fill's width. The
    // gradient is made for the whole track, not for the filled part. Save and restore keep the
    // clip from reaching later painting.
    painter.setClipRect(QRectF(track.left(), track.top(), indicatorFillWidth(), indicatorBarHeight));
    painter.setBrush(TamrixPalette::accentGradient(track));
    painter.drawPath(capsules);
    painter.restore();
}

} // namespace vorlen
