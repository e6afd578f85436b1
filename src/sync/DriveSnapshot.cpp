/*
 * Turns journal records and whole journals into sealed files for the sync folder and back. On the
 * way out a value becomes sorted JSON, is padded and then sealed; on the way in it is opened,
 * unpadded if it has a header, decoded and validated, so a caller gets a value only when each
 * stage passed. Operation and state files share the padding and sealing helpers, which wipe a
 * plaintext buffer once the next stage has its result. File names carry data too, the writer's id
 * or the digests of a payload, and are built and parsed here.
 */
#include "sync/DriveSnapshot.h"

#include "model/CloudSyncError.h"
#include "model/JsonFields.h"
#include "model/PayloadVault.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudWireValues.h"
#include "sync/DriveBlobs.h"

#include <sodium.h>

namespace vorlen {

bool DriveOperation::isAcceptedKind(const QString& kind)
{
    return kind == CloudRecordKind::clip() || kind == CloudRecordKind::folder() || kind == CloudRecordKind::fingerprintDeletion()
        || kind == CloudRecordKind::folderDeletion();
}

Expected<void> DriveOperation::validate() const
{
    // Name and kind are checked before the envelope is decoded, so a record of a foreign kind
    // fails as invalid whatever its bytes hold.
    if (!PayloadVault::isValidPayloadFileName(name) || !isAcceptedKind(kind))
        return std::unexpected(CloudSyncError::invalidRecord());
    const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(wireData));
    return envelope.validateForDrive();
}

bool DriveOperation::isOperationFileName(const QString& fileName)
{
    return fileName.endsWith(QStringLiteral(".json")) && !fileName.startsWith(QLatin1Char('.'));
}

QString DriveOperation::makeOperationFileName(const QString& writer)
{
    // Eight random bytes become sixteen hexadecimal digits, which keeps a writer's files apart
    // without a counter to store: "<writer>.00ff12ab34cd56ef.json".
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    return writer + QLatin1Char('.') + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex())
        + QStringLiteral(".json");
}

bool DriveOperation::isOperationFileOf(const QString& fileName, const QString& writer)
{
    // The dot belongs to the comparison: without it writer "ab" would also claim the files of
    // writer "abc".
    return !writer.isEmpty() && fileName.startsWith(writer + QLatin1Char('.')) && isOperationFileName(fileName);
}

// `plain` is taken by value and wiped here. The wipe reaches the bytes only if the caller moved
// them in, as both sealFile() methods do with a temporary; a buffer still shared is just let go.
QByteArray sealDriveRecordFile(const DriveKeys& keys, QByteArray plain)
{
    QByteArray padded = padBlob(plain);
    wipeBytes(plain);
    QByteArray sealed = keys.seal(padded);
    wipeBytes(padded);
    return sealed;
}

Expected<QByteArray> openDriveRecordFile(QByteArrayView sealed, const DriveKeys& keys)
{
    QByteArray plain = VORLEN_TRY(keys.open(sealed));
    // Padding came with the header, so the bytes of a file without one are already the JSON, and
    // unpadding them would reject or cut them.
    if (keys.readHead(sealed).sealing == DriveKeys::Sealing::legacy)
        return plain;
    Expected<QByteArray> unpadded = unpadBlob(std::move(plain));
    // The box opened, so the key was right; what is wrong is the content, hence damaged and not a
    // key error.
    if (!unpadded)
        return std::unexpected(DriveSealError::damaged());
    return unpadded;
}

Expected<void> checkDriveRecordFileHead(const DriveKeys& keys, QByteArrayView head, qint64 size, QByteArrayView legacyPrefix)
{
    // This comes first because it proves that a file with a header has at least sealOverhead
    // bytes, so the subtraction below cannot go negative.
    VORLEN_TRY(keys.checkHead(head, size, legacyPrefix));
    // The header is public: anyone can put it before as many bytes as they
    // like. Only a size that padding gives can hold what we seal.
    if (keys.readHead(head).sealing != DriveKeys::Sealing::legacy && !isPaddedBlobLength(size - DriveKeys::sealOverhead))
        return std::unexpected(DriveSealError::damaged());
    return {};
}

