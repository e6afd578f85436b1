/*
 * Holds the changing state of one card and turns inputs, hovering and time into what the painter
 * draws. New inputs start or stop the easing and the placeholder's breathing, a frame subscription
 * drives repaints while something moves, and visualState gathers the current values for a draw.
 * Requests from the user leave through the owner's callbacks, and their effects on the inputs come
 * back through setInputs. Most callbacks are tested before use because the owner may leave them
 * empty.
 */
#include "cards/ClipCardController.h"

#include "capture/ClipDragModifier.h"
#include "cards/ClipCardPresentation.h"
#include "cards/ClipCardTexts.h"
#include "model/ClipItem.h"
#include "model/ColorHelpers.h"
#include "ui/look/FolderColor.h"
#include "ui/look/SystemColors.h"
#include "ui/look/WindowShape.h"

#include <QBitmap>
#include <QPixmap>

#include <cmath>

namespace vorlen {

namespace {

constexpr double restingOpacity = 0.9;
constexpr double breathingOpacity = 0.5;
// One way only: a full breath down and back takes 1.8 s.
constexpr double breathHalfPeriod = 0.9;
constexpr double settleDuration = 0.2;
// Between the pointer and the top of the dragged card, in design units: a
// folder tab under the pointer (32 high) stays clear of the card.
constexpr double dragPreviewGap = 18;

constexpr MotionCurve breath = MotionCurve::easeInOut(breathHalfPeriod);
constexpr MotionCurve settle = MotionCurve::easeOut(settleDuration);

} // namespace

ClipCardController::ClipCardController(CardFrameTimer& frames, QObject* parent)
    : QObject(parent)
    , m_frameTimer(frames)
    , m_dragMotion(0, frames)
    , m_workMotion(0, frames)
{
    // The two motions report their own changes, so easing a drag repaints the card even when
    // updateAnimation holds no frame subscription.
    m_dragMotion.onChange([this] { emit frameAdvanced(); });
    m_workMotion.onChange([this] { emit frameAdvanced(); });
}

ClipCardController::~ClipCardController() = default;

void ClipCardController::setInputs(CardInputs inputs)
{
    // Equal inputs must stop here, so that an owner refreshing its cards does not cause needless
    // repaints.
    if (inputs == m_inputs)
        return;
    // Read before the pulse fields below change, since it depends on them; it is the opacity on
    // screen now, from which a settle has to start.
    const double opacityBefore = placeholderOpacity();
    // A card's first inputs show it as it is; later changes ease.
    const bool first = !m_inputs.clip;
    m_inputs = std::move(inputs);
    const CardMotion target = CardMotion::at(m_inputs);
    if (first) {
        m_dragMotion.jumpTo(target.drag);
        m_workMotion.jumpTo(target.work);
    } else {
        m_dragMotion.animateTo(target.drag, dragEase, m_isVisible);
        m_workMotion.animateTo(target.work, workEase, m_isVisible);
    }
    const bool pulses = CardPainter::placeholderPulses(m_inputs);
    // Only a change of the pulsing state touches the clocks, so other input changes leave a
    // running breath undisturbed. If loading ends 0.9 s into a breath, the opacity is 0.5 and
    // eases from there to 0.9 within 0.2 s instead of jumping.
    if (pulses && !m_placeholderPulses) {
        m_pulseStart = clock().uptime();
        m_settleStart = -1;
    } else if (!pulses && m_placeholderPulses) {
        m_settleFrom = opacityBefore;
        m_settleStart = clock().uptime();
    }
    m_placeholderPulses = pulses;
    // Has to follow the assignment above, because it reads the new pulsing flag to decide whether
    // frames are needed.
    updateAnimation();
    emit inputsChanged();
}

// The owner hears of the hover at once, but the card's control waits for a delay, so a pointer
// merely passing over does not make it flash. Cancelling first leaves at most one pending task,
// and leaving the card hides the control immediately.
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
    // While the title is being edited, a click on the card must not restore the clip.
    if (m_inputs.isTitleEditing)
        return;
    if (m_actions.restore)
        m_actions.restore();
}

