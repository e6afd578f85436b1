#pragma once

#include "platform/Date.h"
#include "platform/persistence/DigestText.h"
#include "platform/Error.h"
#include "platform/persistence/SqliteStatement.h"
#include "platform/Uuid.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

class ModelContext;
class PersistentModel;
class RecordArena;

enum class ColumnType { integer, real, text, blob };

// One persisted field of a record type. Scalar columns are read with the row
// and written through get/set. Byte columns marked lazy are not read with the
// row: the record asks for them on first use (PersistentModel::storedBytes)
// and they are written only after they changed.
struct RecordColumn {
    QString name;
    ColumnType type = ColumnType::text;
    std::function<SqlValue(const PersistentModel&)> get;
    std::function<void(PersistentModel&, const SqlValue&)> set;
    int lazySlot = -1;
    // Optional: sets the field from stored text given as UTF-8, for a
    // field that is no string itself (an id), so reading a row makes no
    // string for it.
    std::function<void(PersistentModel&, QByteArrayView)> setText;
    // Optional: the same for stored bytes, when they have the form the field
    // keeps compactly (a UUID's 16, a digest's 32); false leaves them to `set`.
    std::function<bool(PersistentModel&, QByteArrayView)> setBytes;
    // Optional: the form a value takes in the file, for a column that keeps a
    // compact encoding of its field (a digest as its bytes). It maps a value
    // in the field's own form, or already in the stored form, to the stored
    // form: written values pass through it (get gives it for scalar columns),
    // lookups bind it, and the rows of a file written before the column had
    // it are converted when the file is opened for writing. Reading accepts both.
    std::function<SqlValue(const SqlValue&)> storedForm;
    // Kept unreadable at rest when the container has a sealing
    // (ModelContainer::Configuration::sealing): a scalar column's value goes
    // into its row's sealed box (makeSealedBoxColumn) and its own column
    // holds NULL, or, when `keyed`, a keyed digest of its stored form, by
    // which rows are still looked up. A lazy column's bytes are sealed each
    // on their own. Rows written without a sealing, or before it, read as
    // they stand.
    bool sealed = false;
    bool keyed = false;
    // The column of a row's sealed box.
    bool sealedBox = false;

    bool isLazy() const { return lazySlot >= 0; }
};

// How one record type is stored: its table, its columns and how to make an
// empty object for a stored row. Each record type declares one; a container
// is opened with the list of types of its schema.
struct RecordType {
    QString tableName;
    QList<RecordColumn> columns;
    std::function<std::shared_ptr<PersistentModel>()> make;
    // Optional: the same empty object made in an arena (RecordArena::make),
    // for reads of many rows at once.
    std::function<std::shared_ptr<PersistentModel>(RecordArena&)> makeInArena;
    // Columns that fetches look rows up by (ModelContext::fetchWhere); each
    // gets an index, added to a database made before it was declared.
    QStringList indexedColumns;
    // Optional: indexed columns whose index keeps only the first bytes of
    // each value, and how many. A lookup finds rows by them and compares the
    // whole value in the row: a digest's first bytes tell rows apart, and an
    // index of whole digests costs a tenth of the file.
    QHash<QString, int> indexedPrefixBytes;
    // Optional: whether a row's sealed scalar columns are sealed (every
    // row's, when not given). A row left out keeps them in their own columns.
    std::function<bool(const PersistentModel&)> sealsRow;
    // Optional: the column that names a row (its id). Its stored value binds
    // the row's box and sealed byte fields to the row, so that they open
    // nowhere else: moved into another row of the table, they do not open.
    // Neither sealed nor lazy, and before the box.
    QString boxBinding;
    // A stored row's box is opened when one of its sealed fields is first
    // used (PersistentModel::openSealedValues), not when the row is read: a
    // launch reads every row of a large table and shows few of them.
    bool opensBoxOnUse = false;
    // Optional: the order (an ORDER BY of the type's own columns) that puts
    // first the rows a user meets first, which ModelContext::fetchNewest
    // reads before the rest of a large table. The file keeps an index in
    // that order, so that the read takes those rows alone.
    QString newestFirst;
    // Optional: statements that bring the rows an earlier build wrote to the
    // form this one writes, by name. Each runs once per file, in the
    // transaction that opens it for writing, and the file remembers it.
    QList<std::pair<QString, QString>> rowRewrites;

    int lazySlotCount() const;
    bool hasSealedBox() const;
    const RecordColumn* bindingColumn() const;
    // What a record's box is bound to, as its row stores it; nothing for a
    // type whose boxes are bound to the table alone.
    std::optional<QByteArray> rowBinding(const PersistentModel& record) const;
};

// Passed to a record's constructor when the object is about to be filled
// from a stored row: defaults that cost something (new ids, the clock) can be skipped.
struct StoredRowTag {};

// Base of every persisted record. An object belongs to at most one context;
// within it there is one object per stored row.
class PersistentModel {
public:
    virtual ~PersistentModel();
    PersistentModel(const PersistentModel&) = delete;
    PersistentModel& operator=(const PersistentModel&) = delete;

    virtual const RecordType& persistentType() const = 0;