Expected<DriveOperation> DriveOperation::openFile(QByteArrayView sealed, const DriveKeys& keys)
{
    QByteArray plain = VORLEN_TRY(openDriveRecordFile(sealed, keys));
    Expected<DriveOperation> operation = decodeSortedJSON<DriveOperation>(plain);
    // Wiped before validate(), whose failure leaves the function at once. A decoding error skips
    // validation and is returned as it is.
    wipeBytes(plain);
    if (operation)
        VORLEN_TRY(operation->validate());
    return operation;
}

Expected<QByteArray> DriveOperation::sealFile(const DriveKeys& keys) const
{
    return sealDriveRecordFile(keys, VORLEN_TRY(encodeSortedJSONValue(*this)));
}

// "kind" sorts first, and legacyPlainPrefix() relies on that: a new field sorting before it would
// make the opened text begin differently.
SortedJson DriveOperation::toSortedJson() const
{
    return SortedJson::object(SortedJson::Object()
            .add(QStringLiteral("kind"), SortedJson::string(kind))
            .add(QStringLiteral("name"), SortedJson::string(name))
            .add(QStringLiteral("wireData"), SortedJson::bytes(wireData)));
}

std::optional<DriveOperation> DriveOperation::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    DriveOperation operation;
    operation.name = fields.string(QStringLiteral("name"));
    operation.kind = fields.string(QStringLiteral("kind"));
    operation.wireData = fields.bytes(QStringLiteral("wireData"));
    if (!fields.ok())
        return std::nullopt;
    return operation;
}

Expected<void> DriveSnapshot::validate(const QString& fileName) const
{
    // `fileName` must be the writer's own name, not that of a conflict copy; openFile() translates
    // such a name first. The comparison is exact, so a difference in letter case fails.
    if (version != currentVersion || fileName != writer + QStringLiteral(".json") || !parseUuid(writer))
        return std::unexpected(CloudSyncError::invalidRecord());
    for (const DriveOperation& operation : operations)
        VORLEN_TRY(operation.validate());
    return {};
}

bool DriveSnapshot::isStateFileName(const QString& fileName)
{
    static const QString suffix = QStringLiteral(".json");
    return fileName.endsWith(suffix) && parseUuid(QStringView(fileName).chopped(suffix.size())).has_value();
}

std::optional<QString> DriveSnapshot::conflictCopyOf(const QString& fileName)
{
    static const QString suffix = QStringLiteral(".json");
    constexpr qsizetype uuidLength = 36;
    // A UUID without braces has 36 characters and the suffix 5, so a plain state file name of 41
    // is turned away: a copy needs at least one character between the two. The test also keeps the
    // slicing below in range.
    if (!fileName.endsWith(suffix) || fileName.size() <= uuidLength + suffix.size())
        return std::nullopt;
    const QStringView writer = QStringView(fileName).left(uuidLength);
    // For "<id>.sync-conflict-1.json" this is ".sync-conflict-1", and the result is "<id>.json".
    const QStringView between = QStringView(fileName).sliced(uuidLength).chopped(suffix.size());
    if (!parseUuid(writer) || !between.contains(QStringLiteral("conflict"), Qt::CaseInsensitive))
        return std::nullopt;
    return writer.toString() + suffix;
}

Expected<DriveSnapshot> DriveSnapshot::openFile(QByteArrayView sealed, const QString& fileName, const DriveKeys& keys)
{
    QByteArray plain = VORLEN_TRY(openDriveRecordFile(sealed, keys));
    Expected<DriveSnapshot> snapshot = decodeSortedJSON<DriveSnapshot>(plain);
    wipeBytes(plain);
    // A conflict copy is judged by the name it stands for, since validate() wants the name to be
    // exactly the writer's id and suffix.
    if (snapshot)
        VORLEN_TRY(snapshot->validate(conflictCopyOf(fileName).value_or(fileName)));
    return snapshot;
}

