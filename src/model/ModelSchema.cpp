/*
 * Opens the clip database, on disk or in memory, with one shared list of record types, so both
 * forms have the same schema.
 */
#include "model/ModelSchema.h"

#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/SyncedCategoryItem.h"

namespace vorlen {

QList<const RecordType*> clipSchema()
{
    // The list holds addresses, not copies, so the objects behind these references must outlive
    // its use.
    return {
        &ClipItem::recordType(),
        &SyncedCategoryItem::recordType(),
        &DeletedClipFingerprint::recordType(),
        &DeletedCategoryItem::recordType(),
        &CloudSyncEntry::recordType(),
        &CloudSyncCheckpoint::recordType(),
    };
}

Expected<std::shared_ptr<ModelContainer>> openClipDatabase(const QString& path, std::shared_ptr<const RowSealing> sealing)
{
    ModelContainer::Configuration configuration;
    configuration.path = path;
    configuration.sealing = std::move(sealing);
    return ModelContainer::open(configuration, clipSchema());
}

Expected<std::shared_ptr<ModelContainer>> openClipDatabaseInMemory()
{
    ModelContainer::Configuration configuration;
    // Neither a path nor a sealing is set here, unlike for the database on disk.
    configuration.inMemory = true;
    return ModelContainer::open(configuration, clipSchema());
}

} // namespace vorlen
