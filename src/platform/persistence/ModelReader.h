#pragma once

#include "platform/Error.h"
#include "platform/persistence/ModelRowMap.h"
#include "platform/persistence/PersistentModel.h"
#include "platform/persistence/SqliteStatement.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlen {

class ModelContainer;
class ModelContext;
class RecordArena;
class SealedRowOpener;
struct SealedLayout;

// Where the records of a read go, in order.
class RecordSink {
public:
    // About as many records as are to come, or more.
    virtual void reserve(qsizetype count) = 0;
    virtual void add(std::shared_ptr<PersistentModel> record) = 0;

protected:
    ~RecordSink() = default;
};

// A context's reads of the stored rows: one object per row (the identity
// map, which it keeps), made from the row's columns the first time it is
// read and handed out as it stands after that, its sealed values opened on
// helper threads and its byte fields read when first used. It knows nothing
// of unsaved inserts, changes and removals: the context adds them to what it
// reads, and tells it of the rows a save wrote.
class ModelReader final {
public:
    // `owner` is the context the records read belong to; `writeAgain` is told
    // of a record read whose row is to be written again at the next save.
    ModelReader(ModelContainer& container, PreparedStatements& statements, QPointer<ModelContext> owner,
        std::function<void(PersistentModel&)> writeAgain);
    ~ModelReader();
    ModelReader(const ModelReader&) = delete;
    ModelReader& operator=(const ModelReader&) = delete;

    // Every stored row of the type that is not removed, in the order of
    // their keys; `toFollow` records more will follow them.
    Expected<void> readAll(const RecordType& type, RecordSink& records, qsizetype toFollow);
    // At most `limit` stored rows that are not removed, first in the type's
    // newest-first order (ModelContext::fetchNewest).
    Expected<void> readNewest(const RecordType& type, qsizetype limit, RecordSink& records);
    // ModelContext::holdStoredRows.
    Expected<std::optional<qint64>> holdStoredRows(const RecordType& type, qint64 afterRow, qsizetype limit);
    // The stored rows whose `column` holds `value` (ModelContext::fetchWhere), in the order of their keys.
    Expected<void> readWhere(const RecordType& type, const QString& column, const SqlValue& value, RecordSink& records);
    // A byte field of a stored row, opened when it is sealed.
    Expected<std::optional<QByteArray>> loadLazyBytes(const PersistentModel& record, int slot);
    // The boxes of the pending rows (of one row, when given) opened.
    Expected<void> openPendingBoxes(const RecordType& type, std::optional<qint64> onlyRow);
    qint64 pendingBoxesOpened() const { return m_pendingBoxesOpened; }
    // A row whose box waits to be opened, with its box and what the box is
    // bound to (both only for the call).
    using PendingBox = std::function<void(const PersistentModel& record, QByteArrayView box,
        std::optional<QByteArrayView> binding)>;
    // ModelContext::walkPendingBoxes.
    Expected<std::optional<qint64>> walkPendingBoxes(const RecordType& type, qint64 afterRow, qsizetype limit,
        const PendingBox& each);

    // A row with its box when that waits to be opened (else nothing), the
    // values of some byte columns as the file holds them, and what they are
    // bound to (all only for the call).
    using StoredValues = std::function<void(const PersistentModel& record, std::optional<QByteArrayView> box,
        const std::vector<std::optional<QByteArrayView>>& values, std::optional<QByteArrayView> binding)>;
    // ModelContext::walkStoredValues; only the rows `wanted` are handed.
    Expected<std::optional<qint64>> walkStoredValues(const RecordType& type, const QStringList& columns, qint64 afterRow,
        qsizetype limit, const std::function<bool(const PersistentModel&)>& wanted, const StoredValues& each);

    // The object the map holds for a saved record's row, if any.
    std::shared_ptr<PersistentModel> heldObject(const PersistentModel& record);
    // A row a save wrote or removed.
    void holdSaved(const std::shared_ptr<PersistentModel>& record);
    void dropRemoved(const PersistentModel& record);
    // The next full read of each type reads its table again.
    void rereadStoredRows();

private:
    struct TypeState {
        // By row key, so that the map alone gives the stored order.
        ModelRowMap objects;
        // Every stored row has its object: saves keep the map current, so a
        // full fetch needs no read of the table.
        bool holdsEveryRow = false;
        // The file was changed by another connection since a read in parts began.
        bool rereadDuringParts = false;
        // A read in parts makes its records in one arena from its first row
        // to its last, as one whole read does: parts of their own would each
        // make their first rows on the heap and leave a block part filled.
        std::shared_ptr<RecordArena> partsArena;
    };

    // Reads the rows a prepared select of `pk` and the eager columns gives into
    // the identity map, and appends the live ones.
    // Returns how many were read; `lastKey` is set to the key of the last row the select gave.
    Expected<qsizetype> readRows(const RecordType& type, SqliteStatement& select, RecordSink& records,
        qint64* lastKey = nullptr, RecordArena* partsArena = nullptr);
    // Sets a row's sealed fields from their own columns when it has no box,
    // or hands its box to the opener, which opens it with the others, a large
    // read on several cores while the rows after it are read.
    static void readClearSealedValues(const SealedLayout& layout, const SqliteStatement& select, PersistentModel& record,
        SealedRowOpener& opener);
    // A row whose box opened bound to its table alone (written by an earlier
    // build, or under a key this keyring lacked then) is written again at
    // the next save, its box and byte fields bound to the row.
    void sealAgainToRow(PersistentModel& record);
    // A box that does not open is kept, with the columns beside it, for writing back.
    Expected<void> keepUnopenedSealedValues(const RecordType& type, const SealedLayout& layout, const SealedRowOpener& opener);

    ModelContainer& m_container;
    PreparedStatements& m_statements;
    QPointer<ModelContext> m_owner;
    std::function<void(PersistentModel&)> m_writeAgain;
    QHash<const RecordType*, TypeState> m_types;
    qint64 m_pendingBoxesOpened = 0;
};

} // namespace vorlen
