// The payload blobs: importing the ones the vault lacks, writing the ones the
// folder lacks, and collecting the ones nothing needs any more.
#include "sync/ICloudDriveWorker.h"

#include "model/CloudSyncError.h"
#include "model/PayloadVault.h"
#include "model/PayloadVaultError.h"
#include "platform/Log.h"
#include "platform/Sha256.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/DriveBlobs.h"
#include "sync/ICloudDriveWorkerState.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace vorlen {

using namespace driveworker;

namespace {

// One blob that may hold a payload, as its name says.
struct BlobCandidate {
    QString fileName;
    // The naming key the name was made with; none for the landed form.
    std::optional<qsizetype> namingKey;
    QString contentPart;
};

// A landed key ("A-B") and a keyed one (L) can never be equal: the prefixes keep them apart in one set.
QString landedKey(const ClipPayloadRef& ref)
{
    return QStringLiteral("landed:") + DriveBlobName::payloadBlobKey(ref.fileName, ref.byteCount);
}

QString keyedKey(const QString& lookupKey)
{
    return QStringLiteral("keyed:") + lookupKey;
}

// The key under which a blob of the folder is found, in either form.
std::optional<std::pair<QString, BlobCandidate>> blobOfName(const QString& name)
{
    if (const std::optional<KeyedBlobName> keyed = KeyedBlobName::parse(name))
        return std::pair { keyedKey(keyed->lookupKey), BlobCandidate { name, qsizetype(0), keyed->contentPart } };
    if (const std::optional<DriveBlobName> landed = DriveBlobName::split(name))
        return std::pair { QStringLiteral("landed:") + landed->key(), BlobCandidate { name, std::nullopt, landed->contentDigest } };
    return std::nullopt;
}

Error tooLargeError(qint64 byteCount)
{
    return driveFileError(QStringLiteral("tooLarge"),
        QStringLiteral("The payload is said to hold %1 bytes, more than the %2 allowed.").arg(byteCount).arg(maximumBlobPayloadBytes()));
}

} // namespace

