#pragma once

#include "platform/Error.h"
#include "platform/ModelContainer.h"
#include "platform/PersistentModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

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
// One object per stored row (identity map); fetches see unsaved inserts and
// removals; save() writes every pending change in one transaction, and a
// failed save keeps every pending change so that it can be saved again.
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
        Expected<QList<std::shared_ptr<PersistentModel>>> all = fetchAll(T::recordType());
        if (!all)
            return std::unexpected(all.error());
        QList<std::shared_ptr<T>> records;
        records.reserve(all->size());
        for (const std::shared_ptr<PersistentModel>& record : *all) {
            std::shared_ptr<T> typed = std::static_pointer_cast<T>(record);
            if (!descriptor.predicate || descriptor.predicate(*typed))
                records.append(std::move(typed));
        }
        if (descriptor.sortBy) {
            std::stable_sort(records.begin(), records.end(), [&](const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
                return descriptor.sortBy(*a, *b);
            });
        }
        if (descriptor.fetchLimit && records.size() > *descriptor.fetchLimit)
            records.resize(std::max<qsizetype>(0, *descriptor.fetchLimit));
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

    // Whether an insert, a removal or a change of a saved record waits for save().
    bool hasChanges() const;
    Expected<void> save();

private:
    friend class PersistentModel;

    struct TypeState {
        QHash<qint64, std::shared_ptr<PersistentModel>> objects;
    };

    Expected<QList<std::shared_ptr<PersistentModel>>> fetchAll(const RecordType& type);
    void recordDidChange(PersistentModel& record);
    Expected<std::optional<QByteArray>> loadLazyBytes(const PersistentModel& record, int slot);
    Expected<void> writePendingChanges(QList<qint64>& newRowIDs);

    std::shared_ptr<ModelContainer> m_container;
    QHash<const RecordType*, TypeState> m_types;
    // Unsaved inserts in insertion order.
    QList<std::shared_ptr<PersistentModel>> m_inserted;
    // Saved records changed since the last save, and saved records removed.
    QHash<PersistentModel*, std::shared_ptr<PersistentModel>> m_changed;
    QHash<PersistentModel*, std::shared_ptr<PersistentModel>> m_removed;
    // Prepared reads of lazy byte columns, by "table.column".
    std::unordered_map<std::string, SqliteStatement> m_lazyReads;
};

} // namespace vorlen
