#include "platform/ModelContext.h"

#include "platform/Log.h"
#include "platform/RowSealing.h"

#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <sqlite3.h>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <ranges>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vorlen {

namespace {

QStringList quotedEagerColumns(const RecordType& type)
{
    QStringList names;
    for (const RecordColumn& column : type.columns) {
        if (!column.isLazy())
            names.append(quotedIdentifier(column.name));
    }
    return names;
}

QByteArray lazySealingContext(const RecordType& type, const RecordColumn& column)
{
    return type.tableName.toUtf8() + '.' + column.name.toUtf8();
}

SqlValue lazyStoredValue(const RecordType& type, const RecordColumn& column, const PersistentModel& record,
    const std::optional<QByteArray>& bytes, const RowSealing* sealing)
{
    SqlValue value = sqlvalue::fromOptionalBytes(bytes);
    if (column.storedForm && bytes)
        value = column.storedForm(value);
    if (const QByteArray* stored = std::get_if<QByteArray>(&value); stored && column.sealed && sealing) {
        const std::optional<QByteArray> row = type.rowBinding(record);
        return sealedvalue::sealed(*sealing, *stored, lazySealingContext(type, column),
            row ? std::optional<QByteArrayView>(*row) : std::nullopt);
    }
    return value;
}

} // namespace

// Where a type's sealed scalar columns and its box are among the columns a
// row read gives (counted from 1, after the key).
struct ModelContext::SealedLayout {
    std::vector<std::pair<const RecordColumn*, int>> sealed;
    int box = -1;
    const RecordColumn* boxColumn = nullptr;

    explicit SealedLayout(const RecordType& type)
    {
        int index = 1;
        for (const RecordColumn& column : type.columns) {
            if (column.isLazy())
                continue;
            const int columnIndex = index++;
            if (column.sealedBox) {
                box = columnIndex;
                boxColumn = &column;
            }
            else if (column.sealed)
                sealed.emplace_back(&column, columnIndex);
        }
        if (box < 0)
            sealed.clear();
    }
};

ModelContext::ModelContext(std::shared_ptr<ModelContainer> container, QObject* parent)
    : QObject(parent)
    , m_container(std::move(container))
{
}

ModelContext::~ModelContext() = default;

void ModelContext::insert(const std::shared_ptr<PersistentModel>& record)
{
    if (!record)
        return;
    Q_ASSERT_X(m_container->contains(record->persistentType()), "ModelContext::insert", "record type not in the schema");
    if (record->m_context && record->m_context != this)
        return;
    if (m_removed.remove(record.get()) > 0) {
        record->m_deleted = false;
        if (m_changeObserver)
            m_changeObserver(record, Change::inserted);
        return;
    }
    if (record->m_context == this)
        return;
    record->m_context = this;
    record->m_deleted = false;
    m_inserted.append(record);
    if (m_changeObserver)
        m_changeObserver(record, Change::inserted);
}

void ModelContext::remove(PersistentModel& record)
{
    // Its fields stay readable once its row is gone.
    record.openSealedValues();
    if (record.m_context != this || record.m_deleted)
        return;
    // Told while the record still reads as it stood: an observer may keep
    // what it needs of it.
    if (m_changeObserver) {
        if (std::shared_ptr<PersistentModel> owner = record.m_rowID == 0 ? pendingInsert(record) : ownerOf(record))
            m_changeObserver(owner, Change::removed);
    }
    record.m_deleted = true;
    if (record.m_rowID == 0) {
        m_inserted.removeIf([&](const std::shared_ptr<PersistentModel>& pending) { return pending.get() == &record; });
        return;
    }
    std::shared_ptr<PersistentModel> owner = ownerOf(record);
    m_changed.remove(&record);
    if (owner)
        m_removed.insert(&record, owner);
}