Expected<ICloudDriveWorker::BlobImport> ICloudDriveWorker::State::importPayloadBlobs(const QList<ClipPayloadRef>& references)
{
    BlobImport import;
    QList<ClipPayloadRef> missing;
    QSet<ClipPayloadRef> seen;
    for (const ClipPayloadRef& ref : references) {
        if (seen.contains(ref))
            continue;
        seen.insert(ref);
        if (!ref.heldBytes && !vault->exists(ref.fileName))
            missing.append(ref);
    }
    if (missing.isEmpty())
        return import;

    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    const DriveFolder& folder = folders.payloads;
    const QStringList names = VORLEN_TRY(folder.list());
    // Every blob of a key is a candidate: a conflict copy or a damaged
    // duplicate must not hide the good one.
    QHash<QString, QList<BlobCandidate>> candidates;
    for (const QString& name : names) {
        if (std::optional<std::pair<QString, BlobCandidate>> blob = blobOfName(name))
            candidates[blob->first].append(std::move(blob->second));
    }
    // Of the landed form, names in the written form first.
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        if (it.key().startsWith(QStringLiteral("landed:")))
            std::stable_sort(it->begin(), it->end(), [](const BlobCandidate& a, const BlobCandidate& b) {
                return (a.contentPart.size() == 64) > (b.contentPart.size() == 64);
            });
    }
    const QList<QByteArray>& namingKeys = sealing.blobNamingKeys();
    // A blob refused is not read again until it changes: one damaged blob
    // costs one read and one line, not one per pass.
    QHash<QString, FileStamp> stillRefused;

    for (const ClipPayloadRef& ref : missing) {
        // The names this version writes, under the current key first, then
        // under replaced ones; then the landed name.
        QList<BlobCandidate> tried;
        for (qsizetype key = 0; key < namingKeys.size(); ++key) {
            for (BlobCandidate candidate : candidates.value(keyedKey(KeyedBlobName::lookupKeyOf(namingKeys[key], ref)))) {
                candidate.namingKey = key;
                tried.append(std::move(candidate));
            }
        }
        tried.append(candidates.value(landedKey(ref)));
        if (tried.isEmpty()) {
            import.missing.append(ref);
            continue;
        }
        // Refused before anything is read or allocated: a reference can name any size.
        if (ref.byteCount < 0 || ref.byteCount > maximumBlobPayloadBytes()) {
            if (!oversizedReported.contains(ref)) {
                oversizedReported.insert(ref);
                qCCritical(lcDriveWorker, "Skipped payload blob for %s: %s", qUtf8Printable(escapedFileName(ref.fileName)),
                    qUtf8Printable(tooLargeError(ref.byteCount).description()));
            }
            import.missing.append(ref);
            continue;
        }
        bool stored = false;
        for (const BlobCandidate& blob : tried) {
            const std::optional<struct stat> status = folder.entryStatus(blob.fileName);
            const FileStamp stamp = status ? driveFileStampOf(*status) : FileStamp {};
            if (const auto refused = refusedBlobs.constFind(blob.fileName); refused != refusedBlobs.cend() && *refused == stamp) {
                stillRefused.insert(blob.fileName, stamp);
                continue;
            }
            const auto storeBlob = [&]() -> Expected<void> {
                // Sealed with the header, or bare as builds before it sealed.
                const qint64 plainSize = blob.namingKey ? paddedBlobLength(ref.byteCount) : ref.byteCount;
                const DriveFileLimit limit { plainSize + DriveKeys::sealOverhead,
                    { plainSize + DriveKeys::sealOverhead, plainSize + DriveKeys::legacySealOverhead } };
                const QByteArray sealed = VORLEN_TRY(folder.read(blob.fileName, limit, nullptr,
                    [&](QByteArrayView head, qint64 size) { return sealing.checkHead(head, size); }));
                QByteArray plain = VORLEN_TRY(sealing.open(sealed));
                if (blob.namingKey) {
                    plain = VORLEN_TRY(unpadBlob(std::move(plain)));
                    if (plain.size() != ref.byteCount || KeyedBlobName::contentPartOf(namingKeys[*blob.namingKey], plain) != blob.contentPart)
                        return std::unexpected(CloudSyncError::invalidRecord());
                } else if (plain.size() != ref.byteCount || sha256Hex(plain) != blob.contentPart) {
                    return std::unexpected(CloudSyncError::invalidRecord());
                }
                return vault->writePayload(plain, ref.fileName, ref.byteCount);
            };
            if (Expected<void> written = storeBlob(); !written) {
                qCCritical(lcDriveWorker, "Skipped payload blob for %s: %s", qUtf8Printable(escapedFileName(ref.fileName)),
                    qUtf8Printable(written.error().description()));
                stillRefused.insert(blob.fileName, stamp);
                continue;
            }
            import.stored.append(ref);
            stored = true;
            break;
        }
        if (!stored)
            import.missing.append(ref);
    }
    refusedBlobs = std::move(stillRefused);
    return import;
}

Expected<void> ICloudDriveWorker::State::exportBlob(const ClipPayloadRef& ref, const DriveKeys& sealing)
{
    if (!PayloadVault::isValidPayloadFileName(ref.fileName))
        return std::unexpected(CloudSyncError::invalidRecord());
    if (ref.byteCount < 0 || ref.byteCount > maximumBlobPayloadBytes())
        return std::unexpected(tooLargeError(ref.byteCount));
    if (sealing.blobNamingKeys().isEmpty())
        return std::unexpected(CloudSyncError::storageUnavailable());
    // The payload's own sealed bytes, never its companion, never through a
    // link; or the bytes its clip's row holds.
    QByteArray plain = ref.heldBytes ? VORLEN_TRY(PayloadVault::heldPayload(ref))
                                     : VORLEN_TRY(vault->readPayload(VORLEN_TRY(vault->sealedBytes(ref.fileName))));
    // A payload unlike its reference would reach the other machines under a
    // name that promises other bytes.
    if (plain.size() != ref.byteCount)
        return std::unexpected(CloudSyncError::invalidRecord());
    const QString name = KeyedBlobName::make(sealing.blobNamingKeys().first(), ref, plain);
    QByteArray padded = padBlob(plain);
    wipeBytes(plain);
    const QByteArray sealed = sealing.seal(padded);
    wipeBytes(padded);
    FileStamp stamp;
    VORLEN_TRY(folders.payloads.write(name, sealed, &stamp));
    noteWritten(payloadsFolder, name, stamp);
    return {};
}

