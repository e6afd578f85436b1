#pragma once

#include "platform/Error.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelReader.h"
#include "platform/persistence/PersistentModel.h"
#include "platform/persistence/SqliteStatement.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorlen {

// Which records of one type a fetch returns, and in which order. Without a
// sort, stored rows come in the order they were first saved, followed by
// unsaved inserts in the order they were inserted.
template <class T>
struct FetchDescriptor {
    std::function<bool(const T&)> predicate;
    // A strict weak order ("a comes before b"); the sort is stable.
    std::function<bool(const T&, const T&)> sortBy;
    std::optional<qsizetype> fetchLimit;
};

// The working set of records over one container, on the main thread only.
// One object per stored row (identity map, kept by its ModelReader); fetches
// see unsaved inserts and removals; save() writes every pending change in one
// transaction, and a failed save keeps every pending change so that it can be
// saved again.
class ModelContext final : public QObject {
    Q_OBJECT

public:
    explicit ModelContext(std::shared_ptr<ModelContainer> container, QObject* parent = nullptr);
    ~ModelContext() override;

    ModelContainer& container() const { return *m_container; }

    // Adds a new record; it is written at the next save. Inserting a record
    // removed before the next save takes the removal back.
    void insert(const std::shared_ptr<PersistentModel>& record);
    // Removes a record; from now on it is deleted (isDeleted()) and no fetch
    // returns it. The row goes at the next save.
    void remove(PersistentModel& record);

    // Keep the result in a variable before iterating it: a range-for over
    // `fetch(...).value()` iterates a list that is already destroyed.
    template <class T>
    Expected<QList<std::shared_ptr<T>>> fetch(const FetchDescriptor<T>& descriptor = {})
    {
        // The records go straight into the typed list: a launch reads every
        // row, and a list of them in between is as large as the result.
        struct TypedSink final : RecordSink {
            QList<std::shared_ptr<T>> records;
            const FetchDescriptor<T>& descriptor;
            explicit TypedSink(const FetchDescriptor<T>& d) : descriptor(d) { }
            void reserve(qsizetype count) override { records.reserve(records.size() + count); }
            void add(std::shared_ptr<PersistentModel> record) override
            {
                std::shared_ptr<T> typed = std::static_pointer_cast<T>(std::move(record));
                if (!descriptor.predicate || descriptor.predicate(*typed))
                    records.append(std::move(typed));
            }
        } sink(descriptor);
        VORLEN_TRY(fetchAll(T::recordType(), sink));
        QList<std::shared_ptr<T>> records = std::move(sink.records);
        if (descriptor.sortBy) {
            std::stable_sort(records.begin(), records.end(), [&](const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
                return descriptor.sortBy(*a, *b);
            });
        }
        if (descriptor.fetchLimit && records.size() > *descriptor.fetchLimit)
            records.resize(std::max<qsizetype>(0, *descriptor.fetchLimit));
        return records;
    }

    // The stored records that come first in the type's newest-first order
    // (RecordType::newestFirst), at most `limit`, in that order, then the
    // unsaved inserts: what a launch shows before it has read the rest of a
    // large table (holdStoredRows).
    template <class T>
    Expected<QList<std::shared_ptr<T>>> fetchNewest(qsizetype limit)
    {
        struct TypedSink final : RecordSink {
            QList<std::shared_ptr<T>> records;
            void reserve(qsizetype count) override { records.reserve(records.size() + count); }
            void add(std::shared_ptr<PersistentModel> record) override { records.append(std::static_pointer_cast<T>(std::move(record))); }
        } sink;
        VORLEN_TRY(fetchNewest(T::recordType(), limit, sink));
        return std::move(sink.records);
    }

    // Reads at most `limit` of the type's stored rows after the key
    // `afterRow` into the context, in key order, so that the full fetch
    // after the last part reads no row again: a whole table read a part at
    // a time, with room for other work between the parts. Rows read before
    // (by fetchNewest) stay as they are. The last key read, or nothing once
    // every stored row is held.
    Expected<std::optional<qint64>> holdStoredRows(const RecordType& type, qint64 afterRow, qsizetype limit)
    {
        return m_reader.holdStoredRows(type, afterRow, limit);
    }

    // The records whose `column` holds `value` (NULL finds NULL), in the order fetch() gives
    // them: the stored rows are found over the column's index with one bound
    // query, and `matches` (the same test on the record's fields) decides for
    // the unsaved inserts and changes. Stored rows already in the identity
    // map are not read again.
    template <class T>
    Expected<QList<std::shared_ptr<T>>> fetchWhere(const QString& column, const SqlValue& value,
        const std::function<bool(const T&)>& matches)
    {
        Expected<QList<std::shared_ptr<PersistentModel>>> candidates = fetchCandidates(T::recordType(), column, value);
        if (!candidates)
            return std::unexpected(candidates.error());
        QList<std::shared_ptr<T>> records;
        for (const std::shared_ptr<PersistentModel>& record : *candidates) {
            std::shared_ptr<T> typed = std::static_pointer_cast<T>(record);
            if (matches(*typed))
                records.append(std::move(typed));
        }
        return records;
    }