void ModelContext::rereadStoredRows()
{
    if (m_changeObserver)
        m_changeObserver(nullptr, Change::changed);
    for (TypeState& state : m_types)
        state.holdsEveryRow = false;
}

bool ModelContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_changed.isEmpty() || !m_removed.isEmpty();
}

void ModelContext::recordDidChange(PersistentModel& record)
{
    if (record.m_deleted)
        return;
    if (record.m_rowID == 0) {
        if (m_changeObserver) {
            if (std::shared_ptr<PersistentModel> pending = pendingInsert(record))
                m_changeObserver(pending, Change::changed);
        }
        return;
    }
    const auto changed = m_changed.constFind(&record);
    if (changed != m_changed.cend()) {
        if (m_changeObserver)
            m_changeObserver(*changed, Change::changed);
        return;
    }
    if (std::shared_ptr<PersistentModel> owner = ownerOf(record)) {
        m_changed.insert(&record, owner);
        if (m_changeObserver)
            m_changeObserver(owner, Change::changed);
    }
}

std::shared_ptr<PersistentModel> ModelContext::pendingInsert(const PersistentModel& record) const
{
    // The latest inserts are the ones mostly changed again before a save.
    for (auto it = m_inserted.crbegin(); it != m_inserted.crend(); ++it) {
        if (it->get() == &record)
            return *it;
    }
    return nullptr;
}

Expected<SqliteStatement*> ModelContext::statement(const QString& sql)
{
    const std::string key = sql.toStdString();
    auto found = m_statements.find(key);
    if (found == m_statements.end()) {
        Expected<SqliteStatement> prepared = SqliteStatement::prepare(m_container->handle(), sql);
        if (!prepared)
            return std::unexpected(prepared.error());
        found = m_statements.emplace(key, std::move(*prepared)).first;
    }
    found->second.reset();
    return &found->second;
}

namespace {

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

} // namespace

// A row whose box waits to be opened.
struct ModelContext::SealedRow {
    PersistentModel* record = nullptr;
    // Its box among the read's copies; empty when the stored value is no box.
    QByteArrayView box;
    // What the box is bound to, among the copies too; unset for a type
    // whose boxes are bound to the table alone.
    std::optional<QByteArrayView> row;
    bool opened = false;
    // Opened, but bound to the table alone: sealed again to its row.
    bool toRebind = false;
};

namespace {

// A read's boxes are opened in parts of this many: each full part goes to a
// helper thread while the rows after it are read, and a read of fewer (a
// lookup) starts no thread.
constexpr size_t sealedRowsPerHelper = 1024;
constexpr int mostSealingThreads = 4;
constexpr qsizetype firstBoxBlock = 4 * 1024;
constexpr qsizetype largestBoxBlock = 1024 * 1024;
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

// Opens the boxes of a read as its rows come. A part is handed over when the
// row after it comes, its records whole: from then on the reading thread touches
// none of them (the map and the list of a read hold pointers) until finish(),
// and the setters only assign to their own record. The reading thread opens
// whatever is left once the rows are read.
class ModelContext::SealedRowOpener {
public:
    SealedRowOpener(const SealedLayout& layout, const RowSealing* sealing, QByteArray boxContext)
        : m_layout(layout)
        , m_sealing(sealing)
        , m_boxContext(std::move(boxContext))
    {
    }

