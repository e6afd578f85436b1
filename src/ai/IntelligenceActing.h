#pragma once

#include "ai/IntelligenceAction.h"
#include "ai/IntelligenceResult.h"
#include "store/order/ClipItemList.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

namespace vorlen {

// What the shelf and its cards use of the AI actions: the actions a clip
// offers, starting one, and the two published values with their own
// signals. IntelligenceRunner is the program's; the shelf's tests put a
// fake in its place, so that no model is needed to test a card.
class IntelligenceActing : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IntelligenceActing() override = default;

    // The actions the clip's card offers, in display order; empty when AI
    // actions are off or none suits the clip. `isCodePreview`: the card shows
    // the clip as code.
    virtual QList<IntelligenceAction> availableIntelligenceActions(const ClipItemPtr& clip, bool isCodePreview) = 0;
    // Starts the action on the clip, replacing a running one. The outcome
    // arrives as intelligenceResult() or on the store's error line.
    virtual void performIntelligenceAction(IntelligenceAction action, const ClipItemPtr& clip) = 0;
    // Stops the running action: nothing is published for it, no error shown.
    virtual void cancelIntelligenceAction() = 0;

    // The last answer (or AI error) until it is dismissed or replaced.
    virtual const std::optional<IntelligenceResult>& intelligenceResult() const = 0;
    // The clip whose action runs, none when idle.
    virtual std::optional<QUuid> intelligenceInProgressClipID() const = 0;
    // The result popover was closed.
    virtual void dismissIntelligenceResult() = 0;

signals:
    void intelligenceResultChanged();
    void intelligenceInProgressClipIDChanged();
};

} // namespace vorlen
