/*
 * Maps a folder record to its database columns and copies folder values into and out of it.
 * recordType() describes the columns, with a reader and a writer for the fields. A record made
 * from a folder has its fields filled directly, while later changes go through apply(), which
 * compares first and then calls the setters. category() goes the other way and leaves out the
 * order, key and time.
 */
#include "model/SyncedCategoryItem.h"

#include "model/RecordFields.h"
#include "platform/Clock.h"

namespace vorlen {

using recordfields::assign;

const RecordType& SyncedCategoryItem::recordType()
{
    using namespace sqlvalue;
    using R = SyncedCategoryItem;
    // Built by the lambda on the first call and shared by all records afterwards.
    static const RecordType type = [] {
        RecordType t;
        t.tableName = QStringLiteral("SyncedCategoryItem");
        t.make = [] { return std::make_shared<R>(); };
        // A folder's name says as much of what it holds as a clip's title:
        // it is sealed as titles are, in a box that opens only in its row.
        t.boxBinding = QStringLiteral("id");
        // The writers pass the field's current value to the conversion, except customColorHex,
        // where an empty optional is a value of its own.
        t.columns = {
            makeColumn<R>("id", ColumnType::text, [](const R& r) { return SqlValue(r.m_id); },
                [](R& r, const SqlValue& v) { r.m_id = toText(v, r.m_id); }),
            sealedColumn(makeColumn<R>("displayName", ColumnType::text, [](const R& r) { return SqlValue(r.m_displayName); },
                [](R& r, const SqlValue& v) { r.m_displayName = toText(v, r.m_displayName); })),
            makeColumn<R>("colorNameRaw", ColumnType::text, [](const R& r) { return SqlValue(r.m_colorNameRaw); },
                [](R& r, const SqlValue& v) { r.m_colorNameRaw = toText(v, r.m_colorNameRaw); }),
            makeColumn<R>("customColorHex", ColumnType::text, [](const R& r) { return fromOptionalText(r.m_customColorHex); },
                [](R& r, const SqlValue& v) { r.m_customColorHex = toOptionalText(v); }),
            makeColumn<R>("sortOrder", ColumnType::integer, [](const R& r) { return SqlValue(r.m_sortOrder); },
                [](R& r, const SqlValue& v) { r.m_sortOrder = toInteger(v, r.m_sortOrder); }),
            makeColumn<R>("sortKey", ColumnType::real, [](const R& r) { return SqlValue(r.m_sortKey); },
                [](R& r, const SqlValue& v) { r.m_sortKey = toReal(v, r.m_sortKey); }),
            makeColumn<R>("updatedAt", ColumnType::real, [](const R& r) { return fromDate(r.m_updatedAt); },
                [](R& r, const SqlValue& v) { r.m_updatedAt = toDate(v, r.m_updatedAt); }),
            makeSealedBoxColumn(),
        };
        return t;
    }();
    return type;
}

// The id stays empty until initFromCategory, setId or the id column's writer fills it.
SyncedCategoryItem::SyncedCategoryItem()
    : PersistentModel(0)
    , m_updatedAt(Clock::system().now())
{
}

std::shared_ptr<SyncedCategoryItem> SyncedCategoryItem::initFromCategory(const ClipCategory& category, qint64 sortOrder, double sortKey, Date updatedAt)
{
    // The fields are set without the setters, so noteChange() is not called here, and the caller's
    // updatedAt replaces the constructor's time.
    auto item = std::make_shared<SyncedCategoryItem>();
    item->m_id = category.id;
    item->m_displayName = category.displayName;
    item->m_colorNameRaw = rawValue(category.colorName);
    item->m_customColorHex = category.customColorHex;
    item->m_sortOrder = sortOrder;
    item->m_sortKey = sortKey;
    item->m_updatedAt = updatedAt;
    return item;
}

// Each setter calls noteChange() only when assign() returns true. None but setUpdatedAt touches
// the time, so a caller that uses them singly must stamp the record itself.
void SyncedCategoryItem::setId(const QString& value) { if (assign(m_id, value)) noteChange(); }
void SyncedCategoryItem::setDisplayName(const QString& value) { if (assign(m_displayName, value)) noteChange(); }
void SyncedCategoryItem::setColorNameRaw(const QString& value) { if (assign(m_colorNameRaw, value)) noteChange(); }
void SyncedCategoryItem::setCustomColorHex(const std::optional<QString>& value) { if (assign(m_customColorHex, value)) noteChange(); }
void SyncedCategoryItem::setSortOrder(qint64 value) { if (assign(m_sortOrder, value)) noteChange(); }
void SyncedCategoryItem::setSortKey(double value) { if (assign(m_sortKey, value)) noteChange(); }
void SyncedCategoryItem::setUpdatedAt(Date value) { if (assign(m_updatedAt, value)) noteChange(); }

ClipCategory SyncedCategoryItem::category() const
{
    // The gray fallback is not stored: m_colorNameRaw keeps the unknown name. Applying the
    // returned folder then finds a different colour name, overwrites the old one and stamps the
    // record.
    return ClipCategory { m_id, m_displayName, clipFolderColorFromRaw(m_colorNameRaw).value_or(ClipFolderColor::gray), m_customColorHex };
}

bool SyncedCategoryItem::apply(const ClipCategory& category, qint64 sortOrder, double sortKey, Date now)
{
    // Order and key are compared exactly. With 2 and 1.5 stored, the same folder with 2 and 1.5
    // returns false and keeps the old time; with 3 and 1.5 it is written and stamped.
    const bool same = m_displayName == category.displayName && m_colorNameRaw == rawValue(category.colorName)
        && m_customColorHex == category.customColorHex && m_sortOrder == sortOrder && m_sortKey == sortKey;
    if (same)
        return false;
    setDisplayName(category.displayName);
    setColorNameRaw(rawValue(category.colorName));
    setCustomColorHex(category.customColorHex);
    setSortOrder(sortOrder);
    setSortKey(sortKey);
    setUpdatedAt(now);
    return true;
}

bool SyncedCategoryItem::apply(const ClipCategory& category, qint64 sortOrder, double sortKey)
{
    return apply(category, sortOrder, sortKey, Clock::system().now());
}

} // namespace vorlen
