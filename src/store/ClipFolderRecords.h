#pragma once

#include "model/ClipCategory.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "store/ClipStoreHost.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace vorlen {

class SyncedCategoryItem;
class ClipDatabase;
class UserPreferences;
struct ClipSyncState;

// The folder records: the database's copy of the preference folder list,
// which folder sync carries to the other machines, and the way back from the
// records (less the folders deleted anywhere) into the preferences.
//
// A part of the store: it works on the store's database and saves through
// its host. Reached as `ClipStore::folderRecords()`.
class ClipFolderRecords {
public:
    ClipFolderRecords(ClipDatabase& database, UserPreferences& preferences, const ClipSyncState& syncState,
        Clock& clock, ClipStoreHost& host);
    ClipFolderRecords(const ClipFolderRecords&) = delete;
    ClipFolderRecords& operator=(const ClipFolderRecords&) = delete;

    // The preference folder list pushed into the folder records, and repaired.
    bool syncFolders(const QList<ClipCategory>& categories, bool saveImmediately);
    // A pull's folder step: the records (less the tombstoned) become the preference folder list.
    void applySyncedFoldersToPreferences();
    // A repairing reload's folder step: tombstoned and superseded records go,
    // keys of an earlier layout are set, and the preferences follow. True
    // when a record changed.
    bool reconcileSyncedFolders();
    // The latest deletion date of each folder id that has a tombstone.
    QHash<QString, Date> folderTombstoneDates();

private:
    static bool isFolderRecordTombstoned(const SyncedCategoryItem& record, const QHash<QString, Date>& tombstoneDates);
    static QList<ClipCategory> categoriesFromSyncedFolders(const QList<std::shared_ptr<SyncedCategoryItem>>& records);

    ClipStoreHost& m_host;
    ClipDatabase& m_database;
    UserPreferences& m_preferences;
    const ClipSyncState& m_syncState;
    Clock& m_clock;
};

} // namespace vorlen
