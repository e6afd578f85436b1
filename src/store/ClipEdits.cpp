// The edits of a clip that stays: each sets the clip's fields, publishes the
// list again when its place changed, and saves: at once for a title, a mark
// or a preview's texts, debounced for a change of place, which comes in runs
// of drags and moves.
#include "store/ClipEdits.h"

#include "model/ClipItem.h"
#include "store/ClipList.h"
#include "store/order/ClipOrdering.h"
#include "store/ClipPayloadAccess.h"

#include <algorithm>
#include <limits>

namespace vorlen {

ClipEdits::ClipEdits(ClipList& list, ClipPayloadAccess& payloads, Clock& clock, ClipStoreHost& host)
    : m_host(host)
    , m_list(list)
    , m_payloads(payloads)
    , m_clock(clock)
{
}

void ClipEdits::restoreClip(ClipItemPtr clip)
{
    if (Expected<void> verified = m_payloads.verifyPayloadFiles(*clip); !verified)
        m_host.setLastErrorMessage(verified.error().description());
    const double ownKey = ClipOrdering::effectiveSortKey(*clip);
    double highestOther = -std::numeric_limits<double>::infinity();
    for (const ClipItemPtr& other : m_list.all()) {
        if (other->categoryRaw() == clip->categoryRaw() && other->id() != clip->id())
            highestOther = std::max(highestOther, ClipOrdering::effectiveSortKey(*other));
    }
    if (ownKey > highestOther)
        return;
    clip->setSortKey(m_list.nextSortKey(clip->categoryRaw()));
    clip->setUpdatedAt(m_clock.now());
    m_host.refreshICloudSyncPhase();
    m_list.putInOrder(ClipListChange::of({}, {}, { clip->id() }));
    m_host.scheduleSave(QStringLiteral("restore"));
}

void ClipEdits::moveClipToFolder(ClipItemPtr clip, const ClipCategory& folder)
{
    const double key = folder.id == ClipCategory::historyID() ? m_list.nextSortKey(folder.id)
                                                           : m_list.bottomSortKey(folder.id, *clip);
    clip->setCategoryRaw(folder.id);
    clip->setSortKey(key);
    clip->setUpdatedAt(m_clock.now());
    m_host.refreshICloudSyncPhase();
    m_list.putInOrder(ClipListChange::of({}, {}, { clip->id() }));
    m_host.scheduleSave(QStringLiteral("interaction"));
}

void ClipEdits::reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target, FolderDropPlacement placement)
{
    if (clip->id() == target->id())
        return;
    clip->setCategoryRaw(folder.id);
    const double key = ClipOrdering::sortKeyForDrop(m_list.all(), folder.id, *target, placement, *clip, m_clock.now());
    clip->setSortKey(key);
    clip->setUpdatedAt(m_clock.now());
    m_host.refreshICloudSyncPhase();
    m_list.putInOrder(ClipListChange::of({}, {}, { clip->id() }));
    m_host.scheduleSave(QStringLiteral("interaction"));
}

void ClipEdits::toggleFavorite(ClipItemPtr clip)
{
    clip->setIsFavorite(!clip->isFavorite());
    clip->setUpdatedAt(m_clock.now());
    m_host.refreshICloudSyncPhase();
    m_host.flushPendingSave();
    m_host.saveContext();
    m_host.announceClipChanged(clip->id());
}

void ClipEdits::renameClip(ClipItemPtr clip, const QString& title)
{
    clip->rename(title);
    clip->setUpdatedAt(m_clock.now());
    m_host.refreshICloudSyncPhase();
    m_host.flushPendingSave();
    m_host.saveContext();
    m_host.announceClipChanged(clip->id());
}

void ClipEdits::updatePreviewText(ClipItemPtr clip, const QString& title, const QString& subtitle)
{
    const QString trimmedTitle = title.trimmed();
    const QString trimmedSubtitle = subtitle.trimmed();
    if (trimmedTitle.isEmpty())
        return;
    if (clip->previewTitle() == trimmedTitle && clip->previewSubtitle() == trimmedSubtitle)
        return;
    clip->setPreviewTitle(trimmedTitle);
    clip->setPreviewSubtitle(trimmedSubtitle);
    clip->setUpdatedAt(m_clock.now());
    m_host.refreshICloudSyncPhase();
    m_host.flushPendingSave();
    m_host.saveContext();
    m_host.announceClipChanged(clip->id());
}

void ClipEdits::applyMutationState(const ClipMutationState& state)
{
    ClipItemPtr target;
    for (const ClipItemPtr& clip : m_list.all()) {
        if (clip->id() == state.clipID) {
            target = clip;
            break;
        }
    }
    if (!target)
        return;
    target->setCategoryRaw(state.categoryRaw);
    target->setSortKey(state.sortKey);
    target->setCustomTitle(state.customTitle);
    target->setUpdatedAt(m_clock.now());
    m_host.refreshICloudSyncPhase();
    m_list.putInOrder(ClipListChange::of({}, {}, { target->id() }));
    m_host.announceClipChanged(target->id());
    m_host.scheduleSave(QStringLiteral("interaction"));
}

} // namespace vorlen
