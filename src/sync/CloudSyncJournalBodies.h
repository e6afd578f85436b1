#pragma once

// What the journal makes of each kind of local record: its id within the
// kind and its body. Shared by the journal's capture and by the making again
// of a compact entry's wire form, which must give the same bytes.

#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/SyncedCategoryItem.h"
#include "platform/Date.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"

#include <QByteArray>
#include <QString>
#include <utility>

namespace vorlen::journalbodies {

// Byte equality that does not scan a buffer shared with itself: the journal
// compares every record's bytes with the copy it kept on each capture.
inline bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

inline QString folderIdOf(const SyncedCategoryItem& folder) { return folder.id(); }
inline QString fingerprintDeletionIdOf(const DeletedClipFingerprint& tombstone) { return tombstone.fingerprintValue(); }
inline QString folderDeletionIdOf(const DeletedCategoryItem& tombstone) { return tombstone.id(); }

inline std::pair<CloudFolder, Date> folderBodyOf(const SyncedCategoryItem& folder)
{
    return { CloudFolder { folder.category(), folder.sortOrder(), folder.sortKey(), folder.updatedAt() }, folder.updatedAt() };
}

inline std::pair<CloudLegacyDeletion, Date> fingerprintDeletionBodyOf(const DeletedClipFingerprint& tombstone)
{
    return { CloudLegacyDeletion { tombstone.fingerprintValue(), tombstone.deletedAt() }, tombstone.deletedAt() };
}

inline std::pair<CloudLegacyDeletion, Date> folderDeletionBodyOf(const DeletedCategoryItem& tombstone)
{
    return { CloudLegacyDeletion { tombstone.id(), tombstone.deletedAt() }, tombstone.deletedAt() };
}

} // namespace vorlen::journalbodies
