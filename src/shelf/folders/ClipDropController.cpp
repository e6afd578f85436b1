/*
 * Turns drags over the shelf into proposals, highlights and finally calls on the host. The drag
 * marker set by beginClipDrag decides between move and copy and allows highlights, while a drop
 * takes its clip from the mime data and looks it up in the published list. Card and rail drops end
 * in reorderClip, folder drops in moveClip; a rail without a live card, or one showing history,
 * falls back to the folder path. Drops are refused while a folder tab is being reordered, and
 * endClipDrag must follow each beginClipDrag to clear the marker and highlights.
 */
#include "shelf/folders/ClipDropController.h"

#include "capture/ClipDragModifier.h"
#include "model/ClipItem.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/folders/FolderStripController.h"
#include "store/PublishedClips.h"

#include <QMimeData>

#include <cmath>

namespace vorlen {

namespace {

bool isHistory(const ClipCategory& folder)
{
    return folder.id == ClipCategory::historyID();
}

} // namespace

ClipDropController::ClipDropController(ShelfFolderServices services, FolderStripController& folders, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_folders(folders)
{
}

QStringList ClipDropController::acceptedDropTypeIdentifiers()
{
    return { ClipDragModifier::clipIDType(), QStringLiteral("text/plain"), QStringLiteral("text/x-moz-url"),
        QStringLiteral("text/uri-list"), QStringLiteral("image/png") };
}

bool ClipDropController::carriesClipID(const QMimeData& data)
{
    return data.hasFormat(ClipDragModifier::clipIDType());
}

std::optional<QUuid> ClipDropController::droppedClipID(const QMimeData& data)
{
    if (!carriesClipID(data))
        return std::nullopt;
    const QByteArray bytes = data.data(ClipDragModifier::clipIDType());
    // Canonical text only: 36 characters, no braces, no stray bytes.
    if (bytes.size() != 36)
        return std::nullopt;
    // Text of the right length that is no UUID parses to the null id, which the next check turns
    // away.
    const QUuid id = QUuid::fromString(QLatin1StringView(bytes));
    if (id.isNull())
        return std::nullopt;
    return id;
}

FolderDropPlacement ClipDropController::placementForCardX(double x)
{
    // Every comparison with NaN is false, so without this check it would land before the card.
    if (std::isnan(x))
        return FolderDropPlacement::after;
    // The middle itself counts as after: 123 gives after, 122.9 gives before.
    return x >= cardMiddleX ? FolderDropPlacement::after : FolderDropPlacement::before;
}

Qt::DropAction ClipDropController::dropAction(ClipDropProposal proposal)
{
    switch (proposal) {
    case ClipDropProposal::move: return Qt::MoveAction;
    case ClipDropProposal::copy: return Qt::CopyAction;
    case ClipDropProposal::refuse: break;
    }
    return Qt::IgnoreAction;
}

// ---------------------------------------------------------------------------
// The drag started here

void ClipDropController::beginClipDrag(const QUuid& clipID)
{
    m_draggingClipID = clipID;
    emit draggingClipIDChanged();
}

void ClipDropController::endClipDrag()
{
    // The marker lives exactly as long as the drag, so no later drop can borrow it.
    m_draggingClipID.reset();
    // Both highlights go before the marker's signal, so a slot on that signal finds all three
    // cleared.
    setTargetedCategory(std::nullopt);
    clearClipReorderTarget();
    emit draggingClipIDChanged();
}

// ---------------------------------------------------------------------------
// Proposals

ClipDropProposal ClipDropController::cardDropProposal(const QMimeData& data, const ClipCategory& folder) const
{
    // History takes no drop beside a card, so its cards refuse even a valid clip id.
    if (!carriesClipID(data) || isHistory(folder))
        return ClipDropProposal::refuse;
    // A clip id without our marker comes from a drag that was not begun here, and is offered as a
    // copy.
    return isInternalClipDrag() ? ClipDropProposal::move : ClipDropProposal::copy;
}

ClipDropProposal ClipDropController::folderDropProposal(const QMimeData& data) const
{
    // Unlike a card, a tab does not look at the folder, so history is accepted here too.
    if (!carriesClipID(data))
        return ClipDropProposal::refuse;
    return isInternalClipDrag() ? ClipDropProposal::move : ClipDropProposal::copy;
}

ClipDropProposal ClipDropController::railDropProposal(const QMimeData& data) const
{
    return folderDropProposal(data);
}

// ---------------------------------------------------------------------------
// Highlights

void ClipDropController::setTargetedCategory(std::optional<ClipCategory> folder)
{
    if (m_targetedCategory == folder)
        return;
    m_targetedCategory = std::move(folder);
    emit targetedCategoryChanged();
}

void ClipDropController::setFolderDropTargeted(const ClipCategory& folder, bool isTargeted)
{
    if (isTargeted) {
        // A drag from elsewhere may get a copy proposal but lights no tab.
        if (m_draggingClipID)
            setTargetedCategory(folder);
        return;
    }
    // Only the tab still highlighted may clear it. If the drag enters tab B before tab A reports
    // its leave, A no longer matches and B stays lit.
    if (m_targetedCategory == folder)
        setTargetedCategory(std::nullopt);
}

bool ClipDropController::hasSearchText() const
{
    return m_services.selection.hasSearchText();
}

bool ClipDropController::isSearching() const
{
    return m_services.selection.isSearchActive();
}

void ClipDropController::updateClipReorderTarget(const ClipItem& clip, FolderDropPlacement placement)
{
    // No insertion bar where a drop could not place the clip: in a search, in history, without a
    // drag begun here, or over the dragged card itself.
    if (isSearching() || isHistory(m_services.selection.selectedCategory()) || !m_draggingClipID
        || *m_draggingClipID == clip.id()) {
        clearClipReorderTarget();
        return;
    }
    // Repeated moves over the same half of a card end here, without another signal.
    if (m_clipReorderTargetID == clip.id() && m_clipReorderDropPlacement == placement)
        return;
    m_clipReorderTargetID = clip.id();
    m_clipReorderDropPlacement = placement;
    emit clipReorderTargetChanged();
}

void ClipDropController::clearClipReorderTarget()
{
    if (!m_clipReorderTargetID && !m_clipReorderDropPlacement)
        return;
    m_clipReorderTargetID.reset();
    m_clipReorderDropPlacement.reset();
    emit clipReorderTargetChanged();
}

std::optional<FolderDropPlacement> ClipDropController::dropIndicator(const QUuid& clipID) const
{
    // An empty target equals no id, so without a target every card answers none.
    if (m_clipReorderTargetID != clipID)
        return std::nullopt;
    return m_clipReorderDropPlacement;
}

// ---------------------------------------------------------------------------
// Drops

ClipItemPtr ClipDropController::clipInStore(const QUuid& id) const
{
    // Deleted records can still be in the published list and are skipped; a null result means no
    // live clip has this id.
    for (const ClipItemPtr& clip : m_services.published.clips())
        if (!clip->isDeleted() && clip->id() == id)
            return clip;
    return nullptr;
}

void ClipDropController::moveDroppedClip(const ClipItemPtr& clip, const ClipCategory& folder, const ClipItemPtr& target,
    FolderDropPlacement placement)
{
    m_services.host.reorderClip(clip, folder, target, placement);
}

bool ClipDropController::performClipReorderDrop(const QMimeData& data, const ClipCategory& folder,
    const ClipItemPtr& target, FolderDropPlacement placement)
{
    if (isSearching() || m_folders.reorderingCategoryID() || isHistory(folder) || !target)
        return false;
    const std::optional<QUuid> id = droppedClipID(data);
    if (!id)
        return false;
    setTargetedCategory(std::nullopt);
    // A clip dropped on itself is made null here, so it leaves by the same exit as an unknown
    // clip.
    const ClipItemPtr clip = *id == target->id() ? nullptr : clipInStore(*id);
    // The target is looked up again by id, so the host gets the store's live record and a target
    // deleted meanwhile refuses the drop.
    const ClipItemPtr liveTarget = clip ? clipInStore(target->id()) : nullptr;
    if (!clip || !liveTarget) {
        clearClipReorderTarget();
        return false; // on itself, or a clip this store does not hold
    }
    moveDroppedClip(clip, folder, liveTarget, placement);
    clearClipReorderTarget();
    return true;
}

bool ClipDropController::performRailDrop(const QMimeData& data, const ClipItemList& displayed)
{
    if (isSearching())
        return false;
    // Walks back from the end past null and deleted entries to the last live card, the one the
    // clip is placed behind.
    ClipItemPtr last;
    for (auto it = displayed.crbegin(); it != displayed.crend() && !last; ++it)
        if (*it && !(*it)->isDeleted())
            last = *it;
    // A copy, because selectedCategory() returns a reference into the selection, which could
    // change during the host's call.
    const ClipCategory folder = m_services.selection.selectedCategory();
    // With no card to stand behind, or in history, the drop becomes a plain move into the folder.
    if (isHistory(folder) || !last)
        return moveDroppedClipToFolder(data, folder);
    if (m_folders.reorderingCategoryID())
        return false;
    const std::optional<QUuid> id = droppedClipID(data);
    if (!id)
        return false;
    setTargetedCategory(std::nullopt);
    const ClipItemPtr clip = clipInStore(*id);
    if (!clip) {
        clearClipReorderTarget();
        return false;
    }
    // The last card dropped behind itself stays where it is.
    if (clip->id() != last->id())
        moveDroppedClip(clip, folder, last, FolderDropPlacement::after);
    // Reached also when the last card was dropped behind itself, which counts as performed though
    // the host was not called.
    clearClipReorderTarget();
    return true;
}

// Does not ask about a search, so a folder tab takes clips while one is active, unlike cards and
// the rail.
bool ClipDropController::moveDroppedClipToFolder(const QMimeData& data, const ClipCategory& folder)
{
    if (m_folders.reorderingCategoryID())
        return false;
    const std::optional<QUuid> id = droppedClipID(data);
    if (!id)
        return false;
    // Cleared before the lookup, so a clip the store lacks leaves no highlight behind.
    clearClipReorderTarget();
    setTargetedCategory(std::nullopt);
    const ClipItemPtr clip = clipInStore(*id);
    if (!clip)
        return false;
    // False keeps the shelf on its present folder instead of following the clip.
    m_services.host.moveClip(clip, folder, false);
    return true;
}

bool ClipDropController::performEmptyStateDrop(const QMimeData& data)
{
    return moveDroppedClipToFolder(data, m_services.selection.selectedCategory());
}

} // namespace vorlen