    // Without finish() only when an exception leaves the read: the parts no
    // helper took stay unopened.
    ~SealedRowOpener()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_waiting.clear();
        }
        stopHelpers();
    }

    SealedRowOpener(const SealedRowOpener&) = delete;
    SealedRowOpener& operator=(const SealedRowOpener&) = delete;

    void add(PersistentModel& record, QByteArrayView box, const std::optional<QByteArray>& row)
    {
        if (m_parts.empty() || m_parts.back().size() == sealedRowsPerHelper) {
            if (!m_parts.empty())
                handOver(m_parts.back());
            m_parts.emplace_back().reserve(sealedRowsPerHelper);
        }
        SealedRow sealedRow { &record, m_boxes.add(box) };
        if (row)
            sealedRow.row = m_boxes.add(*row);
        m_parts.back().push_back(sealedRow);
    }

    // Opens every box not opened yet; no helper runs once it returns.
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        std::vector<QString> lastTexts(m_layout.sealed.size());
        std::unique_lock lock(m_mutex);
        if (!m_parts.empty())
            m_waiting.push_back(&m_parts.back());
        openWaitingParts(lock, lastTexts);
        lock.unlock();
        stopHelpers();
    }

    // Every row laid aside, in the order read.
    auto rows() const { return m_parts | std::views::join; }
    qsizetype rowCount() const
    {
        return m_parts.empty() ? 0 : qsizetype((m_parts.size() - 1) * sealedRowsPerHelper + m_parts.back().size());
    }
    qsizetype boxBytes() const { return m_boxes.bytes(); }

private:
    using Part = std::vector<SealedRow>;

    // Copies of the boxes in blocks that stay where they are: a helper reads
    // boxes copied earlier while later ones are added, and no box is copied
    // again as the copies grow (each copy lands on pages touched for the
    // first time, which costs more than the copying).
    class BoxCopies {
    public:
        QByteArrayView add(QByteArrayView box)
        {
            if (box.isEmpty())
                return {};
            if (box.size() > m_free) {
                m_blockSize = std::min(m_blockSize * 2, largestBoxBlock);
                const qsizetype size = std::max(m_blockSize, box.size());
                m_next = m_blocks.emplace_back(std::make_unique_for_overwrite<char[]>(size_t(size))).get();
                m_free = size;
            }
            char* copy = m_next;
            std::memcpy(copy, box.data(), size_t(box.size()));
            m_next += box.size();
            m_free -= box.size();
            m_bytes += box.size();
            return QByteArrayView(copy, box.size());
        }
        qsizetype bytes() const { return m_bytes; }

    private:
        std::vector<std::unique_ptr<char[]>> m_blocks;
        char* m_next = nullptr;
        qsizetype m_free = 0;
        qsizetype m_blockSize = firstBoxBlock / 2;
        qsizetype m_bytes = 0;
    };

    void handOver(Part& part)
    {
        bool helperIdle = false;
        {
            const std::lock_guard lock(m_mutex);
            m_waiting.push_back(&part);
            helperIdle = m_idleHelpers > 0;
        }
        m_handedOver.notify_one();
        if (helperIdle)
            return;
        if (m_mostHelpers < 0)
            m_mostHelpers = std::min(QThread::idealThreadCount(), mostSealingThreads) - 1;
        if (qsizetype(m_helpers.size()) >= m_mostHelpers)
            return;
        try {
            m_helpers.emplace_back([this] { help(); });
        } catch (const std::system_error&) {
            // No thread to be had: the parts wait for the reading thread.
            m_mostHelpers = qsizetype(m_helpers.size());
        }
    }

    void help()
    {
        // Decoded sealed texts repeat as much as plain ones (source applications).
        std::vector<QString> lastTexts(m_layout.sealed.size());
        std::unique_lock lock(m_mutex);
        for (;;) {
            openWaitingParts(lock, lastTexts);
            if (m_done)
                return;
            ++m_idleHelpers;
            m_handedOver.wait(lock);
            --m_idleHelpers;
        }
    }

    // Takes the waiting parts one by one, opening each with the lock let go.
    void openWaitingParts(std::unique_lock<std::mutex>& lock, std::vector<QString>& lastTexts)
    {
        while (!m_waiting.empty()) {
            Part* part = m_waiting.front();
            m_waiting.pop_front();
            lock.unlock();
            open(*part, lastTexts);
            lock.lock();
        }
    }

    void stopHelpers()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_handedOver.notify_all();
        for (std::thread& helper : m_helpers)
            helper.join();
        m_helpers.clear();
    }

    void open(Part& part, std::vector<QString>& lastTexts) const
    {
        for (SealedRow& row : part) {
            std::optional<QList<SqlValue>> values;
            if (m_sealing) {
                if (const std::optional<QByteArray> plaintext = sealedvalue::opened(*m_sealing, row.box, m_boxContext, row.row))
                    values = sealedvalue::decodeValues(*plaintext, qsizetype(m_layout.sealed.size()));
            }
            if (!values || values->size() != qsizetype(m_layout.sealed.size()))
                continue;
            row.opened = true;
            row.toRebind = row.row && sealedvalue::isBoundToTableOnly(row.box);
            for (size_t position = 0; position < m_layout.sealed.size(); ++position) {
                SqlValue& value = (*values)[qsizetype(position)];
                if (QString* text = std::get_if<QString>(&value)) {
                    if (*text == lastTexts[position])
                        *text = lastTexts[position];
                    else
                        lastTexts[position] = *text;
                }
                m_layout.sealed[position].first->set(*row.record, value);
            }
        }
    }

    const SealedLayout& m_layout;
    const RowSealing* m_sealing;
    const QByteArray m_boxContext;
    BoxCopies m_boxes;
    // A deque keeps its parts where they are as more are added: the helpers
    // hold them by address.
    std::deque<Part> m_parts;
    bool m_finished = false;
    qsizetype m_mostHelpers = -1;
    std::vector<std::thread> m_helpers;
    std::mutex m_mutex;
    std::condition_variable m_handedOver;
    // Guarded by m_mutex: the parts handed over that no thread took yet.
    std::deque<Part*> m_waiting;
    int m_idleHelpers = 0;
    bool m_done = false;
};

