#pragma once

#include "platform/Error.h"
#include "platform/persistence/PersistentModel.h"
#include "platform/persistence/RowSealing.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

struct sqlite3;

namespace vorlen {

// One SQLite database holding the tables of a schema (a list of record
// types). A new file is written in WAL mode with synchronous FULL, gives the
// room of deleted rows back a step at a time (auto_vacuum INCREMENTAL) and
// records the schema version; a file that cannot be read, or that records
// another schema version, is reported and left exactly as it was. Deleted
// content is overwritten with zeros as it goes (secure_delete).
class ModelContainer final {
public:
    struct Configuration {
        // The database file; its folder is created when missing.
        QString path;
        // A private database in memory; `path` is ignored.
        bool inMemory = false;
        // Reads only: every save fails.
        bool readOnly = false;
        // Opened for writing, the file is this connection's alone while it is
        // open, its log's index in memory (see openDatabaseFile): no other
        // connection, of this process or another, reads or writes it meanwhile.
        bool heldAlone = true;
        // Seals the columns marked sealed (RecordColumn::sealed) as rows are
        // written; without it they are written as they stand. Opened for
        // writing with a sealing, a file seals what was written without.
        std::shared_ptr<const RowSealing> sealing;
    };

    // The schema version this program writes. Files of 1.1.0 keep some
    // fields in a compact form (RecordColumn::storedForm) that a program of
    // 1.0.0 would misread, and then act on (a payload file no row seems to
    // name is removed): such a program refuses the file instead. Files of
    // 1.2.0 keep sealed fields in boxes (RecordColumn::sealed), which a
    // program of 1.1.0 would read as empty titles and fingerprints, and then
    // write back so: it refuses them too. Files of 1.3.0 keep ids as their
    // bytes and bind each row's boxes to its row (RecordType::boxBinding),
    // which a program of 1.2.0 would not open, and then lose: refused too.
    // Files of 1.4.0 keep short keyed digests (sealedvalue::keyedDigest)
    // and leave out values a row can take from another of its columns
    // (RecordType::rowRewrites), which a program of 1.3.0 would never find
    // its copies by, and would read as its defaults: refused too. Files of
    // 1.5.0 may hold a row's short payloads in its box, marked in its lists
    // and missing from the vault, and leave a title out where such a
    // payload gives it: a program of 1.4.0 would find neither, and take the
    // clips for damaged ones: refused too. Files of 1.6.0 keep folder names
    // in boxes, which a program of 1.5.0 would read as empty names and then
    // write back, renaming every folder here and on the other computers:
    // refused too.
    static QString schemaVersion() { return QStringLiteral("1.6.0"); }
    // The versions before, read as well; opened for writing, such a file is
    // converted and records the current version.
    static QStringList earlierSchemaVersions()
    {
        return { QStringLiteral("1.0.0"), QStringLiteral("1.1.0"), QStringLiteral("1.2.0"), QStringLiteral("1.3.0"),
            QStringLiteral("1.4.0"), QStringLiteral("1.5.0") };
    }

    // Error codes of the domain "ModelContainer".
    static QString errorDomain() { return QStringLiteral("ModelContainer"); }
    static QString unreadableCode() { return QStringLiteral("unreadable"); }
    static QString incompatibleVersionCode() { return QStringLiteral("incompatibleVersion"); }

    static Expected<std::shared_ptr<ModelContainer>> open(const Configuration& configuration, QList<const RecordType*> schema);

    ~ModelContainer();
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    const Configuration& configuration() const { return m_configuration; }
    const QList<const RecordType*>& schema() const { return m_schema; }
    bool contains(const RecordType& type) const { return m_schema.contains(&type); }

    sqlite3* handle() const { return m_db; }
    // Gives back the cached pages no statement holds; the system's file cache
    // still has them for the next read.
    void releaseCachedPages() const;
    const RowSealing* sealing() const { return m_configuration.sealing.get(); }
    // The version the file recorded when it was opened; empty for a new file.
    const QString& storedSchemaVersion() const { return m_storedSchemaVersion; }