    template <class T>
    Expected<qsizetype> fetchCount(const FetchDescriptor<T>& descriptor = {})
    {
        Expected<QList<std::shared_ptr<T>>> records = fetch(descriptor);
        if (!records)
            return std::unexpected(records.error());
        return records->size();
    }

    // The next full fetch of each type reads its table again instead of
    // answering from the objects in hand: for when the file may have been
    // changed by another connection.
    void rereadStoredRows();

    // Told of every insert, change and removal of a record of this context,
    // as it happens (a removal while the record is still whole), and with no
    // record when the stored rows are to be read again: then any record may
    // have changed. One observer; an empty function removes it.
    enum class Change { inserted, changed, removed };
    using ChangeObserver = std::function<void(const std::shared_ptr<PersistentModel>& record, Change change)>;
    void setChangeObserver(ChangeObserver observer) { m_changeObserver = std::move(observer); }

    // Byte fields of many records read in one go share one look at the
    // file: each read would otherwise begin and end a read transaction of its
    // own, which costs more than the read. A pass over the whole history
    // holds one for each step it takes; no save may run while it lives.
    class ReadBatch final {
    public:
        explicit ReadBatch(ModelContext& context);
        ~ReadBatch();
        ReadBatch(const ReadBatch&) = delete;
        ReadBatch& operator=(const ReadBatch&) = delete;

    private:
        ModelContext& m_context;
        bool m_began = false;
    };

    // Opens every box of the type's stored rows that waits to be opened
    // (RecordType::opensBoxOnUse), on helper threads as a launch's read
    // would: for a pass that must know of every row whether it opens.
    Expected<void> openPendingBoxes(const RecordType& type) { return m_reader.openPendingBoxes(type, std::nullopt); }
    // Opens copies of a type's boxes into scratch records, on any thread and
    // without the context: for work beside the main thread that needs the
    // sealed values of many rows once and must not keep them on the records.
    class BoxReader final {
    public:
        // Sets the sealed fields of `scratch` (a record of the type in no
        // context) from the box; false when the box does not open.
        bool open(QByteArrayView box, std::optional<QByteArrayView> binding, PersistentModel& scratch) const;
        // A byte field as a read gives it, from what its column holds
        // (walkStoredValues): false when it is sealed and does not open.
        bool openValue(const QString& column, std::optional<QByteArrayView> stored, std::optional<QByteArrayView> binding,
            std::optional<QByteArray>& value) const;

    private:
        friend class ModelContext;
        std::shared_ptr<const SealedLayout> m_layout;
        std::shared_ptr<const RowSealing> m_sealing;
        QByteArray m_boxContext;
        // What each sealed byte field is bound to besides its row, by column.
        QHash<QString, QByteArray> m_valueContexts;
    };
    std::shared_ptr<const BoxReader> boxReader(const RecordType& type) const;
    // Walks at most `limit` of the type's stored rows after the key
    // `afterRow`, in key order, and hands each row whose box waits to be
    // opened to `each` with its box and what the box is bound to (both only
    // for the call): copies for a BoxReader, a part of the history at a time.
    // The last key walked, or nothing once no row is left.
    Expected<std::optional<qint64>> walkPendingBoxes(const RecordType& type, qint64 afterRow, qsizetype limit,
        const ModelReader::PendingBox& each)
    {
        return m_reader.walkPendingBoxes(type, afterRow, limit, each);
    }
    // Walks as walkPendingBoxes does, handing every stored row that has no
    // unsaved change: its box when that waits to be opened, and the byte
    // `columns` as the file holds them (sealed ones still sealed), for a
    // BoxReader to open beside the main thread (openValue).
    Expected<std::optional<qint64>> walkStoredValues(const RecordType& type, const QStringList& columns, qint64 afterRow,
        qsizetype limit, const ModelReader::StoredValues& each)
    {
        return m_reader.walkStoredValues(type, columns, afterRow, limit,
            [this](const PersistentModel& record) { return !hasUnsavedChange(record); }, each);
    }
    // The boxes opened so far of rows whose box waited to be opened: what a
    // launch or a pass cost beyond reading rows.
    qint64 pendingBoxesOpened() const { return m_reader.pendingBoxesOpened(); }