    // True from the moment the record is removed from its context, also after
    // the removal was saved.
    bool isDeleted() const { return m_deleted; }
    // The stored row's key; 0 until the record's first insert was saved.
    qint64 persistentIdentifier() const { return m_rowID; }
    // Taken from one counter for every record, anew with each change of a
    // stored field: a stamp names one state of one object, so an unchanged
    // stamp means an unchanged record. In memory only.
    quint64 changeStamp() const { return m_changeStamp; }
    ModelContext* modelContext() const;
    // Sealed values of this row did not open with this computer's keys (its
    // box when it was read, or a byte field when it was loaded): what it
    // shows of them is empty, and nothing may be decided from that.
    bool holdsUnopenedSealedValues() const
    {
        openSealedValues();
        return m_unopenedSealed || m_lazyUnopened;
    }
    // Whether the row's box waits to be opened (RecordType::opensBoxOnUse).
    bool hasSealedValuesPending() const { return m_sealedPending; }

protected:
    explicit PersistentModel(int lazySlotCount);

    // Tells the context this saved record has unsaved changes.
    void noteChange();

    // Opens the row's box if it waits to be opened (RecordType::opensBoxOnUse):
    // every read or change of a sealed field comes through here first. A box
    // that does not open leaves the fields as they began, as at a read.
    void openSealedValues() const
    {
        if (m_sealedPending) [[unlikely]]
            openPendingBox();
    }
    // Whether the sealed fields may be let go of, to be opened from the row
    // again at their next use: the record is stored, in its context, and
    // has no unsaved change. Marks the box pending when it answers yes.
    bool letGoOfSealedValues() const;

    // A lazy byte column: the value set on this object, or the stored value
    // loaded on first use. Fails when the stored row can no longer be read
    // (removed elsewhere, or the context is gone).
    Expected<std::optional<QByteArray>> storedBytes(int slot) const;
    // The same value, read without keeping it on the object: for a pass over
    // every record that must not leave each one holding its bytes.
    Expected<std::optional<QByteArray>> peekStoredBytes(int slot) const;
    void setStoredBytes(int slot, std::optional<QByteArray> value);
    // Lets go of a byte field's value once it is in the row (a saved record
    // whose field has no unsaved change); its next use reads the row, as for
    // a record a launch read.
    void releaseStoredBytes(int slot);
    // Called after a save wrote this record.
    virtual void didSave() { }

private:
    friend class ModelContext;
    friend class ModelReader;

    struct LazySlot {
        bool loaded = true;
        bool dirty = false;
        std::optional<QByteArray> value;
    };
    // The slot, made with its siblings at the first use of any byte field.
    LazySlot& lazySlot(int slot) const;
    // The slot if any byte field was used; none means each is as the object
    // began: unread for a stored row, empty for a new record.
    const LazySlot* madeLazySlot(int slot) const { return m_lazySlots ? &m_lazySlots[slot] : nullptr; }

    void openPendingBox() const;

    // A launch holds one object per stored row: the byte-sized fields come
    // last, together, so that they share one word and a derived record's
    // own small fields can fill the rest of it.
    QPointer<ModelContext> m_context;
    qint64 m_rowID = 0;
    quint64 m_changeStamp = 0;
    // A row whose sealed box did not open here (another machine's key, or
    // damage): its stored sealed values, in column order, written back as
    // they were, so that a save never loses what another key may still open.
    mutable std::unique_ptr<QList<SqlValue>> m_unopenedSealed;
    // A launch makes one object per stored row and most are never asked for
    // their bytes: the slots cost nothing until then.
    mutable std::unique_ptr<LazySlot[]> m_lazySlots;
    bool m_deleted = false;
    // Read from a stored row, byte fields left in the file.
    bool m_lazyUnread = false;
    mutable bool m_lazyUnopened = false;
    // The row's box is in the file and not opened yet.
    mutable bool m_sealedPending = false;
    quint8 m_lazySlotCount = 0;
};

// Conversions between stored values and field types. A NULL or a value of
// another storage class reads as the field's fallback.
namespace sqlvalue {
QString toText(const SqlValue& value, const QString& fallback = QString());
std::optional<QString> toOptionalText(const SqlValue& value);
qint64 toInteger(const SqlValue& value, qint64 fallback = 0);
double toReal(const SqlValue& value, double fallback = 0);
bool toBool(const SqlValue& value, bool fallback = false);
Date toDate(const SqlValue& value, Date fallback);
QUuid toUuid(const SqlValue& value, const QUuid& fallback);
std::optional<QByteArray> toOptionalBytes(const SqlValue& value);

SqlValue fromOptionalText(const std::optional<QString>& text);
SqlValue fromDate(Date date);
SqlValue fromUuid(const QUuid& uuid);
// A UUID as its 16 bytes (RFC 4122 order).
SqlValue fromUuidBytes(const QUuid& uuid);
// The 16 bytes of a UUID given as text or bytes; anything else as it stands.
SqlValue uuidStoredForm(const SqlValue& value);
SqlValue fromBool(bool value);
SqlValue fromOptionalBytes(const std::optional<QByteArray>& bytes);

// A digest of 64 lower-case hexadecimal digits is stored as its 32 bytes;
// any other text (a digest of an earlier build, a value from another
// machine) as it stands, so every value reads back exactly.
SqlValue fromDigest(const QString& hex);
SqlValue digestStoredForm(const SqlValue& value);
// The field's text for either form; nothing for NULL or another kind of value.
std::optional<QString> toOptionalDigest(const SqlValue& value);
} // namespace sqlvalue

