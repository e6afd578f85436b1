#pragma once

#include "platform/Error.h"
#include "platform/persistence/PersistentModel.h"

#include <QList>

struct sqlite3;

namespace vorlen {

class RowSealing;

// Makes the tables the record types ask for in an empty file, and brings an
// earlier file's tables up to date, in one transaction: tables, columns and
// indexes added, values rewritten in their stored forms, columns written in
// the clear sealed and sealed values bound to their rows, keyed digests cut
// to their stored length, the types' row rewrites run. What each step did is
// noted in the file (ModelMetadata), so that no step runs twice.
struct SchemaUpgrade {
    // `recordVersion`: the file is new and takes the current version;
    // `earlierVersion`: it was written by an earlier schema and is moved to
    // this one. `convertedRows` counts the rows rewritten.
    static Expected<void> apply(sqlite3* db, const QList<const RecordType*>& schema, bool recordVersion, bool earlierVersion,
        const RowSealing* sealing, qint64& convertedRows);
};

} // namespace vorlen
