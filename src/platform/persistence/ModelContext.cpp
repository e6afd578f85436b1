#include "platform/persistence/ModelContext.h"

#include <string>

namespace vorlen {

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

std::shared_ptr<PersistentModel> ModelContext::ownerOf(const PersistentModel& record)
{
    const TypeState& state = m_types[&record.persistentType()];
    const std::shared_ptr<PersistentModel>* found = state.objects.find(record.m_rowID);
    return found ? *found : nullptr;
}

} // namespace vorlen