Expected<QByteArray> DriveSnapshot::sealFile(const DriveKeys& keys) const
{
    return sealDriveRecordFile(keys, VORLEN_TRY(encodeSortedJSONValue(*this)));
}

SortedJson DriveSnapshot::toSortedJson() const
{
    // A file with a generation begins with that field, one without it with "operations", which is
    // the beginning legacyPlainPrefix() describes.
    SortedJson::Object object;
    // Left out when not known, as a file of an earlier build has none.
    if (generation > 0)
        object.add(QStringLiteral("generation"), SortedJson::integer(generation));
    return SortedJson::object(std::move(object)
            .add(QStringLiteral("operations"),
                toSortedJsonArray(operations, [](const DriveOperation& operation) { return operation.toSortedJson(); }))
            .add(QStringLiteral("version"), SortedJson::integer(version))
            .add(QStringLiteral("writer"), SortedJson::string(writer)));
}

std::optional<DriveSnapshot> DriveSnapshot::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    DriveSnapshot snapshot;
    snapshot.version = fields.integer(QStringLiteral("version"));
    snapshot.writer = fields.string(QStringLiteral("writer"));
    // Only a count a writer can have reached is taken; anything else says nothing.
    if (const std::optional<QJsonValue> generation = fields.optionalValue(QStringLiteral("generation")); generation && generation->isDouble()) {
        // The upper bound is 2^53, up to which a double holds each whole number, so the cast
        // cannot overflow. A fraction is cut: 3.7 becomes 3. Outside the range generation stays 0
        // and the rest of the file is still read.
        if (const double count = generation->toDouble(); count >= 1 && count <= 9007199254740992.0)
            snapshot.generation = qint64(count);
    }
    std::optional<QList<DriveOperation>> operations = fromJsonArray<DriveOperation>(fields.value(QStringLiteral("operations")));
    if (!fields.ok() || !operations)
        return std::nullopt;
    snapshot.operations = std::move(*operations);
    return snapshot;
}

Expected<QByteArray> encodeSortedJSONSnapshot(qint64 version, const QString& writer, const QList<DriveOperation>& operations)
{
    // The generation is not given and stays 0, so these bytes have no "generation" field.
    return encodeSortedJSONValue(DriveSnapshot { version, writer, operations });
}

QString DriveBlobName::payloadBlobKey(const QString& fileName, qint64 byteCount)
{
    return sha256Hex(fileName.toUtf8()) + QLatin1Char('-') + QString::number(byteCount);
}

QString DriveBlobName::make(const QString& fileName, qint64 byteCount, const QString& contentDigest)
{
    return payloadBlobKey(fileName, byteCount) + QLatin1Char('-') + contentDigest + QStringLiteral(".blob");
}

std::optional<DriveBlobName> DriveBlobName::split(const QString& name)
{
    static const QString suffix = QStringLiteral(".blob");
    if (!name.endsWith(suffix))
        return std::nullopt;
    const QStringView stem = QStringView(name).chopped(suffix.size());
    QList<QString> parts;
    qsizetype from = 0;
    // Takes two parts at dashes and leaves the rest to the third: "a-b-c-d.blob" gives "a", "b"
    // and "c-d". In "a--b-c.blob" the empty part is skipped, which gives "a", "b" and "c".
    while (from <= stem.size() && parts.size() < 2) {
        const qsizetype dash = stem.indexOf(QLatin1Char('-'), from);
        if (dash < 0)
            break;
        if (dash > from)
            parts.append(stem.sliced(from, dash - from).toString());
        from = dash + 1;
    }
    // A stem that ends in its last dash, such as "a-b-", has no rest; it stays at two parts and is
    // refused below.
    if (from < stem.size())
        parts.append(stem.sliced(from).toString());
    if (parts.size() != 3)
        return std::nullopt;
    return DriveBlobName { parts[0], parts[1], parts[2] };
}

} // namespace vorlen
