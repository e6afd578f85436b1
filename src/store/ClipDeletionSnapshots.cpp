/*
 * Copies clips before they are deleted and brings clips and folders back from those copies. A
 * snapshot carries the clip's fields and the sealed bytes of its payload files, so it has to be
 * made before the deletion takes either away. A restore puts back files, then rows, then removes
 * the fingerprint tombstones, saves and reloads the list. For a folder, its own tombstone and its
 * place in the folder list are dealt with before its clips return.
 */
#include "store/ClipDeletion.h"

#include "model/ClipItem.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipAtRest.h"
#include "store/database/ClipDatabase.h"
#include "store/ClipFolderRecords.h"
#include "store/ClipList.h"
#include "store/database/PayloadFiles.h"

#include <algorithm>

namespace vorlen {

// Chooses the group by the same two steps as deleteHistoryClip and deleteClipGroup, so that undo
// brings back what the delete took. It must run before the delete, as the lookups pass over
// deleted duplicates.
QList<ClipItemSnapshot> ClipDeletion::makeSnapshots(ClipItemPtr clip)
{
    if (!clip)
        return {};
    std::optional<ClipItemList> group = historyNearDuplicates(clip);
    if (!group || group->isEmpty())
        group = sameFolderDuplicates(clip);
    QList<ClipItemSnapshot> snapshots;
    snapshots.reserve(group->size());
    for (const ClipItemPtr& member : *group)
        snapshots.append(makeSnapshot(*member));
    return snapshots;
}

ClipItemSnapshot ClipDeletion::makeSnapshot(const ClipItem& clip) const
{
    ClipItemSnapshot snapshot = clip.snapshotFields();
    // The bytes are kept by file name, under which restoreSnapshots looks them up again.
    snapshot.encryptedPayloadsByFileName = m_database.payloadFiles().sealedCopies(clip.representations());
    return snapshot;
}

void ClipDeletion::restoreSnapshots(const QList<ClipItemSnapshot>& snapshots)
{
    if (snapshots.isEmpty())
        return;
    // A delete whose debounced save is still waiting is written first, so the
    // restore below is a change of its own for the journal.
    if (m_database.hasPendingSave()) {
        m_host.flushPendingSave();
        m_host.saveContext();
    }

    const Date now = m_clock.now();
    for (const ClipItemSnapshot& snapshot : snapshots) {
        // Representations that cannot be decoded count as none, so no file is put back for them.
        const QList<ClipRepresentation> representations
            = decodeRepresentations(snapshot.representationsData).value_or(QList<ClipRepresentation> {});
        // Files come before the row that refers to them. A representation with no bytes in the
        // snapshot is passed over.
        for (const ClipRepresentation& representation : representations) {
            const QString& fileName = representation.payload.fileName;
            const auto bytes = snapshot.encryptedPayloadsByFileName.constFind(fileName);
            if (bytes != snapshot.encryptedPayloadsByFileName.constEnd())
                m_database.payloadFiles().restoreIfMissing(fileName, *bytes);
        }

        ClipItemPtr existing;
        for (const ClipItemPtr& clip : m_list.all()) {
            if (clip->id() == snapshot.id) {
                existing = clip;
                break;
            }
        }
        // A clip that is still live is set back in place, since an insert would make a second one
        // with its id.
        if (existing && !existing->isDeleted()) {
            ClipItem& clip = *existing;
            clip.setKindRaw(snapshot.kindRaw);
            clip.setCreatedAt(snapshot.createdAt);
            // The one field not taken from the snapshot: the restore counts as a change made now,
            // while the creation date and sort key go back to their old values.
            clip.setUpdatedAt(now);
            clip.setSortKey(snapshot.sortKey);
            clip.setFingerprintValue(snapshot.fingerprintValue);
            clip.setCustomTitle(snapshot.customTitle);
            clip.setPreviewTitle(snapshot.previewTitle);
            clip.setPreviewSubtitle(snapshot.previewSubtitle);
            clip.setPayloadByteCount(snapshot.payloadByteCount);
            clip.setWidth(snapshot.width);
            clip.setHeight(snapshot.height);
            clip.setCategoryRaw(snapshot.categoryRaw);
            clip.setIsFavorite(snapshot.isFavorite);
            clip.setSourceBundleIdentifier(snapshot.sourceBundleIdentifier);
            clip.setSourceName(snapshot.sourceName);
            clip.setSourceIcon(snapshot.sourceIconPNGData);
            clip.setRepresentations(representations);
            // Synced payloads that are absent or cannot be decoded become an empty list.
            clip.setSyncedPayloads(decodeSyncedPayloads(snapshot.syncedPayloadsData.value_or(QByteArray()))
                    .value_or(QList<SyncedClipPayload> {}));
        } else {
            // A published clip that was removed from the context (its delete is
            // not saved yet) comes back as a new object with the same id.
            m_database.context().insert(ClipItem::initFromSnapshot(snapshot));
        }
    }

    // A restored clip has its old creation date, so the deletion's tombstone would still cover it:
    // created at 50, deleted at 100 and restored at 120, it passes tombstoneCovers by 50 <= 100.
    // The tombstones therefore go in the same save as the clips.
    QSet<QString> fingerprints;
    for (const ClipItemSnapshot& snapshot : snapshots) {
        if (!snapshot.fingerprintValue.isEmpty())
            fingerprints.insert(snapshot.fingerprintValue);
    }
    removeFingerprintTombstones(fingerprints);
    m_host.refreshICloudSyncPhase();
    m_host.flushPendingSave();
    m_host.saveContext();
    // New clips were inserted into the context and not into the list, so the list is read again
    // after the save.
    m_host.reloadClips(false, false);
}

QList<ClipItemSnapshot> ClipDeletion::makeFolderSnapshots(const ClipCategory& folder)
{
    // Deleting a folder takes exactly its own clips (duplicates are looked
    // for within the folder only).
    QList<ClipItemSnapshot> snapshots;
    for (const ClipItemPtr& clip : m_list.all()) {
        // Clips already deleted are left out, as deleteClipsInFolder passes over them too.
        if (!clip->isDeleted() && clip->categoryRaw() == folder.id)
            snapshots.append(makeSnapshot(*clip));
    }
    return snapshots;
}

void ClipDeletion::restoreFolder(const ClipCategory& folder, qsizetype position, const QList<ClipItemSnapshot>& snapshots)
{
    if (folder.id.isEmpty() || folder.id == ClipCategory::historyID())
        return;
    // While its tombstone stands the folder is neither written nor kept, and
    // its clips would be moved out of it again.
    if (auto tombstones = m_database.context().fetchWhere<DeletedCategoryItem>(QStringLiteral("id"), folder.id,
            [&](const DeletedCategoryItem& row) { return row.id() == folder.id; })) {
        for (const std::shared_ptr<DeletedCategoryItem>& row : *tombstones)
            m_database.context().remove(*row);
    }
    QList<ClipCategory> categories = m_preferences.categories();
    const bool listed = std::any_of(categories.cbegin(), categories.cend(),
        [&](const ClipCategory& category) { return category.id == folder.id; });
    if (!listed) {
        // The list may have changed since the deletion, so the position is held within it: 7 in a
        // list of 4 appends the folder, and -1 puts it first. A folder that is already listed
        // keeps its place.
        categories.insert(std::clamp(position, qsizetype(0), categories.size()), folder);
        m_preferences.setCategories(categories);
    }
    m_folders.syncFolders(m_preferences.categories(), true);
    // The clips come last, when their folder exists again. With no snapshots the call returns at
    // once, without a save or reload.
    restoreSnapshots(snapshots);
}

// Removes the tombstones whatever their date and leaves the save to the caller. A fingerprint
// whose rows cannot be read is passed over, and the others are still handled.
void ClipDeletion::removeFingerprintTombstones(const QSet<QString>& fingerprints)
{
    if (fingerprints.isEmpty())
        return;
    for (const QString& fingerprint : fingerprints) {
        auto rows = m_database.context().fetchWhere<DeletedClipFingerprint>(QStringLiteral("fingerprintValue"), fingerprint,
            [&](const DeletedClipFingerprint& row) { return row.fingerprintValue() == fingerprint; });
        if (!rows)
            continue;
        for (const std::shared_ptr<DeletedClipFingerprint>& row : *rows)
            m_database.context().remove(*row);
    }
}

} // namespace vorlen