// Ends everything transient when the card goes out of sight. The owner is told that hovering and
// title editing are over, since no leave event or commit may follow, and the unsaved title is not
// sent. Visibility is cleared first so that updateAnimation drops the frame subscription.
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
    m_dragMotion.finish();
    m_workMotion.finish();
    updateAnimation();
    emit stateChanged();
}

void ClipCardController::appear()
{
    // A breath's phase is computed from the clock and not counted in frames, so a placeholder that
    // kept loading while hidden resumes where it would have been.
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
    // An open AI menu keeps the control in place after the pointer has moved off the card and onto
    // the menu. Title editing overrides all three reasons to show it.
    if (m_inputs.isTitleEditing || !(m_showsHoverControls || m_inputs.isSelected || m_isAIMenuPresented))
        return CardHoverControl::none;
    // With AI actions enabled, an empty action list gives no control at all; it does not fall back
    // to the preview button.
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

bool ClipCardController::canPreview(const CardInputs& inputs)
{
    if (!inputs.clip)
        return false;
    const ClipKind kind = inputs.clip->kind();
    // Files, colours and clips with a thumbnail can be previewed without a presentation. Other
    // clips need one that holds a map coordinate or some text.
    if (kind == ClipKind::file || kind == ClipKind::color || !inputs.thumbnail.isNull())
        return true;
    const ClipCardPresentation* p = inputs.presentation.get();
    return p && (p->mapPreviewCoordinate || !p->previewText.isEmpty());
}

double ClipCardController::placeholderOpacity() const
{
    const double now = clock().uptime();
    if (m_placeholderPulses) {
        // Down to 0.5 and back, each way an ease-in-out of 0.9 s.
        const double phase = std::fmod(std::max(0.0, now - m_pulseStart), 2 * breathHalfPeriod);
        // Folds the second half of the cycle back onto the first: 1.2 s into a breath becomes 1.8
        // - 1.2 = 0.6, the same opacity as at 0.6 s on the way down.
        const double into = phase < breathHalfPeriod ? phase : 2 * breathHalfPeriod - phase;
        return restingOpacity - (restingOpacity - breathingOpacity) * breath.progress(into);
    }
    // A negative start means no settle is running. Once its 0.2 s have passed, the resting value
    // below applies even if the field has not been reset yet.
    if (m_settleStart >= 0 && now - m_settleStart < settleDuration)
        return m_settleFrom + (restingOpacity - m_settleFrom) * settle.progress(now - m_settleStart);
    return restingOpacity;
}

CardVisualState ClipCardController::visualState() const
{
    // The braces fill CardVisualState by position, so reordering its fields would have to be
    // matched here.
    return { hoverControl(), isHoverControlActive(), m_frameTimer.time(), placeholderOpacity(),
        { m_dragMotion.value(), m_workMotion.value() } };
}

// Keeps the frame subscription in line with the state: held while the card is visible and working,
// breathing or settling, and released otherwise. Call it after changing any of these. Repeated
// calls are harmless because an active subscription is kept.
void ClipCardController::updateAnimation()
{
    const bool settling = m_settleStart >= 0 && clock().uptime() - m_settleStart < settleDuration;
    const bool animates = m_isVisible && (m_inputs.isGeneratingIntelligence || m_placeholderPulses || settling);
    if (!settling)
        m_settleStart = -1;
    if (animates && !m_frames.isActive()) {
        m_frames = m_frameTimer.subscribe([this](double) {
            // The repaint comes before the check, so the frame that finds the settle finished
            // still draws the resting opacity before the subscription is released. Only a settle
            // needs this check, as it ends by time alone, while work and breathing end through
            // setInputs.
            emit frameAdvanced();
            if (m_settleStart >= 0)
                updateAnimation();
        });
    } else if (!animates) {
        m_frames.reset();
    }
}

QColor ClipCardController::folderMarkColor(const ClipCategory& folder, ColorScheme scheme)
{
    if (folder.customColorHex) {
        // A custom colour that cannot be parsed falls back to the folder's named colour.
        if (const std::optional<QColor> custom = parseHexColor(*folder.customColorHex))
            return *custom;
    }
    return folderColor(folder.colorName, scheme);
}

// Builds the menu anew from the current inputs. The entries capture copies of the callbacks, the
// clip's id and the folders, so they still act on the same clip if the card receives other inputs
// while the menu is open.
QList<MenuSpec> ClipCardController::contextMenuItems(ColorScheme scheme) const
{
    const std::shared_ptr<ClipItem>& clip = m_inputs.clip;
    if (!clip || clip->isDeleted())
        return {};
    QList<MenuSpec> items;
    if (canPreview()) {
        items.append(MenuSpec::actionItem(QStringLiteral("Preview"), QStringLiteral("eye"), [binding = m_actions.previewingClipID, id = clip->id()] { binding.assign(id); }));
        items.append(MenuSpec::divider());
    }
    const QList<IntelligenceAction> actions = m_actions.intelligenceActions ? m_actions.intelligenceActions()
                                                                             : QList<IntelligenceAction>();
    if (!actions.isEmpty()) {
        QList<MenuSpec> entries;
        // While work runs, the actions give way to a disabled status line, so a second one cannot
        // be started from this menu. Cancel appears only if the owner supplies it.
        if (m_inputs.isGeneratingIntelligence) {
            MenuSpec working = MenuSpec::actionItem(QStringLiteral("Working..."), QStringLiteral("sparkles"), {});
            working.isEnabled = false;
            entries.append(working);
            if (m_actions.cancelIntelligenceAction)
                entries.append(MenuSpec::actionItem(QStringLiteral("Cancel"), QStringLiteral("xmark"),
                    m_actions.cancelIntelligenceAction));
        } else {
            for (const IntelligenceAction action : actions) {
                entries.append(MenuSpec::actionItem(title(action), systemImage(action), [perform = m_actions.performIntelligenceAction, action] {
                    if (perform)
                        perform(action);
                }));
            }
        }
        items.append(MenuSpec::submenu(QStringLiteral("AI Actions"), QStringLiteral("apple.intelligence"), entries));
        items.append(MenuSpec::divider());
    }
    // The clip's own folder is left out by its id: moving a clip into the
    // folder it is in would record an undo step and report a move for nothing,
    // also when that folder was renamed or recoloured.
    QList<MenuSpec> folders;
    for (const ClipCategory& folder : m_inputs.categories) {
        if (folder.id == clip->categoryRaw())
            continue;
        MenuSpec entry = MenuSpec::actionItem(folder.displayName, {}, [move = m_actions.moveToCategory, folder] {
            if (move)
                move(folder);
        });
        entry.markColor = folderMarkColor(folder, scheme);
        folders.append(entry);
    }
    items.append(MenuSpec::submenu(QStringLiteral("Move to"), QStringLiteral("folder"), folders));
    items.append(MenuSpec::divider());
    MenuSpec remove = MenuSpec::actionItem(QStringLiteral("Delete Clip"), QStringLiteral("trash"), m_actions.deleteClip);
    remove.isDestructive = true;
    items.append(remove);
    return items;
}

bool ClipCardController::isPreviewPresented() const
{
    // The test for a clip matters: without it, a card with no clip has no id to compare with the
    // shared one.
    return m_inputs.clip && m_actions.previewingClipID.value() == std::optional<QUuid>(m_inputs.clip->id());
}

void ClipCardController::openPreview()
{
    if (m_inputs.clip)
        m_actions.previewingClipID.assign(m_inputs.clip->id());
}

void ClipCardController::previewClosed()
{
    // The open preview's id is shared by all cards. If another card has opened its own preview
    // meanwhile, clearing the id here would close that one.
    if (isPreviewPresented())
        m_actions.previewingClipID.assign(std::nullopt);
}

std::optional<IntelligenceResult> ClipCardController::presentedIntelligenceResult() const
{
    return m_actions.intelligenceResult.value();
}

void ClipCardController::intelligenceResultClosed()
{
    if (m_actions.intelligenceResult.value())
        m_actions.intelligenceResult.assign(std::nullopt);
}

void ClipCardController::performFromMenu(IntelligenceAction action)
{
    // The menu state is cleared before the action runs, so the card no longer counts the menu as
    // open if the action changes its inputs straight away.
    setAIMenuPresented(false);
    if (m_actions.performIntelligenceAction)
        m_actions.performIntelligenceAction(action);
}

void ClipCardController::cancelFromMenu()
{
    setAIMenuPresented(false);
    if (m_actions.cancelIntelligenceAction)
        m_actions.cancelIntelligenceAction();
}

void ClipCardController::beginRename()
{
    if (!m_inputs.allowsTitleEditing || !m_inputs.clip || !m_inputs.presentation)
        return;
    // The draft is filled before the owner is told, so a rename field opened in response already
    // finds the title shown on the card.
    m_titleDraft = ClipCardTexts(*m_inputs.clip, *m_inputs.presentation, m_inputs.categories).cardTitle();
    if (m_actions.titleEditingChanged)
        m_actions.titleEditingChanged(true);
}

void ClipCardController::commitRename(const QString& draft)
{
    m_titleDraft = draft;
    // Surrounding spaces are dropped from the title sent to the owner, while the draft keeps them.
    // An empty title is passed on as it is, and editing is ended before the rename is requested.
    const QString title = draft.trimmed();
    if (m_actions.titleEditingChanged)
        m_actions.titleEditingChanged(false);
    if (m_actions.renameTitle)
        m_actions.renameTitle(title);
}

void ClipCardController::cancelRename()
{
    // The draft returns to the clip's own title, and renameTitle is not called.
    if (m_inputs.clip)
        m_titleDraft = m_inputs.clip->displayTitle();
    if (m_actions.titleEditingChanged)
        m_actions.titleEditingChanged(false);
}

ClipDragModifier ClipCardController::dragModifier(ColorScheme scheme, double designScale, double devicePixelRatio) const
{
    const QUuid id = m_inputs.clip ? m_inputs.clip->id() : QUuid();
    // The preview is painted from the inputs as they are when the drag begins.
    return ClipDragModifier(id, m_actions.dragPayload, m_actions.dragStarted,
        [inputs = m_inputs, scheme, designScale, devicePixelRatio] {
            const bool composited = WindowShape::hasCompositor();
            // The image is rendered at both scales multiplied, but the pixmap is then given the
            // device ratio alone, so the design scale remains as real size. At a design scale of
            // 1.5 and a device ratio of 2, the 180 units become 540 pixels, shown 270 wide.
            const QImage image = CardPainter::dragPreview(inputs, scheme, designScale * devicePixelRatio, composited);
            QPixmap pixmap = QPixmap::fromImage(image);
            pixmap.setDevicePixelRatio(devicePixelRatio);
            // Without a compositor the window is cut to the card's own pixels,
            // counted in the window's (device-independent) pixels.
            QRegion shape;
            if (!composited) {
                const QSize logical = (QSizeF(image.size()) / devicePixelRatio).toSize();
                shape = QRegion(QBitmap::fromImage(image.createAlphaMask().scaled(logical)));
            }
            // The card hangs just below the pointer, so the folder tab or the
            // place the pointer is over stays in sight.
            const double bodyTop = composited ? CardPainter::dragPreviewMargin() : 0;
            // The vertical value is negative, which puts the pointer above the pixmap. With a
            // compositor it is (14 - 18) * 1.5 = -6 at a design scale of 1.5; the body starts 21
            // below the pixmap's top, and so 27 below the pointer, which is the gap of 18 units.
            const QPointF hotSpot(pixmap.width() / devicePixelRatio / 2, (bodyTop - dragPreviewGap) * designScale);
            return ClipDragPreview { pixmap, hotSpot, shape };
        });
}

} // namespace vorlen
