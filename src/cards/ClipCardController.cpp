#include "cards/ClipCardController.h"

#include "capture/ClipDragModifier.h"
#include "cards/ClipCardPresentation.h"
#include "model/ClipItem.h"

#include <QPixmap>

#include <cmath>
#include <numbers>

namespace vorlen {

namespace {

constexpr double restingOpacity = 0.9;
constexpr double breathingOpacity = 0.5;
constexpr double breathHalfPeriod = 0.9;
constexpr double settleDuration = 0.2;

double easeInOut(double u) { return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(u, 0.0, 1.0)); }
double easeOut(double u)
{
    const double rest = 1 - std::clamp(u, 0.0, 1.0);
    return 1 - rest * rest;
}

} // namespace

ClipCardController::ClipCardController(CardFrameTimer& frames, QObject* parent)
    : QObject(parent)
    , m_frameTimer(frames)
{
}

ClipCardController::~ClipCardController() = default;

void ClipCardController::setInputs(CardInputs inputs)
{
    if (inputs == m_inputs)
        return;
    const double opacityBefore = placeholderOpacity();
    m_inputs = std::move(inputs);
    const bool pulses = CardPainter::placeholderPulses(m_inputs);
    if (pulses && !m_placeholderPulses) {
        m_pulseStart = clock().uptime();
        m_settleStart = -1;
    } else if (!pulses && m_placeholderPulses) {
        m_settleFrom = opacityBefore;
        m_settleStart = clock().uptime();
    }
    m_placeholderPulses = pulses;
    updateAnimation();
    emit inputsChanged();
}

void ClipCardController::handleHover(bool isHovering)
{
    m_isHovering = isHovering;
    if (m_actions.hoverChanged)
        m_actions.hoverChanged(isHovering);
    m_hoverControlsTask.cancel();
    if (isHovering) {
        m_hoverControlsTask = clock().schedule(hoverControlsDelay, [this] {
            if (!m_isHovering)
                return;
            m_showsHoverControls = true;
            emit stateChanged();
        });
        return;
    }
    const bool wasShown = m_showsHoverControls;
    m_showsHoverControls = false;
    if (wasShown)
        emit stateChanged();
}

void ClipCardController::click()
{
    if (m_inputs.isTitleEditing)
        return;
    if (m_actions.restore)
        m_actions.restore();
}

void ClipCardController::disappear()
{
    m_isVisible = false;
    m_hoverControlsTask.cancel();
    m_showsHoverControls = false;
    if (m_isHovering) {
        m_isHovering = false;
        if (m_actions.hoverChanged)
            m_actions.hoverChanged(false);
    }
    if (m_inputs.isTitleEditing && m_actions.titleEditingChanged)
        m_actions.titleEditingChanged(false);
    updateAnimation();
    emit stateChanged();
}

void ClipCardController::appear()
{
    m_isVisible = true;
    updateAnimation();
}

void ClipCardController::setAIMenuPresented(bool presented)
{
    if (m_isAIMenuPresented == presented)
        return;
    m_isAIMenuPresented = presented;
    emit stateChanged();
}

void ClipCardController::setAIButtonHovering(bool hovering)
{
    if (m_isAIButtonHovering == hovering)
        return;
    m_isAIButtonHovering = hovering;
    emit stateChanged();
}

CardHoverControl ClipCardController::hoverControl() const
{
    if (m_inputs.isTitleEditing || !(m_showsHoverControls || m_inputs.isSelected || m_isAIMenuPresented))
        return CardHoverControl::none;
    if (m_inputs.areIntelligenceActionsEnabled) {
        const bool hasActions = m_actions.intelligenceActions && !m_actions.intelligenceActions().isEmpty();
        return hasActions ? CardHoverControl::aiActions : CardHoverControl::none;
    }
    return canPreview() ? CardHoverControl::preview : CardHoverControl::none;
}

bool ClipCardController::isHoverControlActive() const
{
    switch (hoverControl()) {
    case CardHoverControl::aiActions:
        return m_isAIButtonHovering || m_isAIMenuPresented;
    case CardHoverControl::preview:
        return m_isAIButtonHovering
            || (m_inputs.clip && m_actions.previewingClipID.value() == std::optional<QUuid>(m_inputs.clip->id()));
    case CardHoverControl::none:
        break;
    }
    return false;
}

bool ClipCardController::canPreview() const
{
    if (!m_inputs.clip)
        return false;
    const ClipKind kind = m_inputs.clip->kind();
    if (kind == ClipKind::file || kind == ClipKind::color || !m_inputs.thumbnail.isNull())
        return true;
    const ClipCardPresentation* p = m_inputs.presentation.get();
    return p && (p->mapPreviewCoordinate || !p->previewText.isEmpty());
}

double ClipCardController::placeholderOpacity() const
{
    const double now = clock().uptime();
    if (m_placeholderPulses) {
        // Down to 0.5 and back, each way an ease-in-out of 0.9 s.
        const double phase = std::fmod(std::max(0.0, now - m_pulseStart), 2 * breathHalfPeriod);
        const double u = phase < breathHalfPeriod ? phase / breathHalfPeriod : (2 * breathHalfPeriod - phase) / breathHalfPeriod;
        return restingOpacity - (restingOpacity - breathingOpacity) * easeInOut(u);
    }
    if (m_settleStart >= 0 && now - m_settleStart < settleDuration)
        return m_settleFrom + (restingOpacity - m_settleFrom) * easeOut((now - m_settleStart) / settleDuration);
    return restingOpacity;
}

CardVisualState ClipCardController::visualState() const
{
    return { hoverControl(), isHoverControlActive(), m_frameTimer.time(), placeholderOpacity() };
}

void ClipCardController::updateAnimation()
{
    const bool settling = m_settleStart >= 0 && clock().uptime() - m_settleStart < settleDuration;
    const bool animates = m_isVisible && (m_inputs.isGeneratingIntelligence || m_placeholderPulses || settling);
    if (!settling)
        m_settleStart = -1;
    if (animates && !m_frames.isActive()) {
        m_frames = m_frameTimer.subscribe([this](double) {
            emit frameAdvanced();
            if (m_settleStart >= 0)
                updateAnimation();
        });
    } else if (!animates) {
        m_frames.reset();
    }
}

ClipDragModifier ClipCardController::dragModifier(ColorScheme scheme, double designScale, double devicePixelRatio) const
{
    const QUuid id = m_inputs.clip ? m_inputs.clip->id() : QUuid();
    // The preview is painted from the inputs as they are when the drag begins.
    return ClipDragModifier(id, m_actions.dragPayload, m_actions.dragStarted,
        [inputs = m_inputs, scheme, designScale, devicePixelRatio] {
            QPixmap pixmap = QPixmap::fromImage(CardPainter::dragPreview(inputs, scheme, designScale * devicePixelRatio));
            pixmap.setDevicePixelRatio(devicePixelRatio);
            return pixmap;
        });
}

} // namespace vorlen
