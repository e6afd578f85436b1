/*
 * Maps journal entries to rows and moves an entry between its two ways of holding a wire form:
 * whole bytes in stored slot 0, or compact fields whose wire form is built on demand.
 * setWireData() and setCompactWire() each drop what the other one left, and wireData() looks at
 * m_compact to tell which way applies. A read row passes through the same fields column by column,
 * so the column order matters: the digest settles whether the revision read before it belongs to a
 * compact entry.
 */
#include "model/CloudSyncEntry.h"

#include "model/RecordFields.h"

namespace vorlen {

using recordfields::assign;

const RecordType& CloudSyncEntry::recordType()
{
    using namespace sqlvalue;
    using R = CloudSyncEntry;
    static const RecordType type = [] {
        RecordType t;
        t.tableName = QStringLiteral("CloudSyncEntry");
        t.make = [] { return std::make_shared<R>(); };
        // A fingerprint deletion's name is a plain hash of a deleted clip's
        // fingerprint and its record id the fingerprint itself: such rows keep
        // both sealed. Other names and ids hash or name clip and folder ids.
        t.sealsRow = [](const PersistentModel& record) {
            // The kind is looked at on each call, so an entry's sealing follows its present kind.
            // The cast is unchecked and relies on this function being asked about records of this
            // table only.
            return static_cast<const R&>(record).m_kind == QLatin1String("fingerprintDeletion");
        };
        // Keep bodyDigest after the two revision columns. Their readers create m_compact even from
        // a NULL, so a row with a whole wire form looks compact until the digest's reader drops
        // the fields again; in the other order it would stay compact and its stored bytes would
        // never be returned.
        t.columns = {
            sealedColumn(makeColumn<R>("name", ColumnType::text, [](const R& r) { return SqlValue(r.m_name); },
                [](R& r, const SqlValue& v) { r.m_name = toText(v, r.m_name); })),
            makeColumn<R>("kind", ColumnType::text, [](const R& r) { return SqlValue(r.m_kind); },
                [](R& r, const SqlValue& v) { r.m_kind = toText(v, r.m_kind); }),
            makeColumn<R>("systemFields", ColumnType::blob, [](const R& r) { return fromOptionalBytes(r.m_systemFields); },
                [](R& r, const SqlValue& v) { r.m_systemFields = toOptionalBytes(v); }),
            makeColumn<R>("pending", ColumnType::integer, [](const R& r) { return fromBool(r.m_pending); },
                [](R& r, const SqlValue& v) { r.m_pending = toBool(v, r.m_pending); }),
            makeColumn<R>("applied", ColumnType::integer, [](const R& r) { return fromBool(r.m_applied); },
                [](R& r, const SqlValue& v) { r.m_applied = toBool(v, r.m_applied); }),
            makeColumn<R>("quarantined", ColumnType::integer, [](const R& r) { return fromBool(r.m_quarantined); },
                [](R& r, const SqlValue& v) { r.m_quarantined = toBool(v, r.m_quarantined); }),
            // A whole wire form carries a record's body (titles, fingerprint).
            sealedColumn(makeLazyBytesColumn("wireData", 0)),
            // Set only on a compact entry; a row without a digest keeps its
            // whole wire form. Read last: it decides what the others meant.
            makeColumn<R>("revisionCounter", ColumnType::integer,
                [](const R& r) { return r.m_compact ? SqlValue(r.m_compact->revisionCounter) : SqlValue(); },
                [](R& r, const SqlValue& v) { r.compactFields().revisionCounter = toInteger(v); }),
            makeColumn<R>("revisionWriter", ColumnType::text,
                [](const R& r) { return r.m_compact ? SqlValue(r.m_compact->revisionWriter) : SqlValue(); },
                [](R& r, const SqlValue& v) { r.compactFields().revisionWriter = toText(v); }),
            // Set after the digest when it comes from the sealed box: it
            // belongs to a compact entry only.
            sealedColumn(makeColumn<R>("recordID", ColumnType::text,
                [](const R& r) { return r.m_compact ? SqlValue(r.m_compact->recordID) : SqlValue(); },
                [](R& r, const SqlValue& v) {
                    // In a plain row the revision columns have already made m_compact, so the id
                    // finds its place before the digest is read. From the sealed box it comes
                    // after the digest, and m_compact is then there only for a compact entry.
                    if (r.m_compact)
                        r.m_compact->recordID = toText(v);
                })),
            makeColumn<R>("bodyDigest", ColumnType::blob,
                [](const R& r) { return r.m_compact ? SqlValue(r.m_compact->bodyDigest) : SqlValue(); },
                [](R& r, const SqlValue& v) {
                    // An empty digest counts as none. For a row with NULL in counter, writer and
                    // digest, the first two readers leave a Compact with counter 0 and an empty
                    // writer, and this reset removes it.
                    if (const std::optional<QByteArray> digest = toOptionalBytes(v); digest && !digest->isEmpty())
                        r.compactFields().bodyDigest = *digest;
                    else
                        r.m_compact.reset();
                }),
            makeColumn<R>("deletionCounter", ColumnType::integer,
                [](const R& r) { return r.m_deletionCounter ? SqlValue(*r.m_deletionCounter) : SqlValue(); },
                [](R& r, const SqlValue& v) {
                    // A NULL leaves the member as it was, which on a newly made entry is unset.
                    if (const qint64* counter = std::get_if<qint64>(&v))
                        r.m_deletionCounter = *counter;
                }),
            makeSealedBoxColumn(),
        };
        return t;
    }();
    return type;
}

CloudSyncEntry::CloudSyncEntry()
    : PersistentModel(1)
{
    // Empty bytes, not an absent value: a slot without a value is what setCompactWire() leaves
    // behind, and a new entry is not compact.
    setStoredBytes(0, QByteArray(""));
}

std::shared_ptr<CloudSyncEntry> CloudSyncEntry::init(const QString& name, const QString& kind, const QByteArray& wireData)
{
    // Name and kind are set directly, without the setters' noteChange(); pending and applied are
    // true from the member defaults.
    std::shared_ptr<CloudSyncEntry> entry = make();
    entry->m_name = name;
    entry->m_kind = kind;
    entry->setStoredBytes(0, wireData);
    return entry;
}

void CloudSyncEntry::setName(const QString& value) { if (assign(m_name, value)) noteChange(); }
// A change to or from "fingerprintDeletion" also changes what sealsRow answers for this entry.
void CloudSyncEntry::setKind(const QString& value) { if (assign(m_kind, value)) noteChange(); }
void CloudSyncEntry::setSystemFields(const std::optional<QByteArray>& value) { if (assign(m_systemFields, value)) noteChange(); }
void CloudSyncEntry::setPending(bool value) { if (assign(m_pending, value)) noteChange(); }
void CloudSyncEntry::setApplied(bool value) { if (assign(m_applied, value)) noteChange(); }
void CloudSyncEntry::setQuarantined(bool value) { if (assign(m_quarantined, value)) noteChange(); }

QByteArray CloudSyncEntry::wireData() const
{
    // A built wire form is kept in the mutable m_compactWire, so this const call may write to the
    // object. Once it is non-empty it is returned without asking the source again, until one of
    // the two wire setters replaces it. An empty result is not remembered: the next call asks
    // again. With no source set, the result is empty.
    if (m_compact) {
        if (m_compactWire.isEmpty() && m_wireSource)
            m_compactWire = m_wireSource->buildWire(*this);
        return m_compactWire;
    }
    // A failed read and a slot without a value both come out as empty bytes, so a caller cannot
    // tell them apart here.
    Expected<std::optional<QByteArray>> stored = storedBytes(0);
    if (!stored)
        return QByteArray();
    return stored->value_or(QByteArray());
}

// Call this after setWireData(), which clears the counter; the other way round the counter is
// lost.
void CloudSyncEntry::setDeletionCounter(std::optional<qint64> counter)
{
    if (assign(m_deletionCounter, counter))
        noteChange();
}

void CloudSyncEntry::setWireData(const QByteArray& value)
{
    // The counter and the compact fields describe the old wire form, so they go before the new
    // bytes are stored. With m_compact left set, wireData() would pass over those bytes.
    m_deletionCounter.reset();
    m_compact.reset();
    m_compactWire.clear();
    setStoredBytes(0, value);
}

void CloudSyncEntry::setCompactWire(const QByteArray& wire, Compact compact)
{
    // The wire bytes stay in memory only, as no column holds them: after a reload they are built
    // from the record again. The digest must not be empty, or the saved row reads back as not
    // compact, with no wire form in its slot either. `wire` itself may be empty; the next
    // wireData() then asks the source.
    m_deletionCounter.reset();
    m_compact = std::move(compact);
    m_compactWire = wire;
    setStoredBytes(0, std::nullopt);
}

CloudSyncEntry::Compact& CloudSyncEntry::compactFields()
{
    // Meant for the column readers only: on a live entry this would make it compact without
    // touching its stored wire form.
    if (!m_compact)
        m_compact.emplace();
    return *m_compact;
}

} // namespace vorlen
