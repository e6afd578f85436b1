#include "store/ClipStore.h"

#include "model/ClipItem.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/UserPreferences.h"
#include "platform/Log.h"
#include "platform/persistence/ModelContext.h"
#include "store/order/ClipOrdering.h"
#include "store/ClipStorePrivate.h"
#include "store/LatestRowPerKey.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

namespace vorlen {

namespace {

// Reduces tombstone rows to one per key: rows with an empty key (or a key
// that may never be tombstoned) go, as do rows that outlived their lifetime
// (deleted before `expiredBefore`), and per key the row with the strictly
// latest date stays, the first fetched of equal dates. Of more than
// `mostKept` keys the ones deleted longest ago go. Returns the kept rows by
// key and whether any row was removed.
template <class Row, class KeyOf>
std::pair<QHash<QString, std::shared_ptr<Row>>, bool> dedupeTombstones(ModelContext& context, KeyOf keyOf,
    const std::function<bool(const QString&)>& isIgnoredKey, Date expiredBefore,
    qsizetype mostKept = std::numeric_limits<qsizetype>::max())
{
    auto fetched = context.fetch<Row>();
    if (!fetched)
        return { {}, false };
    QList<std::shared_ptr<Row>> rows;
    bool changed = false;
    for (const std::shared_ptr<Row>& row : *fetched) {
        // A row sealed under a key this keyring lacks reads with no key at
        // all: it is kept as it stands.
        if (row->holdsUnopenedSealedValues())
            continue;
        if (isIgnoredKey(keyOf(*row)) || row->deletedAt() < expiredBefore) {
            context.remove(*row);
            changed = true;
        } else {
            rows.append(row);
        }
    }
    RowsByKey<Row> latest = latestRowPerKey(rows, keyOf, deletedLater);
    for (const std::shared_ptr<Row>& row : latest.superseded)
        context.remove(*row);
    changed = changed || !latest.superseded.isEmpty();
    if (latest.kept.size() > mostKept) {
        std::vector<std::shared_ptr<Row>> oldestFirst(latest.kept.cbegin(), latest.kept.cend());
        const auto over = oldestFirst.begin() + (qsizetype(oldestFirst.size()) - mostKept);
        std::nth_element(oldestFirst.begin(), over, oldestFirst.end(),
            [](const std::shared_ptr<Row>& a, const std::shared_ptr<Row>& b) { return a->deletedAt() < b->deletedAt(); });
        for (auto row = oldestFirst.begin(); row != over; ++row) {
            latest.kept.remove(keyOf(**row));
            context.remove(**row);
        }
        changed = true;
    }
    return { std::move(latest.kept), changed };
}

// Groups clips by folder and a digest (a fingerprint or a text key), in the
// order each group's first member appears. A database with nothing to merge
// has a group per clip, so only groups that reach a second member are made;
// the rest cost one hash entry that points into the clip's own fields, and no
// digest is made into a text.
class DuplicateGroups {
public:
    explicit DuplicateGroups(qsizetype expected) { m_firstMember.reserve(expected); }

    // `clip` and `key` must stay where and as they are while this object is used.
    void add(const ClipItemPtr& clip, const DigestText& key)
    {
        First& first = m_firstMember[GroupKey { clip->categoryRaw(), &key }];
        if (!first.clip) {
            first.clip = &clip;
            return;
        }
        if (first.group < 0) {
            first.group = m_shared.size();
            m_shared.append(ClipItemList { *first.clip });
        }
        m_shared[first.group].append(clip);
    }

