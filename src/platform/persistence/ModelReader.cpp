#include "platform/persistence/ModelReader.h"

#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/RecordArena.h"
#include "platform/persistence/RowSealing.h"
#include "platform/persistence/SealedRowOpener.h"

#include <QFileInfo>
#include <QStringList>
#include <sqlite3.h>
#include <algorithm>
#include <array>
#include <string>

namespace vorlen {

namespace {

QStringList quotedEagerColumns(const RecordType& type)
{
    QStringList names;
    for (const RecordColumn& column : type.columns) {
        if (column.isLazy())
            continue;
        // A box opened on use is read from its row when it is opened: a read
        // needs only whether the row has one, which SQLite tells without
        // copying the box or reading the pages it spills onto.
        if (column.sealedBox && type.opensBoxOnUse)
            names.append(QStringLiteral("typeof(%1)").arg(quotedIdentifier(column.name)));
        else
            names.append(quotedIdentifier(column.name));
    }
    return names;
}

// Kinds, folders and source applications repeat from row to row: text equal
// to one of the last few values of its column shares that string instead of
// being decoded into a new one (less work, and one copy in memory).
class RecentTexts {
public:
    SqlValue value(QByteArrayView utf8)
    {
        for (Entry& entry : m_entries) {
            if (entry.set && QByteArrayView(entry.bytes) == utf8)
                return entry.value;
        }
        Entry& entry = m_entries[m_next];
        m_next = (m_next + 1) % m_entries.size();
        entry.set = true;
        entry.bytes.assign(utf8.begin(), utf8.end());
        entry.value = QString::fromUtf8(utf8);
        return entry.value;
    }

private:
    struct Entry {
        bool set = false;
        std::string bytes;
        SqlValue value;
    };
    std::array<Entry, 4> m_entries;
    size_t m_next = 0;
};

// A read of more rows than this makes the rest of its records in an arena:
// a lookup of a few rows takes no block.
constexpr qsizetype rowsBeforeArena = 1024;

// The most rows a read sets room aside for at once; a larger read grows its list.
constexpr qsizetype mostRowsAtOnce = 256 * 1024;

// Room for the rows of a read of a whole table: each sealed row has its box
// in the database's file (or its log), so their size over the bytes of a box
// bounds them. Room set aside is address space only until a row is added.
qsizetype mostRowsInFile(sqlite3* db, qsizetype boxBytesPerRow)
{
    const char* name = sqlite3_db_filename(db, "main");
    if (!name || !*name)
        return 0;
    const QString path = QString::fromUtf8(name);
    qint64 bytes = 0;
    for (const QString& file : { path, path + QStringLiteral("-wal") })
        bytes += QFileInfo(file).size();
    return qsizetype(std::min<qint64>(bytes / std::max<qsizetype>(boxBytesPerRow, 1), mostRowsAtOnce));
}

} // namespace

ModelReader::ModelReader(ModelContainer& container, PreparedStatements& statements, QPointer<ModelContext> owner,
    std::function<void(PersistentModel&)> writeAgain)
    : m_container(container)
    , m_statements(statements)
    , m_owner(std::move(owner))
    , m_writeAgain(std::move(writeAgain))
{
}

ModelReader::~ModelReader() = default;

std::shared_ptr<PersistentModel> ModelReader::heldObject(const PersistentModel& record)
{
    const TypeState& state = m_types[&record.persistentType()];
    const std::shared_ptr<PersistentModel>* found = state.objects.find(record.m_rowID);
    return found ? *found : nullptr;
}

void ModelReader::holdSaved(const std::shared_ptr<PersistentModel>& record)
{
    m_types[&record->persistentType()].objects.assign(record->m_rowID, record);
}

void ModelReader::dropRemoved(const PersistentModel& record)
{
    m_types[&record.persistentType()].objects.erase(record.m_rowID);
}

void ModelReader::rereadStoredRows()
{
    for (TypeState& state : m_types) {
        state.holdsEveryRow = false;
        state.rereadDuringParts = true;
    }
}

Expected<qsizetype> ModelReader::readRows(const RecordType& type, SqliteStatement& select, RecordSink& records,
    qint64* lastKey, RecordArena* partsArena)
{
    qsizetype rowsRead = 0;
    TypeState& state = m_types[&type];
    std::vector<RecentTexts> recent(size_t(type.columns.size()));
    const SealedLayout layout(type);
    SealedRowOpener opener(layout, m_container.sealing(), type.tableName.toUtf8());
    bool roomSetAside = false;
    std::optional<RecordArena> arena;
    qsizetype rowsMade = 0;
    // The rows read so far are in the map, which a later fetch trusts: each
    // gets its sealed values, or its kept box, even when the read fails
    // part way; one that can get neither leaves the map, to be read again.
    const auto settleSealedRows = [&]() -> Expected<void> {
        opener.finish();
        for (const SealedRow& row : opener.rows()) {
            if (row.toRebind)
                sealAgainToRow(*row.record);
        }
        Expected<void> kept = keepUnopenedSealedValues(type, layout, opener);
        if (!kept) {
            for (const SealedRow& row : opener.rows()) {
                if (!row.opened && !row.record->m_unopenedSealed)
                    state.objects.erase(row.record->m_rowID);
            }
        }
        return kept;
    };
    for (;;) {
        Expected<bool> row = select.step();
        if (!row) {
            // A statement left mid-result would hold a read transaction open.
            select.reset();
            (void)settleSealedRows();
            return std::unexpected(row.error());
        }
        if (!*row)
            break;
        const qint64 rowID = sqlvalue::toInteger(select.column(0));
        if (lastKey)
            *lastKey = rowID;
        const std::shared_ptr<PersistentModel>* held = state.objects.find(rowID);
        if (!held) {
            // The object in the map is the truth for its row: it may hold
            // unsaved changes, so a stored row is read only the first time.
            std::shared_ptr<PersistentModel> made = type.makeInArena && (partsArena || ++rowsMade > rowsBeforeArena)
                ? type.makeInArena(partsArena ? *partsArena : arena ? *arena : arena.emplace())
                : type.make();
            int index = 1;
            for (qsizetype columnNumber = 0; columnNumber < type.columns.size(); ++columnNumber) {
                const RecordColumn& column = type.columns[columnNumber];
                if (column.isLazy())
                    continue;
                const int columnIndex = index++;
                // Sealed values are read once the box is known.
                if (layout.box >= 0 && (column.sealed || column.sealedBox))
                    continue;
                if (std::optional<QByteArrayView> text = select.columnText(columnIndex)) {
                    if (column.setText)
                        column.setText(*made, *text);
                    else
                        column.set(*made, recent[size_t(columnNumber)].value(*text));
                } else if (std::optional<QByteArrayView> bytes;
                           !column.setBytes || !(bytes = select.columnBlob(columnIndex)) || !column.setBytes(*made, *bytes)) {
                    column.set(*made, select.column(columnIndex));
                }
            }
            if (layout.box >= 0) {
                readClearSealedValues(layout, select, *made, opener);
                // A launch reads every row: growing the list as it fills
                // would copy it again each time, each copy onto pages
                // touched for the first time, which costs more than the copying.
                if (!roomSetAside && opener.rowCount() > qsizetype(SealedRowOpener::sealedRowsPerHelper)) {
                    roomSetAside = true;
                    const qsizetype rowsInAll = mostRowsInFile(m_container.handle(), opener.boxBytes() / opener.rowCount());
                    records.reserve(rowsInAll);
                }
            }
            // Whatever bytes a constructor set are not the row's.
            made->m_lazySlots.reset();
            made->m_lazyUnread = true;
            made->m_context = m_owner;
            made->m_rowID = rowID;
            held = &state.objects.assign(rowID, std::move(made));
        }
        if (!(*held)->m_deleted) {
            records.add(*held);
            ++rowsRead;
        }
    }
    select.reset();
    VORLEN_TRY(settleSealedRows());
    return rowsRead;
}

Expected<void> ModelReader::readAll(const RecordType& type, RecordSink& records, qsizetype toFollow)
{
    TypeState& state = m_types[&type];
    if (state.holdsEveryRow) {
        records.reserve(qsizetype(state.objects.size()) + toFollow);
        state.objects.forEach([&](qint64, const std::shared_ptr<PersistentModel>& object) {
            if (!object->m_deleted)
                records.add(object);
        });
    } else {
        QStringList names { QStringLiteral("pk") };
        names.append(quotedEagerColumns(type));
        Expected<SqliteStatement*> select = m_statements.statement(
            QStringLiteral("SELECT %1 FROM %2 ORDER BY pk").arg(names.join(QStringLiteral(", ")), quotedIdentifier(type.tableName)));
        if (!select)
            return std::unexpected(select.error());
        // The rows read are counted, not listed: a read over an empty map (a
        // launch) cannot leave objects of removed rows behind.
        struct Counted final : RecordSink {
            RecordSink& to;
            QSet<const PersistentModel*>* read;
            explicit Counted(RecordSink& sink, QSet<const PersistentModel*>* readSet) : to(sink), read(readSet) { }
            void reserve(qsizetype count) override { to.reserve(count); }
            void add(std::shared_ptr<PersistentModel> record) override
            {
                if (read)
                    read->insert(record.get());
                to.add(std::move(record));
            }
        };
        QSet<const PersistentModel*> read;
        Counted counted(records, state.objects.empty() ? nullptr : &read);
        // Room for every row at once: growing the list as it fills copies it
        // onto pages touched for the first time, each time. The keys bound
        // the count from above (room set aside is address space until used).
        if (Expected<SqliteStatement*> bounds = m_statements.statement(
                QStringLiteral("SELECT max(pk) - min(pk) + 1 FROM %1").arg(quotedIdentifier(type.tableName)));
            bounds && (*bounds)->step().value_or(false)) {
            const qint64 mostRows = sqlvalue::toInteger((*bounds)->column(0));
            (*bounds)->reset();
            if (mostRows > 0) {
                const qsizetype rowsToCome = qsizetype(std::min<qint64>(mostRows, mostRowsAtOnce));
                counted.reserve(rowsToCome + toFollow);
                if (state.objects.empty())
                    state.objects.reserve(rowsToCome);
            }
        }
        // A whole read ends a read in parts.
        state.partsArena.reset();
        const qsizetype rowsRead = VORLEN_TRY(readRows(type, **select, counted));
        // Rows that another connection removed have no place in the map any
        // more; the map answers the next full fetch alone.
        if (counted.read && qsizetype(state.objects.size()) > rowsRead) {
            state.objects.eraseIf([&](const std::shared_ptr<PersistentModel>& object) { return !object->m_deleted && !read.contains(object.get()); });
        }
        state.holdsEveryRow = true;
    }
    return {};
}

Expected<void> ModelReader::readNewest(const RecordType& type, qsizetype limit, RecordSink& records)
{
    Q_ASSERT_X(!type.newestFirst.isEmpty(), "ModelReader::readNewest", "the type has no newest-first order");
    QStringList names { QStringLiteral("pk") };
    names.append(quotedEagerColumns(type));
    // The order is the type's own declaration (RecordType::newestFirst), never a caller's text.
    SqliteStatement* select = VORLEN_TRY(m_statements.statement(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3 LIMIT ?")
            .arg(names.join(QStringLiteral(", ")), quotedIdentifier(type.tableName), type.newestFirst)));
    // Removed rows are not returned: a few more are read for them.
    VORLEN_TRY(select->bind(1, qint64(limit)));
    VORLEN_TRY(readRows(type, *select, records));
    return {};
}

Expected<std::optional<qint64>> ModelReader::holdStoredRows(const RecordType& type, qint64 afterRow, qsizetype limit)
{
    TypeState& state = m_types[&type];
    if (state.holdsEveryRow) {
        state.partsArena.reset();
        return std::optional<qint64>();
    }
    QStringList names { QStringLiteral("pk") };
    names.append(quotedEagerColumns(type));
    SqliteStatement* select = VORLEN_TRY(m_statements.statement(QStringLiteral("SELECT %1 FROM %2 WHERE pk > ? ORDER BY pk LIMIT ?")
            .arg(names.join(QStringLiteral(", ")), quotedIdentifier(type.tableName))));
    VORLEN_TRY(select->bind(1, afterRow));
    VORLEN_TRY(select->bind(2, qint64(limit)));
    // The rows go into the map alone: the full fetch after the last part lists them.
    struct Dropped final : RecordSink {
        void reserve(qsizetype) override { }
        void add(std::shared_ptr<PersistentModel>) override { }
    } dropped;
    if (afterRow == 0) {
        state.rereadDuringParts = false;
        state.partsArena = std::make_shared<RecordArena>();
        // Room for the rows to come, as a whole read sets aside (readAll).
        if (Expected<SqliteStatement*> bounds = m_statements.statement(
                QStringLiteral("SELECT max(pk) - min(pk) + 1 FROM %1").arg(quotedIdentifier(type.tableName)));
            bounds && (*bounds)->step().value_or(false)) {
            const qint64 mostRows = sqlvalue::toInteger((*bounds)->column(0));
            (*bounds)->reset();
            if (mostRows > 0)
                state.objects.reserve(qsizetype(std::min<qint64>(mostRows, mostRowsAtOnce)));
        }
    }
    qint64 last = afterRow;
    VORLEN_TRY(readRows(type, *select, dropped, &last, state.partsArena.get()));
    if (last == afterRow) {
        state.partsArena.reset();
        // Every stored row has its object now, as after a whole read: the
        // rows held before the parts began were read again, or this context
        // removed them since. When the file was changed by another
        // connection meanwhile, the next full fetch reads it whole.
        state.holdsEveryRow = !state.rereadDuringParts;
        return std::optional<qint64>();
    }
    return std::optional<qint64>(last);
}

Expected<void> ModelReader::readWhere(const RecordType& type, const QString& column, const SqlValue& value, RecordSink& records)
{
    QStringList names { QStringLiteral("pk") };
    names.append(quotedEagerColumns(type));
    // An index of the values' first bytes is reached by the same expression.
    const QString quotedColumn = quotedIdentifier(column);
    const int prefixBytes = type.indexedColumns.contains(column) ? type.indexedPrefixBytes.value(column) : 0;
    const QString match = prefixBytes > 0
        ? QStringLiteral("substr(%1, 1, %2) IS substr(?1, 1, %2) AND %1 IS ?1").arg(quotedColumn).arg(prefixBytes)
        : quotedColumn + QStringLiteral(" IS ?1");
    Expected<SqliteStatement*> select = m_statements.statement(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY pk")
                                                      .arg(names.join(QStringLiteral(", ")), quotedIdentifier(type.tableName), match));
    if (!select)
        return std::unexpected(select.error());
    // A compactly stored column is looked up by its stored form (the file
    // was converted to it when it was opened for writing).
    const auto described = std::find_if(type.columns.cbegin(), type.columns.cend(),
        [&](const RecordColumn& candidate) { return candidate.name == column; });
    SqlValue stored = described != type.columns.cend() && described->storedForm ? described->storedForm(value) : value;
    // A keyed column holds the keyed digest of that form.
    if (const RowSealing* sealing = m_container.sealing(); sealing && described != type.columns.cend() && described->keyed)
        stored = sealedvalue::keyedDigest(*sealing, stored);
    VORLEN_TRY((*select)->bind(1, stored));
    VORLEN_TRY(readRows(type, **select, records));
    return {};
}

Expected<std::optional<QByteArray>> ModelReader::loadLazyBytes(const PersistentModel& record, int slot)
{
    const RecordType& type = record.persistentType();
    const RecordColumn* lazyColumn = nullptr;
    for (const RecordColumn& column : type.columns) {
        if (column.lazySlot == slot)
            lazyColumn = &column;
    }
    Q_ASSERT(lazyColumn);
    // Views read these fields one record at a time, so the query is prepared once.
    Expected<SqliteStatement*> prepared = m_statements.statement(
        QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?").arg(quotedIdentifier(lazyColumn->name), quotedIdentifier(type.tableName)));
    if (!prepared)
        return std::unexpected(prepared.error());
    SqliteStatement* select = *prepared;
    VORLEN_TRY(select->bind(1, record.m_rowID));
    Expected<bool> row = select->step();
    if (!row) {
        select->reset();
        return std::unexpected(row.error());
    }
    if (!*row) {
        select->reset();
        return makeError(QStringLiteral("ModelContext"), QStringLiteral("rowGone"),
            QStringLiteral("The stored record no longer exists."));
    }
    std::optional<QByteArray> bytes = sqlvalue::toOptionalBytes(select->column(0));
    // A statement left mid-result would hold a read transaction open.
    select->reset();
    if (lazyColumn->sealed && bytes && sealedvalue::isSealed(*bytes)) {
        const RowSealing* sealing = m_container.sealing();
        const std::optional<QByteArray> row = type.rowBinding(record);
        std::optional<QByteArray> opened = sealing
            ? sealedvalue::opened(*sealing, *bytes, lazySealingContext(type, *lazyColumn), row ? std::optional<QByteArrayView>(*row) : std::nullopt)
            : std::nullopt;
        if (!opened) {
            record.m_lazyUnopened = true;
            return makeError(QStringLiteral("ModelContext"), QStringLiteral("unopened"),
                QStringLiteral("A stored value does not open with this computer's keys."));
        }
        return opened;
    }
    return bytes;
}

void ModelReader::readClearSealedValues(const SealedLayout& layout, const SqliteStatement& select, PersistentModel& record,
    SealedRowOpener& opener)
{
    std::optional<QByteArrayView> box;
    bool inTheClear = false;
    if (record.persistentType().opensBoxOnUse) {
        // The read gave the box's type only (see quotedEagerColumns).
        const std::optional<QByteArrayView> type = select.columnText(layout.box);
        if (type && *type == QByteArrayView("blob")) {
            record.m_sealedPending = true;
            return;
        }
        // Any other value is no box: it does not open, and is kept as the row holds it.
        inTheClear = type && *type == QByteArrayView("null");
    } else {
        // Read in place: a launch lays every row's box aside.
        box = select.columnBlob(layout.box);
        inTheClear = !box && std::holds_alternative<std::monostate>(select.column(layout.box));
    }
    if (inTheClear) {
        // Written in the clear (before sealing, or without it).
        for (const auto& [column, index] : layout.sealed)
            column->set(record, select.column(index));
        return;
    }
    // The row's own columns were read before its box: the binding is theirs.
    opener.add(record, box.value_or(QByteArrayView()), record.persistentType().rowBinding(record));
}

Expected<void> ModelReader::openPendingBoxes(const RecordType& type, std::optional<qint64> onlyRow)
{
    const SealedLayout layout(type);
    TypeState& state = m_types[&type];
    if (layout.box < 0)
        return {};
    SqliteStatement* select = VORLEN_TRY(m_statements.statement(QStringLiteral("SELECT pk, %1 FROM %2 %3")
            .arg(quotedIdentifier(layout.boxColumn->name), quotedIdentifier(type.tableName),
                onlyRow ? QStringLiteral("WHERE pk = ?") : QStringLiteral("ORDER BY pk"))));
    if (onlyRow)
        VORLEN_TRY(select->bind(1, *onlyRow));
    // Many boxes are opened on helper threads as a launch would; one alone
    // starts no thread.
    SealedRowOpener opener(layout, m_container.sealing(), type.tableName.toUtf8());
    for (;;) {
        const Expected<bool> row = select->step();
        if (!row) {
            select->reset();
            opener.finish();
            return std::unexpected(row.error());
        }
        if (!*row)
            break;
        const std::shared_ptr<PersistentModel>* found = state.objects.find(sqlvalue::toInteger(select->column(0)));
        if (!found || !(*found)->m_sealedPending)
            continue;
        PersistentModel& record = **found;
        opener.add(record, select->columnBlob(1).value_or(QByteArrayView()), type.rowBinding(record));
    }
    select->reset();
    opener.finish();
    for (const SealedRow& row : opener.rows()) {
        ++m_pendingBoxesOpened;
        row.record->m_sealedPending = false;
        if (row.toRebind)
            sealAgainToRow(*row.record);
    }
    return keepUnopenedSealedValues(type, layout, opener);
}

void ModelReader::sealAgainToRow(PersistentModel& record)
{
    // Its byte fields were sealed as its box was: each is read now (while
    // it still opens as it stands) and written back with the box.
    for (const RecordColumn& column : record.persistentType().columns) {
        if (!column.isLazy() || !column.sealed)
            continue;
        if (Expected<std::optional<QByteArray>> bytes = record.storedBytes(column.lazySlot))
            record.setStoredBytes(column.lazySlot, *bytes);
    }
    m_writeAgain(record);
}

Expected<void> ModelReader::keepUnopenedSealedValues(const RecordType& type, const SealedLayout& layout,
    const SealedRowOpener& opener)
{
    SqliteStatement* select = nullptr;
    for (const SealedRow& row : opener.rows()) {
        if (row.opened)
            continue;
        if (!select) {
            QStringList names;
            for (const auto& [column, index] : layout.sealed)
                names.append(quotedIdentifier(column->name));
            names.append(quotedIdentifier(layout.boxColumn->name));
            select = VORLEN_TRY(m_statements.statement(QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?")
                    .arg(names.join(QStringLiteral(", ")), quotedIdentifier(type.tableName))));
        }
        select->reset();
        VORLEN_TRY(select->bind(1, row.record->m_rowID));
        const Expected<bool> found = select->step();
        if (!found) {
            select->reset();
            return std::unexpected(found.error());
        }
        auto kept = std::make_unique<QList<SqlValue>>();
        for (int index = 0; index <= int(layout.sealed.size()); ++index)
            kept->append(*found ? select->column(index) : SqlValue());
        row.record->m_unopenedSealed = std::move(kept);
    }
    if (select)
        select->reset();
    return {};
}

} // namespace vorlen
