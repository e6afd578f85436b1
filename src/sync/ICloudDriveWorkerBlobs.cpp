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

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

Expected<ICloudDriveWorker::BlobImport> ICloudDriveWorker::State::importPayloadBlobs(const QList<ClipPayloadRef>& references,
    const QString& root)
{
    BlobImport import;
    QList<ClipPayloadRef> missing;
    QSet<ClipPayloadRef> seen;
    for (const ClipPayloadRef& ref : references) {
        if (seen.contains(ref))
            continue;
        seen.insert(ref);
        if (!vault->exists(ref.fileName))
            missing.append(ref);
    }
    if (missing.isEmpty())
        return import;

    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    const QString folder = joined(root, payloadsFolder);
    const QStringList names = VORLEN_TRY(listDriveFolder(folder));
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
            const auto storeBlob = [&]() -> Expected<void> {
                QByteArray plain;
                if (blob.namingKey) {
                    const qint64 sealedSize = paddedBlobLength(ref.byteCount) + DriveKeys::sealOverhead;
                    const QByteArray sealed = VORLEN_TRY(readDriveFile(joined(folder, blob.fileName), { sealedSize, sealedSize }));
                    plain = VORLEN_TRY(unpadBlob(VORLEN_TRY(sealing.open(sealed))));
                    if (plain.size() != ref.byteCount || KeyedBlobName::contentPartOf(namingKeys[*blob.namingKey], plain) != blob.contentPart)
                        return std::unexpected(CloudSyncError::invalidRecord());
                } else {
                    const qint64 sealedSize = ref.byteCount + DriveKeys::sealOverhead;
                    const QByteArray sealed = VORLEN_TRY(readDriveFile(joined(folder, blob.fileName), { sealedSize, sealedSize }));
                    plain = VORLEN_TRY(sealing.open(sealed));
                    if (plain.size() != ref.byteCount || sha256Hex(plain) != blob.contentPart)
                        return std::unexpected(CloudSyncError::invalidRecord());
                }
                return vault->writePayload(plain, ref.fileName, ref.byteCount);
            };
            if (Expected<void> written = storeBlob(); !written) {
                qCCritical(lcDriveWorker, "Skipped payload blob for %s: %s", qUtf8Printable(escapedFileName(ref.fileName)),
                    qUtf8Printable(written.error().description()));
                continue;
            }
            import.stored.append(ref);
            stored = true;
            break;
        }
        if (!stored)
            import.missing.append(ref);
    }
    return import;
}

Expected<void> ICloudDriveWorker::State::exportBlob(const ClipPayloadRef& ref, const QString& payloadsPath, QSet<QString>& blobNames,
    const DriveKeys& sealing)
{
    if (!PayloadVault::isValidPayloadFileName(ref.fileName))
        return std::unexpected(CloudSyncError::invalidRecord());
    if (ref.byteCount < 0 || ref.byteCount > maximumBlobPayloadBytes())
        return std::unexpected(tooLargeError(ref.byteCount));
    if (sealing.blobNamingKeys().isEmpty())
        return std::unexpected(CloudSyncError::storageUnavailable());
    // The payload's own sealed bytes, never its companion, never through a link.
    QByteArray plain = VORLEN_TRY(vault->readPayload(VORLEN_TRY(vault->sealedBytes(ref.fileName))));
    // A payload unlike its reference would reach the other machines under a
    // name that promises other bytes.
    if (plain.size() != ref.byteCount)
        return std::unexpected(CloudSyncError::invalidRecord());
    const QString name = KeyedBlobName::make(sealing.blobNamingKeys().first(), ref, plain);
    const QString blobPath = joined(payloadsPath, name);
    const qint64 sealedSize = paddedBlobLength(ref.byteCount) + DriveKeys::sealOverhead;
    if (blobNames.contains(name)) {
        // Written once and left alone, unless it was sealed under a key this
        // machine has since replaced (the others may never have had it).
        const Expected<QByteArray> existing = readDriveFile(blobPath, { sealedSize, sealedSize });
        if (existing && sealing.isSealedWithCurrentKey(*existing))
            return {};
    }
    QByteArray padded = padBlob(plain);
    wipeBytes(plain);
    const QByteArray sealed = sealing.seal(padded);
    wipeBytes(padded);
    FileStamp stamp;
    VORLEN_TRY(writeDriveFile(blobPath, sealed, &stamp));
    noteWritten(payloadsFolder, name, stamp);
    blobNames.insert(name);
    return {};
}

