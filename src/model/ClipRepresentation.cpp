/*
 * Turns lists of clip representations and synced payloads into bytes and back. Representations
 * have two forms, JSON and a compact CBOR one, and decodeRepresentations picks the reader by the
 * first byte. Both conversion functions go through the decoded list and hand back their input when
 * it does not decode. Only the compact form records that a payload is held in the row; the JSON
 * form carries just its name and count. Compact decoding is all or nothing: a single bad item
 * makes the whole list unreadable.
 */
#include "model/ClipRepresentation.h"

#include "model/JsonFields.h"
#include "platform/Uuid.h"

#include <QCborArray>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QHashFunctions>

#include <array>

namespace vorlen {

namespace {

// Codes of the compact stored form. They are in users' files: never
// renumber them; a new role or target is appended.
constexpr std::array<ClipRepresentationRole, 11> storedRoleCodes {
    ClipRepresentationRole::plainText, ClipRepresentationRole::richText, ClipRepresentationRole::html,
    ClipRepresentationRole::url, ClipRepresentationRole::fileURL, ClipRepresentationRole::png,
    ClipRepresentationRole::tiff, ClipRepresentationRole::pdf, ClipRepresentationRole::svg,
    ClipRepresentationRole::color, ClipRepresentationRole::raw,
};
// Targets as offered, matched exactly (case and blanks included); any other
// target is stored as its text.
constexpr std::array<QLatin1String, 18> storedTargetCodes {
    QLatin1String("text/plain;charset=utf-8"), QLatin1String("UTF8_STRING"), QLatin1String("text/html"),
    QLatin1String("image/png"), QLatin1String("text/uri-list"), QLatin1String("text/rtf"),
    QLatin1String("image/tiff"), QLatin1String("application/pdf"), QLatin1String("image/svg+xml"),
    QLatin1String("application/x-color"), QLatin1String("text/plain"), QLatin1String("STRING"),
    QLatin1String("com.tamrix.preview-image"), QLatin1String("x-special/gnome-copied-files"),
    QLatin1String("text/richtext"), QLatin1String("application/rtf"),
    QLatin1String("text/plain;charset=utf-16"), QLatin1String("UTF-8"),
};

// Tags the count of a payload held in its clip's row (a tag number that
// CBOR leaves unassigned and that takes no byte beyond its head).
constexpr QCborTag heldPayloadTag = QCborTag(6);

// The text length is 32 hex digits plus 4 hyphens, which pack into 16 bytes.
constexpr qsizetype storedUuidBytes = 16;
constexpr qsizetype uuidTextLength = 36;

// A vault file is named by an upper-case id and an extension: the id is kept
// as its 16 bytes, the rest as UTF-8 after it. Other names stay text.
void writeStoredFileName(QCborStreamWriter& writer, const QString& fileName)
{
    const QStringView id = QStringView(fileName).left(uuidTextLength);
    // left() returns a shorter view for a short name, so the length is tested before parsing.
    const std::optional<QUuid> uuid = fileName.size() >= uuidTextLength ? parseUuid(id) : std::nullopt;
    // The id must print back exactly as it was. A lower-case id parses too, but would return in
    // upper case and name another file, so such a name is stored as text.
    if (!uuid || uuidString(*uuid) != id) {
        writer.append(fileName);
        return;
    }
    // An id followed by ".bin" shrinks from 40 characters to 20 bytes. The result is a CBOR byte
    // string, and that type is what tells the reader it is packed.
    writer.append(uuid->toRfc4122() + QStringView(fileName).mid(uuidTextLength).toUtf8());
}

// Undoes writeStoredFileName by CBOR type: a text string is the name itself, a byte string is 16
// id bytes followed by the rest of the name, and any other type is refused.
std::optional<QString> readStoredFileName(const QCborValue& value)
{
    if (value.isString())
        return value.toString();
    if (!value.isByteArray())
        return std::nullopt;
    const QByteArray bytes = value.toByteArray();
    // first() and sliced() below need at least 16 bytes; exactly 16 is accepted and gives an id
    // with nothing after it.
    if (bytes.size() < storedUuidBytes)
        return std::nullopt;
    return uuidString(QUuid::fromRfc4122(QByteArrayView(bytes).first(storedUuidBytes)))
        + QString::fromUtf8(QByteArrayView(bytes).sliced(storedUuidBytes));
}

// Reads one item, an array of role code, target, file name, byte count and, only when there is
// one, the suggested file name. Any wrong type or out-of-range code gives nullopt.
std::optional<ClipRepresentation> readStoredRepresentation(const QCborValue& value)
{
    const QCborArray fields = value.toArray();
    if (!value.isArray() || fields.size() < 4 || fields.size() > 5)
        return std::nullopt;
    ClipRepresentation representation;
    const qint64 role = fields[0].toInteger(-1);
    // The type is tested as well as the range, since toInteger() would also convert a
    // floating-point value. The range test keeps the table lookup below within bounds.
    if (!fields[0].isInteger() || role < 0 || role >= qint64(storedRoleCodes.size()))
        return std::nullopt;
    representation.role = storedRoleCodes[size_t(role)];
    // An integer is an index into storedTargetCodes, a string is the target's own text; 3 reads as
    // "image/png".
    if (fields[1].isInteger()) {
        const qint64 target = fields[1].toInteger();
        if (target < 0 || target >= qint64(storedTargetCodes.size()))
            return std::nullopt;
        representation.typeIdentifier = storedTargetCodes[size_t(target)];
    } else if (fields[1].isString()) {
        representation.typeIdentifier = fields[1].toString();
    } else {
        return std::nullopt;
    }
    const std::optional<QString> fileName = readStoredFileName(fields[2]);
    // A held payload's count is tagged (see encodeStoredRepresentations).
    const bool held = fields[3].isTag() && fields[3].tag() == heldPayloadTag;
    // The tag is taken off first, so that tagged and plain counts pass the same integer check
    // below.
    const QCborValue count = held ? fields[3].taggedValue() : fields[3];
    if (!fileName || !count.isInteger())
        return std::nullopt;
    representation.payload.fileName = *fileName;
    representation.payload.byteCount = count.toInteger();
    // Set but empty: this marks the payload as held, while its bytes are not part of this list.
    if (held)
        representation.payload.heldBytes = QByteArray();
    if (fields.size() == 5) {
        if (!fields[4].isString())
            return std::nullopt;
        representation.suggestedFilename = fields[4].toString();
    }
    return representation;
}

// The top three bits of a CBOR item's first byte are its major type, and 4 (0x80 after the mask)
// is an array. A list of two starts with 0x82 and matches; '[' is 0x5b, which masks to 0x40 and
// does not. Empty input counts as not compact.
bool isStoredRepresentationsForm(const QByteArray& bytes)
{
    // A CBOR array; a JSON list starts with '[' or a blank.
    return !bytes.isEmpty() && (uchar(bytes[0]) & 0xe0) == 0x80;
}

std::optional<QList<ClipRepresentation>> decodeStoredRepresentations(const QByteArray& bytes)
{
    QCborParserError error;
    const QCborValue list = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !list.isArray())
        return std::nullopt;
    QList<ClipRepresentation> representations;
    for (const QCborValue& item : list.toArray()) {
        std::optional<ClipRepresentation> representation = readStoredRepresentation(item);
        // Leaving out just the bad item would make a damaged list look like a complete, shorter
        // one.
        if (!representation)
            return std::nullopt;
        representations.append(std::move(*representation));
    }
    return representations;
}

} // namespace