Expected<ICloudDriveWorker::BlobsOwed> ICloudDriveWorker::State::writeOwedBlobs(const QList<ClipPayloadRef>& references,
    const CancelFlag& cancel)
{
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    if (sealing.blobNamingKeys().isEmpty())
        return std::unexpected(CloudSyncError::storageUnavailable());
    const QByteArray& namingKey = sealing.blobNamingKeys().first();
    const auto look = [&]() -> std::optional<OwedLook> {
        const std::optional<struct stat> status = folders.payloads.status();
        if (!status)
            return std::nullopt;
        return OwedLook { driveFileStampOf(*status), sealing.keyID(), qHash(references), references.size() };
    };
    BlobsOwed owed;
    if (const std::optional<OwedLook> now = look(); now && owedLookedAt == now)
        return owed;
    VORLEN_TRY(checkFolders());
    // The folder's names alone say which blobs are there; none is read.
    QSet<QString> present;
    for (const QString& name : VORLEN_TRY(folders.payloads.list())) {
        if (const std::optional<KeyedBlobName> blob = KeyedBlobName::parse(name))
            present.insert(blob->lookupKey);
    }
    for (const ClipPayloadRef& ref : references) {
        if (isCancelled(cancel))
            return std::unexpected(cancellationError());
        auto lookup = lookupKeys.find(ref);
        if (lookup == lookupKeys.end())
            lookup = lookupKeys.insert(ref, KeyedBlobName::lookupKeyOf(namingKey, ref));
        if (present.contains(*lookup) || (!ref.heldBytes && !vault->exists(ref.fileName)))
            continue;
        present.insert(*lookup);
        if (Expected<void> exported = exportBlob(ref, sealing); !exported) {
            if (!unwritableReported.contains(ref)) {
                unwritableReported.insert(ref);
                qCCritical(lcDriveWorker, "Skipped unreadable payload %s: %s", qUtf8Printable(escapedFileName(ref.fileName)),
                    qUtf8Printable(exported.error().description()));
            }
            owed.unwritten.append(ref);
            continue;
        }
        ++owed.written;
    }
    if (owed.unwritten.isEmpty())
        owedLookedAt = look();
    return owed;
}

