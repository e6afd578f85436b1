/*
 * Keeps the id and deletion date of one deleted folder as a table row. recordType describes the
 * table once, and its column functions reach the private fields directly, while the setters report
 * a change through noteChange just when assign says there was one.
 */
#include "model/DeletedCategoryItem.h"

#include "model/RecordFields.h"
#include "platform/Clock.h"

namespace vorlen {

using recordfields::assign;

const RecordType& DeletedCategoryItem::recordType()
{
    using namespace sqlvalue;
    using R = DeletedCategoryItem;
    static const RecordType type = [] {
        RecordType t;
        t.tableName = QStringLiteral("DeletedCategoryItem");
        t.make = [] { return std::make_shared<R>(); };
        t.indexedColumns = { QStringLiteral("id") };
        t.columns = {
            makeColumn<R>("id", ColumnType::text, [](const R& r) { return SqlValue(r.m_id); },
                [](R& r, const SqlValue& v) { r.m_id = toText(v, r.m_id); }),
            makeColumn<R>("deletedAt", ColumnType::real, [](const R& r) { return fromDate(r.m_deletedAt); },
                [](R& r, const SqlValue& v) { r.m_deletedAt = toDate(v, r.m_deletedAt); }),
        };
        return t;
    }();
    return type;
}

// recordType's make builds rows through this constructor, so a row carries the current time until
// its date is set.
DeletedCategoryItem::DeletedCategoryItem()
    : PersistentModel(0)
    , m_deletedAt(Clock::system().now())
{
}

DeletedCategoryItem::DeletedCategoryItem(const QString& id, Date deletedAt)
    : PersistentModel(0)
    , m_id(id)
    , m_deletedAt(deletedAt)
{
}

void DeletedCategoryItem::setId(const QString& value) { if (assign(m_id, value)) noteChange(); }
void DeletedCategoryItem::setDeletedAt(Date value) { if (assign(m_deletedAt, value)) noteChange(); }

bool DeletedCategoryItem::touch(Date date)
{
    // An equal date is not later, so repeating the same deletion returns false and notes no
    // change.
    if (!(m_deletedAt < date))
        return false;
    setDeletedAt(date);
    return true;
}

} // namespace vorlen