QJsonObject ClipPayloadRef::toJson() const
{
    // Held bytes are not written, so a reference that passes through JSON loses its held mark.
    return QJsonObject { { QStringLiteral("fileName"), fileName }, { QStringLiteral("byteCount"), byteCount } };
}

std::optional<ClipPayloadRef> ClipPayloadRef::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    ClipPayloadRef ref;
    ref.fileName = fields.string(QStringLiteral("fileName"));
    ref.byteCount = fields.integer(QStringLiteral("byteCount"));
    // Asked once, after both reads; a false answer discards the partly filled reference.
    if (!fields.ok())
        return std::nullopt;
    return ref;
}

QJsonObject ClipRepresentation::toJson() const
{
    QJsonObject object {
        { QStringLiteral("typeIdentifier"), typeIdentifier },
        { QStringLiteral("role"), rawValue(role) },
        { QStringLiteral("payload"), payload.toJson() },
    };
    // Without a suggestion the key is absent, but an empty suggestion is still written, so the two
    // stay distinct.
    if (suggestedFilename)
        object.insert(QStringLiteral("suggestedFilename"), *suggestedFilename);
    return object;
}

std::optional<ClipRepresentation> ClipRepresentation::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    ClipRepresentation representation;
    representation.typeIdentifier = fields.string(QStringLiteral("typeIdentifier"));
    representation.role = fields.enumeration<ClipRepresentationRole>(QStringLiteral("role"), clipRepresentationRoleFromRaw);
    const std::optional<ClipPayloadRef> payload = ClipPayloadRef::fromJson(fields.value(QStringLiteral("payload")));
    representation.suggestedFilename = fields.optionalString(QStringLiteral("suggestedFilename"));
    // The payload is parsed with a JsonFields of its own, so its failure has to be tested
    // separately from fields.ok().
    if (!fields.ok() || !payload)
        return std::nullopt;
    representation.payload = *payload;
    return representation;
}

