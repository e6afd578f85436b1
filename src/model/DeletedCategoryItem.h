#pragma once

#include "platform/Date.h"
#include "platform/persistence/PersistentModel.h"

#include <QString>
#include <memory>

namespace vorlen {

// Tombstone of a deleted folder, by folder id; a later deletion date replaces an
// earlier one.
class DeletedCategoryItem final : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& persistentType() const override { return recordType(); }

    DeletedCategoryItem();
    DeletedCategoryItem(const QString& id, Date deletedAt);
    static std::shared_ptr<DeletedCategoryItem> make(const QString& id, Date deletedAt) { return std::make_shared<DeletedCategoryItem>(id, deletedAt); }

    const QString& id() const { return m_id; }
    void setId(const QString& value);
    Date deletedAt() const { return m_deletedAt; }
    void setDeletedAt(Date value);

    // Moves deletedAt later when `date` is later; true when it did.
    bool touch(Date date);

private:
    QString m_id;
    Date m_deletedAt;
};

} // namespace vorlen
