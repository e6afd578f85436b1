/*
 * Deletes single clips, folders and the whole history, each clip together with its duplicates, and
 * records tombstones for what was deleted. A deletion first works out its group, through index
 * lookups when the list's order is known and by walking the list otherwise, then writes the
 * tombstones and removes the rows of the group's live members. The group methods only change the
 * context: the calls that start a clip deletion go on to forget the ids in the list and have the
 * host save. A group must therefore be worked out before any of its rows go, and the list shrinks
 * last.
 */
#include "store/ClipDeletion.h"

#include "model/ClipItem.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/PayloadVault.h"
#include "model/SyncedCategoryItem.h"
#include "model/UserPreferences.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipAtRest.h"
#include "store/database/ClipDatabase.h"
#include "store/ClipFolderRecords.h"
#include "store/ClipList.h"
#include "store/order/ClipOrdering.h"
#include "store/LatestRowPerKey.h"
#include "store/database/PayloadFiles.h"

namespace vorlen {

namespace {

// Clips above this size match by fingerprint only: reading their payloads to
// compare texts would cost more than a missed near-duplicate.
constexpr qint64 contentKeyByteLimit = 256000;

// Near-duplicates must share a group. Plain text, rich text and unknown kinds fall together, so
// the same words copied as plain and as rich text can match, while a link never matches a text
// clip this way.
QString kindGroup(const ClipItem& clip)
{
    switch (clip.kind()) {
    case ClipKind::link:
        return QStringLiteral("link");
    case ClipKind::image:
        return QStringLiteral("image");
    case ClipKind::screenshot:
        return QStringLiteral("screenshot");
    case ClipKind::file:
        return QStringLiteral("file");
    case ClipKind::color:
        return QStringLiteral("color");
    case ClipKind::text:
    case ClipKind::richText:
    case ClipKind::unknown:
        break;
    }
    return QStringLiteral("text");
}

// A title that is empty after trimming fits any other: "" and "Notes" pass, " Notes" and "Notes"
// pass, "Notes" and "Draft" do not. The relation does not carry over from pair to pair, so a group
// is the set of matches of one given clip.
bool titlesCompatible(const ClipItem& x, const ClipItem& y)
{
    const QString a = x.previewTitle().trimmed();
    const QString b = y.previewTitle().trimmed();
    return a.isEmpty() || b.isEmpty() || a == b;
}

bool isLive(const ClipItemPtr& clip)
{
    return clip && !clip->isDeleted();
}

} // namespace

ClipDeletion::ClipDeletion(ClipList& list, ClipDatabase& database, ClipAtRest& atRest,
    ClipFolderRecords& folders, UserPreferences& preferences, Clock& clock, ClipStoreHost& host)
    : m_host(host)
    , m_list(list)
    , m_database(database)
    , m_atRest(atRest)
    , m_folders(folders)
    , m_preferences(preferences)
    , m_clock(clock)
{
}

// A clip of exactly 256000 bytes still qualifies, one of 256001 does not. Images and screenshots
// are left out at any size, so they match by fingerprint alone.
bool ClipDeletion::canUseContentKey(const ClipItem& clip)
{
    if (clip.payloadByteCount() > contentKeyByteLimit)
        return false;
    const ClipKind kind = clip.kind();
    return kind != ClipKind::image && kind != ClipKind::screenshot;
}

// Only `y` is checked for its size and kind of content here. For `x` the same check is made in
// contentKey, which gives no key when it fails, and the callers take a missing key as no match.
bool ClipDeletion::isCompatibleNearDuplicate(const ClipItem& x, const ClipItem& y)
{
    if (!canUseContentKey(y))
        return false;
    if (kindGroup(x) != kindGroup(y))
        return false;
    return titlesCompatible(x, y);
}

// The clip's text key, worked out at most once per memo. A clip without a key is remembered as
// nullopt too, so the attempt is not repeated for each candidate it is compared with.
std::optional<QString> ClipDeletion::contentKey(ClipItem& clip, ContentKeyMemo& memo)
{
    // The entry found may itself be nullopt, a known lack of a key, so presence is judged by the
    // iterator and not by the value.
    if (auto found = memo.constFind(clip.id()); found != memo.constEnd())
        return *found;
    std::optional<QString> key;
    if (canUseContentKey(clip))
        key = m_atRest.plainTextKeyOfStoredClip(clip);
    memo.insert(clip.id(), key);
    return key;
}

// nullopt says that the lookup could not be made and the caller has to walk the list; an empty
// list is a real answer, that no published clip matches. The two must be kept apart.
std::optional<ClipItemList> ClipDeletion::publishedClipsWhere(const QString& column, const std::optional<QString>& value,
    const std::function<bool(const ClipItem&)>& matches)
{
    // The rows come from the table's index; only those the published list
    // holds count, as a walk of the list would find them. Their places are
    // found by the order, so that needs to be known.
    if (!m_list.knownInOrder())
        return std::nullopt;
    Expected<QList<std::shared_ptr<ClipItem>>> found
        = m_database.context().fetchWhere<ClipItem>(column, value ? SqlValue(*value) : SqlValue(), matches);
    if (!found)
        return std::nullopt;
    ClipItemList clips;
    for (const std::shared_ptr<ClipItem>& clip : *found) {
        if (m_list.placeOf(clip).has_value())
            clips.append(clip);
    }
    return clips;
}

// The result may hold clips that are no duplicates, deleted ones and ones of other folders: it
// only narrows the search, and callers still check each candidate. Any lookup that fails makes the
// whole result nullopt, as a partial list would hide duplicates.
std::optional<ClipItemList> ClipDeletion::duplicateCandidates(const ClipItemPtr& clip, ContentKeyMemo& memo)
{
    // Every clip that can be `clip`'s duplicate shares its fingerprint or its
    // text key, or has no key stored yet; with `clip` itself, in list order,
    // they are all the list a walk for duplicates needs to see.
    ClipItem& x = *clip;
    ClipItemList candidates;
    auto add = [&](const QString& column, const std::optional<QString>& value,
                   const std::function<bool(const ClipItem&)>& matches) {
        std::optional<ClipItemList> found = publishedClipsWhere(column, value, matches);
        if (found)
            candidates.append(*found);
        return found.has_value();
    };
    const QString& fingerprint = x.fingerprintValue();
    // Clips without a fingerprint do not count as copies of each other, so an empty one is not
    // looked up.
    if (!fingerprint.isEmpty()
        && !add(QStringLiteral("fingerprintValue"), fingerprint,
            [&](const ClipItem& other) { return other.fingerprintValue() == fingerprint; }))
        return std::nullopt;
    // Without a text key (an image, or a clip above the size limit) no candidate can match by
    // text, and the fingerprint's rows are enough.
    if (const std::optional<QString> key = contentKey(x, memo)) {
        if (!add(QStringLiteral("plainTextKey"), *key, [&](const ClipItem& other) { return other.plainTextKey() == key; }))
            return std::nullopt;
        // A row with no key stored may still hold the same text, so it becomes a candidate and
        // contentKey works out its key when it is compared. The predicate also accepts a clip
        // whose object has this key by now.
        if (!add(QStringLiteral("plainTextKey"), std::nullopt,
                [&](const ClipItem& other) { return !other.plainTextKey() || other.plainTextKey() == key; }))
            return std::nullopt;
    }
    // With neither a fingerprint nor a key, no lookup above has checked the order, and placeOf
    // below needs it.
    if (!m_list.knownInOrder())
        return std::nullopt;
    // The clip may have matched none of the lookups, so it is added by hand, though only if the
    // list holds it, as a walk would find it.
    if (m_list.placeOf(clip).has_value())
        candidates.append(clip);
    // Sorting gives the order of the list and also brings repeats together, which std::unique
    // needs as it drops neighbours only: a clip found by fingerprint and again by key, A B A,
    // becomes A A B and then A B.
    std::sort(candidates.begin(), candidates.end(),
        [](const ClipItemPtr& a, const ClipItemPtr& b) { return ClipOrdering::clipOrder(*a, *b); });
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

// The clip itself joins its group by id, even if it is deleted; others must be live and in the
// same folder. The checks run from cheap to costly: folder, fingerprint, kind and title, and text
// keys last, as those may need payloads read. A clip the list does not hold is not in the result,
// which can then be empty.
ClipItemList ClipDeletion::sameFolderDuplicates(const ClipItemPtr& clip)
{
    ClipItemList group;
    ClipItem& x = *clip;
    ContentKeyMemo memo;
    const std::optional<ClipItemList> candidates = duplicateCandidates(clip, memo);
    for (const ClipItemPtr& candidate : candidates ? *candidates : m_list.all()) {
        if (candidate->id() == x.id()) {
            group.append(candidate);
            continue;
        }
        if (!isLive(candidate) || candidate->categoryRaw() != x.categoryRaw())
            continue;
        // Without the check for an empty digest, all clips lacking a fingerprint would count as
        // copies of each other.
        if (!x.fingerprintDigest().isEmpty() && candidate->fingerprintDigest() == x.fingerprintDigest()) {
            group.append(candidate);
            continue;
        }
        if (!isCompatibleNearDuplicate(x, *candidate))
            continue;
        // The key of `x` is in the memo already unless the lookup of candidates gave up before it
        // got that far.
        const std::optional<QString> ownKey = contentKey(x, memo);
        if (!ownKey)
            continue;
        const std::optional<QString> otherKey = contentKey(*candidate, memo);
        if (otherKey && *otherKey == *ownKey)
            group.append(candidate);
    }
    return group;
}

// nullopt stands for a clip outside the history, or one with no live copy in another folder;
// callers then turn to the same-folder group. With X and Z alike in the history and a copy Y in a
// folder, the result is X and Z, and Y stays.
std::optional<ClipItemList> ClipDeletion::historyNearDuplicates(const ClipItemPtr& clip)
{
    ClipItem& x = *clip;
    if (x.categoryRaw() != ClipCategory::historyID())
        return std::nullopt;
    // Without a fingerprint no duplicates are looked for at all: the clip forms a group of its
    // own, even if another clip has the same text.
    if (x.fingerprintValue().isEmpty())
        return ClipItemList { clip };

    // A duplicate by fingerprint, else by content key under the near-duplicate
    // checks, in the order that reads payloads last.
    auto isDuplicate = [&](ClipItem& y, ContentKeyMemo& memo) {
        // The fingerprint of `x` is known not to be empty here, so equal digests need no further
        // check, unlike in sameFolderDuplicates.
        if (y.fingerprintDigest() == x.fingerprintDigest())
            return true;
        if (!isCompatibleNearDuplicate(x, y))
            return false;
        const std::optional<QString> ownKey = contentKey(x, memo);
        if (!ownKey)
            return false;
        const std::optional<QString> otherKey = contentKey(y, memo);
        return otherKey && *otherKey == *ownKey;
    };

    // The candidates come from every folder, so one pool serves both passes: the search for a copy
    // outside the history and the gathering of the group inside it.
    ContentKeyMemo outsideMemo;
    const std::optional<ClipItemList> candidates = duplicateCandidates(clip, outsideMemo);
    const ClipItemList& pool = candidates ? *candidates : m_list.all();
    bool hasCopyOutsideHistory = false;
    for (const ClipItemPtr& candidate : pool) {
        if (!isLive(candidate) || candidate->categoryRaw() == ClipCategory::historyID())
            continue;
        if (isDuplicate(*candidate, outsideMemo)) {
            hasCopyOutsideHistory = true;
            break;
        }
    }
    if (!hasCopyOutsideHistory)
        return std::nullopt;

    ContentKeyMemo historyMemo;
    ClipItemList group;
    for (const ClipItemPtr& candidate : pool) {
        if (candidate->categoryRaw() != ClipCategory::historyID())
            continue;
        if (candidate->id() == x.id()) {
            group.append(candidate);
            continue;
        }
        if (isLive(candidate) && isDuplicate(*candidate, historyMemo))
            group.append(candidate);
    }
    return group;
}

// Tombstones are decided before the rows go, while the group is whole. The list still holds the
// removed clips on return; the caller passes their ids to forgetDeletedClips and sees to the save.
ClipItemList ClipDeletion::deleteClipGroup(const ClipItemPtr& clip)
{
    const ClipItemList group = sameFolderDuplicates(clip);
    QSet<QString> fingerprints;
    QList<QString> fingerprintOrder;
    // Members matched by text can carry different fingerprints, and each distinct one is
    // considered for a tombstone. The set finds repeats, and the list keeps the group's order,
    // which a QSet would lose.
    for (const ClipItemPtr& member : group) {
        const QString& fingerprint = member->fingerprintValue();
        if (!fingerprint.isEmpty() && !fingerprints.contains(fingerprint)) {
            fingerprints.insert(fingerprint);
            fingerprintOrder.append(fingerprint);
        }
    }

    // A fingerprint tombstone removes the content everywhere, on every machine;
    // while another folder keeps a copy of it, none may be written.
    const QString folder = clip->categoryRaw();
    const Date now = m_clock.now();
    // Each fingerprint is judged for itself. If the group carries F1 and F2 and another folder
    // holds a live clip with F1, only F2 gets a tombstone. The group's own members never count as
    // copies, being in the same folder.
    for (const QString& fingerprint : fingerprintOrder) {
        const DigestText digest(fingerprint);
        auto isCopyElsewhere = [&](const ClipItem& other) {
            return !other.isDeleted() && other.categoryRaw() != folder && other.fingerprintDigest() == digest;
        };
        const std::optional<ClipItemList> copies = publishedClipsWhere(QStringLiteral("fingerprintValue"), fingerprint, isCopyElsewhere);
        const bool keptElsewhere = copies ? !copies->isEmpty()
                                          : std::any_of(m_list.all().cbegin(), m_list.all().cend(),
                                                [&](const ClipItemPtr& other) { return isCopyElsewhere(*other); });
        if (!keptElsewhere)
            recordFingerprintTombstone(fingerprint, now);
    }

    for (const ClipItemPtr& member : group) {
        if (!member->isDeleted())
            removeClipRow(*member);
    }
    return group;
}

// When a copy lives in another folder, only rows are removed and no tombstone is written, since a
// tombstone would take that copy too. An empty group, from a clip the list does not hold, goes the
// ordinary way.
ClipItemList ClipDeletion::deleteHistoryClip(const ClipItemPtr& clip)
{
    const std::optional<ClipItemList> nearDuplicates = historyNearDuplicates(clip);
    if (!nearDuplicates || nearDuplicates->isEmpty())
        return deleteClipGroup(clip);
    for (const ClipItemPtr& member : *nearDuplicates) {
        if (!member->isDeleted())
            removeClipRow(*member);
    }
    return *nearDuplicates;
}

QSet<QUuid> ClipDeletion::idsOf(const ClipItemList& clips)
{
    QSet<QUuid> ids;
    for (const ClipItemPtr& clip : clips)
        ids.insert(clip->id());
    return ids;
}

// The save is only scheduled, so the deletion may still be unsaved when an undo arrives;
// restoreSnapshots deals with that case.
void ClipDeletion::deleteClip(ClipItemPtr clip)
{
    if (!clip)
        return;
    const QSet<QUuid> ids = idsOf(clip->categoryRaw() == ClipCategory::historyID() ? deleteHistoryClip(clip) : deleteClipGroup(clip));
    m_host.refreshICloudSyncPhase();
    forgetDeletedClips(ids);
    m_host.scheduleSave(QStringLiteral("delete"));
}

void ClipDeletion::clearHistory()
{
    // The list as it stood at the start: each deletion may take near-duplicates
    // further down with it, which are then passed over.
    const ClipItemList snapshot = m_list.all();
    QSet<QUuid> ids;
    for (const ClipItemPtr& clip : snapshot) {
        if (clip->categoryRaw() != ClipCategory::historyID() || clip->isDeleted())
            continue;
        ids.unite(idsOf(deleteHistoryClip(clip)));
    }
    // The steps that concern the whole list run once, after the last group. The announcement and
    // the save are made even if the history was empty.
    m_host.refreshICloudSyncPhase();
    forgetDeletedClips(ids);
    m_host.announceHistoryCleared();
    m_host.scheduleSave(QStringLiteral("clear_history"));
}

// Clips are gathered before the first one is removed. If A and B are duplicates, A's group takes
// both, B is then passed over, and the set of ids still counts both, so the result is 2.
int ClipDeletion::deleteClipsInFolder(const ClipCategory& folder)
{
    ClipItemList members;
    for (const ClipItemPtr& clip : m_list.all()) {
        if (clip->categoryRaw() == folder.id)
            members.append(clip);
    }
    QSet<QUuid> ids;
    for (const ClipItemPtr& clip : members) {
        if (clip->isDeleted())
            continue;
        ids.unite(idsOf(deleteClipGroup(clip)));
    }
    m_host.refreshICloudSyncPhase();
    forgetDeletedClips(ids);
    m_host.scheduleSave(QStringLiteral("delete_batch"));
    return int(ids.size());
}

// Removes the folder alone and leaves its clips as they are; deleteFolderWithClips deletes those
// beforehand. The history cannot be deleted as a folder.
void ClipDeletion::deleteFolder(const QString& folderID)
{
    if (folderID == ClipCategory::historyID())
        return;
    const Date now = m_clock.now();
    recordFolderTombstone(folderID, now);

    if (auto records = m_database.context().fetch<SyncedCategoryItem>()) {
        // More than one record may carry the id, so the loop goes on after the first match.
        for (const std::shared_ptr<SyncedCategoryItem>& record : *records) {
            if (record->id() == folderID)
                m_database.context().remove(*record);
        }
    }
    m_preferences.removeCategory(folderID);
    m_database.noteDeletionToReclaim();
    m_preferences.setLastICloudSyncPreparedAt(now);
    m_host.refreshICloudSyncPhase();
    // Saved at once, unlike the clip deletions, whose scheduled save may still be waiting at this
    // point.
    m_host.flushPendingSave();
    m_host.saveContext();
}

// The clips go first, while the folder is still listed. The records are synced last, from a list
// that no longer has the folder. The count includes the duplicates deleted along with each clip.
int ClipDeletion::deleteFolderWithClips(const ClipCategory& folder)
{
    if (folder.id == ClipCategory::historyID())
        return 0;
    const int count = deleteClipsInFolder(folder);
    deleteFolder(folder.id);
    m_folders.syncFolders(m_preferences.categories(), true);
    return count;
}

namespace {

// Keeps one row of the key: the one with the latest date (the first of equal
// dates), advanced to `date`; the others are removed. Inserts one when none
// exists. Only the rows of the key are read.
// True when it made a row.
template <class Row, class KeyOf, class Make>
bool recordTombstone(ModelContext& context, const QString& keyColumn, KeyOf keyOf, const QString& key, Date date, Make make)
{
    // A failed read leaves the list empty and so leads to an insert. Should the key then have two
    // rows, a later call that can read them merges them.
    QList<std::shared_ptr<Row>> rows;
    if (auto fetched = context.fetchWhere<Row>(keyColumn, key, [&](const Row& row) { return keyOf(row) == key; }))
        rows = *fetched;
    if (rows.isEmpty()) {
        context.insert(make());
        return true;
    }
    // Of rows dated 10, 30 and 30, the first dated 30 is kept and the other two are removed. The
    // lookup in `kept` relies on each fetched row having this very key, which the predicate above
    // ensures.
    const RowsByKey<Row> latest = latestRowPerKey(rows, keyOf, deletedLater);
    latest.kept.value(key)->touch(date);
    for (const std::shared_ptr<Row>& row : latest.superseded)
        context.remove(*row);
    return false;
}

} // namespace

// The result adds 1 for a new row and 0 for one that was only advanced, so repeated deletions of
// the same content do not raise the count. Empty fingerprints are left out by deleteClipGroup
// before it calls this.
void ClipDeletion::recordFingerprintTombstone(const QString& fingerprint, Date date)
{
    m_fingerprintTombstonesAdded += recordTombstone<DeletedClipFingerprint>(
        m_database.context(), QStringLiteral("fingerprintValue"), [](const DeletedClipFingerprint& row) { return row.fingerprintValue(); },
        fingerprint, date,
        [&] { return DeletedClipFingerprint::make(fingerprint, date); });
}

// The history must never get a tombstone, so its id is turned away here as well as in
// deleteFolder. Folder tombstones are not counted.
void ClipDeletion::recordFolderTombstone(const QString& folderID, Date date)
{
    if (folderID.isEmpty() || folderID == ClipCategory::historyID())
        return;
    recordTombstone<DeletedCategoryItem>(
        m_database.context(), QStringLiteral("id"), [](const DeletedCategoryItem& row) { return row.id(); }, folderID, date,
        [&] { return DeletedCategoryItem::make(folderID, date); });
}

// Either date at or before the deletion is enough. For a deletion at 100, a clip created at 90 and
// updated at 150 is covered, while one created at 120 and updated at 130 is not.
bool ClipDeletion::tombstoneCovers(Date deletedAt, const ClipItem& clip)
{
    return clip.createdAt() <= deletedAt || clip.updatedAt() <= deletedAt;
}

// One covering row is enough if the fingerprint has several. A failed read counts as not covered.
bool ClipDeletion::fingerprintTombstoneCovers(const QString& fingerprint, const ClipItem& clip)
{
    auto rows = m_database.context().fetchWhere<DeletedClipFingerprint>(QStringLiteral("fingerprintValue"), fingerprint,
        [&](const DeletedClipFingerprint& row) { return row.fingerprintValue() == fingerprint; });
    if (!rows)
        return false;
    return std::any_of(rows->cbegin(), rows->cend(),
        [&](const std::shared_ptr<DeletedClipFingerprint>& row) { return tombstoneCovers(row->deletedAt(), clip); });
}

// Asks only whether a tombstone exists, whatever its date, where fingerprintTombstoneCovers weighs
// the dates against a clip.
bool ClipDeletion::hasFingerprintTombstone(const QString& fingerprint)
{
    if (fingerprint.isEmpty())
        return false;
    auto rows = m_database.context().fetchWhere<DeletedClipFingerprint>(QStringLiteral("fingerprintValue"), fingerprint,
        [&](const DeletedClipFingerprint& row) { return row.fingerprintValue() == fingerprint; });
    return rows && !rows->isEmpty();
}

void ClipDeletion::deletePayloadFiles(const ClipItem& clip)
{
    m_database.payloadFiles().removeAfterSave(clip.representations());
}

// The host is told and the payload files are noted before the row leaves the context, while the
// clip is still whole. The published list is not touched here.
void ClipDeletion::removeClipRow(ClipItem& clip)
{
    m_host.announceClipRemoved(clip);
    deletePayloadFiles(clip);
    m_database.context().remove(clip);
}

// Where nothing was deleted there is no room to give back, so no reclaim is asked for.
void ClipDeletion::forgetDeletedClips(const QSet<QUuid>& ids)
{
    if (ids.isEmpty())
        return;
    m_database.noteDeletionToReclaim();
    m_list.forget(ids);
}

} // namespace vorlen