QJsonObject SyncedClipPayload::toJson() const
{
    // JSON has no type for raw bytes, so the encrypted data travels as base64 text.
    return QJsonObject {
        { QStringLiteral("fileName"), fileName },
        { QStringLiteral("encryptedData"), encodeBase64(encryptedData) },
    };
}

std::optional<SyncedClipPayload> SyncedClipPayload::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    SyncedClipPayload payload;
    payload.fileName = fields.string(QStringLiteral("fileName"));
    payload.encryptedData = fields.bytes(QStringLiteral("encryptedData"));
    if (!fields.ok())
        return std::nullopt;
    return payload;
}

QByteArray encodeRepresentations(const QList<ClipRepresentation>& representations)
{
    return encodeJsonList(representations);
}

std::optional<QList<ClipRepresentation>> decodeRepresentations(const QByteArray& bytes)
{
    if (isStoredRepresentationsForm(bytes))
        return decodeStoredRepresentations(bytes);
    return decodeJsonList<ClipRepresentation>(bytes);
}

// Writes what readStoredRepresentation reads, field by field in the same order; a change to one
// needs the matching change in the other.
QByteArray encodeStoredRepresentations(const QList<ClipRepresentation>& representations)
{
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    writer.startArray(quint64(representations.size()));
    for (const ClipRepresentation& representation : representations) {
        // The announced length has to equal the number of items appended below, and the reader
        // uses it to tell whether a suggested name follows.
        writer.startArray(representation.suggestedFilename ? 5 : 4);
        // The distance from the start of the table is the code. Every role stands in the table, so
        // the search finds one.
        writer.append(quint64(std::find(storedRoleCodes.cbegin(), storedRoleCodes.cend(), representation.role) - storedRoleCodes.cbegin()));
        const auto target = std::find(storedTargetCodes.cbegin(), storedTargetCodes.cend(), representation.typeIdentifier);
        // "text/plain" is written as 10, whereas a target outside the table, such as "text/csv",
        // is written out in full.
        if (target != storedTargetCodes.cend())
            writer.append(quint64(target - storedTargetCodes.cbegin()));
        else
            writer.append(representation.typeIdentifier);
        writeStoredFileName(writer, representation.payload.fileName);
        // A tag of one byte marks a payload held in the row.
        if (representation.payload.isHeld())
            writer.append(heldPayloadTag);
        // A CBOR tag applies to the item written right after it, so nothing may come between the
        // two. Tag and count together are one array element, which leaves the announced 4 or 5
        // correct.
        writer.append(representation.payload.byteCount);
        if (representation.suggestedFilename)
            writer.append(*representation.suggestedFilename);
        writer.endArray();
    }
    writer.endArray();
    return bytes;
}

// Can be applied repeatedly: compact bytes come back as they are. Bytes that are not a readable
// JSON list are also returned unchanged, so converting never loses them.
QByteArray storedRepresentationsForm(const QByteArray& bytes)
{
    if (isStoredRepresentationsForm(bytes))
        return bytes;
    if (std::optional<QList<ClipRepresentation>> representations = decodeJsonList<ClipRepresentation>(bytes))
        return encodeStoredRepresentations(*representations);
    return bytes;
}

// The reverse direction, with the same rule for unreadable bytes. Held marks do not survive it,
// because toJson leaves them out.
QByteArray jsonRepresentationsForm(const QByteArray& bytes)
{
    if (!isStoredRepresentationsForm(bytes))
        return bytes;
    if (std::optional<QList<ClipRepresentation>> representations = decodeStoredRepresentations(bytes))
        return encodeRepresentations(*representations);
    return bytes;
}

QByteArray encodeSyncedPayloads(const QList<SyncedClipPayload>& payloads)
{
    return encodeJsonList(payloads);
}

std::optional<QList<SyncedClipPayload>> decodeSyncedPayloads(const QByteArray& bytes)
{
    // Synced payloads have only the JSON form, so no look at the first byte is needed.
    return decodeJsonList<SyncedClipPayload>(bytes);
}

size_t qHash(const ClipPayloadRef& ref, size_t seed)
{
    // Held bytes stay out of the hash: references that differ only in them hash alike.
    return qHashMulti(seed, ref.fileName, ref.byteCount);
}

size_t qHash(const ClipRepresentation& representation, size_t seed)
{
    const QString suggested = representation.suggestedFilename.value_or(QString());
    // has_value() is hashed beside the text because value_or() gives the same empty text for a
    // missing suggestion and an empty one.
    return qHashMulti(seed, representation.typeIdentifier, rawValue(representation.role), qHash(representation.payload),
        representation.suggestedFilename.has_value(), suggested);
}

size_t qHash(const SyncedClipPayload& payload, size_t seed)
{
    return qHashMulti(seed, payload.fileName, payload.encryptedData);
}

} // namespace vorlen
