/*
 * Tracks the records inserted, changed and removed in memory and merges them into what is fetched
 * from the file. A row ID of 0 marks a record that has no row yet: it waits in m_inserted, and its
 * edits are reported but never put in m_changed. Records with a row go into m_changed or
 * m_removed, which share ownership and so keep them alive. Fetches let the reader deliver the
 * stored rows first and then add the pending inserts of the same type. The observer, when set,
 * hears of each step.
 */
#include "platform/persistence/ModelContext.h"

#include <sqlite3.h>
#include <algorithm>

namespace vorlen {

// The parameter is moved from, so the statements and the reader are built from the member
// m_container, which has to be initialised before them.
ModelContext::ModelContext(std::shared_ptr<ModelContainer> container, QObject* parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_statements(m_container->handle())
    , m_reader(*m_container, m_statements, this, [this](PersistentModel& record) { recordDidChange(record); })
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
    // Inserting a record whose removal is still pending only cancels that removal. Its row still
    // exists, so it must not join m_inserted as a new one.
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
        // A record without a row leaves nothing to delete in the file, so it is just dropped from
        // the list. The list may have held the last reference: record must not be touched
        // afterwards.
        m_inserted.removeIf([&](const std::shared_ptr<PersistentModel>& pending) { return pending.get() == &record; });
        return;
    }
    // Taken before m_changed lets go of its reference, which could be the last one keeping the
    // record alive.
    std::shared_ptr<PersistentModel> owner = ownerOf(record);
    m_changed.remove(&record);
    if (owner)
        m_removed.insert(&record, owner);
}

void ModelContext::rereadStoredRows()
{
    // A null record tells the observer that the change is not about a single record.
    if (m_changeObserver)
        m_changeObserver(nullptr, Change::changed);
    m_reader.rereadStoredRows();
}

Expected<void> ModelContext::fetchAll(const RecordType& type, RecordSink& records)
{
    Q_ASSERT_X(m_container->contains(type), "ModelContext::fetch", "record type not in the schema");
    VORLEN_TRY(m_reader.readAll(type, records, m_inserted.size()));
    for (const std::shared_ptr<PersistentModel>& pending : std::as_const(m_inserted)) {
        if (&pending->persistentType() == &type)
            records.add(pending);
    }
    return {};
}

Expected<void> ModelContext::fetchNewest(const RecordType& type, qsizetype limit, RecordSink& records)
{
    Q_ASSERT_X(m_container->contains(type), "ModelContext::fetchNewest", "record type not in the schema");
    // The limit goes to the reader alone. With a limit of 50 and 3 pending inserts of this type,
    // the sink gets those 3 on top of what the reader delivers.
    VORLEN_TRY(m_reader.readNewest(type, limit, records));
    for (const std::shared_ptr<PersistentModel>& pending : std::as_const(m_inserted)) {
        if (&pending->persistentType() == &type)
            records.add(pending);
    }
    return {};
}

// The result may hold too much: changed and pending records of the type are added without looking
// at the column, so the caller has to test the value itself.
Expected<QList<std::shared_ptr<PersistentModel>>> ModelContext::fetchCandidates(const RecordType& type, const QString& column, const SqlValue& value)
{
    Q_ASSERT_X(m_container->contains(type), "ModelContext::fetchWhere", "record type not in the schema");
    struct Listed final : RecordSink {
        QList<std::shared_ptr<PersistentModel>> records;
        void reserve(qsizetype count) override { records.reserve(records.size() + count); }
        void add(std::shared_ptr<PersistentModel> record) override { records.append(std::move(record)); }
    } listed;
    VORLEN_TRY(m_reader.readWhere(type, column, value, listed));
    QList<std::shared_ptr<PersistentModel>>& records = listed.records;
    // A saved record changed in memory may match now although its row does not.
    QList<std::shared_ptr<PersistentModel>> changed;
    for (const std::shared_ptr<PersistentModel>& record : std::as_const(m_changed)) {
        if (&record->persistentType() == &type && !record->m_deleted && !records.contains(record))
            changed.append(record);
    }
    if (!changed.isEmpty()) {
        records.append(changed);
        // Puts the changed records in row order among the stored ones: rows 3 and 9 with a changed
        // row 5 give 3, 5, 9. Pending inserts are appended after the sort, since their row ID of 0
        // would put them first.
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a->m_rowID < b->m_rowID; });
    }
    for (const std::shared_ptr<PersistentModel>& pending : std::as_const(m_inserted)) {
        if (&pending->persistentType() == &type)
            records.append(pending);
    }
    return records;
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
    // A record already listed is not added again, but the observer still hears of every further
    // change.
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

ModelContext::ReadBatch::ReadBatch(ModelContext& context)
    : m_context(context)
{
    sqlite3* db = m_context.m_container->handle();
    // Inside a transaction already, the reads share it anyway.
    m_began = sqlite3_get_autocommit(db) && sqliteExecute(db, QStringLiteral("BEGIN")).has_value();
}

ModelContext::ReadBatch::~ReadBatch()
{
    // Ends only a transaction this batch began; one that was already open is left to whoever
    // opened it.
    if (m_began)
        (void)sqliteExecute(m_context.m_container->handle(), QStringLiteral("COMMIT"));
}

} // namespace vorlen