    // Questions a pass over every record answers from the file's indexes
    // instead, so that it need not open every record's box. They see the
    // stored rows only: what hasUnsavedWrites() says waits is not in them.
    // The stored rows whose `column` holds a value another stored row holds too.
    // With `comparedBy` (which holds `column`), and a note of the file that
    // the rows were compared by those columns (noteStoredRowsCompared), only
    // the rows sharing their value with a row stored since: the caller knows
    // the rows before it share nothing it needs to find.
    Expected<QSet<qint64>> storedRowsSharingValue(const RecordType& type, const QString& column, const QStringList& comparedBy = {});
    // The same since a note over `comparedBy`, and nothing without one: a
    // column indexed by its values' first bytes is compared whole only by
    // reading every row, which the rows in memory answer faster. An empty
    // value is no value here.
    Expected<std::optional<QSet<qint64>>> storedRowsSharingValueSinceNote(const RecordType& type, const QString& column,
        const QStringList& comparedBy);
    // The stored rows whose digest column (makeDigestColumn) holds no
    // digest: NULL, or a text other than the empty one. Their values are
    // not found by comparing the column.
    Expected<QSet<qint64>> storedRowsWithoutDigest(const RecordType& type, const QString& column);
    // Notes that every stored row of the type was compared by `comparedBy`,
    // and that none share a value the comparison looks for.
    Expected<void> noteStoredRowsCompared(const RecordType& type, const QStringList& comparedBy);
    // The largest key of the type's stored rows, 0 without any: the key a
    // note of every stored row is written with (ModelContainer::noteRowsComparedUpTo).
    Expected<qint64> lastStoredRow(const RecordType& type);
    // The stored rows whose `column` holds a value that `otherColumn` of a
    // stored row of `otherType` holds (keyed columns of one container hold
    // equal digests for equal values).
    Expected<QSet<qint64>> storedRowsMatching(const RecordType& type, const QString& column, const RecordType& otherType,
        const QString& otherColumn);
    // Whether records of the type were inserted or changed since the last save.
    bool hasUnsavedWrites(const RecordType& type) const;

    // Whether an insert, a removal or a change of a saved record waits for save().
    bool hasChanges() const;
    // Whether the next save removes stored rows.
    bool hasRemovals() const { return !m_removed.isEmpty(); }
    // Whether rows of this type were written by this context, or wait to be:
    // a reader that trusts what it last derived from the file must know.
    bool hasWritten(const RecordType& type) const;
    // How a save meets the disk. `synced` returns once the disk holds it.
    // `ordered` writes the log without waiting for the disk: the program
    // killed at any moment after it loses nothing, and a power cut before the
    // next synced save (or the system's own writeback) may take back the
    // latest ordered saves, whole, never part of one. For changes whose loss
    // nothing else depends on: a save that removes rows is always synced,
    // since files go after it.
    enum class Sync { synced, ordered };
    Expected<void> save(Sync sync = Sync::synced);

private:
    friend class PersistentModel;

    // The stored rows of the type, then its unsaved inserts.
    Expected<void> fetchAll(const RecordType& type, RecordSink& records);
    Expected<void> fetchNewest(const RecordType& type, qsizetype limit, RecordSink& records);
    Expected<QList<std::shared_ptr<PersistentModel>>> fetchCandidates(const RecordType& type, const QString& column, const SqlValue& value);
    Expected<void> openPendingBoxes(const RecordType& type, std::optional<qint64> onlyRow)
    {
        return m_reader.openPendingBoxes(type, onlyRow);
    }
    bool hasUnsavedChange(const PersistentModel& record) const
    {
        auto* key = const_cast<PersistentModel*>(&record);
        return record.m_rowID == 0 || m_changed.contains(key) || m_removed.contains(key);
    }
    // What a save writes into the columns read with the row, in their order:
    // sealed ones sealed when the container seals.
    QList<SqlValue> storedValues(const RecordType& type, const PersistentModel& record) const;
    Expected<SqliteStatement*> statement(const QString& sql) { return m_statements.statement(sql); }
    void recordDidChange(PersistentModel& record);
    std::shared_ptr<PersistentModel> ownerOf(const PersistentModel& record) { return m_reader.heldObject(record); }
    std::shared_ptr<PersistentModel> pendingInsert(const PersistentModel& record) const;
    Expected<std::optional<QByteArray>> loadLazyBytes(const PersistentModel& record, int slot)
    {
        return m_reader.loadLazyBytes(record, slot);
    }
    Expected<void> writePendingChanges(QList<qint64>& newRowIDs);

    std::shared_ptr<ModelContainer> m_container;
    // Shared by reads and writes, on the container's connection.
    PreparedStatements m_statements;
    ModelReader m_reader;
    // Unsaved inserts in insertion order.
    QList<std::shared_ptr<PersistentModel>> m_inserted;
    // Saved records changed since the last save, and saved records removed.
    QHash<PersistentModel*, std::shared_ptr<PersistentModel>> m_changed;
    QHash<PersistentModel*, std::shared_ptr<PersistentModel>> m_removed;
    ChangeObserver m_changeObserver;
    QSet<const RecordType*> m_writtenTypes;
};

} // namespace vorlen