// Builds a column from a getter and a setter over the concrete record type.
template <class R, class Get, class Set>
RecordColumn makeColumn(const char* name, ColumnType type, Get get, Set set)
{
    RecordColumn column;
    column.name = QLatin1String(name);
    column.type = type;
    column.get = [get](const PersistentModel& record) -> SqlValue { return get(static_cast<const R&>(record)); };
    column.set = [set](PersistentModel& record, const SqlValue& value) { set(static_cast<R&>(record), value); };
    return column;
}

// A UUID field stored as its 16 bytes; the canonical text that files of
// earlier builds hold reads as well, and is converted when the file is
// opened for writing.
template <class R>
RecordColumn makeUuidColumn(const char* name, QUuid R::*field)
{
    RecordColumn column = makeColumn<R>(name, ColumnType::blob,
        [field](const R& record) { return sqlvalue::fromUuidBytes(record.*field); },
        [field](R& record, const SqlValue& value) { record.*field = sqlvalue::toUuid(value, record.*field); });
    column.setText = [field](PersistentModel& record, QByteArrayView utf8) {
        if (std::optional<QUuid> uuid = parseUuid(utf8))
            static_cast<R&>(record).*field = *uuid;
    };
    column.setBytes = [field](PersistentModel& record, QByteArrayView bytes) {
        if (bytes.size() != 16)
            return false;
        static_cast<R&>(record).*field = QUuid::fromRfc4122(bytes);
        return true;
    };
    column.storedForm = &sqlvalue::uuidStoredForm;
    return column;
}

// A digest field (see sqlvalue::fromDigest), optional or not: the record
// keeps the hexadecimal text it compares and sends everywhere.
template <class R>
RecordColumn makeDigestColumn(const char* name, QString R::*field)
{
    RecordColumn column = makeColumn<R>(name, ColumnType::blob,
        [field](const R& record) { return sqlvalue::fromDigest(record.*field); },
        [field](R& record, const SqlValue& value) {
            record.*field = sqlvalue::toOptionalDigest(value).value_or(record.*field);
        });
    column.storedForm = &sqlvalue::digestStoredForm;
    return column;
}

// A digest field kept compactly in memory too (DigestText), optional or not.
template <class R>
RecordColumn makeDigestColumn(const char* name, DigestText R::*field)
{
    RecordColumn column = makeColumn<R>(name, ColumnType::blob, [field](const R& record) { return (record.*field).stored(); },
        [field](R& record, const SqlValue& value) {
            if (std::optional<DigestText> digest = DigestText::fromStored(value))
                record.*field = std::move(*digest);
        });
    column.setBytes = [field](PersistentModel& record, QByteArrayView bytes) {
        std::optional<DigestText> digest = DigestText::fromStoredBytes(bytes);
        if (!digest)
            return false;
        static_cast<R&>(record).*field = std::move(*digest);
        return true;
    };
    column.storedForm = &sqlvalue::digestStoredForm;
    return column;
}

template <class R>
RecordColumn makeDigestColumn(const char* name, std::optional<DigestText> R::*field)
{
    RecordColumn column = makeColumn<R>(name, ColumnType::blob,
        [field](const R& record) {
            const std::optional<DigestText>& value = record.*field;
            return value ? value->stored() : SqlValue();
        },
        [field](R& record, const SqlValue& value) { record.*field = DigestText::fromStored(value); });
    column.setBytes = [field](PersistentModel& record, QByteArrayView bytes) {
        std::optional<DigestText> digest = DigestText::fromStoredBytes(bytes);
        if (!digest)
            return false;
        static_cast<R&>(record).*field = std::move(digest);
        return true;
    };
    column.storedForm = &sqlvalue::digestStoredForm;
    return column;
}

// The same column, sealed at rest (and `keyed` when rows are looked up by it).
inline RecordColumn sealedColumn(RecordColumn column, bool keyed = false)
{
    column.sealed = true;
    column.keyed = keyed;
    return column;
}

// Where a row's sealed values are kept; put it before the lazy byte columns,
// so that reading it never walks their overflow pages.
inline RecordColumn makeSealedBoxColumn()
{
    RecordColumn column;
    column.name = QStringLiteral("sealedFields");
    column.type = ColumnType::blob;
    column.sealedBox = true;
    column.get = [](const PersistentModel&) { return SqlValue(); };
    column.set = [](PersistentModel&, const SqlValue&) {};
    return column;
}

inline RecordColumn makeLazyBytesColumn(const char* name, int slot)
{
    RecordColumn column;
    column.name = QLatin1String(name);
    column.type = ColumnType::blob;
    column.lazySlot = slot;
    return column;
}

} // namespace vorlen
