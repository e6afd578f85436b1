#pragma once

#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/PersistentModel.h"

#include <QList>

namespace vorlen {

// The six record types of the local database.
QList<const RecordType*> clipSchema();

// Opens (or creates) the local database with the clip schema. The program
// passes its vault's sealing (PayloadVault::rowSealing), so that titles,
// source applications and fingerprints never reach the file in the clear.
Expected<std::shared_ptr<ModelContainer>> openClipDatabase(const QString& path, std::shared_ptr<const RowSealing> sealing = nullptr);
Expected<std::shared_ptr<ModelContainer>> openClipDatabaseInMemory();

} // namespace vorlen