Expected<int> ICloudDriveWorker::State::reclaimPayloadBlobs(const QList<ClipPayloadRef>& referenced, Date now, const CancelFlag& cancel)
{
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    VORLEN_TRY(checkFolders());
    // What every machine's state file (and every conflict copy of one) still
    // names is kept, whatever this journal says; a state file that cannot be
    // read could name anything, so then nothing is collected.
    QSet<ClipPayloadRef> needed(referenced.cbegin(), referenced.cend());
    for (const QString& name : VORLEN_TRY(folders.state.list())) {
        if (!DriveSnapshot::isStateFileName(name) && !DriveSnapshot::conflictCopyOf(name))
            continue;
        if (isCancelled(cancel))
            return std::unexpected(cancellationError());
        const auto keysOfFile = [&]() -> Expected<void> {
            // Refused before and unchanged since: it fails the same way.
            const std::optional<struct stat> status = folders.state.entryStatus(name);
            if (const auto refused = refusedStates.constFind(name);
                status && refused != refusedStates.cend() && refused->stamp == driveFileStampOf(*status))
                return std::unexpected(CloudSyncError::invalidRecord());
            const DriveSnapshot snapshot = VORLEN_TRY(readStateFile(name, nullptr, nullptr, nullptr, nullptr));
            for (const DriveOperation& operation : snapshot.operations) {
                if (operation.kind != CloudRecordKind::clip())
                    continue;
                const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(operation.wireData));
                if (envelope.deleted)
                    continue;
                const CloudClip clip = VORLEN_TRY(CloudClip::decode(envelope.body));
                for (const ClipPayloadRef& ref : clip.payloadReferences())
                    needed.insert(ref);
            }
            return {};
        };
        if (Expected<void> read = keysOfFile(); !read) {
            qCCritical(lcDriveWorker, "Skipped collecting payload blobs: the state file %s could not be read: %s",
                qUtf8Printable(escapedFileName(name)), qUtf8Printable(read.error().description()));
            return 0;
        }
    }

    const QStringList names = VORLEN_TRY(folders.payloads.list());
    const QList<QByteArray>& namingKeys = sealing.blobNamingKeys();
    if (namingKeys.isEmpty())
        return std::unexpected(CloudSyncError::storageUnavailable());
    // The current naming's keys that have a blob in the form this version
    // writes (a conflict copy's name has more after the content part).
    QSet<QString> writtenForm;
    QSet<QString> blobKeys;
    for (const QString& name : names) {
        if (const std::optional<std::pair<QString, BlobCandidate>> blob = blobOfName(name)) {
            blobKeys.insert(blob->first);
            if (blob->second.namingKey && blob->second.contentPart.size() == KeyedBlobName::digestHexLength)
                writtenForm.insert(blob->first);
        }
    }
    // A needed payload keeps its blob of the current naming; a blob of an
    // earlier naming (a replaced key's, the landed form) only while the
    // current naming has none for it.
    QSet<QString> keptKeys;
    for (const ClipPayloadRef& ref : needed) {
        const QString current = keyedKey(KeyedBlobName::lookupKeyOf(namingKeys.first(), ref));
        keptKeys.insert(current);
        if (blobKeys.contains(current))
            continue;
        for (qsizetype key = 1; key < namingKeys.size(); ++key)
            keptKeys.insert(keyedKey(KeyedBlobName::lookupKeyOf(namingKeys[key], ref)));
        keptKeys.insert(landedKey(ref));
    }

    const qint64 cutoffMilliseconds = qint64(std::llround(now.unixSeconds() * 1000.0)) - qint64(blobRetentionSeconds * 1000);
    int removed = 0;
    for (const QString& name : names) {
        if (isCancelled(cancel))
            return std::unexpected(cancellationError());
        const std::optional<std::pair<QString, BlobCandidate>> blob = blobOfName(name);
        if (!blob)
            continue;
        // A sync tool's conflict copy of a blob goes like an unneeded blob
        // once a blob of the written form stands for its payload.
        const bool conflictCopy = blob->second.namingKey && blob->second.contentPart.size() != KeyedBlobName::digestHexLength
            && writtenForm.contains(blob->first);
        if (keptKeys.contains(blob->first) && !conflictCopy)
            continue;
        const std::optional<struct stat> status = folders.payloads.entryStatus(name);
        if (!status)
            continue;
        // A copy keeps the modification time of its source; the status-change
        // time says when it arrived here.
        const qint64 changed = std::max(driveFileStampOf(*status).modifiedNanoseconds, statusChangeNanoseconds(*status));
        if (changed / 1000000 >= cutoffMilliseconds)
            continue;
        if (Expected<void> gone = folders.payloads.remove(name); !gone) {
            qCCritical(lcDriveWorker, "Could not reclaim %s: %s", qUtf8Printable(escapedFileName(name)),
                qUtf8Printable(gone.error().description()));
            continue;
        }
        noteRemoved(payloadsFolder, name);
        ++removed;
    }
    return removed;
}

} // namespace vorlen
