/*
 * Builds, for one clip at a time, the inputs a card paints from and the callbacks it runs, and
 * keeps the state the cards share: the open preview with its full text, the title being edited and
 * whether an AI answer is being edited. Changes in the store, selection, preferences, thumbnails,
 * AI work and drags arrive through connections made at construction and leave as a signal for one
 * card or for all of them. The inputs are read afresh from the services and this state on each
 * request, so a listener has to ask again after a signal. Callbacks either go straight to a
 * service or come back to the setters here, which store the new value before they emit.
 */
#include "shelf/rail/ShelfCardWiring.h"

#include "ai/IntelligenceActing.h"
#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardParser.h"
#include "capture/ClipboardWriter.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "platform/Pasteboard.h"
#include "previews/ThumbnailService.h"
#include "shelf/core/ShelfDisplayedList.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/folders/ClipDropController.h"
#include "store/ClipEdits.h"
#include "store/ClipPayloadAccess.h"
#include "store/PublishedClips.h"

namespace vorlen {

ShelfCardWiring::ShelfCardWiring(ShelfServices services, ClipDropController& drops, ShelfDisplayedList& displayed)
    : m_services(services)
    , m_drops(drops)
    , m_displayed(displayed)
    , m_inputs(services.thumbnails, services.preferences, services.intelligence, services.sync)
{
    // A list that only gained, lost or reordered clips wakes no card: the rail
    // lays out the new list. A clip changed where it stands wakes its own card.
    PublishedClips& store = services.published;
    // The braced list deduces a single pointer type, so only signals with the same signature can
    // share this loop.
    for (auto signal : { &PublishedClips::clipsReplaced, &PublishedClips::cloudContentGenerationChanged })
        connect(&store, signal, this, &ShelfCardWiring::cardsChanged);
    connect(&store, &PublishedClips::clipChanged, this, &ShelfCardWiring::cardChanged);
    // A moved clip may show another folder's name.
    connect(&store, &PublishedClips::clipsMoved, this, [this](const QList<QUuid>& ids) {
        for (const QUuid& id : ids)
            emit cardChanged(id);
    });
    // Two cards can change at once, the one losing the selection and the one gaining it, so the
    // signal goes out for all cards rather than for one id.
    connect(&services.selection, &ShelfSelection::selectedClipIDChanged, this, &ShelfCardWiring::cardsChanged);
    connect(&services.intelligence, &IntelligenceActing::intelligenceResultChanged, this,
        &ShelfCardWiring::cardsChanged);
    connect(&services.intelligence, &IntelligenceActing::intelligenceInProgressClipIDChanged, this,
        &ShelfCardWiring::cardsChanged);
    for (auto signal : { &UserPreferences::categoriesChanged, &UserPreferences::aiActionsEnabledChanged })
        connect(&services.preferences, signal, this, &ShelfCardWiring::cardsChanged);
    connect(&services.thumbnails, &ThumbnailService::thumbnailChanged, this, &ShelfCardWiring::cardChanged);
    connect(&m_drops, &ClipDropController::draggingClipIDChanged, this, &ShelfCardWiring::cardsChanged);
}

ShelfCardWiring::~ShelfCardWiring() = default;

ClipCardServices ShelfCardWiring::cardServices() const
{
    // The lambda holds the thumbnail service and not this object, so it depends only on that
    // service staying alive.
    ThumbnailService* thumbnails = &m_services.thumbnails;
    return { &m_services.pasteboard, m_services.mapTiles,
        [thumbnails](const ClipItem& clip) { return thumbnails->fileURLs(clip); } };
}

// The clip must not be null. An unset preview or title id compares unequal to a real id, so with
// nothing open these flags are false for all cards.
CardInputs ShelfCardWiring::cardInputs(const ClipItemPtr& clip)
{
    const ClipItem& c = *clip;
    const QUuid id = c.id();
    const ShelfSelection& selection = m_services.selection;
    CardPlacement placement;
    placement.isSelected = selection.selectedClipID() == id;
    placement.isDragging = m_drops.draggingClipID() == id;
    placement.isPreviewing = m_previewingClipID == id;
    placement.isTitleEditing = m_editingClipTitleID == id;
    if (selection.isSearchActive())
        placement.contextSubtitle = contextFolderName(c);
    // Set only for the previewed clip, so asking for the inputs of the other cards reads no
    // payload text.
    placement.fullTextPreview = fullTextPreview(c);
    return m_inputs.build(clip, placement);
}

// The callbacks run long after this function returns, so they capture the clip and its id by value
// and the services by pointer. Those that capture this object must not outlive it.
ClipCardActions ShelfCardWiring::cardActions(const ClipItemPtr& clip)
{
    ClipCardActions actions;
    const QUuid id = clip->id();
    const ShelfServices& services = m_services;
    ThumbnailService* thumbnails = &services.thumbnails;
    ShelfHosting* host = &services.host;
    IntelligenceActing* intelligence = &services.intelligence;
    ClipDropController* drops = &m_drops;
    actions.dragPayload = [thumbnails, clip] { return thumbnails->dragPayload(*clip); };
    actions.dragStarted = [drops, id] { drops->beginClipDrag(id); };
    actions.dragEnded = [drops] { drops->endClipDrag(); };
    actions.hoverChanged = [this, clip](bool hovering) { updateCardHover(clip, hovering); };
    // The choice is made once, when the actions are built; updateTitleEditing() checks the folder
    // again when the callback runs. A history clip gets a callback that does nothing, so the card
    // can call it without a test.
    if (clip->categoryRaw() != ClipCategory::historyID())
        actions.titleEditingChanged = [this, clip](bool editing) { updateTitleEditing(clip, editing); };
    else
        actions.titleEditingChanged = [](bool) {};
    // The store announces the renamed clip, which wakes its card.
    actions.renameTitle = [host, clip](const QString& title) { host->renameClip(clip, title); };
    actions.restore = [host, clip] { host->pasteClip(clip); };
    ClipEdits* edits = &services.edits;
    actions.toggleFavorite = [edits, clip] { edits->toggleFavorite(clip); };
    actions.moveToCategory = [host, clip](const ClipCategory& folder) { host->moveClip(clip, folder, true); };
    // The inputs are built again at the moment of asking, so the code-preview flag matches the
    // clip's present state. Without a presentation it counts as false.
    actions.intelligenceActions = [this, intelligence, clip] {
        const auto presentation = cardInputs(clip).presentation;
        return intelligence->availableIntelligenceActions(clip, presentation && presentation->isCodePreview);
    };
    actions.performIntelligenceAction = [intelligence, clip](IntelligenceAction action) {
        intelligence->performIntelligenceAction(action, clip);
    };
    // The cancel call names no clip and would stop whichever work is running, so it goes through
    // only while that work is this card's.
    actions.cancelIntelligenceAction = [intelligence, id] {
        if (intelligence->intelligenceInProgressClipID() == id)
            intelligence->cancelIntelligenceAction();
    };
    actions.copyIntelligenceResult = [this](const IntelligenceResult& result) { copyTextToPasteboard(result); };
    actions.dismissIntelligenceResult = [this] { dismissIntelligenceResult(); };
    ShelfDisplayedList* displayed = &m_displayed;
    actions.deleteClip = [displayed, clip] { displayed->deleteClips(clip); };
    actions.previewingClipID = { [this] { return m_previewingClipID; },
        [this](std::optional<QUuid> value) { setPreviewingClipID(value); } };
    actions.intelligenceResult = { [this, id] { return cardIntelligenceResult(id); },
        [this, id](std::optional<IntelligenceResult> value) { setCardIntelligenceResult(id, std::move(value)); } };
    actions.isEditingIntelligenceResult = { [this] { return m_isEditingIntelligenceResult; },
        [this](bool value) { setEditingIntelligenceResult(value); } };
    return actions;
}

void ShelfCardWiring::updateCardHover(const ClipItemPtr& clip, bool isHovering)
{
    m_pointerTracker.updateHover(isHovering, clip->id(), m_services.clock.now());
}

// An end counts only from the card whose title is being edited. If B starts while A is open, the
// id becomes B; A's late end then matches nothing, leaves B's editing in place and emits no
// signal.
void ShelfCardWiring::updateTitleEditing(const ClipItemPtr& clip, bool isEditing)
{
    if (clip->categoryRaw() == ClipCategory::historyID())
        return;
    const QUuid id = clip->id();
    if (isEditing)
        m_editingClipTitleID = id;
    else if (m_editingClipTitleID == id)
        m_editingClipTitleID.reset();
    else
        return;
    emit cardsChanged();
}

void ShelfCardWiring::copyTextToPasteboard(const IntelligenceResult& result)
{
    // An error is no answer: its text must never become a clip.
    if (result.isError)
        return;
    const ShelfServices& services = m_services;
    // The title waits for the capture of exactly this text: any other
    // content captured first, or a capture that keeps no clip, drops it.
    services.monitor.setNextCapturedClipTitle(result.title, ClipboardParser::plainTextFingerprint(result.text));
    // The title is registered before the pasteboard changes; the other way round, the monitor
    // could capture the text with no title waiting for it.
    services.pasteboard.clearContents();
    services.pasteboard.writeItem(ClipboardWriter::plainTextEntries(result.text));
    services.host.showCopiedFeedback();
}

void ShelfCardWiring::dismissIntelligenceResult() { m_services.intelligence.dismissIntelligenceResult(); }

std::optional<IntelligenceResult> ShelfCardWiring::cardIntelligenceResult(const QUuid& clipID) const
{
    const auto& result = m_services.intelligence.intelligenceResult();
    if (result && result->sourceClipID == clipID)
        return result;
    return std::nullopt;
}

void ShelfCardWiring::setCardIntelligenceResult(const QUuid& clipID, std::optional<IntelligenceResult> result)
{
    // Only a clearing by the result's own card counts.
    if (result)
        return;
    IntelligenceActing& intelligence = m_services.intelligence;
    // The answer may have passed to another clip by now: a card for A that clears late leaves B's
    // answer standing.
    const auto& current = intelligence.intelligenceResult();
    if (current && current->sourceClipID == clipID)
        intelligence.dismissIntelligenceResult();
}

// The kind is checked before the payload is read. Empty text becomes no value, so callers have one
// form of "nothing to show".
std::optional<QString> ShelfCardWiring::fullPreviewText(const ClipItem& clip)
{
    const ClipKind kind = clip.kind();
    if (kind != ClipKind::text && kind != ClipKind::richText)
        return std::nullopt;
    QString text = m_services.payloads.plainText(clip);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QString> ShelfCardWiring::fullTextPreview(const ClipItem& clip)
{
    if (m_previewingClipID != clip.id())
        return std::nullopt;
    // A stored "no text" is a hit too: for a previewed clip of another kind the cache holds its id
    // with no value, and that is returned without another look.
    if (m_fullTextPreviewCache && m_fullTextPreviewCache->first == clip.id())
        return m_fullTextPreviewCache->second;
    // Reached when the last refresh did not find the previewed clip in the displayed list. The
    // text is not stored, so each such call reads it again.
    return fullPreviewText(clip);
}

QString ShelfCardWiring::contextFolderName(const ClipItem& clip) const
{
    // The local copy keeps the iterator valid until the name is returned. A folder id missing from
    // the map takes its name from the fallback category.
    const QHash<QString, QString> names = m_displayed.folderNamesByID();
    if (const auto it = names.constFind(clip.categoryRaw()); it != names.cend())
        return it.value();
    return ClipCategory::fallback(clip.categoryRaw()).displayName;
}

void ShelfCardWiring::setPreviewingClipID(std::optional<QUuid> id)
{
    // Setting the same id again neither emits nor reads the text anew; for changed content,
    // refreshFullTextPreview() has to be called.
    if (m_previewingClipID == id)
        return;
    m_previewingClipID = id;
    // The full text follows at once, so the card opening its preview gets it
    // with its next inputs.
    refreshFullTextPreview();
    emit previewingClipIDChanged();
    emit cardsChanged();
}

// Expects the previewing id to be set already and emits nothing itself. If the clip is not
// displayed, the cache is emptied but the preview id stays.
void ShelfCardWiring::refreshFullTextPreview()
{
    if (!m_previewingClipID) {
        m_fullTextPreviewCache.reset();
        return;
    }
    for (const ClipItemPtr& clip : m_displayed.displayedClips()) {
        if (clip && clip->id() == *m_previewingClipID) {
            m_fullTextPreviewCache = std::pair { *m_previewingClipID, fullPreviewText(*clip) };
            return;
        }
    }
    m_fullTextPreviewCache.reset();
}

// The card inputs do not contain this flag, so only its own signal is emitted and no card is
// woken.
void ShelfCardWiring::setEditingIntelligenceResult(bool editing)
{
    if (m_isEditingIntelligenceResult == editing)
        return;
    m_isEditingIntelligenceResult = editing;
    emit editingIntelligenceResultChanged();
}

} // namespace vorlen