Expected<void> ModelContext::readRows(const RecordType& type, SqliteStatement& select, QList<std::shared_ptr<PersistentModel>>& records)
{
    TypeState& state = m_types[&type];
    std::vector<RecentTexts> recent(size_t(type.columns.size()));
    const SealedLayout layout(type);
    SealedRowOpener opener(layout, m_container->sealing(), type.tableName.toUtf8());
    bool roomSetAside = false;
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
        // Rows come in key order, so a row new to the map mostly goes at its end.
        auto at = state.objects.end();
        if (!state.objects.empty() && std::prev(at)->first >= rowID)
            at = state.objects.lower_bound(rowID);
        if (at == state.objects.end() || at->first != rowID)
            at = state.objects.emplace_hint(at, rowID, nullptr);
        std::shared_ptr<PersistentModel>& slot = at->second;
        if (!slot) {
            // The object in the map is the truth for its row: it may hold
            // unsaved changes, so a stored row is read only the first time.
            std::shared_ptr<PersistentModel> made = type.make();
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
                } else {
                    column.set(*made, select.column(columnIndex));
                }
            }
            if (layout.box >= 0) {
                readClearSealedValues(layout, select, *made, opener);
                // A launch reads every row: growing the list as it fills
                // would copy it again each time, each copy onto pages
                // touched for the first time, which costs more than the copying.
                if (!roomSetAside && opener.rowCount() > qsizetype(sealedRowsPerHelper)) {
                    roomSetAside = true;
                    const qsizetype rowsInAll = mostRowsInFile(m_container->handle(), opener.boxBytes() / opener.rowCount());
                    records.reserve(records.size() + rowsInAll);
                }
            }
            // Whatever bytes a constructor set are not the row's.
            made->m_lazySlots.reset();
            made->m_lazyUnread = true;
            made->m_context = this;
            made->m_rowID = rowID;
            slot = std::move(made);
        }
        if (!slot->m_deleted)
            records.append(slot);
    }
    select.reset();
    return settleSealedRows();
}