    // Rows this open rewrote into the compact form of a column
    // (RecordColumn::storedForm): the room they gave up is spread over the
    // file's pages until it is rebuilt.
    qint64 rowsConvertedOnOpen() const { return m_rowsConvertedOnOpen; }

    // Passes over every stored row that need run once per file (a repair of
    // what an earlier build wrote): the file remembers the ones that ran to
    // the end, so that later launches read nothing for them.
    Expected<bool> hasCompletedPass(const QString& name) const;
    Expected<void> recordCompletedPass(const QString& name);
    // What the file remembers, and forgetting one: for a note that holds
    // only while something beside the file stays as it was (the keys).
    Expected<QStringList> completedPasses() const;
    Expected<void> forgetCompletedPass(const QString& name);

    // A note that the stored rows of a type up to a key were compared by
    // some of their columns (which of them share values), so that the next
    // comparison need look only at rows stored past it. The note holds while
    // no row up to its key changes one of those columns and no row is stored
    // under a key up to it: such a write takes the note away in its own
    // transaction, on every connection this class opens for writing, and an
    // open that converts rows takes every note away.
    // The note's key when the file holds one over exactly these columns.
    Expected<std::optional<qint64>> rowsComparedUpTo(const RecordType& type, const QStringList& columns) const;
    // The note is written into the file as it is closed; until then the
    // file keeps its earlier note, which holds as long as this one does.
    Expected<void> noteRowsComparedUpTo(const RecordType& type, const QStringList& columns, qint64 upTo);
    // After a write failed the file may be damaged: a note written then
    // could be all that makes the file open again, its rows unreadable.
    void dropPendingNotes() { m_hasPendingNotes = false; }

    // Whether the file gives free pages back on request; a file made before
    // that can only be switched by a rebuild.
    bool reclaimsFreePagesIncrementally() const;
    // A file opened for writing keeps a write-ahead log, synced at every commit.
    bool writesAheadLog() const { return !m_configuration.inMemory && !m_configuration.readOnly; }
    struct PageCounts {
        qint64 pages = 0;
        qint64 freePages = 0;
    };
    // Read from the file's header: cheap enough for every save.
    Expected<PageCounts> pageCounts() const;
    // Writes the whole file anew in the incremental mode (VACUUM) and empties
    // the write-ahead log: nothing that was deleted, or overwritten without
    // zeros, stays in either. Needs room for a second copy while it runs.
    Expected<void> rebuild();
    // After deletions: gives the free pages back to the file system and
    // empties the write-ahead log, whose older frames still hold what was
    // deleted. No open transaction may be pending.
    Expected<void> reclaimFreePages();
    // Whether the file is shorter than this connection left it at its last
    // write. A file held alone is written by this connection only, whose
    // commits and copies of the log into the file note its length; a file
    // shorter than that was cut by someone else, which the pages this
    // connection keeps in its cache would otherwise hide from every later
    // read and save. One fstat of SQLite's own descriptor. False for memory,
    // and for a file read only or shared with other connections.
    bool cutShortSinceLastWrite() const;

    // Ends reading the file through a mapping, which is for the launch's
    // read of every row: a file cut short under a mapping kills the program
    // at its next read (SIGBUS), where a plain read fails with an error.
    void endMappedReads();

private:
    ModelContainer(Configuration configuration, QList<const RecordType*> schema, sqlite3* db);
    Expected<void> writePendingNotes();
    Expected<void> emptyLog();
    bool followsItsLength() const;
    std::optional<qint64> fileLength() const;
    void noteFileLength();
    static int logWritten(void* container, sqlite3* db, const char* name, int frames);
    Expected<void> writeCompletedPasses(const QStringList& done);

    Configuration m_configuration;
    QList<const RecordType*> m_schema;
    sqlite3* m_db = nullptr;
    qint64 m_rowsConvertedOnOpen = 0;
    bool m_hasPendingNotes = false;
    QString m_storedSchemaVersion;
    // The file's length after this connection's last write; -1 when not followed.
    qint64 m_lengthAsLeft = -1;
    // The log's length in frames at which a commit copies it into the file.
    qint64 m_autoCheckpointFrames = 0;
};

} // namespace vorlen
