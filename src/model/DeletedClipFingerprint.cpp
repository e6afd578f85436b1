/*
 * Keeps the fingerprint and deletion date of one deleted clip as a table row. The fingerprint goes
 * through a sealed digest column and the date through a plain one, with the sealed box as a column
 * of its own. Edits made through the setters or touch reach noteChange only when assign reports a
 * difference.
 */
#include "model/DeletedClipFingerprint.h"

#include "model/RecordFields.h"
#include "platform/Clock.h"

namespace vorlen {

using recordfields::assign;

const RecordType& DeletedClipFingerprint::recordType()
{
    using namespace sqlvalue;
    using R = DeletedClipFingerprint;
    static const RecordType type = [] {
        RecordType t;
        t.tableName = QStringLiteral("DeletedClipFingerprint");
        t.make = [] { return std::make_shared<R>(); };
        // The index is on the fingerprint, the value that identifies the row, as the record has no
        // id column.
        t.indexedColumns = { QStringLiteral("fingerprintValue") };
        t.columns = {
            // The fingerprint names a deleted clip's content: sealed, and found by its keyed digest.
            sealedColumn(makeDigestColumn<R>("fingerprintValue", &R::m_fingerprintValue), true),
            makeColumn<R>("deletedAt", ColumnType::real, [](const R& r) { return fromDate(r.m_deletedAt); },
                [](R& r, const SqlValue& v) { r.m_deletedAt = toDate(v, r.m_deletedAt); }),
            makeSealedBoxColumn(),
        };
        return t;
    }();
    return type;
}

DeletedClipFingerprint::DeletedClipFingerprint()
    : PersistentModel(0)
    , m_deletedAt(Clock::system().now())
{
}

DeletedClipFingerprint::DeletedClipFingerprint(const QString& fingerprintValue, Date deletedAt)
    : PersistentModel(0)
    , m_fingerprintValue(fingerprintValue)
    , m_deletedAt(deletedAt)
{
}

void DeletedClipFingerprint::setFingerprintValue(const QString& value) { if (assign(m_fingerprintValue, value)) noteChange(); }
void DeletedClipFingerprint::setDeletedAt(Date value) { if (assign(m_deletedAt, value)) noteChange(); }

bool DeletedClipFingerprint::touch(Date date)
{
    // Dates only move forward here: an older or equal one leaves the record untouched, so the
    // order in which deletions arrive does not change the result.
    if (!(m_deletedAt < date))
        return false;
    setDeletedAt(date);
    return true;
}

} // namespace vorlen