void ModelContext::readClearSealedValues(const SealedLayout& layout, const SqliteStatement& select, PersistentModel& record,
    SealedRowOpener& opener)
{
    // Read in place: a launch lays every row's box aside.
    const std::optional<QByteArrayView> box = select.columnBlob(layout.box);
    if (box && record.persistentType().opensBoxOnUse) {
        record.m_sealedPending = true;
        return;
    }
    if (!box && std::holds_alternative<std::monostate>(select.column(layout.box))) {
        // Written in the clear (before sealing, or without it).
        for (const auto& [column, index] : layout.sealed)
            column->set(record, select.column(index));
        return;
    }
    // The row's own columns were read before its box: the binding is theirs.
    opener.add(record, box.value_or(QByteArrayView()), record.persistentType().rowBinding(record));
}

Expected<void> ModelContext::openPendingBoxes(const RecordType& type, std::optional<qint64> onlyRow)
{
    const SealedLayout layout(type);
    TypeState& state = m_types[&type];
    if (layout.box < 0)
        return {};
    SqliteStatement* select = VORLEN_TRY(statement(QStringLiteral("SELECT pk, %1 FROM %2 %3")
            .arg(quotedIdentifier(layout.boxColumn->name), quotedIdentifier(type.tableName),
                onlyRow ? QStringLiteral("WHERE pk = ?") : QStringLiteral("ORDER BY pk"))));
    if (onlyRow)
        VORLEN_TRY(select->bind(1, *onlyRow));
    // Many boxes are opened on helper threads as a launch would; one alone
    // starts no thread.
    SealedRowOpener opener(layout, m_container->sealing(), type.tableName.toUtf8());
    for (;;) {
        const Expected<bool> row = select->step();
        if (!row) {
            select->reset();
            opener.finish();
            return std::unexpected(row.error());
        }
        if (!*row)
            break;
        const auto found = state.objects.find(sqlvalue::toInteger(select->column(0)));
        if (found == state.objects.end() || !found->second->m_sealedPending)
            continue;
        PersistentModel& record = *found->second;
        opener.add(record, select->columnBlob(1).value_or(QByteArrayView()), type.rowBinding(record));
    }
    select->reset();
    opener.finish();
    for (const SealedRow& row : opener.rows()) {
        row.record->m_sealedPending = false;
        if (row.toRebind)
            sealAgainToRow(*row.record);
    }
    return keepUnopenedSealedValues(type, layout, opener);
}

void ModelContext::sealAgainToRow(PersistentModel& record)
{
    // Its byte fields were sealed as its box was: each is read now (while
    // it still opens as it stands) and written back with the box.
    for (const RecordColumn& column : record.persistentType().columns) {
        if (!column.isLazy() || !column.sealed)
            continue;
        if (Expected<std::optional<QByteArray>> bytes = record.storedBytes(column.lazySlot))
            record.setStoredBytes(column.lazySlot, *bytes);
    }
    recordDidChange(record);
}

