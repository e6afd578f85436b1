/*
 * Holds one clip in memory and describes how its row is stored. Plain columns live in members;
 * titles, fingerprint, source and short payloads live in the sealed fields; the icon, the
 * representation list and the synced payloads are byte slots, with decoded copies kept in
 * m_decoded. recordType ties these to columns, and the snapshot methods copy them in and out.
 * Setters act only on a real difference and then report it: as a plain change, as one that also
 * takes a new revision, or as one that also moves the placement counter. A deleted clip answers
 * from its decoded copies.
 */
#include "model/ClipItem.h"

#include "model/RecordFields.h"
#include "model/TextDecoding.h"
#include "platform/Clock.h"
#include "platform/persistence/RecordArena.h"
#include "platform/persistence/RowSealing.h"

#include <algorithm>
#include <atomic>

namespace vorlen {

using recordfields::assign;

namespace {

// One counter for every clip object: a revision is never reused, not even by
// an object that takes the place of a removed one.
std::atomic<quint64> revisionCounter { 0 };

// The increment and the read are one atomic step, so two threads never get the same number. The
// first revision handed out is 1, which leaves 0 for the state before there was a clip object.
quint64 nextRevision()
{
    return ++revisionCounter;
}

// Moves when a setter changes a clip's id, creation date, sort key or category. It says only that
// something changed since an earlier reading, not which clip it was.
std::atomic<quint64> placementCounter { 0 };

// Stored in the compact form; a landed JSON list still reads and is
// converted when the file is opened. Sealed: a file clip's list names its files.
RecordColumn representationsColumn(int slot)
{
    RecordColumn column = sealedColumn(makeLazyBytesColumn("representationsData", slot));
    // Only a byte value is converted; a null passes through unchanged, so a row without a list
    // stays without one.
    column.storedForm = [](const SqlValue& value) -> SqlValue {
        if (const QByteArray* bytes = std::get_if<QByteArray>(&value))
            return storedRepresentationsForm(*bytes);
        return value;
    };
    return column;
}

} // namespace

quint64 ClipItem::latestRevision()
{
    return revisionCounter.load();
}

quint64 ClipItem::latestPlacementRevision()
{
    return placementCounter.load();
}

QList<RecordColumn> ClipItem::sealedTitleColumns()
{
    using namespace sqlvalue;
    return {
        sealedColumn([] {
            // The lambda is called on the spot: storedForm has to be set on a named column before
            // it is sealed, which an initializer list has no room for otherwise.
            RecordColumn column = makeColumn<ClipItem>("fingerprintValue", ColumnType::blob,
                [](const ClipItem& r) { return r.sealedFields().fingerprintValue.stored(); },
                [](ClipItem& r, const SqlValue& v) {
                    // A stored value that gives no digest leaves the field as it was.
                    if (std::optional<DigestText> digest = DigestText::fromStored(v))
                        r.storedSealedFields().fingerprintValue = std::move(*digest);
                });
            column.storedForm = &sqlvalue::digestStoredForm;
            return column;
        }(), true),
        sealedColumn(makeColumn<ClipItem>("customTitle", ColumnType::text,
            [](const ClipItem& r) { return fromOptionalText(r.sealedFields().customTitle); },
            [](ClipItem& r, const SqlValue& v) { r.storedSealedFields().customTitle = toOptionalText(v); })),
        // A short text's title is most often the text itself, which the
        // row holds already as its payload: the title is then left out.
        sealedColumn(makeColumn<ClipItem>("previewTitle", ColumnType::text,
            [](const ClipItem& r) {
                // A null here means "same as the first held payload". With the payload "hello" and
                // the title "hello" the column is null; with the title "hello there" it is written
                // out. An empty title is written as itself, so that it does not read back as the
                // payload.
                const SealedFields& fields = r.sealedFields();
                if (!fields.heldPayloads.isEmpty() && !fields.previewTitle.isEmpty()
                    && fields.previewTitle.toUtf8() == fields.heldPayloads.first())
                    return SqlValue();
                return SqlValue(fields.previewTitle);
            },
            [](ClipItem& r, const SqlValue& v) {
                // The payload column comes after this one in the list, so on a null the payload
                // may not be there yet. previewTitleHeld remembers that the title is owed, and the
                // heldPayloads reader fills it in. The last branch covers payloads that are
                // present already.
                SealedFields& fields = r.storedSealedFields();
                fields.previewTitleHeld = std::holds_alternative<std::monostate>(v);
                if (!fields.previewTitleHeld)
                    fields.previewTitle = toText(v, fields.previewTitle);
                else if (!fields.heldPayloads.isEmpty())
                    fields.previewTitle = QString::fromUtf8(fields.heldPayloads.first());
            })),
        sealedColumn(makeColumn<ClipItem>("previewSubtitle", ColumnType::text,
            [](const ClipItem& r) { return SqlValue(r.sealedFields().previewSubtitle); },
            [](ClipItem& r, const SqlValue& v) { r.storedSealedFields().previewSubtitle = toText(v, r.storedSealedFields().previewSubtitle); })),
    };
}

QList<RecordColumn> ClipItem::sealedSourceColumns()
{
    using namespace sqlvalue;
    return {
        sealedColumn(makeColumn<ClipItem>("sourceBundleIdentifier", ColumnType::text,
            [](const ClipItem& r) { return fromOptionalText(r.sealedFields().sourceBundleIdentifier); },
            [](ClipItem& r, const SqlValue& v) { r.storedSealedFields().sourceBundleIdentifier = toOptionalText(v); })),
        sealedColumn(makeColumn<ClipItem>("sourceName", ColumnType::text,
            [](const ClipItem& r) { return SqlValue(r.sealedFields().sourceName); },
            [](ClipItem& r, const SqlValue& v) { r.storedSealedFields().sourceName = toText(v, r.storedSealedFields().sourceName); })),
        // Short payloads, in the row's one box rather than each under a
        // name, a seal and an index entry of their own (see
        // ClipPayloadRef::heldBytes). Last of the box's fields: a box
        // written before them opens with none.
        sealedColumn(makeColumn<ClipItem>("heldPayloads", ColumnType::blob,
            [](const ClipItem& r) {
                const QList<QByteArray>& held = r.sealedFields().heldPayloads;
                // No payloads is written as null rather than as an encoded empty list; the reader
                // clears the field first, so both read back as empty.
                if (held.isEmpty())
                    return SqlValue();
                QList<SqlValue> values;
                values.reserve(held.size());
                for (const QByteArray& bytes : held)
                    values.append(SqlValue(bytes));
                return SqlValue(sealedvalue::encodeValues(values));
            },
            [](ClipItem& r, const SqlValue& v) {
                SealedFields& fields = r.storedSealedFields();
                fields.heldPayloads.clear();
                if (const QByteArray* bytes = std::get_if<QByteArray>(&v)) {
                    // Bytes that do not decode leave the list empty. A value that is not bytes
                    // still takes a place, as an empty array: fillHeldPayloads matches payloads by
                    // position, and dropping one would hand each later payload to the wrong
                    // representation.
                    for (const SqlValue& value : sealedvalue::decodeValues(*bytes).value_or(QList<SqlValue>())) {
                        const QByteArray* held = std::get_if<QByteArray>(&value);
                        fields.heldPayloads.append(held ? *held : QByteArray());
                    }
                }
                // Completes a title that was read as null before the payloads were known.
                if (fields.previewTitleHeld && !fields.heldPayloads.isEmpty())
                    fields.previewTitle = QString::fromUtf8(fields.heldPayloads.first());
            })),
    };
}

const RecordType& ClipItem::recordType()
{
    using namespace sqlvalue;
    // Built on the first call and shared from then on; C++ guarantees that a function's static is
    // initialised once even when threads race for it. The returned reference stays good for the
    // life of the program.
    static const RecordType type = [] {
        RecordType t;
        t.tableName = QStringLiteral("ClipItem");
        // Rows are made through the StoredRowTag constructor, which leaves the fields to the
        // column readers.
        t.make = [] { return std::make_shared<ClipItem>(StoredRowTag {}); };
        t.makeInArena = [](RecordArena& arena) { return arena.make<ClipItem>(StoredRowTag {}); };
        // Capture looks up the copies of a clip by these.
        t.indexedColumns = { QStringLiteral("fingerprintValue"), QStringLiteral("plainTextKey") };
        // A text key is a whole digest; the fingerprint's column holds a
        // short keyed digest already.
        t.indexedPrefixBytes = { { QStringLiteral("plainTextKey"), 8 } };
        // A row's titles, source and files open only in the row of its id.
        t.boxBinding = QStringLiteral("id");
        // A launch reads every clip's row and shows a few of them.
        t.opensBoxOnUse = true;
        // The clip order's keys (ClipOrdering::clipOrder): a launch shows the
        // top of the history before it has read the rest.
        t.newestFirst = QStringLiteral("coalesce(nullif(sortKey, 0), createdAt, 0) DESC, coalesce(createdAt, 0) DESC");
        // Brings existing rows to the form the updatedAt column writes: null where the date equals
        // the creation date. Running it again touches none of them, since in SQL a comparison with
        // null is not true.
        t.rowRewrites = { { QStringLiteral("unchangedUpdateDates"),
            QStringLiteral("UPDATE ClipItem SET updatedAt = NULL WHERE updatedAt = createdAt") } };
        t.columns = {
            makeUuidColumn<ClipItem>("id", &ClipItem::m_id),
            makeColumn<ClipItem>("kindRaw", ColumnType::text,
                [](const ClipItem& r) { return SqlValue(r.m_kindRaw.text()); },
                [](ClipItem& r, const SqlValue& v) { r.m_kindRaw = InternedText(toText(v, r.m_kindRaw)); }),
            makeColumn<ClipItem>("createdAt", ColumnType::real,
                [](const ClipItem& r) { return fromDate(r.m_createdAt); },
                [](ClipItem& r, const SqlValue& v) { r.m_createdAt = toDate(v, r.m_createdAt); }),
            // Most clips are never changed after their capture: their row
            // leaves the date out, and it reads as the creation date (read just before).
            makeColumn<ClipItem>("updatedAt", ColumnType::real,
                [](const ClipItem& r) { return r.m_updatedAt == r.m_createdAt ? SqlValue() : fromDate(r.m_updatedAt); },
                [](ClipItem& r, const SqlValue& v) {
                    r.m_updatedAt = std::holds_alternative<std::monostate>(v) ? r.m_createdAt : toDate(v, r.m_updatedAt);
                }),
            makeColumn<ClipItem>("sortKey", ColumnType::real,
                [](const ClipItem& r) { return SqlValue(r.m_sortKey); },
                [](ClipItem& r, const SqlValue& v) { r.m_sortKey = toReal(v, r.m_sortKey); }),
        };
        // What a clip holds of its content (its titles, its file names, its
        // fingerprint) and where it came from are sealed at rest; a copy is
        // still found by the keyed digest of its fingerprint.
        t.columns += sealedTitleColumns();
        // A column's name, its type and the meaning of its stored value belong together: a change
        // to a writer here needs a reader that still understands rows written before it.
        t.columns += {
            makeColumn<ClipItem>("payloadByteCount", ColumnType::integer,
                [](const ClipItem& r) { return SqlValue(r.m_payloadByteCount); },
                [](ClipItem& r, const SqlValue& v) { r.m_payloadByteCount = toInteger(v, r.m_payloadByteCount); }),
            makeColumn<ClipItem>("width", ColumnType::integer,
                [](const ClipItem& r) { return SqlValue(r.m_width); },
                [](ClipItem& r, const SqlValue& v) { r.m_width = toInteger(v, r.m_width); }),
            makeColumn<ClipItem>("height", ColumnType::integer,
                [](const ClipItem& r) { return SqlValue(r.m_height); },
                [](ClipItem& r, const SqlValue& v) { r.m_height = toInteger(v, r.m_height); }),
            makeColumn<ClipItem>("categoryRaw", ColumnType::text,
                [](const ClipItem& r) { return SqlValue(r.m_categoryRaw.text()); },
                [](ClipItem& r, const SqlValue& v) { r.m_categoryRaw = InternedText(toText(v, r.m_categoryRaw)); }),
            makeColumn<ClipItem>("isFavorite", ColumnType::integer,
                [](const ClipItem& r) { return fromBool(r.m_isFavorite); },
                [](ClipItem& r, const SqlValue& v) { r.m_isFavorite = toBool(v, r.m_isFavorite); }),
        };
        t.columns += sealedSourceColumns();
        t.columns += {
            makeDigestColumn<ClipItem>("plainTextKey", &ClipItem::m_plainTextKey),
            makeSealedBoxColumn(),
            // Byte fields last, so a row scan of the scalar columns never
            // touches their overflow pages.
            sealedColumn(makeLazyBytesColumn("sourceIconPNGData", sourceIconSlot)),
            representationsColumn(representationsSlot),
            makeLazyBytesColumn("syncedPayloadsData", syncedPayloadsSlot),
        };
        return t;
    }();
    return type;
}

// A clip new to the store gets its own random id, and one clock reading serves both dates. Reading
// the clock twice could make them differ, and the updatedAt column would then be written out for a
// clip that was never changed.
ClipItem::ClipItem()
    : PersistentModel(3)
    , m_id(QUuid::createUuid())
    , m_createdAt(Clock::system().now())
    , m_updatedAt(m_createdAt)
    , m_revision(nextRevision())
{
    // QByteArray("") is empty but not null, so the slot starts with an empty value and not with an
    // absent one.
    setStoredBytes(representationsSlot, QByteArray(""));
    storedSealedFields();
}

// Gives a reference that outlives the call and is shared by clips, so no clip needs an empty
// object of its own.
const ClipItem::SealedFields& ClipItem::emptySealedFields()
{
    static const SealedFields empty;
    return empty;
}

// The opened fields are dropped only when the base class agrees to let its values go; otherwise
// m_sealed stays, since it may be what holds them. References taken from sealedFields() must not
// be used after this call.
void ClipItem::letGoOfSealedFields() const
{
    if (letGoOfSealedValues())
        m_sealed.reset();
}

// For a row being read: the id and dates come from the columns, so no random id is drawn and the
// clock is not asked. The revision is not a column and is still taken here.
ClipItem::ClipItem(StoredRowTag)
    : PersistentModel(3)
    , m_revision(nextRevision())
{
}

// Members are written directly and not through the setters, so building a clip uses up the one
// revision its constructor took and leaves the placement counter alone. The id also comes from
// that constructor, which is why the payloads can be bound to it below.
std::shared_ptr<ClipItem> ClipItem::initFromParsedClip(const ParsedClip& parsed, const ClipCategory& category, Date date)
{
    auto item = std::make_shared<ClipItem>();
    item->m_kindRaw = InternedText(rawValue(parsed.kind));
    item->m_createdAt = date;
    item->m_updatedAt = date;
    // A captured clip starts out sorted by its capture time. The sort key is a separate field, so
    // it can be changed later without touching the creation date.
    item->m_sortKey = date.secondsSinceReferenceDate;
    item->storedSealedFields().fingerprintValue = DigestText(parsed.fingerprint.value);
    item->storedSealedFields().previewTitle = parsed.previewTitle;
    item->storedSealedFields().previewSubtitle = parsed.previewSubtitle;
    item->m_payloadByteCount = parsed.payloadByteCount;
    item->m_width = parsed.width;
    item->m_height = parsed.height;
    item->m_categoryRaw = InternedText(category.id);
    item->storedSealedFields().sourceBundleIdentifier = parsed.source.bundleIdentifier;
    item->storedSealedFields().sourceName = parsed.source.name;
    // The held bytes and the encoded list below must come from the same list in the same order,
    // because position is all that joins them again after a reload.
    item->storedSealedFields().heldPayloads = heldPayloadsOf(parsed.representations);
    item->setStoredBytes(sourceIconSlot, parsed.source.iconPNGData);
    item->decoded().sourceIconPNGData = parsed.source.iconPNGData;
    const QByteArray encoded = encodeStoredRepresentations(parsed.representations);
    item->setStoredBytes(representationsSlot, encoded);
    item->decoded().representations = parsed.representations;
    // The cached list is handed out by representations() without further work, so it has to be
    // bound here just as a freshly decoded one is there.
    item->bindPayloadsToClip(*item->decoded().representations);
    item->decoded().representationsData = encoded;
    return item;
}

// Unlike a capture, this keeps the id of the snapshot. Again the setters are bypassed, so both
// dates and the sort key arrive exactly as recorded.
std::shared_ptr<ClipItem> ClipItem::initFromSnapshot(const ClipItemSnapshot& snapshot)
{
    auto item = std::make_shared<ClipItem>();
    item->m_id = snapshot.id;
    item->m_kindRaw = InternedText(snapshot.kindRaw);
    item->m_createdAt = snapshot.createdAt;
    item->m_updatedAt = snapshot.updatedAt;
    item->m_sortKey = snapshot.sortKey;
    item->storedSealedFields().fingerprintValue = DigestText(snapshot.fingerprintValue);
    item->storedSealedFields().customTitle = snapshot.customTitle;
    item->storedSealedFields().previewTitle = snapshot.previewTitle;
    item->storedSealedFields().previewSubtitle = snapshot.previewSubtitle;
    item->m_payloadByteCount = snapshot.payloadByteCount;
    item->m_width = snapshot.width;
    item->m_height = snapshot.height;
    item->m_categoryRaw = InternedText(snapshot.categoryRaw);
    item->m_isFavorite = snapshot.isFavorite;
    item->storedSealedFields().sourceBundleIdentifier = snapshot.sourceBundleIdentifier;
    item->storedSealedFields().sourceName = snapshot.sourceName;
    item->m_plainTextKey = snapshot.plainTextKey ? std::optional(DigestText(*snapshot.plainTextKey)) : std::nullopt;
    item->setStoredBytes(sourceIconSlot, snapshot.sourceIconPNGData);
    item->setStoredBytes(representationsSlot, snapshot.representationsData);
    item->setStoredBytes(syncedPayloadsSlot, snapshot.syncedPayloadsData);
    // These copies are what guardedRead falls back on when a slot cannot be read or the clip is
    // deleted. The lists themselves are not decoded here; representations() and syncedPayloads()
    // do that on first use.
    item->decoded().sourceIconPNGData = snapshot.sourceIconPNGData;
    item->decoded().representationsData = snapshot.representationsData;
    item->decoded().syncedPayloadsData = snapshot.syncedPayloadsData;
    return item;
}

void ClipItem::setId(const QUuid& value)
{
    // A saved row's byte fields are bound to its id: read under the old
    // one, they are written again under the new.
    if (value != m_id && persistentIdentifier() != 0 && !isDeleted()) {
        // This has to run before m_id is assigned. Once the id has changed, the bytes could no
        // longer be read under the one they were written with.
        for (const LazySlot slot : { sourceIconSlot, representationsSlot, syncedPayloadsSlot }) {
            if (Expected<std::optional<QByteArray>> bytes = storedBytes(slot))
                setStoredBytes(slot, *bytes);
        }
    }
    if (assign(m_id, value)) {
        // Cached payload references carry the clip's id in boundClip and would still name the old
        // one. A list not decoded yet needs nothing, as it is bound when it is decoded.
        if (m_decoded && m_decoded->representations)
            bindPayloadsToClip(*m_decoded->representations);
        notePlacementChange();
        noteShownChange();
    }
}
void ClipItem::setKindRaw(const QString& value)
{
    // Compares the texts before making a new InternedText; setting the same kind again changes
    // nothing and takes no revision.
    if (m_kindRaw.text() == value)
        return;
    m_kindRaw = InternedText(value);
    noteShownChange();
}
void ClipItem::setCreatedAt(Date value)
{
    // A new date can move the clip in the order, so the placement counter goes up, but the clip's
    // own revision stays. setSortKey works the same way.
    if (assign(m_createdAt, value)) {
        notePlacementChange();
        noteChange();
    }
}
void ClipItem::setUpdatedAt(Date value) { if (assign(m_updatedAt, value)) noteChange(); }
void ClipItem::setSortKey(double value)
{
    if (assign(m_sortKey, value)) {
        notePlacementChange();
        noteChange();
    }
}
void ClipItem::setFingerprintValue(const QString& value) { if (assign(writableSealedFields().fingerprintValue, DigestText(value))) noteChange(); }
void ClipItem::setPlainTextKey(const std::optional<QString>& value)
{
    // The key is turned into its digest form before the comparison, so like is compared with like;
    // no value clears the key.
    if (assign(m_plainTextKey, value ? std::optional(DigestText(*value)) : std::nullopt))
        noteChange();
}
void ClipItem::setCustomTitle(const std::optional<QString>& value) { if (assign(writableSealedFields().customTitle, value)) noteShownChange(); }
void ClipItem::setPreviewTitle(const QString& value) { if (assign(writableSealedFields().previewTitle, value)) noteShownChange(); }
void ClipItem::setPreviewSubtitle(const QString& value) { if (assign(writableSealedFields().previewSubtitle, value)) noteShownChange(); }

// Puts the titles through repairMojibake and tells whether one of them changed. It relies on the
// three setters taking a new revision only for a differing value; if one of them reported a plain
// change instead, a repair it made would go unnoticed in the result.
bool ClipItem::repairTitleEncoding()
{
    const quint64 before = m_revision;
    setPreviewTitle(repairMojibake(previewTitle()));
    setPreviewSubtitle(repairMojibake(previewSubtitle()));
    // A clip without a custom title keeps none; repairing must not create one, as displayTitle
    // would then stop following the kind.
    if (customTitle())
        setCustomTitle(repairMojibake(*customTitle()));
    return m_revision != before;
}

void ClipItem::setPayloadByteCount(qint64 value) { if (assign(m_payloadByteCount, value)) noteShownChange(); }
void ClipItem::setWidth(qint64 value) { if (assign(m_width, value)) noteShownChange(); }
void ClipItem::setHeight(qint64 value) { if (assign(m_height, value)) noteShownChange(); }
void ClipItem::setCategoryRaw(const QString& value)
{
    if (m_categoryRaw.text() == value)
        return;
    m_categoryRaw = InternedText(value);
    // A category change counts both ways: as a placement change and as a change to what the clip
    // shows.
    notePlacementChange();
    noteShownChange();
}
void ClipItem::setIsFavorite(bool value) { if (assign(m_isFavorite, value)) noteShownChange(); }
void ClipItem::setSourceBundleIdentifier(const std::optional<QString>& value) { if (assign(writableSealedFields().sourceBundleIdentifier, value)) noteShownChange(); }
void ClipItem::setSourceName(const QString& value) { if (assign(writableSealedFields().sourceName, value)) noteShownChange(); }

// Only moves the shared counter. The caller must still report the change itself with noteChange or
// noteShownChange.
void ClipItem::notePlacementChange()
{
    ++placementCounter;
}

// The new revision is taken before the change is reported, so code that runs on the report already
// sees it.
void ClipItem::noteShownChange()
{
    m_revision = nextRevision();
    noteChange();
}

// Reads a slot and falls back on the decoded copy when the clip is deleted or the read fails. A
// read that succeeds and finds nothing returns nothing, not the copy. With keep false the slot is
// only peeked at, which the peek methods use to look at a clip without loading it for good.
std::optional<QByteArray> ClipItem::guardedRead(LazySlot slot, const std::optional<QByteArray>& dataCopy, bool keep) const
{
    if (isDeleted())
        return dataCopy;
    Expected<std::optional<QByteArray>> stored = keep ? storedBytes(slot) : peekStoredBytes(slot);
    if (!stored)
        return dataCopy;
    return *stored;
}

std::optional<QByteArray> ClipItem::sourceIconPNGData() const
{
    return guardedRead(sourceIconSlot, m_decoded ? m_decoded->sourceIconPNGData : std::nullopt);
}

QByteArray ClipItem::representationsData() const
{
    // The field is the JSON list wherever it is handed on; only the file
    // keeps it compact.
    return jsonRepresentationsForm(
        guardedRead(representationsSlot, m_decoded ? m_decoded->representationsData : std::nullopt).value_or(QByteArray()));
}

std::optional<QByteArray> ClipItem::syncedPayloadsData() const
{
    return guardedRead(syncedPayloadsSlot, m_decoded ? m_decoded->syncedPayloadsData : std::nullopt);
}

// Created on first use, even from const readers. Methods that only want to look test m_decoded
// first, so that a clip nobody has opened does not get one.
ClipItem::Decoded& ClipItem::decoded() const
{
    if (!m_decoded)
        m_decoded = std::make_unique<Decoded>();
    return *m_decoded;
}

// A kind this build does not recognise reads as unknown, while m_kindRaw keeps the original text
// and writes it back unchanged.
ClipKind ClipItem::kind() const
{
    return clipKindFromRaw(m_kindRaw.text()).value_or(ClipKind::unknown);
}

void ClipItem::setKind(ClipKind kind)
{
    setKindRaw(rawValue(kind));
}

// Collects the held bytes in list order and skips payloads that are not held. For A (held), B (not
// held), C (held) the result is A, C: an index here counts held payloads, not representations.
// fillHeldPayloads counts the same way, and the two must stay in step.
QList<QByteArray> ClipItem::heldPayloadsOf(const QList<ClipRepresentation>& list)
{
    QList<QByteArray> held;
    for (const ClipRepresentation& representation : list) {
        if (representation.payload.heldBytes)
            held.append(*representation.payload.heldBytes);
    }
    return held;
}

void ClipItem::fillHeldPayloads(QList<ClipRepresentation>& list) const
{
    // next advances only past payloads marked as held. With the stored bytes A, C and a list of A,
    // B, C, the first entry takes index 0, B is skipped, and C takes index 1.
    qsizetype next = 0;
    for (ClipRepresentation& representation : list) {
        if (!representation.payload.heldBytes)
            continue;
        // Opened only for a list that holds one. A box that does not open
        // leaves the bytes empty, which no payload of its count reads as.
        const QList<QByteArray>& held = sealedFields().heldPayloads;
        representation.payload.heldBytes = next < held.size() ? held[next] : QByteArray();
        ++next;
    }
}

// Stamps each payload reference with the clip and the type it belongs to. The stamp has to be
// renewed whenever the list is replaced or the id changes.
void ClipItem::bindPayloadsToClip(QList<ClipRepresentation>& list) const
{
    for (ClipRepresentation& representation : list) {
        representation.payload.boundClip = m_id;
        representation.payload.boundForm = representation.typeIdentifier;
    }
}

// Returns the cached list, or reads, decodes, fills and binds it once and caches it. Bytes that do
// not decode count as an empty list, and that is cached too. A deleted clip gives what was cached
// before, without going to the row.
QList<ClipRepresentation> ClipItem::representations() const
{
    if (isDeleted())
        return decoded().representations.value_or(QList<ClipRepresentation>());
    if (decoded().representations)
        return *decoded().representations;
    const QByteArray bytes = guardedRead(representationsSlot, decoded().representationsData).value_or(QByteArray());
    QList<ClipRepresentation> list = decodeRepresentations(bytes).value_or(QList<ClipRepresentation>());
    fillHeldPayloads(list);
    bindPayloadsToClip(list);
    decoded().representations = std::move(list);
    decoded().representationsData = bytes;
    return *decoded().representations;
}

void ClipItem::setRepresentations(const QList<ClipRepresentation>& given)
{
    if (isDeleted())
        return;
    // Worked on as a copy, because held bytes may be added to it and it is moved into the cache at
    // the end.
    QList<ClipRepresentation> list = given;
    // A list that names this clip's held payloads without their bytes (a
    // peer's record of it, an earlier build's list) keeps them held.
    bool lacksHeldBytes = false;
    // True as soon as one payload comes without bytes, including one that was never held. Only
    // then is the current list needed, which may have to be read and decoded.
    for (const ClipRepresentation& representation : list)
        lacksHeldBytes = lacksHeldBytes || !representation.payload.heldBytes;
    if (lacksHeldBytes) {
        QHash<QString, QByteArray> held;
        for (const ClipRepresentation& current : representations()) {
            if (current.payload.heldBytes)
                held.insert(current.payload.fileName, *current.payload.heldBytes);
        }
        for (ClipRepresentation& representation : list) {
            // Matched by file name, because the given list may be in another order than the
            // current one. Bytes that came with the list win over those held so far, and a name
            // not held before stays without bytes.
            if (auto found = held.constFind(representation.payload.fileName); !representation.payload.heldBytes && found != held.cend())
                representation.payload.heldBytes = *found;
        }
    }
    // Written only if the bytes or their order differ, so that a list with the same held payloads
    // does not mark the sealed fields as changed.
    if (QList<QByteArray> held = heldPayloadsOf(list); held != sealedFields().heldPayloads) {
        writableSealedFields().heldPayloads = std::move(held);
        noteChange();
    }
    const QByteArray encoded = encodeStoredRepresentations(list);
    setStoredBytes(representationsSlot, encoded);
    bindPayloadsToClip(list);
    // The list is moved from here, so it has to be encoded and bound before this line. Cache and
    // slot are replaced together; a later representations() would otherwise return the old list.
    decoded().representations = std::move(list);
    decoded().representationsData = encoded;
    // The key was read from the old files.
    if (m_plainTextKey)
        setPlainTextKey(std::nullopt);
    m_revision = nextRevision();
}

// Reads the list without caching it. If the cache is empty, the result is as decoded: held
// payloads are marked but not filled, and nothing is bound. Callers that want the held bytes run
// fillHeldPayloads on it first, as the two methods below do.
QList<ClipRepresentation> ClipItem::peekRepresentations() const
{
    if (isDeleted() || (m_decoded && m_decoded->representations))
        return representations();
    const QByteArray bytes = guardedRead(representationsSlot, m_decoded ? m_decoded->representationsData : std::nullopt, false)
                                 .value_or(QByteArray());
    return decodeRepresentations(bytes).value_or(QList<ClipRepresentation>());
}

// Moves payloads of at most maximumHeldBytes into the row. packed supplies the bytes of a payload,
// or nothing to leave it where it is. held gains the names of payloads that were in the row
// already and of those moved now, so it can grow even when the result is false. The result is true
// only if the clip changed.
bool ClipItem::holdPayloads(const std::function<std::optional<QByteArray>(const ClipPayloadRef&)>& packed, QStringList& held)
{
    if (isDeleted())
        return false;
    QList<ClipRepresentation> list = peekRepresentations();
    const auto mayMove = [](const ClipRepresentation& representation) {
        return !representation.payload.heldBytes && representation.payload.byteCount <= ClipPayloadRef::maximumHeldBytes;
    };
    for (const ClipRepresentation& representation : list) {
        if (representation.payload.heldBytes)
            held.append(representation.payload.fileName);
    }
    // Only a clip that may take one opens its box.
    if (std::none_of(list.cbegin(), list.cend(), mayMove) || holdsUnopenedSealedValues())
        return false;
    // The payloads held before need their real bytes now, because the whole held list is rebuilt
    // from this one below. Skipping this would write back whatever the decoded list had in their
    // place.
    fillHeldPayloads(list);
    bool changed = false;
    for (ClipRepresentation& representation : list) {
        if (!mayMove(representation))
            continue;
        ClipPayloadRef& ref = representation.payload;
        std::optional<QByteArray> bytes = packed(ref);
        // Bytes whose length differs from the recorded count are not taken in; that payload stays
        // as it was and the others go on.
        if (!bytes || bytes->size() != ref.byteCount)
            continue;
        ref.heldBytes = std::move(*bytes);
        held.append(ref.fileName);
        changed = true;
    }
    if (!changed)
        return false;
    // Rebuilt in full and not appended to, since a payload moved in may come before one already
    // held. With A new and B held, B goes from index 0 to index 1. The encoded list below must
    // change in the same step, because it marks which entries are held.
    writableSealedFields().heldPayloads = heldPayloadsOf(list);
    setStoredBytes(representationsSlot, encodeStoredRepresentations(list));
    // The cached list still describes the old places, so it is dropped and decoded again when next
    // asked for. The content is the same as before, which is why a plain change is reported and
    // the revision stays.
    if (m_decoded) {
        m_decoded->representations.reset();
        m_decoded->representationsData.reset();
    }
    noteChange();
    return true;
}

QHash<QString, QByteArray> ClipItem::heldPayloadsByName() const
{
    QHash<QString, QByteArray> held;
    QList<ClipRepresentation> list = peekRepresentations();
    if (std::none_of(list.cbegin(), list.cend(), [](const ClipRepresentation& r) { return r.payload.heldBytes.has_value(); }))
        return held;
    // Has to be asked before fillHeldPayloads, which opens the sealed fields. Fields that were
    // open already belong to someone else's use and stay open; those opened just for this call are
    // let go again at the end, so going through many clips does not leave them all open.
    const bool inRow = hasSealedValuesPending();
    fillHeldPayloads(list);
    for (const ClipRepresentation& representation : std::as_const(list)) {
        // The map holds its own QByteArray values, which share their data by reference count, so
        // they outlive the sealed fields they came from.
        if (representation.payload.heldBytes)
            held.insert(representation.payload.fileName, *representation.payload.heldBytes);
    }
    if (inRow)
        letGoOfSealedFields();
    return held;
}

// Gives up the raw bytes of the slot only; a decoded list in m_decoded stays and goes on
// answering.
void ClipItem::letGoOfStoredRepresentations()
{
    releaseStoredBytes(representationsSlot);
}

// The counterpart of peekRepresentations: it uses the cached list if there is one and otherwise
// decodes without caching.
QList<SyncedClipPayload> ClipItem::peekSyncedPayloads() const
{
    if (isDeleted() || (m_decoded && m_decoded->syncedPayloads))
        return syncedPayloads();
    const QByteArray bytes = guardedRead(syncedPayloadsSlot, m_decoded ? m_decoded->syncedPayloadsData : std::nullopt, false)
                                 .value_or(QByteArray());
    return decodeSyncedPayloads(bytes).value_or(QList<SyncedClipPayload>());
}

QList<SyncedClipPayload> ClipItem::syncedPayloads() const
{
    if (isDeleted())
        return decoded().syncedPayloads.value_or(QList<SyncedClipPayload>());
    if (decoded().syncedPayloads)
        return *decoded().syncedPayloads;
    const QByteArray bytes = guardedRead(syncedPayloadsSlot, decoded().syncedPayloadsData).value_or(QByteArray());
    decoded().syncedPayloads = decodeSyncedPayloads(bytes).value_or(QList<SyncedClipPayload>());
    decoded().syncedPayloadsData = bytes;
    return *decoded().syncedPayloads;
}

// Returns true only if something was written, so a caller can tell a real change from a repeat.
// The comparison goes through syncedPayloads(), which decodes and caches the current list; a
// stored value that does not decode compares as an empty list. The revision is left alone.
bool ClipItem::setSyncedPayloads(const QList<SyncedClipPayload>& payloads)
{
    if (isDeleted())
        return false;
    if (syncedPayloads() == payloads)
        return false;
    const QByteArray encoded = encodeSyncedPayloads(payloads);
    setStoredBytes(syncedPayloadsSlot, encoded);
    decoded().syncedPayloads = payloads;
    decoded().syncedPayloadsData = encoded;
    return true;
}

// Unlike sourceIconPNGData(), this keeps the icon in the decoded copies and answers from there
// next time. A failed read is not remembered, so the next call tries the row again.
std::optional<QByteArray> ClipItem::sourceIconData() const
{
    if (isDeleted())
        return decoded().sourceIconPNGData;
    if (decoded().sourceIconPNGData)
        return decoded().sourceIconPNGData;
    Expected<std::optional<QByteArray>> stored = storedBytes(sourceIconSlot);
    if (!stored)
        return decoded().sourceIconPNGData;
    decoded().sourceIconPNGData = *stored;
    return decoded().sourceIconPNGData;
}

void ClipItem::setSourceIcon(const std::optional<QByteArray>& data)
{
    if (isDeleted())
        return;
    // Slot and decoded copy are set together, as sourceIconData() trusts the copy without looking
    // at the slot. Nothing as data clears both.
    setStoredBytes(sourceIconSlot, data);
    decoded().sourceIconPNGData = data;
    m_revision = nextRevision();
}

void ClipItem::didSave()
{
    // A captured clip holds its application's icon only until it is saved:
    // from then on it is read from the row when a card wants it, as for the
    // clips a launch read, so a long run does not hold one icon per copy.
    releaseStoredBytes(sourceIconSlot);
    if (m_decoded)
        m_decoded->sourceIconPNGData.reset();
}

QString ClipItem::displayTitle() const
{
    return displayTitleFor(sealedFields().customTitle, kind());
}

// Works from the two values alone, so a title can be made without a clip object. A custom title of
// only spaces counts as none and gives the word for the kind, while "  Notes " gives "Notes".
QString ClipItem::displayTitleFor(const std::optional<QString>& customTitle, ClipKind kind)
{
    if (customTitle) {
        const QString trimmed = customTitle->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return kindWord(kind);
}

// Clears the custom title when the new one is blank or is just the word for the kind, which the
// clip would show anyway. Stored as a title, that word would stay even if the kind changed later.
void ClipItem::rename(const QString& title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty() || trimmed == kindWord(kind()))
        setCustomTitle(std::nullopt);
    else
        setCustomTitle(trimmed);
}

bool ClipItem::isFromUniversalClipboard() const
{
    return SourceApplication::isUniversalClipboardSource(sealedFields().sourceBundleIdentifier, sealedFields().sourceName);
}

// Copies the scalar and sealed fields only. The three byte slots and the text key are left out, so
// calling this loads no icon or representation list; snapshotFields() adds them. A new field has
// to be entered here and in initFromSnapshot, or it is lost on the way through a snapshot.
ClipRecordFields ClipItem::recordFields() const
{
    ClipRecordFields fields;
    fields.id = m_id;
    fields.kindRaw = m_kindRaw.text();
    fields.createdAt = m_createdAt;
    fields.updatedAt = m_updatedAt;
    fields.sortKey = m_sortKey;
    // One reference serves the reads below; nothing between them lets go of the sealed fields,
    // which would end its life.
    const SealedFields& sealed = sealedFields();
    fields.fingerprintValue = sealed.fingerprintValue.text();
    fields.customTitle = sealed.customTitle;
    fields.previewTitle = sealed.previewTitle;
    fields.previewSubtitle = sealed.previewSubtitle;
    fields.payloadByteCount = m_payloadByteCount;
    fields.width = m_width;
    fields.height = m_height;
    fields.categoryRaw = m_categoryRaw.text();
    fields.isFavorite = m_isFavorite;
    fields.sourceBundleIdentifier = sealed.sourceBundleIdentifier;
    fields.sourceName = sealed.sourceName;
    return fields;
}

ClipItemSnapshot ClipItem::snapshotFields() const
{
    ClipItemSnapshot snapshot;
    // The cast makes this an assignment to the base part of the snapshot, so the fields that only
    // a snapshot has are untouched and are filled in afterwards.
    static_cast<ClipRecordFields&>(snapshot) = recordFields();
    snapshot.plainTextKey = plainTextKey();
    snapshot.sourceIconPNGData = sourceIconPNGData();
    // Taken through the accessor and not from the slot, so the snapshot carries the JSON form of
    // the list and not the compact one the row keeps.
    snapshot.representationsData = representationsData();
    snapshot.syncedPayloadsData = syncedPayloadsData();
    return snapshot;
}

} // namespace vorlen
