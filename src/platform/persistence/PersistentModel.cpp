/*
 * Keeps a record in step with its stored row and converts column values between their SQL and C++
 * forms. Sealed fields and byte fields are fetched through the model context, and per-record flags
 * tell what is still to be read. A byte read goes from storedBytes through peekStoredBytes to the
 * context, and its result stays in a slot until it is released. A change opens the sealed fields,
 * takes a new stamp and then tells the context. The converters report no errors: a value of an
 * unexpected kind gives the fallback, gives nothing or passes through unchanged.
 */
#include "platform/persistence/PersistentModel.h"
#include "platform/persistence/RowSealing.h"

#include "platform/HexDigits.h"
#include "platform/Log.h"
#include "platform/persistence/ModelContext.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <atomic>

namespace vorlen {

// The highest slot number plus one, not the number of lazy columns, since slots index an array
// directly: slots 0 and 2 give 3.
int RecordType::lazySlotCount() const
{
    int count = 0;
    for (const RecordColumn& column : columns) {
        if (column.isLazy())
            count = std::max(count, column.lazySlot + 1);
    }
    return count;
}

bool RecordType::hasSealedBox() const
{
    return std::any_of(columns.cbegin(), columns.cend(), [](const RecordColumn& column) { return column.sealedBox; });
}

const RecordColumn* RecordType::bindingColumn() const
{
    if (boxBinding.isEmpty())
        return nullptr;
    const auto found = std::find_if(columns.cbegin(), columns.cend(), [&](const RecordColumn& column) { return column.name == boxBinding; });
    Q_ASSERT_X(found != columns.cend() && !found->sealed && !found->isLazy(), "RecordType::bindingColumn", "no plain column of that name");
    return found == columns.cend() ? nullptr : &*found;
}

std::optional<QByteArray> RecordType::rowBinding(const PersistentModel& record) const
{
    const RecordColumn* column = bindingColumn();
    if (!column)
        return std::nullopt;
    // The binding is made from the value in its stored form, so it matches what the file holds:
    // with uuidStoredForm, a UUID's text is bound as its 16 bytes.
    const SqlValue value = column->get(record);
    return sealedvalue::rowBinding(column->storedForm ? column->storedForm(value) : value);
}

namespace {

// Shared by the records of all types, so no two changes get the same stamp and a later change has
// the greater one.
std::atomic<quint64> changeStampCounter { 0 };

} // namespace

PersistentModel::PersistentModel(int lazySlotCount)
    : m_changeStamp(++changeStampCounter)
    , m_lazySlotCount(quint8(lazySlotCount))
{
    // Checks the argument, not the member, which is already narrowed to one byte: 256 would be
    // kept as 0.
    Q_ASSERT(lazySlotCount >= 0 && lazySlotCount <= 255);
}

PersistentModel::~PersistentModel() = default;

ModelContext* PersistentModel::modelContext() const
{
    return m_context.data();
}

void PersistentModel::noteChange()
{
    // A save writes the sealed fields with the rest: they must be the row's.
    openSealedValues();
    // Stamped before the context is told, so that it finds the new stamp on the record. A record
    // without a context is stamped too.
    m_changeStamp = ++changeStampCounter;
    if (ModelContext* context = m_context.data())
        context->recordDidChange(*this);
}

void PersistentModel::openPendingBox() const
{
    ModelContext* context = m_context.data();
    if (!context) {
        m_sealedPending = false;
        return;
    }
    // The row key limits the opening to this record; without it, the type's other pending rows
    // would be opened as well.
    if (const Expected<void> opened = context->openPendingBoxes(persistentType(), m_rowID); !opened)
        qCWarning(lcPlatform) << "a stored row's sealed fields could not be read:" << opened.error().description();
    // A row that could not be read reads as empty, as a box that does not
    // open does; it is not tried again at each use.
    m_sealedPending = false;
}

bool PersistentModel::letGoOfSealedValues() const
{
    if (m_sealedPending)
        return true;
    const ModelContext* context = m_context.data();
    // Values are let go only when the row can give them back: that needs a context and a type
    // whose boxes open on use. A removed row, a box that did not open or an unsaved change would
    // lose data. Only the flag is set here, and the next opening reads the box again.
    if (!context || !persistentType().opensBoxOnUse || m_deleted || m_unopenedSealed || context->hasUnsavedChange(*this))
        return false;
    m_sealedPending = true;
    return true;
}

PersistentModel::LazySlot& PersistentModel::lazySlot(int slot) const
{
    Q_ASSERT(slot >= 0 && slot < m_lazySlotCount);
    // Made at first use, so a record whose byte fields are never touched carries no array. When
    // the row's bytes are unread, each slot starts unloaded and its first use goes to the file;
    // otherwise it starts loaded with no value.
    if (!m_lazySlots) {
        m_lazySlots = std::make_unique<LazySlot[]>(m_lazySlotCount);
        for (int index = 0; index < m_lazySlotCount; ++index)
            m_lazySlots[index].loaded = !m_lazyUnread;
    }
    return m_lazySlots[slot];
}

Expected<std::optional<QByteArray>> PersistentModel::storedBytes(int slot) const
{
    LazySlot& lazy = lazySlot(slot);
    if (lazy.loaded)
        return lazy.value;
    // A failed read leaves the slot unloaded, so the next call tries again. A stored null counts
    // as loaded and is not read twice.
    Expected<std::optional<QByteArray>> loaded = peekStoredBytes(slot);
    if (!loaded)
        return loaded;
    lazy.loaded = true;
    lazy.value = *loaded;
    return loaded;
}

// Gives the same answer as storedBytes but keeps nothing: the bytes read are not put in the slot,
// and no slots are made for the question.
Expected<std::optional<QByteArray>> PersistentModel::peekStoredBytes(int slot) const
{
    if (const LazySlot* lazy = madeLazySlot(slot)) {
        if (lazy->loaded)
            return lazy->value;
    } else if (!m_lazyUnread) {
        return std::optional<QByteArray>();
    }
    ModelContext* context = m_context.data();
    if (!context)
        return makeError(QStringLiteral("ModelContext"), QStringLiteral("detached"),
            QStringLiteral("The record no longer belongs to a model context."));
    return context->loadLazyBytes(*this, slot);
}

void PersistentModel::setStoredBytes(int slot, std::optional<QByteArray> value)
{
    LazySlot& lazy = lazySlot(slot);
    // Loaded, so that a later read gives this value and not the file's; dirty, so that
    // releaseStoredBytes does not drop it.
    lazy.loaded = true;
    lazy.dirty = true;
    lazy.value = std::move(value);
    noteChange();
}

void PersistentModel::releaseStoredBytes(int slot)
{
    // Bytes are dropped only when they can be read again, which takes a stored row and a context.
    if (!m_lazySlots || m_rowID == 0 || m_deleted || !m_context)
        return;
    LazySlot& lazy = m_lazySlots[slot];
    if (lazy.dirty)
        return;
    lazy.loaded = false;
    lazy.value.reset();
}

namespace sqlvalue {

QString toText(const SqlValue& value, const QString& fallback)
{
    if (const QString* text = std::get_if<QString>(&value))
        return *text;
    return fallback;
}

std::optional<QString> toOptionalText(const SqlValue& value)
{
    if (const QString* text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

// A real is not rounded: 5.0 gives the fallback, whereas toReal does take the integer 5 as 5.0.
qint64 toInteger(const SqlValue& value, qint64 fallback)
{
    if (const qint64* integer = std::get_if<qint64>(&value))
        return *integer;
    return fallback;
}

double toReal(const SqlValue& value, double fallback)
{
    if (const double* real = std::get_if<double>(&value))
        return *real;
    if (const qint64* integer = std::get_if<qint64>(&value))
        return double(*integer);
    return fallback;
}

bool toBool(const SqlValue& value, bool fallback)
{
    if (const qint64* integer = std::get_if<qint64>(&value))
        return *integer != 0;
    return fallback;
}

Date toDate(const SqlValue& value, Date fallback)
{
    if (std::holds_alternative<std::monostate>(value))
        return fallback;
    // Text and bytes end at the fallback too, by way of toReal.
    return Date { toReal(value, fallback.secondsSinceReferenceDate) };
}

QUuid toUuid(const SqlValue& value, const QUuid& fallback)
{
    if (const QString* text = std::get_if<QString>(&value)) {
        if (std::optional<QUuid> uuid = parseUuid(*text))
            return *uuid;
    }
    // Reads what fromUuidBytes writes, as the text branch reads what fromUuid writes. Bytes of
    // another length give the fallback.
    if (const QByteArray* bytes = std::get_if<QByteArray>(&value); bytes && bytes->size() == 16)
        return QUuid::fromRfc4122(*bytes);
    return fallback;
}

std::optional<QByteArray> toOptionalBytes(const SqlValue& value)
{
    if (const QByteArray* bytes = std::get_if<QByteArray>(&value))
        return *bytes;
    if (const QString* text = std::get_if<QString>(&value))
        return text->toUtf8();
    return std::nullopt;
}

SqlValue fromOptionalText(const std::optional<QString>& text)
{
    if (text)
        return *text;
    return std::monostate {};
}

SqlValue fromDate(Date date)
{
    return date.secondsSinceReferenceDate;
}

SqlValue fromUuid(const QUuid& uuid)
{
    return uuidString(uuid);
}

SqlValue fromUuidBytes(const QUuid& uuid)
{
    return uuid.toRfc4122();
}

// Text that is no UUID is kept as it is rather than lost, and bytes pass through, so applying this
// twice changes nothing more.
SqlValue uuidStoredForm(const SqlValue& value)
{
    if (const QString* text = std::get_if<QString>(&value)) {
        if (std::optional<QUuid> uuid = parseUuid(*text))
            return fromUuidBytes(*uuid);
    }
    return value;
}

SqlValue fromBool(bool value)
{
    return qint64(value ? 1 : 0);
}

SqlValue fromOptionalBytes(const std::optional<QByteArray>& bytes)
{
    if (bytes)
        return *bytes;
    return std::monostate {};
}

namespace {

constexpr qsizetype digestBytes = 32;

bool isLowerHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

} // namespace

SqlValue fromDigest(const QString& hex)
{
    // Upper-case digits would not come back as they were written.
    if (hex.size() != 2 * digestBytes || !std::all_of(hex.cbegin(), hex.cend(), [](QChar c) { return isLowerHexDigit(c.unicode()); }))
        return hex;
    QByteArray bytes(digestBytes, Qt::Uninitialized);
    // Two digits make a byte, the high half first: "a3" gives 10 << 4 | 3, which is 163.
    for (qsizetype index = 0; index < digestBytes; ++index)
        bytes[index] = char(hexDigitValue(hex[2 * index].unicode()) << 4 | hexDigitValue(hex[2 * index + 1].unicode()));
    return bytes;
}

SqlValue digestStoredForm(const SqlValue& value)
{
    if (const QString* text = std::get_if<QString>(&value))
        return fromDigest(*text);
    return value;
}

std::optional<QString> toOptionalDigest(const SqlValue& value)
{
    if (const QString* text = std::get_if<QString>(&value))
        return *text;
    if (const QByteArray* bytes = std::get_if<QByteArray>(&value)) {
        // Only a digest is ever stored as bytes here.
        if (bytes->size() == digestBytes) {
            // Written straight into the text: a launch makes one per clip and key.
            static constexpr char16_t digits[] = u"0123456789abcdef";
            QString hex(2 * digestBytes, Qt::Uninitialized);
            char16_t* out = reinterpret_cast<char16_t*>(hex.data());
            // The casts to uchar matter where char is signed: 0xa3 would be negative and index
            // before the table. As unsigned it gives digits 10 and 3, "a3" again.
            for (const char byte : *bytes) {
                *out++ = digits[uchar(byte) >> 4];
                *out++ = digits[uchar(byte) & 0xf];
            }
            return hex;
        }
    }
    return std::nullopt;
}

} // namespace sqlvalue

} // namespace vorlen