Expected<void> ModelContext::keepUnopenedSealedValues(const RecordType& type, const SealedLayout& layout,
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
            select = VORLEN_TRY(statement(QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?")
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

QList<SqlValue> ModelContext::storedValues(const RecordType& type, const PersistentModel& record) const
{
    const RowSealing* sealing = m_container->sealing();
    const bool hasBox = type.hasSealedBox();
    const bool seals = hasBox && sealing && (!type.sealsRow || type.sealsRow(record));
    QList<SqlValue> values;
    QList<SqlValue> sealedValues;
    qsizetype kept = 0;
    qsizetype boxAt = -1;
    for (const RecordColumn& column : type.columns) {
        if (column.isLazy())
            continue;
        if (hasBox && record.m_unopenedSealed && (column.sealed || column.sealedBox)) {
            // The box and its columns as they were read; the box is last.
            values.append(column.sealedBox ? record.m_unopenedSealed->last() : record.m_unopenedSealed->value(kept++));
            continue;
        }
        if (column.sealedBox) {
            boxAt = values.size();
            values.append(SqlValue());
            continue;
        }
        SqlValue value = column.get(record);
        if (seals && column.sealed) {
            sealedValues.append(value);
            value = column.keyed ? sealedvalue::keyedDigest(*sealing, value) : SqlValue();
        }
        values.append(std::move(value));
    }
    if (seals && boxAt >= 0 && !record.m_unopenedSealed) {
        const std::optional<QByteArray> row = type.rowBinding(record);
        values[boxAt] = sealedvalue::sealed(*sealing, sealedvalue::encodeValues(sealedValues), type.tableName.toUtf8(),
            row ? std::optional<QByteArrayView>(*row) : std::nullopt);
    }
    return values;
}

std::shared_ptr<PersistentModel> ModelContext::ownerOf(const PersistentModel& record)
{
    const TypeState& state = m_types[&record.persistentType()];
    const auto found = state.objects.find(record.m_rowID);
    return found == state.objects.end() ? nullptr : found->second;
}

Expected<QList<std::shared_ptr<PersistentModel>>> ModelContext::fetchAll(const RecordType& type)
{
    Q_ASSERT_X(m_container->contains(type), "ModelContext::fetch", "record type not in the schema");
    TypeState& state = m_types[&type];
    QList<std::shared_ptr<PersistentModel>> records;
    if (state.holdsEveryRow) {
        records.reserve(qsizetype(state.objects.size()) + m_inserted.size());
        for (const auto& [rowID, object] : state.objects) {
            if (!object->m_deleted)
                records.append(object);
        }
    } else {
        QStringList names { QStringLiteral("pk") };
        names.append(quotedEagerColumns(type));
        Expected<SqliteStatement*> select = statement(
            QStringLiteral("SELECT %1 FROM %2 ORDER BY pk").arg(names.join(QStringLiteral(", ")), quotedIdentifier(type.tableName)));
        if (!select)
            return std::unexpected(select.error());
        VORLEN_TRY(readRows(type, **select, records));
        // Rows that another connection removed have no place in the map any
        // more; the map answers the next full fetch alone.
        if (qsizetype(state.objects.size()) > records.size()) {
            QSet<const PersistentModel*> read;
            read.reserve(records.size());
            for (const std::shared_ptr<PersistentModel>& record : std::as_const(records))
                read.insert(record.get());
            std::erase_if(state.objects, [&](const auto& entry) { return !entry.second->m_deleted && !read.contains(entry.second.get()); });
        }
        state.holdsEveryRow = true;
    }
    for (const std::shared_ptr<PersistentModel>& pending : std::as_const(m_inserted)) {
        if (&pending->persistentType() == &type)
            records.append(pending);
    }
    return records;
}

Expected<QList<std::shared_ptr<PersistentModel>>> ModelContext::fetchCandidates(const RecordType& type, const QString& column, const SqlValue& value)
{
    Q_ASSERT_X(m_container->contains(type), "ModelContext::fetchWhere", "record type not in the schema");
    QStringList names { QStringLiteral("pk") };
    names.append(quotedEagerColumns(type));
    Expected<SqliteStatement*> select = statement(QStringLiteral("SELECT %1 FROM %2 WHERE %3 IS ? ORDER BY pk")
                                                      .arg(names.join(QStringLiteral(", ")), quotedIdentifier(type.tableName), quotedIdentifier(column)));
    if (!select)
        return std::unexpected(select.error());
    // A compactly stored column is looked up by its stored form (the file
    // was converted to it when it was opened for writing).
    const auto described = std::find_if(type.columns.cbegin(), type.columns.cend(),
        [&](const RecordColumn& candidate) { return candidate.name == column; });
    SqlValue stored = described != type.columns.cend() && described->storedForm ? described->storedForm(value) : value;
    // A keyed column holds the keyed digest of that form.
    if (const RowSealing* sealing = m_container->sealing(); sealing && described != type.columns.cend() && described->keyed)
        stored = sealedvalue::keyedDigest(*sealing, stored);
    VORLEN_TRY((*select)->bind(1, stored));
    QList<std::shared_ptr<PersistentModel>> records;
    VORLEN_TRY(readRows(type, **select, records));
    // A saved record changed in memory may match now although its row does not.
    QList<std::shared_ptr<PersistentModel>> changed;
    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_changed)) {
        if (&record->persistentType() == &type && !record->m_deleted && !records.contains(record))
            changed.append(record);
    }
    if (!changed.isEmpty()) {
        records.append(changed);
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a->m_rowID < b->m_rowID; });
    }
    for (const std::shared_ptr<PersistentModel>& pending : std::as_const(m_inserted)) {
        if (&pending->persistentType() == &type)
            records.append(pending);
    }
    return records;
}

