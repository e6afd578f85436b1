#pragma once

#include "model/ClipCategory.h"
#include "model/ClipItemSnapshot.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "store/order/ClipItemList.h"
#include "store/ClipList.h"
#include "store/ClipStoreHost.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vorlen {

class ClipAtRest;
class ClipDatabase;
class ClipFolderRecords;
class UserPreferences;

// What leaves the store and how it comes back: deletion groups (a clip with
// its duplicates), the tombstones that carry a deletion to the other
// machines, and the snapshots that undo brings clips and folders back from.
//
// A part of the store, made with what it uses (the list it asks to forget
// deleted clips, the database, the text keys and the folder records); it
// saves through its host. Reached as `ClipStore::deletion()`.
class ClipDeletion {
public:
    ClipDeletion(ClipList& list, ClipDatabase& database, ClipAtRest& atRest, ClipFolderRecords& folders,
        UserPreferences& preferences, Clock& clock, ClipStoreHost& host);
    ClipDeletion(const ClipDeletion&) = delete;
    ClipDeletion& operator=(const ClipDeletion&) = delete;

    // A deletion group is what one delete removes and one undo brings back: a
    // history clip's near-duplicates in the history when a copy of it lives in
    // another folder, else the clip with its same-folder duplicates.
    void deleteClip(ClipItemPtr clip);
    void clearHistory();
    int deleteClipsInFolder(const ClipCategory& folder);
    void deleteFolder(const QString& folderID);
    // A user folder and every clip in it, the folder list mirrored into the
    // records and saved; the number of clips deleted.
    int deleteFolderWithClips(const ClipCategory& folder);

    // ---------------------------------------------------------------------------
    // Snapshots, for undo
    QList<ClipItemSnapshot> makeSnapshots(ClipItemPtr clip);
    ClipItemSnapshot makeSnapshot(const ClipItem& clip) const;
    void restoreSnapshots(const QList<ClipItemSnapshot>& snapshots);
    QList<ClipItemSnapshot> makeFolderSnapshots(const ClipCategory& folder);
    // Takes a folder's deletion back: the folder returns to the list at
    // `position` (its tombstone gone, so it is written anew) and its clips
    // from their snapshots.
    void restoreFolder(const ClipCategory& folder, qsizetype position, const QList<ClipItemSnapshot>& snapshots);

    // ---------------------------------------------------------------------------
    // Tombstones
    // Inserts or advances the tombstone of a fingerprint or folder id.
    void recordFingerprintTombstone(const QString& fingerprint, Date date);
    void recordFolderTombstone(const QString& folderID, Date date);
    static bool tombstoneCovers(Date deletedAt, const ClipItem& clip);
    // Whether a tombstone of `fingerprint` would remove `clip` if it carried that fingerprint.
    bool fingerprintTombstoneCovers(const QString& fingerprint, const ClipItem& clip);
    // Fingerprint tombstones made since their count was last brought within
    // bounds (forgetTombstonesAdded, by the store's pass that does).
    qsizetype fingerprintTombstonesAdded() const { return m_fingerprintTombstonesAdded; }
    void forgetTombstonesAdded() { m_fingerprintTombstonesAdded = 0; }
    bool hasFingerprintTombstone(const QString& fingerprint);

    // ---------------------------------------------------------------------------
    // Rows, shared with the rest of the store
    // Removes the row from the context; its files follow once that is saved.
    void removeClipRow(ClipItem& clip);
    void deletePayloadFiles(const ClipItem& clip);
    // Both give the deletion group (whose members were live are removed now).
    ClipItemList deleteHistoryClip(const ClipItemPtr& clip);
    ClipItemList deleteClipGroup(const ClipItemPtr& clip);

private:
    using ContentKeyMemo = QHash<QUuid, std::optional<QString>>;

    static QSet<QUuid> idsOf(const ClipItemList& clips);
    ClipItemList sameFolderDuplicates(const ClipItemPtr& clip);
    // Lookups over the table's indexes that stand in for walks of the list;
    // nullopt when the walk is needed.
    // A text `column` holding `value` (NULL for none).
    std::optional<ClipItemList> publishedClipsWhere(const QString& column, const std::optional<QString>& value,
        const std::function<bool(const ClipItem&)>& matches);
    std::optional<ClipItemList> duplicateCandidates(const ClipItemPtr& clip, ContentKeyMemo& memo);
    std::optional<ClipItemList> historyNearDuplicates(const ClipItemPtr& clip);
    std::optional<QString> contentKey(ClipItem& clip, ContentKeyMemo& memo);
    static bool canUseContentKey(const ClipItem& clip);
    static bool isCompatibleNearDuplicate(const ClipItem& x, const ClipItem& y);
    void forgetDeletedClips(const QSet<QUuid>& ids);
    void removeFingerprintTombstones(const QSet<QString>& fingerprints);

    ClipStoreHost& m_host;
    ClipList& m_list;
    ClipDatabase& m_database;
    ClipAtRest& m_atRest;
    ClipFolderRecords& m_folders;
    UserPreferences& m_preferences;
    Clock& m_clock;
    qsizetype m_fingerprintTombstonesAdded = 0;
};

} // namespace vorlen
