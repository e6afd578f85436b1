#include "store/ClipList.h"

#include "model/ClipCategory.h"
#include "model/ClipItem.h"
#include "store/order/ClipOrdering.h"

#include <algorithm>
#include <utility>

namespace vorlen {

namespace {

bool clipPointerOrder(const ClipItemPtr& a, const ClipItemPtr& b)
{
    return ClipOrdering::clipOrder(*a, *b);
}

} // namespace

ClipList::ClipList(Clock& clock, Announce announce)
    : m_clock(clock)
    , m_announce(std::move(announce))
{
}

bool ClipList::knownInOrder() const
{
    return m_facts && m_facts->generation == m_generation
        && m_facts->placementRevision == ClipItem::latestPlacementRevision();
}

std::optional<qsizetype> ClipList::placeOf(const ClipItemPtr& clip) const
{
    awaitRest();
    const auto found = std::lower_bound(m_clips.cbegin(), m_clips.cend(), clip, clipPointerOrder);
    if (found == m_clips.cend() || *found != clip)
        return std::nullopt;
    return found - m_clips.cbegin();
}

double ClipList::nextSortKey(const QString& folderID) const
{
    awaitRest();
    // In a list in order the folder's first clip holds its highest key.
    if (knownInOrder()) {
        const auto first = std::find_if(m_clips.cbegin(), m_clips.cend(),
            [&](const ClipItemPtr& clip) { return clip->categoryRaw() == folderID; });
        if (first == m_clips.cend())
            return m_clock.now().secondsSinceReferenceDate + 1;
        return ClipOrdering::effectiveSortKey(**first) + 1;
    }
    return ClipOrdering::nextSortKey(m_clips, folderID, m_clock.now());
}

double ClipList::bottomSortKey(const QString& folderID, const ClipItem& clip) const
{
    awaitRest();
    return ClipOrdering::bottomSortKey(m_clips, folderID, clip);
}

void ClipList::awaitRest() const
{
    // Taken first: the whole list is published through this list again.
    if (std::function<void()> bring = std::exchange(m_bringRest, nullptr))
        bring();
}

void ClipList::publish(ClipItemList clips, const ClipListChange& change)
{
    m_clips = std::move(clips);
    ++m_generation;
    if (m_announce)
        m_announce(change);
}

void ClipList::replace(ClipItemList clips, const ClipListChange& change)
{
    publish(std::move(clips), change);
}

void ClipList::replaceSorted(ClipItemList clips, const ClipListChange& change)
{
    // Whoever publishes a sorted list has just walked it: counting here is
    // what lets the next capture skip every walk of its own.
    Facts facts;
    for (const ClipItemPtr& clip : clips) {
        if (clip->isDeleted())
            ++facts.removedCount;
        else if (clip->categoryRaw() == ClipCategory::historyID())
            ++facts.liveHistoryCount;
    }
    publish(std::move(clips), change);
    facts.generation = m_generation;
    facts.placementRevision = ClipItem::latestPlacementRevision();
    m_facts = facts;
}

void ClipList::noteReloadCompleted()
{
    m_lastReloadCompletedAt = m_clock.now();
}

qsizetype ClipList::liveHistoryCount()
{
    awaitRest();
    if (!knownInOrder()) {
        // An edit moved a clip without republishing: the list is put in
        // order the way a reload would, and counted again.
        ClipItemList clips = std::move(m_clips);
        if (!std::is_sorted(clips.cbegin(), clips.cend(), clipPointerOrder))
            ClipOrdering::sortClips(clips);
        replaceSorted(std::move(clips));
    }
    return m_facts->liveHistoryCount;
}

void ClipList::noteKeptOrder(qsizetype liveHistoryCount, bool removedRowsLeft)
{
    Facts& facts = *m_facts;
    facts.generation = m_generation;
    facts.placementRevision = ClipItem::latestPlacementRevision();
    facts.liveHistoryCount = liveHistoryCount;
    if (!removedRowsLeft)
        facts.removedCount = 0;
}

void ClipList::take(const ClipItemPtr& clip, std::optional<qsizetype> place)
{
    if (place && *place < m_clips.size() && m_clips[*place] == clip)
        m_clips.remove(*place);
    else
        m_clips.removeOne(clip);
}

void ClipList::insert(const ClipItemPtr& clip)
{
    m_clips.insert(std::upper_bound(m_clips.begin(), m_clips.end(), clip, clipPointerOrder), clip);
}

void ClipList::publishMove(const ClipItemPtr& clip, std::optional<qsizetype> place, qsizetype liveHistoryCount)
{
    awaitRest();
    take(clip, place);
    insert(clip);
    publish(std::move(m_clips), ClipListChange::of({}, {}, { clip->id() }));
    noteKeptOrder(liveHistoryCount, true);
}

void ClipList::insertInOrder(const ClipItemPtr& clip, qsizetype liveHistoryCount)
{
    awaitRest();
    insert(clip);
    // The list is in order again: the trim's lookups may use that.
    noteKeptOrder(liveHistoryCount, true);
}

void ClipList::publishCapture(const ClipItemPtr& inserted, const ClipItemList& trimmed, qsizetype liveHistoryCount)
{
    awaitRest();
    // A trim's rows leave from their places, which their removal did not
    // change; any other removed row the list carried (none, unless an edit
    // left one, which its facts tell) is found by a walk.
    QList<QUuid> removed;
    removed.reserve(trimmed.size());
    for (const ClipItemPtr& clip : trimmed) {
        take(clip, placeOf(clip));
        removed.append(clip->id());
    }
    if (m_facts->removedCount > 0) {
        m_clips.removeIf([&removed](const ClipItemPtr& clip) {
            if (!clip->isDeleted())
                return false;
            removed.append(clip->id());
            return true;
        });
    }
    publish(std::move(m_clips), ClipListChange::of({ inserted->id() }, std::move(removed), {}));
    // The list was made whole again, as a reload would have made it.
    noteReloadCompleted();
    noteKeptOrder(liveHistoryCount - trimmed.size(), false);
}

void ClipList::putInOrder(const ClipListChange& change)
{
    awaitRest();
    ClipItemList sorted = m_clips;
    ClipOrdering::sortClips(sorted);
    replaceSorted(std::move(sorted), change);
}

void ClipList::forget(const QSet<QUuid>& ids)
{
    awaitRest();
    ClipItemList remaining;
    remaining.reserve(m_clips.size());
    for (const ClipItemPtr& clip : m_clips) {
        if (!ids.contains(clip->id()))
            remaining.append(clip);
    }
    const ClipListChange change = ClipListChange::of({}, QList<QUuid>(ids.cbegin(), ids.cend()), {});
    // Taking clips out keeps the others' order.
    if (knownInOrder())
        replaceSorted(std::move(remaining), change);
    else
        replace(std::move(remaining), change);
}

void ClipList::clear()
{
    m_clips.clear();
}

} // namespace vorlen