Expected<std::optional<QByteArray>> ModelContext::loadLazyBytes(const PersistentModel& record, int slot)
{
    const RecordType& type = record.persistentType();
    const RecordColumn* lazyColumn = nullptr;
    for (const RecordColumn& column : type.columns) {
        if (column.lazySlot == slot)
            lazyColumn = &column;
    }
    Q_ASSERT(lazyColumn);
    // Views read these fields one record at a time, so the query is prepared once.
    Expected<SqliteStatement*> prepared = statement(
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
        const RowSealing* sealing = m_container->sealing();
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

Expected<void> ModelContext::writePendingChanges(QList<qint64>& newRowIDs)
{
    sqlite3* db = m_container->handle();

    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_inserted)) {
        const RecordType& type = record->persistentType();
        QStringList names;
        QStringList marks;
        for (const RecordColumn& column : type.columns) {
            names.append(quotedIdentifier(column.name));
            marks.append(QStringLiteral("?"));
        }
        SqliteStatement* insert = VORLEN_TRY(statement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(quotedIdentifier(type.tableName), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))));
        int index = 1;
        const QList<SqlValue> eager = storedValues(type, *record);
        qsizetype nextEager = 0;
        for (const RecordColumn& column : type.columns) {
            SqlValue value;
            if (!column.isLazy())
                value = eager[nextEager++];
            else if (const PersistentModel::LazySlot* lazy = record->madeLazySlot(column.lazySlot))
                value = lazyStoredValue(type, column, *record, lazy->value, m_container->sealing());
            VORLEN_TRY(insert->bind(index++, value));
        }
        VORLEN_TRY(insert->run());
        newRowIDs.append(sqlite3_last_insert_rowid(db));
    }

    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_changed)) {
        const RecordType& type = record->persistentType();
        QList<const RecordColumn*> dirtyLazy;
        for (const RecordColumn& column : type.columns) {
            const PersistentModel::LazySlot* lazy = column.isLazy() ? record->madeLazySlot(column.lazySlot) : nullptr;
            if (lazy && lazy->dirty)
                dirtyLazy.append(&column);
        }
        QStringList assignments;
        for (const RecordColumn& column : type.columns) {
            if (!column.isLazy())
                assignments.append(quotedIdentifier(column.name) + QStringLiteral(" = ?"));
        }
        for (const RecordColumn* column : dirtyLazy)
            assignments.append(quotedIdentifier(column->name) + QStringLiteral(" = ?"));
        SqliteStatement* update = VORLEN_TRY(statement(QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?")
                .arg(quotedIdentifier(type.tableName), assignments.join(QStringLiteral(", ")))));
        int index = 1;
        for (const SqlValue& value : storedValues(type, *record))
            VORLEN_TRY(update->bind(index++, value));
        for (const RecordColumn* column : dirtyLazy)
            VORLEN_TRY(update->bind(index++, lazyStoredValue(type, *column, *record, record->madeLazySlot(column->lazySlot)->value, m_container->sealing())));
        VORLEN_TRY(update->bind(index, record->m_rowID));
        VORLEN_TRY(update->run());
    }

    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_removed)) {
        SqliteStatement* remove = VORLEN_TRY(statement(
            QStringLiteral("DELETE FROM %1 WHERE pk = ?").arg(quotedIdentifier(record->persistentType().tableName))));
        VORLEN_TRY(remove->bind(1, record->m_rowID));
        VORLEN_TRY(remove->run());
    }
    return {};
}

