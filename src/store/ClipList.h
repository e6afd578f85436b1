#pragma once

#include "platform/Clock.h"
#include "platform/Date.h"
#include "store/order/ClipItemList.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace vorlen {

// What one replacement of the published list did; `said` is false when the
// list does not know (a reload or a repair).
struct ClipListChange {
    QList<QUuid> inserted;
    QList<QUuid> removed;
    QList<QUuid> moved;
    bool said = false;
    static ClipListChange of(QList<QUuid> inserted, QList<QUuid> removed, QList<QUuid> moved)
    {
        return { std::move(inserted), std::move(removed), std::move(moved), true };
    }
};

// The published list of clips, newest first in the one clip order, and what
// is known of it without a walk: whether it is still in order, how many live
// history clips it holds, whether it carries removed rows. Its one owner:
// the reload and the capture replace it; the other parts read it, and ask it
// through the operations named below when their change moves or drops a clip.
// Every replacement is announced, after it, to whoever made the list.
class ClipList {
public:
    using Announce = std::function<void(const ClipListChange& change)>;

    ClipList(Clock& clock, Announce announce);
    ClipList(const ClipList&) = delete;
    ClipList& operator=(const ClipList&) = delete;

    // The whole list. Every reader of the whole history goes through here:
    // while a launch still reads the rest of a large history, the rest is
    // read and published first (setRestToCome).
    const ClipItemList& all() const
    {
        awaitRest();
        return m_clips;
    }
    // The list as it is published now, which is the newest clips alone while
    // the rest are to come: what the views show, which never waits.
    const ClipItemList& inHand() const { return m_clips; }
    // A launch published the newest clips of a large history and reads the
    // rest after its first answer: `bringRest` reads what is left at once
    // and publishes the whole list. Until then every operation that looks
    // at the whole list calls it first; an empty function says the list is whole.
    void setRestToCome(std::function<void()> bringRest) { m_bringRest = std::move(bringRest); }
    bool restToCome() const { return bool(m_bringRest); }
    // Counts replacements of the list: what was made of it at one count
    // still mirrors it while the count is the same.
    quint64 generation() const { return m_generation; }
    // When the list was last made whole from the records (a reload, or a
    // capture that republished it in order).
    std::optional<Date> lastReloadCompletedAt() const { return m_lastReloadCompletedAt; }

    // ---------------------------------------------------------------------------
    // Order, read
    // Whether the list, and every clip's place in it, are as they were when
    // it was last counted: then it is in order.
    bool knownInOrder() const;
    // Where the list holds this object, found by the order.
    std::optional<qsizetype> placeOf(const ClipItemPtr& clip) const;
    // The key that puts a clip at the top of a folder, or at its bottom.
    double nextSortKey(const QString& folderID) const;
    double bottomSortKey(const QString& folderID, const ClipItem& clip) const;

    // ---------------------------------------------------------------------------
    // Replacing (the reload)
    // Publishes a list in order and counts what a capture needs of it.
    void replaceSorted(ClipItemList clips, const ClipListChange& change = {});
    // Publishes a list that need not be in order (none at all, when the
    // records could not be read).
    void replace(ClipItemList clips, const ClipListChange& change);
    void noteReloadCompleted();

    // ---------------------------------------------------------------------------
    // A capture's steps, which keep the list in order without a reload
    // The live history clips; puts the list in order first if an edit left it otherwise.
    qsizetype liveHistoryCount();
    // A clip already published comes to its new place.
    void publishMove(const ClipItemPtr& clip, std::optional<qsizetype> place, qsizetype liveHistoryCount);
    // A new clip goes into its place, published with the trim that follows it
    // (publishCapture); the list is in order meanwhile.
    void insertInOrder(const ClipItemPtr& clip, qsizetype liveHistoryCount);
    // The trimmed clips leave from their places, and any other removed row.
    void publishCapture(const ClipItemPtr& inserted, const ClipItemList& trimmed, qsizetype liveHistoryCount);

    // ---------------------------------------------------------------------------
    // What the other parts ask
    // An edit gave clips other keys: the list is put in order again.
    void putInOrder(const ClipListChange& change);
    // Deleted clips leave the list; the others keep their order.
    void forget(const QSet<QUuid>& ids);
    // The store's teardown lets go of every clip before the database closes.
    void clear();

private:
    struct Facts {
        quint64 generation = 0;
        quint64 placementRevision = 0;
        qsizetype liveHistoryCount = 0;
        qsizetype removedCount = 0;
    };
    void publish(ClipItemList clips, const ClipListChange& change);
    void awaitRest() const;
    void noteKeptOrder(qsizetype liveHistoryCount, bool removedRowsLeft);
    void take(const ClipItemPtr& clip, std::optional<qsizetype> place);
    void insert(const ClipItemPtr& clip);

    Clock& m_clock;
    Announce m_announce;
    ClipItemList m_clips;
    mutable std::function<void()> m_bringRest;
    quint64 m_generation = 0;
    // What a capture needs to know of the list without walking it; true
    // while the list and every clip's place in it are as they were when it
    // was counted.
    std::optional<Facts> m_facts;
    std::optional<Date> m_lastReloadCompletedAt;
};

} // namespace vorlen
