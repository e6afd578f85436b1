#pragma once

#include "platform/Error.h"
#include "platform/persistence/PersistentModel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct sqlite3;

namespace vorlen {

// The database's notes about itself, in a table of keys and values: the
// schema version it was written in, the columns and tables each step of an
// upgrade has run for, the one-time passes that ran, and how far each
// table's rows were compared (a note that temporary triggers forget once a
// row it covers changes). Notes taken during a run wait in this
// connection's memory until the file is closed.
struct ModelMetadata {
    static inline const QString metadataTable = QStringLiteral("vorlen_metadata");
    static inline const QString versionKey = QStringLiteral("schemaVersion");
    // The columns ("Table.column") whose rows were converted to their stored
    // form; a file made with the encoding lists them from the start.
    static inline const QString storedFormsKey = QStringLiteral("storedForms");
    // The same for the columns whose values written in the clear were sealed.
    static inline const QString sealedColumnsKey = QStringLiteral("sealedColumns");
    // The tables whose rows' sealed values were bound to their rows
    // (RecordType::boxBinding).
    static inline const QString rowBoundTablesKey = QStringLiteral("rowBoundTables");
    // The one-time passes that ran to the end (ModelContainer::hasCompletedPass).
    static inline const QString completedPassesKey = QStringLiteral("completedPasses");
    // The tables whose keyed digests were cut to their stored length
    // (sealedvalue::keyedDigestLength), and the rewrites of rows
    // (RecordType::rowRewrites, "Table.name") that ran.
    static inline const QString shortKeyedDigestsKey = QStringLiteral("shortKeyedDigests");
    static inline const QString rowRewritesKey = QStringLiteral("rowRewrites");
    // Followed by a table's name; the value is the key the note covers, then its columns.
    static inline const QString comparedRowsKeyPrefix = QStringLiteral("comparedRows:");
    // Notes taken in this run, written into the file as it is closed (TEMP: in
    // this connection's memory alone).
    static inline const QString pendingNotesTable = QStringLiteral("vorlen_pending_notes");

    // The version the file records: nothing for an empty database, an error
    // when the file is not a database or holds tables but no version of ours.
    static Expected<std::optional<QString>> readStoredVersion(sqlite3* db);
    static Expected<void> recordCurrentVersion(sqlite3* db);
    // A note that is a list of words (columns, tables, passes).
    static Expected<QStringList> readColumnList(sqlite3* db, const QString& key);
    static Expected<void> writeColumnList(sqlite3* db, const QString& key, const QStringList& columns);

    struct ComparedRows {
        qint64 upTo = 0;
        QStringList columns;
    };
    static QString comparedRowsKey(const QString& table);
    static Expected<std::optional<ComparedRows>> readComparedRows(sqlite3* db, const QString& table);
    // The note's triggers: on this connection only (TEMP), so that no other
    // build ever finds them in the file, and made again at every open.
    static Expected<void> watchComparedRows(sqlite3* db, const QString& table, const QStringList& columns);
    static Expected<void> watchEveryComparedTable(sqlite3* db, const QList<const RecordType*>& schema);
    static Expected<void> forgetComparedRows(sqlite3* db);
};

} // namespace vorlen