    QList<ClipItemList> takeShared() { return std::move(m_shared); }

private:
    struct GroupKey {
        QStringView folder;
        const DigestText* key = nullptr;
        friend bool operator==(const GroupKey& a, const GroupKey& b) { return a.folder == b.folder && *a.key == *b.key; }
        friend size_t qHash(const GroupKey& value, size_t seed) noexcept
        {
            return qHash(*value.key, seed) ^ (qHash(value.folder, seed) * 31);
        }
    };
    struct First {
        const ClipItemPtr* clip = nullptr;
        qsizetype group = -1;
    };
    QHash<GroupKey, First> m_firstMember;
    QList<ClipItemList> m_shared;
};

// Groups by text key the clips of the stored rows that may share one, and
// the clips of rows whose key is not in their column (`unknownRows`) with
// every clip of their key: it is learnt from the files, and the rows holding
// it are found by the column's index.
QList<ClipItemList> storedTextKeyGroups(ClipStorePrivate& d, const QSet<qint64>& storedRows, const QSet<qint64>& unknownRows,
    const QSet<QUuid>& removed)
{
    // Nearly always none: then no clip is looked at.
    if (storedRows.isEmpty() && unknownRows.isEmpty())
        return {};
    const QString textKey = QStringLiteral("plainTextKey");
    QSet<qint64> rows = storedRows;
    // The learnt keys live here while the groups point into them.
    std::deque<DigestText> learntKeys;
    QHash<const ClipItem*, const DigestText*> learntOf;
    if (!unknownRows.isEmpty()) {
        for (const ClipItemPtr& clip : d.list.all()) {
            if (clip->isDeleted() || removed.contains(clip->id()) || !unknownRows.contains(clip->persistentIdentifier()))
                continue;
            const std::optional<QString> key = d.atRest->plainTextKeyOfStoredClip(*clip);
            if (!key)
                continue;
            learntOf.insert(clip.get(), &learntKeys.emplace_back(*key));
            const auto holding = d.database.context().fetchWhere<ClipItem>(textKey, *key, [&](const ClipItem& other) { return other.plainTextKey() == key; });
            if (!holding) {
                qCWarning(lcStore) << "the clips of a learnt text key could not be found:" << holding.error().description();
                continue;
            }
            for (const std::shared_ptr<ClipItem>& other : *holding)
                rows.insert(other->persistentIdentifier());
        }
    }
    DuplicateGroups groups(rows.size() + learntOf.size());
    for (const ClipItemPtr& clip : d.list.all()) {
        if (clip->isDeleted() || removed.contains(clip->id()))
            continue;
        if (const DigestText* learnt = learntOf.value(clip.get()))
            groups.add(clip, *learnt);
        else if (clip->plainTextKeyIsDigest() && rows.contains(clip->persistentIdentifier()))
            groups.add(clip, *clip->plainTextKeyDigest());
    }
    return groups.takeShared();
}

// Groups every clip by its text key, learning it from the files where its
// row holds none.
QList<ClipItemList> textKeyGroups(ClipStorePrivate& d, const QSet<QUuid>& removed)
{
    // Groups keep the order in which their first member appears in the list.
    const ClipItemList clips = d.list.all();
    // Keys that are not held as digests by their clip (learnt from the
    // files, or an earlier build's) live here while the groups point into
    // them; a deque keeps them where they are as it grows.
    std::deque<DigestText> learntKeys;
    QHash<qsizetype, const DigestText*> learntAt;
    // Nearly every key is held by one clip alone: the keys' hashes, sorted,
    // find the few that may be shared, and only their clips are grouped (a
    // table of every key would be as large as the history's records).
    struct Hashed {
        size_t hash;
        qsizetype index;
        bool operator<(const Hashed& other) const { return hash != other.hash ? hash < other.hash : index < other.index; }
    };
    std::vector<Hashed> hashed;
    hashed.reserve(size_t(clips.size()));
    for (qsizetype index = 0; index < clips.size(); ++index) {
        const ClipItemPtr& clip = clips[index];
        if (clip->isDeleted() || removed.contains(clip->id()))
            continue;
        if (clip->plainTextKeyIsDigest()) {
            hashed.push_back(Hashed { qHash(*clip->plainTextKeyDigest(), 0), index });
            continue;
        }
        std::optional<QString> key = d.atRest->plainTextKeyOfStoredClip(*clip);
        if (!key)
            continue;
        const DigestText& learnt = learntKeys.emplace_back(*key);
        learntAt.insert(index, &learnt);
        hashed.push_back(Hashed { qHash(learnt, 0), index });
    }
    std::sort(hashed.begin(), hashed.end());
    std::vector<qsizetype> mayShare;
    for (size_t at = 0; at < hashed.size();) {
        size_t end = at + 1;
        while (end < hashed.size() && hashed[end].hash == hashed[at].hash)
            ++end;
        if (end - at > 1) {
            for (size_t member = at; member < end; ++member)
                mayShare.push_back(hashed[member].index);
        }
        at = end;
    }
    hashed = {};
    std::sort(mayShare.begin(), mayShare.end());
    DuplicateGroups groups(qsizetype(mayShare.size()));
    for (const qsizetype index : mayShare) {
        const ClipItemPtr& clip = clips[index];
        const DigestText* learnt = learntAt.value(index);
        groups.add(clip, learnt ? *learnt : *clip->plainTextKeyDigest());
    }
    return groups.takeShared();
}

} // namespace

bool ClipStore::repairSyncState()
{
    d->nextTombstoneExpiry = d->clock.now().secondsSinceReferenceDate + tombstoneExpiryInterval;
    const bool datesChanged = normalizeClipDates();
    const bool folderTombstonesChanged = dedupeFolderTombstones();
    const bool folderClipsRemoved = applyFolderTombstonesToClips();
    if (folderClipsRemoved)
        republishClips();
    const bool foldersChanged = d->folders->reconcileSyncedFolders();
    const bool fingerprintTombstonesChanged = applyFingerprintTombstones();
    if (fingerprintTombstonesChanged)
        republishClips();
    const bool duplicatesMerged = mergeDuplicateClips();
    if (datesChanged || folderTombstonesChanged || folderClipsRemoved || foldersChanged
        || fingerprintTombstonesChanged || duplicatesMerged) {
        refreshICloudSyncPhase();
        return true;
    }
    return false;
}

bool ClipStore::normalizeClipDates()
{
    bool changed = false;
    for (const ClipItemPtr& clip : d->list.all()) {
        if (clip->isDeleted() || clip->sortKey() != 0.0)
            continue;
        clip->setSortKey(clip->createdAt().secondsSinceReferenceDate);
        if (clip->updatedAt() < clip->createdAt())
            clip->setUpdatedAt(clip->createdAt());
        changed = true;
    }
    return changed;
}

Date ClipStore::tombstonesExpireBefore() const
{
    return Date { d->clock.now().secondsSinceReferenceDate - deletionLifetime };
}

bool ClipStore::dedupeFolderTombstones()
{
    return dedupeTombstones<DeletedCategoryItem>(
        d->database.context(), [](const DeletedCategoryItem& row) { return row.id(); },
        [](const QString& id) { return id.isEmpty() || id == ClipCategory::historyID(); }, tombstonesExpireBefore())
        .second;
}

qsizetype ClipStore::mostFingerprintTombstones() const
{
    return qsizetype(fingerprintTombstonesPerHistoryClip * std::max<qint64>(1, d->preferences.maxClips()));
}

std::pair<QHash<QString, std::shared_ptr<DeletedClipFingerprint>>, bool> ClipStore::dedupeFingerprintTombstones()
{
    d->deletion->forgetTombstonesAdded();
    return dedupeTombstones<DeletedClipFingerprint>(
        d->database.context(), [](const DeletedClipFingerprint& row) { return row.fingerprintValue(); },
        [](const QString& fingerprint) { return fingerprint.isEmpty(); }, tombstonesExpireBefore(), mostFingerprintTombstones());
}

void ClipStore::expireTombstonesWhenDue()
{
    const double now = d->clock.now().secondsSinceReferenceDate;
    if (now < d->nextTombstoneExpiry) {
        // Every trimmed clip leaves one: a history at its limit would grow
        // them, in the file and in memory, by one a copy for a month. The
        // count is brought back once it passed its bound by a part of it, so
        // that the pass costs a copy nothing on average.
        if (d->deletion->fingerprintTombstonesAdded() > std::max<qsizetype>(16, mostFingerprintTombstones() / 8))
            dedupeFingerprintTombstones();
        return;
    }
    d->nextTombstoneExpiry = now + tombstoneExpiryInterval;
    dedupeFolderTombstones();
    dedupeFingerprintTombstones();
}

bool ClipStore::applyFolderTombstonesToClips()
{
    const QHash<QString, Date> dates = d->folders->folderTombstoneDates();
    if (dates.isEmpty())
        return false;

    ClipItemList covered;
    QSet<QUuid> coveredIDs;
    for (const ClipItemPtr& clip : d->list.all()) {
        if (clip->isDeleted() || clip->categoryRaw() == ClipCategory::historyID())
            continue;
        const auto date = dates.constFind(clip->categoryRaw());
        if (date == dates.constEnd() || !ClipDeletion::tombstoneCovers(*date, *clip))
            continue;
        covered.append(clip);
        coveredIDs.insert(clip->id());
    }

    bool changed = false;
    for (const ClipItemPtr& clip : covered) {
        const DigestText& fingerprint = clip->fingerprintDigest();
        // The same rule as a local deletion: while a clip that stays (in a
        // folder other than the deleted one) carries this content, no
        // fingerprint tombstone may be written, or that copy would be removed
        // here and on every other machine although the user kept it.
        if (!fingerprint.isEmpty()) {
            const bool keptElsewhere = std::any_of(d->list.all().cbegin(), d->list.all().cend(), [&](const ClipItemPtr& other) {
                return !other->isDeleted() && !coveredIDs.contains(other->id())
                    && other->categoryRaw() != clip->categoryRaw() && other->fingerprintDigest() == fingerprint;
            });
            if (!keptElsewhere)
                d->deletion->recordFingerprintTombstone(fingerprint.text(), dates.value(clip->categoryRaw()));
        }
        d->deletion->removeClipRow(*clip);
        changed = true;
    }
    return changed;
}

void ClipStore::republishClips()
{
    FetchDescriptor<ClipItem> descriptor;
    descriptor.sortBy = [](const ClipItem& a, const ClipItem& b) {
        if (a.sortKey() != b.sortKey())
            return a.sortKey() > b.sortKey();
        return a.createdAt() > b.createdAt();
    };
    auto fetched = d->database.context().fetch<ClipItem>(descriptor);
    if (!fetched)
        return;
    ClipItemList list = *fetched;
    ClipOrdering::sortClips(list);
    d->list.replaceSorted(std::move(list));
    pruneCachesToPublishedClips();
}

bool ClipStore::applyFingerprintTombstones()
{
    auto [kept, changed] = dedupeFingerprintTombstones();
    if (kept.isEmpty())
        return changed;
    const bool unsaved = d->database.context().hasUnsavedWrites(ClipItem::recordType())
        || d->database.context().hasUnsavedWrites(DeletedClipFingerprint::recordType());
    const ClipItemList candidates = clipsWhoseFingerprintsMayMatch(
        unsaved ? Expected<QSet<qint64>>() : d->database.context().storedRowsMatching(ClipItem::recordType(), QStringLiteral("fingerprintValue"),
                                               DeletedClipFingerprint::recordType(), QStringLiteral("fingerprintValue")),
        unsaved);
    for (const ClipItemPtr& clip : candidates) {
        if (clip->isDeleted())
            continue;
        const auto tombstone = kept.constFind(clip->fingerprintValue());
        if (tombstone == kept.constEnd() || !ClipDeletion::tombstoneCovers((*tombstone)->deletedAt(), *clip))
            continue;
        d->deletion->removeClipRow(*clip);
        changed = true;
    }
    return changed;
}

bool ClipStore::mergeDuplicateClips()
{
    QSet<QUuid> removed;

    // Clips are duplicates when they share a fingerprint, or a text key, in
    // one folder. Once a pass over the stored rows found none, the file
    // notes it, and later launches compare only the rows stored since with
    // the rest; a change of any of these columns in an older row takes the
    // note away.
    const QString textKey = QStringLiteral("plainTextKey");
    const QStringList comparedBy { QStringLiteral("fingerprintValue"), textKey, QStringLiteral("categoryRaw") };
    // The note speaks of the stored rows: it is taken only when memory holds them as stored.
    const bool asStored = !d->database.context().hasUnsavedWrites(ClipItem::recordType()) && !d->database.context().hasRemovals();
    bool comparedStoredRows = false;
    QList<ClipItemList> fingerprintGroups;
    {
        const bool unsaved = d->database.context().hasUnsavedWrites(ClipItem::recordType());
        const Expected<QSet<qint64>> sharing = unsaved
            ? Expected<QSet<qint64>>()
            : d->database.context().storedRowsSharingValue(ClipItem::recordType(), QStringLiteral("fingerprintValue"), comparedBy);
        comparedStoredRows = sharing.has_value();
        const ClipItemList candidates = clipsWhoseFingerprintsMayMatch(sharing, unsaved);
        DuplicateGroups groups(candidates.size());
        for (const ClipItemPtr& clip : candidates) {
            if (clip->isDeleted() || clip->fingerprintDigest().isEmpty())
                continue;
            groups.add(clip, clip->fingerprintDigest());
        }
        fingerprintGroups = groups.takeShared();
    }
    const bool mergedByFingerprint = mergeClipGroup(fingerprintGroups, removed);

    // The file answers for the stored text keys; a key that is not in its
    // column (learnt from the files, or an earlier build's) is compared with
    // every other until it is saved. Without a note every key is compared in
    // memory: an index of the keys' first bytes gives no whole key to group by.
    std::optional<std::pair<QSet<qint64>, QSet<qint64>>> sharedAndUnknown;
    if (!d->database.context().hasUnsavedWrites(ClipItem::recordType())) {
        Expected<std::optional<QSet<qint64>>> sinceNote
            = d->database.context().storedRowsSharingValueSinceNote(ClipItem::recordType(), textKey, comparedBy);
        Expected<QSet<qint64>> unknown = sinceNote && *sinceNote
            ? d->database.context().storedRowsWithoutDigest(ClipItem::recordType(), textKey)
            : Expected<QSet<qint64>>(QSet<qint64>());
        if (!sinceNote || !unknown)
            qCWarning(lcStore) << "the stored text keys could not be compared:"
                               << (sinceNote ? unknown.error() : sinceNote.error()).description();
        else if (*sinceNote)
            sharedAndUnknown = std::pair(std::move(**sinceNote), std::move(*unknown));
    }
    const bool mergedByText = mergeClipGroup(sharedAndUnknown
            ? storedTextKeyGroups(*d, sharedAndUnknown->first, sharedAndUnknown->second, removed)
            : textKeyGroups(*d, removed),
        removed);

    d->atRest->holdComparedNote(std::nullopt);
    if (asStored && comparedStoredRows && !mergedByFingerprint && !mergedByText) {
        Expected<void> noted;
        if (!d->atRest->hasLearntTextKeys()) {
            noted = d->database.context().noteStoredRowsCompared(ClipItem::recordType(), comparedBy);
        } else if (Expected<qint64> upTo = d->database.context().lastStoredRow(ClipItem::recordType())) {
            d->atRest->holdComparedNote(ClipAtRest::ComparedRows { comparedBy, *upTo });
        } else {
            noted = std::unexpected(upTo.error());
        }
        if (!noted)
            qCWarning(lcStore) << "that no stored clips share a fingerprint or a text could not be noted:" << noted.error().description();
    }
    return mergedByFingerprint || mergedByText;
}

ClipItemList ClipStore::clipsWhoseFingerprintsMayMatch(const Expected<QSet<qint64>>& storedRows, bool unsavedWrites)
{
    // A stored row equals another in its keyed digest exactly when their
    // fingerprints are equal; a clip changed or added since the last save is
    // not in the file yet, and then every box is opened at once (on helper
    // threads) rather than one by one as the pass reaches it.
    if (unsavedWrites || !storedRows) {
        if (!unsavedWrites)
            qCWarning(lcStore) << "the stored fingerprints could not be compared:" << storedRows.error().description();
        openEveryClipBox();
        return d->list.all();
    }
    // A clip already opened costs nothing to look at, and one read in the
    // clear (an earlier build's row) has no keyed digest to be found by.
    ClipItemList candidates;
    for (const ClipItemPtr& clip : d->list.all()) {
        if (!clip->hasSealedValuesPending() || storedRows->contains(clip->persistentIdentifier()))
            candidates.append(clip);
    }
    return candidates;
}

bool ClipStore::mergeClipGroup(const QList<ClipItemList>& groups, QSet<QUuid>& removedIDs)
{
    bool changed = false;
    for (const ClipItemList& group : groups) {
        ClipItemList live;
        for (const ClipItemPtr& clip : group) {
            if (!removedIDs.contains(clip->id()) && !clip->isDeleted())
                live.append(clip);
        }
        if (live.size() < 2)
            continue;
        ClipItemPtr keeper = live.first();
        for (qsizetype i = 1; i < live.size(); ++i)
            keeper = preferredDuplicate(keeper, live[i]);
        if (d->ingest->adoptFingerprint(*keeper))
            changed = true;
        for (const ClipItemPtr& member : live) {
            if (member == keeper)
                continue;
            d->ingest->foldDuplicateIntoKeeper(*keeper, *member);
            d->deletion->removeClipRow(*member);
            removedIDs.insert(member->id());
            changed = true;
        }
    }
    return changed;
}

const ClipItemPtr& ClipStore::preferredDuplicate(const ClipItemPtr& a, const ClipItemPtr& b)
{
    const bool aUnknown = a->kind() == ClipKind::unknown;
    const bool bUnknown = b->kind() == ClipKind::unknown;
    if (aUnknown != bUnknown)
        return aUnknown ? b : a;
    const qsizetype aCount = a->representations().size();
    const qsizetype bCount = b->representations().size();
    if (aCount != bCount)
        return aCount > bCount ? a : b;
    if (a->updatedAt() != b->updatedAt())
        return a->updatedAt() > b->updatedAt() ? a : b;
    return ClipOrdering::clipOrder(*b, *a) ? b : a;
}

} // namespace vorlen
