#pragma once

#include <utility>

#include "cards/CardFrameTimer.h"
#include "cards/CardInputs.h"
#include "cards/CardPainter.h"
#include "cards/ClipCardActions.h"
#include "platform/Clock.h"
#include "ui/controls/MenuSpec.h"
#include "ui/motion/Motion.h"

#include <QObject>

namespace vorlen {

class ClipDragModifier;

// The state and decisions of one card, without a display: hover and the
// delayed hover controls, which control shows, clicks, disappearance, the
// breathing placeholder and the beat of AI work. The view paints what this
// says and forwards the pointer to it.
class ClipCardController final : public QObject {
    Q_OBJECT
public:
    // Seconds the pointer must rest on a card before its hover control shows.
    static constexpr double hoverControlsDelay = 0.14;
    // A drag starting or ending, and AI work starting or stopping, ease the
    // card between its looks.
    static constexpr MotionCurve dragEase = MotionCurve::easeOut(0.12);
    static constexpr MotionCurve workEase = MotionCurve::easeOut(0.18);

    explicit ClipCardController(CardFrameTimer& frames = CardFrameTimer::shared(), QObject* parent = nullptr);
    ~ClipCardController() override;

    // Everything arrives anew from the owner on every update; the card keeps
    // only its transient state.
    void setInputs(CardInputs inputs);
    const CardInputs& inputs() const { return m_inputs; }
    // The actions given before stay alive until the next ones come: an action
    // may be running when its own card is woken and handed new ones.
    void setActions(ClipCardActions actions) { m_retiredActions = std::exchange(m_actions, std::move(actions)); }
    const ClipCardActions& actions() const { return m_actions; }

    // The pointer entered (true) or left (false) the card.
    void handleHover(bool isHovering);
    // A single click: restores the clip, unless the title is being renamed.
    void click();
    // The card left the screen (and may come back with appear()).
    void disappear();
    void appear();
    void setAIMenuPresented(bool presented);
    void setAIButtonHovering(bool hovering);

    bool isHovering() const { return m_isHovering; }
    bool showsHoverControls() const { return m_showsHoverControls; }
    bool isAIMenuPresented() const { return m_isAIMenuPresented; }
    // Which control sits in the top trailing corner now.
    CardHoverControl hoverControl() const;
    bool isHoverControlActive() const;
    // Whether the clip has something the preview popover can show.
    bool canPreview() const { return canPreview(m_inputs); }
    static bool canPreview(const CardInputs& inputs);
    // The loading placeholder's opacity now: it breathes between 0.9 and 0.5
    // while loading and settles back to 0.9 over 0.2 s when loading ends.
    double placeholderOpacity() const;
    bool isAnimating() const { return m_frames.isActive() || m_dragMotion.isMoving() || m_workMotion.isMoving(); }
    CardVisualState visualState() const;

    // The context menu as it is now: empty for a clip deleted meanwhile.
    QList<MenuSpec> contextMenuItems(ColorScheme scheme = ColorScheme::light) const;
    // The folder-coloured dot of a "Move to" entry.
    static QColor folderMarkColor(const ClipCategory& folder, ColorScheme scheme);

    // The preview popover is open exactly while the shared previewed clip is this one.
    bool isPreviewPresented() const;
    void openPreview();
    // The popover closed itself (outside click, Escape): the shared value is
    // cleared only while it still names this clip, so a preview already moved
    // to another card stays open there.
    void previewClosed();
    // The AI result to show in this card's result popover, if any.
    std::optional<IntelligenceResult> presentedIntelligenceResult() const;
    void intelligenceResultClosed();
    // The AI menu popover chose an action: the popover closes before it starts.
    void performFromMenu(IntelligenceAction action);
    // "Cancel" under "Working...": the action ends and the menu with it,
    // rather than turning back into the list of actions.
    void cancelFromMenu();

    // Renaming in place. begin asks the owner for rename mode (when renaming
    // is allowed); commit and cancel end it, commit handing the trimmed title on.
    void beginRename();
    void commitRename(const QString& draft);
    void cancelRename();
    const QString& titleDraft() const { return m_titleDraft; }
    // The title field shows (and holds the keyboard) while this is true.
    bool showsTitleField() const { return m_inputs.isTitleEditing && m_inputs.allowsTitleEditing; }

    // The drag of this card: its id, the owner's payload and start actions,
    // and the painted preview at the window's design scale.
    ClipDragModifier dragModifier(ColorScheme scheme, double designScale, double devicePixelRatio) const;

signals:
    // New inputs: the card's surface must be painted again.
    void inputsChanged();
    // Transient state changed (hover control, its activity); the surface stands.
    void stateChanged();
    // Only the animated layers moved on (pulse, sweep, breathing placeholder).
    void frameAdvanced();

private:
    void updateAnimation();
    Clock& clock() const { return m_frameTimer.clock(); }

    CardFrameTimer& m_frameTimer;
    CardInputs m_inputs;
    ClipCardActions m_actions;
    ClipCardActions m_retiredActions;
    bool m_isHovering = false;
    TaskHandle m_hoverControlsTask;
    bool m_showsHoverControls = false;
    bool m_isAIMenuPresented = false;
    bool m_isAIButtonHovering = false;
    bool m_isVisible = true;
    QString m_titleDraft;
    // Uptime when the placeholder began to breathe, and when and from where it settles.
    bool m_placeholderPulses = false;
    double m_pulseStart = 0;
    double m_settleStart = -1;
    double m_settleFrom = 0.9;
    CardFrameTimer::Subscription m_frames;
    MotionValue m_dragMotion;
    MotionValue m_workMotion;
};

} // namespace vorlen