ModelContext::ReadBatch::ReadBatch(ModelContext& context)
    : m_context(context)
{
    sqlite3* db = m_context.m_container->handle();
    // Inside a transaction already, the reads share it anyway.
    m_began = sqlite3_get_autocommit(db) && sqliteExecute(db, QStringLiteral("BEGIN")).has_value();
}

ModelContext::ReadBatch::~ReadBatch()
{
    if (m_began)
        (void)sqliteExecute(m_context.m_container->handle(), QStringLiteral("COMMIT"));
}

bool ModelContext::hasWritten(const RecordType& type) const
{
    if (m_writtenTypes.contains(&type))
        return true;
    const auto ofType = [&](const std::shared_ptr<PersistentModel>& record) { return &record->persistentType() == &type; };
    return std::any_of(m_inserted.cbegin(), m_inserted.cend(), ofType) || std::any_of(m_changed.cbegin(), m_changed.cend(), ofType)
        || std::any_of(m_removed.cbegin(), m_removed.cend(), ofType);
}

Expected<void> ModelContext::save(Sync sync)
{
    if (!hasChanges())
        return {};
    sqlite3* db = m_container->handle();
    // The log's frames are written either way; only the wait for the disk is
    // left out, and the next synced commit covers these frames too. (The
    // level may change only outside a transaction.)
    const bool ordered = sync == Sync::ordered && m_removed.isEmpty() && m_container->writesAheadLog()
        && sqliteExecute(db, QStringLiteral("PRAGMA synchronous = NORMAL")).has_value();
    Expected<void> written = sqliteExecute(db, QStringLiteral("BEGIN IMMEDIATE"));
    QList<qint64> newRowIDs;
    if (written)
        written = writePendingChanges(newRowIDs);
    if (written)
        written = sqliteExecute(db, QStringLiteral("COMMIT"));
    if (!written && !sqlite3_get_autocommit(db))
        sqliteExecute(db, QStringLiteral("ROLLBACK"));
    if (ordered)
        (void)sqliteExecute(db, QStringLiteral("PRAGMA synchronous = FULL"));
    if (!written) {
        // Nothing of the failed transaction stays (rolled back above); the
        // pending changes do, so the next save tries them all again.
        qCWarning(lcModel, "Saving the model context failed: %s", qUtf8Printable(written.error().message));
        return written;
    }

    for (const auto* written : { &m_changed, &m_removed }) {
        for (const std::shared_ptr<PersistentModel>& record : *written)
            m_writtenTypes.insert(&record->persistentType());
    }
    for (qsizetype index = 0; index < m_inserted.size(); ++index) {
        const std::shared_ptr<PersistentModel>& record = m_inserted[index];
        m_writtenTypes.insert(&record->persistentType());
        record->m_rowID = newRowIDs[index];
        m_types[&record->persistentType()].objects.insert_or_assign(record->m_rowID, record);
    }
    const auto markClean = [](PersistentModel& record) {
        if (record.m_lazySlots) {
            for (int slot = 0; slot < record.m_lazySlotCount; ++slot)
                record.m_lazySlots[slot].dirty = false;
        }
        record.didSave();
    };
    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_inserted))
        markClean(*record);
    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_changed))
        markClean(*record);
    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_removed))
        m_types[&record->persistentType()].objects.erase(record->m_rowID);
    m_inserted.clear();
    m_changed.clear();
    m_removed.clear();
    return {};
}

} // namespace vorlen
