#pragma once

#include "platform/ModelContainer.h"
#include "platform/PersistentModel.h"

#include <QList>

namespace vorlen {

// The six record types of the local database, schema version 1.0.0.
QList<const RecordType*> clipSchema();

// Opens (or creates) the local database with the clip schema.
Expected<std::shared_ptr<ModelContainer>> openClipDatabase(const QString& path);
Expected<std::shared_ptr<ModelContainer>> openClipDatabaseInMemory();

} // namespace vorlen
