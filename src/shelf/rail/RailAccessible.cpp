/*
 * Answers a screen reader's questions about the rail from the view's current clips, selection and
 * card inputs, and carries out the actions it asks for. Items are addressed by index for reading
 * and acting, and by key, the clip's id as text, for recognising one again after the list has
 * changed. Nothing is stored here, so each answer reflects the state at the time of the call.
 * announceRailChanges() covers the other direction, prompting an announcer whenever the selection
 * or the cards may have changed.
 */
#include "shelf/rail/RailAccessible.h"

#include "cards/ClipCardController.h"
#include "cards/ClipCardPresentation.h"
#include "cards/ClipCardTexts.h"
#include "model/ClipItem.h"
#include "shelf/core/RelativeDateFormatter.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/rail/RailController.h"
#include "shelf/rail/RailView.h"
#include "shelf/rail/ShelfCardWiring.h"
#include "ui/look/DesignScale.h"

namespace vorlen {

namespace {

// A clip without a source label gives two parts instead of three, so no empty place shows between
// the commas.
QString railItemDescription(const ClipCardTexts& texts, Date now)
{
    QStringList parts { texts.kindWord() };
    if (const std::optional<QString> source = texts.sourceLabel())
        parts.append(*source);
    parts.append(shortRelativeDate(texts.clip().updatedAt(), now));
    return parts.join(QStringLiteral(", "));
}

} // namespace

RailAccessible::RailAccessible(RailView* rail)
    : PaintedItemsAccessible(rail, QAccessible::List)
{
}

// The cast rests on the constructor, which hands the base nothing but a RailView.
RailView& RailAccessible::rail() const { return *static_cast<RailView*>(paintedWidget()); }

QString RailAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name)
        return rail().selection().selectedCategory().displayName;
    return PaintedItemsAccessible::text(kind);
}

int RailAccessible::itemCount() const { return static_cast<int>(rail().clips().size()); }

// An index outside the list gives an empty key. The form without braces must match the one in
// focusedItemIndex() and in the announcer, as the keys are compared as text or parsed back into
// ids.
QString RailAccessible::itemKey(int index) const
{
    const ClipItemList& clips = rail().clips();
    return index >= 0 && index < clips.size() ? clips.at(index)->id().toString(QUuid::WithoutBraces) : QString();
}

int RailAccessible::itemIndex(const QString& key) const
{
    // The position comes from the geometry cache, which keeps a list of its own; the check against
    // the view's clips keeps a position past their end from being handed on as an index.
    const std::optional<qsizetype> index = rail().rail().geometry().index(QUuid(key));
    return index && *index < rail().clips().size() ? static_cast<int>(*index) : -1;
}

// The index must be within the list, as nothing here checks it. Without a presentation the name
// and description stay empty, but state, place and actions are still filled in.
AccessibleItem RailAccessible::item(int index) const
{
    RailView& view = rail();
    const ClipItemPtr& clip = view.clips().at(index);
    const CardInputs inputs = view.cards().cardInputs(clip);
    AccessibleItem item;
    if (inputs.presentation) {
        const ClipCardTexts texts(*clip, *inputs.presentation, inputs.categories);
        item.name = texts.readerName();
        item.description = railItemDescription(texts, view.rail().services().clock.now());
    }
    item.state.selectable = true;
    item.state.focusable = true;
    item.state.selected = inputs.isSelected;
    // The rail's keys move the selection: the selected card is where the keyboard is.
    item.state.focused = inputs.isSelected;
    const auto [first, last] = view.visibleRange();
    // Both ends of the visible range count as on screen: with 2 and 5, items 2 to 5 are in view
    // and 6 is not.
    item.state.offscreen = index < first || index > last;
    // The card's rectangle is relative to the viewport; adding the viewport's position makes it
    // relative to the rail widget. itemIndexAt() takes the same offset off again.
    if (const std::optional<QRect> rect = view.cardPixelRect(clip->id()))
        item.rect = rect->translated(view.viewport()->pos());
    item.actions = { pasteAction };
    if (ClipCardController::canPreview(inputs))
        item.actions.append(previewAction);
    if (inputs.allowsTitleEditing)
        item.actions.append(renameAction);
    item.actions << deleteAction << QAccessibleActionInterface::setFocusAction();
    return item;
}

void RailAccessible::doItemAction(int index, const QString& action)
{
    RailView& view = rail();
    // Held in a pointer of its own rather than by reference into the list, since an action may
    // change the list while the clip's id is still needed.
    const ClipItemPtr clip = view.clips().at(index);
    const ClipCardActions actions = view.cards().cardActions(clip);
    // Preview and rename open on the card's own widget, which stands only
    // over a card in view: the rail brings the card there first.
    const auto bringIntoView = [&] { view.rail().postScrollRequest(RailScrollAnchor::center, clip->id()); };
    // An action whose handler is not set matches no later branch either, so the request then does
    // nothing.
    if (action == pasteAction && actions.restore) {
        actions.restore();
    } else if (action == previewAction) {
        bringIntoView();
        actions.previewingClipID.assign(clip->id());
    } else if (action == renameAction && actions.titleEditingChanged) {
        bringIntoView();
        actions.titleEditingChanged(true);
    } else if (action == deleteAction && actions.deleteClip) {
        actions.deleteClip();
    } else if (action == QAccessibleActionInterface::setFocusAction()) {
        // Selecting is what moves the reader's focus here, since the focused item is worked out
        // from the selection.
        view.selection().setSelectedClipID(clip->id());
        bringIntoView();
    }
}

int RailAccessible::itemIndexAt(QPoint point) const
{
    const RailView& view = rail();
    const QPointF inViewport = point - view.viewport()->pos();
    // The pixel point is turned into design units before the hit test; a point on no card gives
    // -1.
    const std::optional<qsizetype> index = view.cardIndexAt(DesignScale::toDesign(*view.viewport(), inViewport));
    return index ? static_cast<int>(*index) : -1;
}

int RailAccessible::focusedItemIndex() const
{
    const std::optional<QUuid> selected = rail().selection().selectedClipID();
    return selected ? itemIndex(selected->toString(QUuid::WithoutBraces)) : -1;
}


// ---------------------------------------------------------------------------
// Announcements

void announceRailChanges(RailView& rail)
{
    ShelfSelection* selection = &rail.selection();
    // The announcer keeps this raw pointer, so the selection has to outlive it.
    auto* announcer = new AccessibleSelectionAnnouncer(rail, [selection]() -> std::optional<QString> {
        if (const std::optional<QUuid> selected = selection->selectedClipID())
            return selected->toString(QUuid::WithoutBraces);
        return std::nullopt;
    });
    const auto update = [announcer] { announcer->update(); };
    // With the announcer as context, each connection ends when it is destroyed. Card changes and
    // new layouts are watched besides the selection, because the selected card's title can change
    // while the selected id stays the same.
    QObject::connect(selection, &ShelfSelection::selectedClipIDChanged, announcer, update);
    QObject::connect(&rail.cards(), &ShelfCardWiring::cardsChanged, announcer, update);
    QObject::connect(&rail.cards(), &ShelfCardWiring::cardChanged, announcer, update);
    QObject::connect(&rail.rail(), &RailController::clipsLaidOut, announcer, update);
}

} // namespace vorlen
