#pragma once

#include "ai/IntelligenceAction.h"
#include "ai/IntelligenceResult.h"
#include "store/ClipItemList.h"

#include <QList>
#include <QUuid>
#include <optional>

namespace vorlen {

// What the cards and the shelf use of the AI actions. The application state
// implements it (it lives above the views) and announces changes of the two
// published values with its signals intelligenceResultChanged() and
// intelligenceInProgressClipIDChanged().
class IntelligenceActing {
public:
    virtual ~IntelligenceActing() = default;

    // The actions the clip's card offers, in display order; empty when AI
    // actions are off or none suits the clip. `isCodePreview`: the card shows
    // the clip as code.
    virtual QList<IntelligenceAction> availableIntelligenceActions(const ClipItemPtr& clip, bool isCodePreview) = 0;
    // Starts the action on the clip, replacing a running one. The outcome
    // arrives as intelligenceResult() or on the store's error line.
    virtual void performIntelligenceAction(IntelligenceAction action, const ClipItemPtr& clip) = 0;

    // The last answer (or AI error) until it is dismissed or replaced.
    virtual const std::optional<IntelligenceResult>& intelligenceResult() const = 0;
    // The clip whose action runs, none when idle.
    virtual std::optional<QUuid> intelligenceInProgressClipID() const = 0;
    // The result popover was closed.
    virtual void dismissIntelligenceResult() = 0;
};

} // namespace vorlen