Expected<int> ICloudDriveWorker::State::reclaimPayloadBlobs(const QList<ClipPayloadRef>& referenced, const QString& root, Date now,
    const CancelFlag& cancel)
{
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    VORLEN_TRY(checkFolders(root));
    // What every machine's state file still names is kept, whatever this
    // journal says; a state file that cannot be read could name anything, so
    // then nothing is collected.
    QSet<ClipPayloadRef> needed(referenced.cbegin(), referenced.cend());
    const QString statePath = joined(root, stateFolder);
    const QStringList stateNames = VORLEN_TRY(listDriveFolder(statePath));
    for (const QString& name : stateNames) {
        if (!DriveSnapshot::isStateFileName(name))
            continue;
        if (isCancelled(cancel))
            return std::unexpected(cancellationError());
        const QString path = joined(statePath, name);
        const auto keysOfFile = [&]() -> Expected<void> {
            // Refused before and unchanged since: it fails the same way.
            const std::optional<struct stat> status = entryStatus(path);
            if (const auto refused = refusedStates.constFind(name);
                status && refused != refusedStates.cend() && refused->stamp == driveFileStampOf(*status))
                return std::unexpected(CloudSyncError::invalidRecord());
            bool unopened = false;
            const DriveSnapshot snapshot = VORLEN_TRY(readStateFile(path, name, sealing, nullptr, &unopened));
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

    const QString payloadsPath = joined(root, payloadsFolder);
    const QStringList names = VORLEN_TRY(listDriveFolder(payloadsPath));
    QSet<QString> blobNames(names.cbegin(), names.cend());
    QSet<QString> blobKeys;
    for (const QString& name : names) {
        if (const std::optional<std::pair<QString, BlobCandidate>> blob = blobOfName(name))
            blobKeys.insert(blob->first);
    }
    const QList<QByteArray>& namingKeys = sealing.blobNamingKeys();
    if (namingKeys.isEmpty())
        return std::unexpected(CloudSyncError::storageUnavailable());
    // Blobs still owed: a payload skipped when its clip went out (not here
    // yet, or unreadable then), or one the folder has only under an earlier
    // naming, is written once it is here.
    for (const ClipPayloadRef& ref : referenced) {
        if (isCancelled(cancel))
            return std::unexpected(cancellationError());
        const QString key = keyedKey(KeyedBlobName::lookupKeyOf(namingKeys.first(), ref));
        if (blobKeys.contains(key))
            continue;
        blobKeys.insert(key);
        if (!vault->exists(ref.fileName)) {
            blobKeys.remove(key);
            continue;
        }
        if (Expected<void> exported = exportBlob(ref, payloadsPath, blobNames, sealing); !exported) {
            qCCritical(lcDriveWorker, "Skipped unreadable payload %s: %s", qUtf8Printable(escapedFileName(ref.fileName)),
                qUtf8Printable(exported.error().description()));
            blobKeys.remove(key);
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

    // Removed through the folder itself, never through a link put in its place.
    const int folder = ::open(QFile::encodeName(payloadsPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return std::unexpected(unavailable(linkedFolderMessage(displayName(payloadsFolder))));
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer { folder };
    const qint64 cutoffMilliseconds = qint64(std::llround(now.unixSeconds() * 1000.0)) - qint64(blobRetentionSeconds * 1000);
    int removed = 0;
    for (const QString& name : names) {
        if (isCancelled(cancel))
            return std::unexpected(cancellationError());
        const std::optional<std::pair<QString, BlobCandidate>> blob = blobOfName(name);
        if (!blob || keptKeys.contains(blob->first))
            continue;
        const QByteArray native = QFile::encodeName(name);
        struct stat status {};
        if (::fstatat(folder, native.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A copy keeps the modification time of its source; the status-change
        // time says when it arrived here.
        const qint64 changed = std::max(driveFileStampOf(status).modifiedNanoseconds, statusChangeNanoseconds(status));
        if (changed / 1000000 >= cutoffMilliseconds)
            continue;
        if (::unlinkat(folder, native.constData(), 0) != 0) {
            qCCritical(lcDriveWorker, "Could not reclaim %s: %s", qUtf8Printable(escapedFileName(name)), std::strerror(errno));
            continue;
        }
        noteRemoved(payloadsFolder, name);
        ++removed;
    }
    return removed;
}

} // namespace vorlen
