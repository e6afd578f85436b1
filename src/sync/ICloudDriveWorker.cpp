#include "sync/ICloudDriveWorker.h"
#include "platform/AppPaths.h"

#include "model/CloudSyncError.h"
#include "model/PayloadVault.h"
#include "model/PayloadVaultError.h"
#include "platform/Log.h"
#include "platform/Sha256.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudWireValues.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen {

namespace {

const QString operationsFolder = QStringLiteral("Operations");
const QString payloadsFolder = QStringLiteral("Payloads");
const QString stateFolder = QStringLiteral("State");
const QString quarantineFolder = QStringLiteral("Quarantine");


Error fileError(const QString& code, const QString& message)
{
    return Error { QStringLiteral("FileSystem"), code, message };
}

Error systemError(const QString& code, int number)
{
    return fileError(code, QString::fromLocal8Bit(std::strerror(number)));
}

Error cancellationError()
{
    return Error { QStringLiteral("Cancellation"), QStringLiteral("cancelled"), QStringLiteral("Sync was cancelled.") };
}

bool isCancelled(const ICloudDriveWorker::CancelFlag& cancel)
{
    return cancel && cancel->load();
}

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

ICloudDriveWorker::FileStamp stampOf(const struct stat& status)
{
    return { qint64(status.st_size), nanoseconds(status.st_mtim), quint64(status.st_ino), quint64(status.st_dev) };
}

// The status of the entry itself (a symbolic link is not followed): only a
// regular file may be read.
Expected<struct stat> regularFileStatus(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::unexpected(systemError(QStringLiteral("statFailed"), errno));
    if (!S_ISREG(status.st_mode))
        return std::unexpected(fileError(QStringLiteral("notRegularFile"), QStringLiteral("It is not a regular file.")));
    return status;
}

struct FileLimit {
    qint64 maximum = 0;
    std::optional<qint64> exact;
};

Error sizeError(const FileLimit& limit, qint64 size)
{
    if (limit.exact)
        return fileError(QStringLiteral("wrongSize"),
            QStringLiteral("It holds %1 bytes where %2 were expected.").arg(size).arg(*limit.exact));
    return fileError(QStringLiteral("tooLarge"), QStringLiteral("It holds %1 bytes, more than the %2 allowed.").arg(size).arg(limit.maximum));
}

// Reads a whole regular file within its limit, its size known before a byte
// is read. The open does not follow a link nor wait on a pipe, and the open
// file must still be the regular file that was looked at.
Expected<QByteArray> readRegularFile(const QString& path, const FileLimit& limit, ICloudDriveWorker::FileStamp* stamp = nullptr)
{
    const struct stat status = VORLEN_TRY(regularFileStatus(path));
    const qint64 size = status.st_size;
    if (size > limit.maximum || (limit.exact && size != *limit.exact))
        return std::unexpected(sizeError(limit, size));

    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::unexpected(systemError(QStringLiteral("openFailed"), errno));
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer { descriptor };
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0)
        return std::unexpected(systemError(QStringLiteral("statFailed"), errno));
    if (!S_ISREG(opened.st_mode) || opened.st_ino != status.st_ino || opened.st_dev != status.st_dev || opened.st_size != size)
        return std::unexpected(fileError(QStringLiteral("changed"), QStringLiteral("The file changed while it was read.")));

    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t chunk = ::read(descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
        if (chunk < 0 && errno == EINTR)
            continue;
        if (chunk < 0)
            return std::unexpected(systemError(QStringLiteral("readFailed"), errno));
        if (chunk == 0)
            return std::unexpected(fileError(QStringLiteral("changed"), QStringLiteral("The file changed while it was read.")));
        filled += qsizetype(chunk);
    }
    if (stamp)
        *stamp = stampOf(opened);
    return bytes;
}

// Replaces a file whole: other readers (and the sync tool) see the old file
// or the new one, never a part; flushed to the disk before it takes the name.
Expected<void> writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(fileError(QStringLiteral("writeFailed"), file.errorString()));
    file.setPermissions(ownerOnlyFile);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return std::unexpected(fileError(QStringLiteral("writeFailed"), file.errorString()));
    }
    if (!file.commit())
        return std::unexpected(fileError(QStringLiteral("writeFailed"), file.errorString()));
    return {};
}

bool entryExists(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// The names in a folder, hidden ones included; an absent folder lists empty.
Expected<QStringList> listFolder(const QString& path)
{
    const QDir folder(path);
    if (!entryExists(path))
        return QStringList();
    if (!folder.isReadable())
        return std::unexpected(fileError(QStringLiteral("listFailed"), QStringLiteral("The folder could not be read: ") + path));
    QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

QString folderPath(const QString& root, const QString& folder)
{
    return root + QLatin1Char('/') + folder;
}

QString joined(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

bool isJsonName(const QString& name)
{
    return name.endsWith(QStringLiteral(".json"));
}

// A payload's expected plain length, refused when a sealed blob of it could
// not be sized.
Expected<qint64> sealedBlobSize(const ClipPayloadRef& ref)
{
    if (ref.byteCount < 0 || ref.byteCount > std::numeric_limits<qint64>::max() / 2)
        return std::unexpected(CloudSyncError::invalidRecord());
    return ref.byteCount + DriveKeys::sealOverhead;
}

} // namespace

struct ICloudDriveWorker::State {
    std::shared_ptr<const PayloadVault> vault;
    DriveKeySource keySource;
    std::optional<QString> syncFolder;
    std::optional<QString> rootOverride;
    std::optional<QString> resolvedRoot;
    std::shared_ptr<const DriveKeys> keys;
    QHash<QString, FileStamp> mergedStamps;
    // This machine's state file as last found sealed under the current key.
    std::optional<FileStamp> ownStateSealed;

    Expected<QString> resolveRoot();
    Expected<const DriveKeys*> currentKeys() const;
    Expected<OperationsRead> readOperations(const QString& root, const QSet<QString>& processedNames);
    Expected<SnapshotsRead> readSnapshots(const QString& root);
    Expected<DriveSnapshot> readStateFile(const QString& path, const QString& name, const DriveKeys& keys, FileStamp* stamp,
        bool* unopened) const;
    Expected<BlobImport> importPayloadBlobs(const QList<ClipPayloadRef>& references, const QString& root);
    bool hasStateFile(const QString& writer, const QString& root);
    Expected<QHash<QString, QByteArray>> exportState(qint64 version, const QString& writer, const QList<DriveOperation>& operations,
        const QHash<QString, QList<ClipPayloadRef>>& payloads, const QString& root, const CancelFlag& cancel);
    Expected<void> exportBlob(const ClipPayloadRef& ref, const QString& payloadsPath, QSet<QString>& blobNames, const DriveKeys& keys);
    Expected<int> reclaimPayloadBlobs(const QList<ClipPayloadRef>& referenced, const QString& root, Date now, const CancelFlag& cancel);
};

QList<DriveOperation> ICloudDriveWorker::SnapshotsRead::operations() const
{
    QList<DriveOperation> all;
    for (const StateFileRead& file : files)
        all.append(file.operations);
    return all;
}

ICloudDriveWorker::ICloudDriveWorker(std::shared_ptr<const PayloadVault> vault, DriveKeySource keys, std::optional<QString> syncFolder,
    std::optional<QString> rootOverride)
    : m_state(std::make_shared<State>())
    , m_rootOverride(rootOverride)
{
    m_state->vault = std::move(vault);
    m_state->keySource = std::move(keys);
    m_state->syncFolder = std::move(syncFolder);
    m_state->rootOverride = std::move(rootOverride);
    // One thread, so that calls run one at a time in the order made.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

ICloudDriveWorker::~ICloudDriveWorker()
{
    // The calls under way hold the state; the pool waits for them as it goes.
}

template <class Work>
auto ICloudDriveWorker::run(Work work)
{
    return QtConcurrent::run(&m_pool, [state = m_state, work = std::move(work)] { return work(*state); });
}

QFuture<Expected<QString>> ICloudDriveWorker::resolveRoot()
{
    return run([](State& state) { return state.resolveRoot(); });
}

QFuture<Expected<ICloudDriveWorker::OperationsRead>> ICloudDriveWorker::readOperations(QString root, QSet<QString> processedNames)
{
    return run([root = std::move(root), processedNames = std::move(processedNames)](State& state) {
        return state.readOperations(root, processedNames);
    });
}

QFuture<Expected<ICloudDriveWorker::SnapshotsRead>> ICloudDriveWorker::readSnapshots(QString root)
{
    return run([root = std::move(root)](State& state) { return state.readSnapshots(root); });
}

QFuture<void> ICloudDriveWorker::rememberMergedSnapshots(QList<StateFileRead> files)
{
    return run([files = std::move(files)](State& state) {
        for (const StateFileRead& file : files)
            state.mergedStamps.insert(file.fileName, file.stamp);
    });
}

QFuture<Expected<ICloudDriveWorker::BlobImport>> ICloudDriveWorker::importPayloadBlobs(QList<ClipPayloadRef> references, QString root)
{
    return run([references = std::move(references), root = std::move(root)](State& state) {
        return state.importPayloadBlobs(references, root);
    });
}

QFuture<bool> ICloudDriveWorker::hasStateFile(QString writer, QString root)
{
    return run([writer = std::move(writer), root = std::move(root)](State& state) { return state.hasStateFile(writer, root); });
}

QFuture<Expected<QHash<QString, QByteArray>>> ICloudDriveWorker::exportState(qint64 version, QString writer,
    QList<DriveOperation> operations, QHash<QString, QList<ClipPayloadRef>> payloads, QString root, CancelFlag cancel)
{
    return run([=, writer = std::move(writer), operations = std::move(operations), payloads = std::move(payloads), root = std::move(root),
                   cancel = std::move(cancel)](State& state) {
        return state.exportState(version, writer, operations, payloads, root, cancel);
    });
}

QFuture<Expected<int>> ICloudDriveWorker::reclaimPayloadBlobs(QList<ClipPayloadRef> referenced, QString root, Date now, CancelFlag cancel)
{
    return run([=, referenced = std::move(referenced), root = std::move(root), cancel = std::move(cancel)](State& state) {
        return state.reclaimPayloadBlobs(referenced, root, now, cancel);
    });
}

// ---------------------------------------------------------------------------

Expected<QString> ICloudDriveWorker::State::resolveRoot()
{
    // The keys first: a pass that cannot seal has nothing to do in the folder.
    std::shared_ptr<const DriveKeys> loaded = VORLEN_TRY(keySource());
    if (keys && !loaded->sealsLike(*keys))
        ownStateSealed.reset();
    keys = std::move(loaded);
    // A folder that went (an unmounted share, a root removed by hand) is
    // looked for again as on the first pass.
    if (resolvedRoot && QFileInfo(*resolvedRoot).isDir())
        return *resolvedRoot;
    resolvedRoot.reset();
    QString root;
    if (rootOverride) {
        root = *rootOverride;
    } else {
        // The sync folder is the user's and the sync tool's: it is never made
        // here, or an unmounted share would fill the disk beneath it.
        if (!syncFolder || syncFolder->isEmpty() || !QFileInfo(*syncFolder).isDir())
            return std::unexpected(CloudSyncError::storageUnavailable());
        root = joined(*syncFolder, QStringLiteral("Vorlen"));
    }
    root = QDir::cleanPath(root);
    const bool rootExisted = QFileInfo(root).isDir();
    for (const QString& folder : { operationsFolder, payloadsFolder, stateFolder, quarantineFolder }) {
        const QString path = folderPath(root, folder);
        if (!QDir().mkpath(path))
            return std::unexpected(fileError(QStringLiteral("createFolder"), QStringLiteral("The folder could not be created: ") + path));
        QFile::setPermissions(path, ownerOnlyFolder);
    }
    if (!rootExisted)
        QFile::setPermissions(root, ownerOnlyFolder);
    resolvedRoot = root;
    return root;
}

Expected<const DriveKeys*> ICloudDriveWorker::State::currentKeys() const
{
    if (!keys)
        return std::unexpected(CloudSyncError::storageUnavailable());
    return keys.get();
}

Expected<ICloudDriveWorker::OperationsRead> ICloudDriveWorker::State::readOperations(const QString& root,
    const QSet<QString>& processedNames)
{
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    const QString folder = folderPath(root, operationsFolder);
    const QStringList names = VORLEN_TRY(listFolder(folder));
    OperationsRead read;
    for (const QString& name : names) {
        if (!isJsonName(name) || processedNames.contains(name))
            continue;
        const auto readOperation = [&]() -> Expected<DriveOperation> {
            const QByteArray sealed = VORLEN_TRY(readRegularFile(joined(folder, name), { maximumOperationFileBytes, std::nullopt }));
            Expected<QByteArray> plain = sealing.open(sealed);
            if (!plain) {
                // Sealed under a key this machine has not been given yet: it
                // is read again once the key is imported.
                read.unopened.append(name);
                return std::unexpected(plain.error());
            }
            const DriveOperation operation = VORLEN_TRY(decodeSortedJSON<DriveOperation>(*plain));
            VORLEN_TRY(operation.validate());
            return operation;
        };
        Expected<DriveOperation> operation = readOperation();
        if (operation)
            read.operations.append(std::move(*operation));
        else
            qCCritical(lcDriveWorker, "Ignored unreadable sync folder file %s: %s", qUtf8Printable(name),
                qUtf8Printable(operation.error().description()));
        if (operation || !read.unopened.contains(name))
            read.processed.insert(name);
    }
    return read;
}

Expected<DriveSnapshot> ICloudDriveWorker::State::readStateFile(const QString& path, const QString& name, const DriveKeys& sealing,
    FileStamp* stamp, bool* unopened) const
{
    const QByteArray sealed = VORLEN_TRY(readRegularFile(path, { maximumStateFileBytes, std::nullopt }, stamp));
    Expected<QByteArray> plain = sealing.open(sealed);
    if (!plain) {
        *unopened = true;
        return std::unexpected(plain.error());
    }
    DriveSnapshot snapshot = VORLEN_TRY(decodeSortedJSON<DriveSnapshot>(*plain));
    VORLEN_TRY(snapshot.validate(name));
    return snapshot;
}

Expected<ICloudDriveWorker::SnapshotsRead> ICloudDriveWorker::State::readSnapshots(const QString& root)
{
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    const QString folder = folderPath(root, stateFolder);
    const QStringList names = VORLEN_TRY(listFolder(folder));
    SnapshotsRead read;
    QHash<QString, FileStamp> stillThere;
    for (const QString& name : names) {
        if (!isJsonName(name))
            continue;
        const QString path = joined(folder, name);
        if (const auto merged = mergedStamps.constFind(name); merged != mergedStamps.cend()) {
            struct stat status {};
            if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode) && stampOf(status) == *merged) {
                stillThere.insert(name, *merged);
                ++read.unchanged;
                continue;
            }
        }
        FileStamp stamp;
        bool unopened = false;
        Expected<DriveSnapshot> snapshot = readStateFile(path, name, sealing, &stamp, &unopened);
        if (!snapshot) {
            qCCritical(lcDriveWorker, "Ignored unreadable sync folder state %s: %s", qUtf8Printable(name),
                qUtf8Printable(snapshot.error().description()));
            read.rejected.append(name);
            if (unopened)
                read.unopened.append(name);
            continue;
        }
        read.files.append(StateFileRead { name, stamp, std::move(snapshot->operations) });
    }
    // A file changed or gone is read whole the next time it is there.
    mergedStamps = std::move(stillThere);
    return read;
}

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
        const std::optional<QString> path = vault->filePath(ref.fileName);
        if (!path || !entryExists(*path))
            missing.append(ref);
    }
    if (missing.isEmpty())
        return import;

    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    const QString folder = folderPath(root, payloadsFolder);
    const QStringList names = VORLEN_TRY(listFolder(folder));
    // Every blob of a key is a candidate: a conflict copy or a damaged
    // duplicate must not hide the good one. Names in the written form first.
    QHash<QString, QList<DriveBlobName>> candidates;
    for (const QString& name : names) {
        if (std::optional<DriveBlobName> blob = DriveBlobName::split(name))
            candidates[blob->key()].append(std::move(*blob));
    }
    for (QList<DriveBlobName>& list : candidates) {
        std::stable_sort(list.begin(), list.end(), [](const DriveBlobName& a, const DriveBlobName& b) {
            return (a.contentDigest.size() == 64) > (b.contentDigest.size() == 64);
        });
    }

    for (const ClipPayloadRef& ref : missing) {
        const auto found = candidates.constFind(DriveBlobName::payloadBlobKey(ref.fileName, ref.byteCount));
        if (found == candidates.cend()) {
            import.missing.append(ref);
            continue;
        }
        const qsizetype storedBefore = import.stored.size();
        for (const DriveBlobName& blob : *found) {
            const QString blobFile = blob.key() + QLatin1Char('-') + blob.contentDigest + QStringLiteral(".blob");
            const auto storeBlob = [&]() -> Expected<void> {
                const qint64 sealedSize = VORLEN_TRY(sealedBlobSize(ref));
                const QByteArray sealed = VORLEN_TRY(readRegularFile(joined(folder, blobFile), { sealedSize, sealedSize }));
                const QByteArray plain = VORLEN_TRY(sealing.open(sealed));
                if (plain.size() != ref.byteCount || sha256Hex(plain) != blob.contentDigest)
                    return std::unexpected(CloudSyncError::invalidRecord());
                return vault->writePayload(plain, ref.fileName, ref.byteCount);
            };
            if (Expected<void> stored = storeBlob(); !stored) {
                qCCritical(lcDriveWorker, "Skipped payload blob for %s: %s", qUtf8Printable(ref.fileName),
                    qUtf8Printable(stored.error().description()));
                continue;
            }
            import.stored.append(ref);
            break;
        }
        if (import.stored.size() == storedBefore)
            import.missing.append(ref);
    }
    return import;
}

Expected<void> ICloudDriveWorker::State::exportBlob(const ClipPayloadRef& ref, const QString& payloadsPath, QSet<QString>& blobNames,
    const DriveKeys& sealing)
{
    const std::optional<QString> path = vault->filePath(ref.fileName);
    if (!path)
        return std::unexpected(CloudSyncError::invalidRecord());
    // The vault's own file, read as the vault reads it; never through a link.
    const struct stat status = VORLEN_TRY(regularFileStatus(*path));
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(PayloadVaultError::payloadMissing(ref.fileName));
    if (status.st_size != file.size())
        return std::unexpected(fileError(QStringLiteral("changed"), QStringLiteral("The file changed while it was read.")));
    QByteArray plain = VORLEN_TRY(vault->readPayload(file.readAll()));
    // A payload unlike its reference would reach the other machines under a
    // name that promises other bytes.
    if (plain.size() != ref.byteCount)
        return std::unexpected(CloudSyncError::invalidRecord());
    const QString name = DriveBlobName::make(ref.fileName, ref.byteCount, sha256Hex(plain));
    const QString blobPath = joined(payloadsPath, name);
    if (blobNames.contains(name)) {
        // Written once and left alone, unless it was sealed under a key this
        // machine has since replaced (the others may never have had it).
        const Expected<QByteArray> existing = readRegularFile(blobPath, { ref.byteCount + DriveKeys::sealOverhead, ref.byteCount + DriveKeys::sealOverhead });
        if (existing && sealing.isSealedWithCurrentKey(*existing))
            return {};
    }
    VORLEN_TRY(writeFileAtomically(blobPath, sealing.seal(plain)));
    blobNames.insert(name);
    return {};
}

bool ICloudDriveWorker::State::hasStateFile(const QString& writer, const QString& root)
{
    const QString name = writer + QStringLiteral(".json");
    if (!PayloadVault::isValidPayloadFileName(name) || !keys)
        return false;
    // A state file sealed under a key since replaced counts as missing, so
    // the pass writes it again under the key the others were given.
    const QString path = joined(folderPath(root, stateFolder), name);
    const Expected<struct stat> status = regularFileStatus(path);
    if (!status)
        return false;
    if (ownStateSealed && *ownStateSealed == stampOf(*status))
        return true;
    FileStamp stamp;
    const Expected<QByteArray> sealed = readRegularFile(path, { maximumStateFileBytes, std::nullopt }, &stamp);
    if (!sealed || !keys->isSealedWithCurrentKey(*sealed))
        return false;
    ownStateSealed = stamp;
    return true;
}

Expected<QHash<QString, QByteArray>> ICloudDriveWorker::State::exportState(qint64 version, const QString& writer,
    const QList<DriveOperation>& operations, const QHash<QString, QList<ClipPayloadRef>>& payloads, const QString& root,
    const CancelFlag& cancel)
{
    if (isCancelled(cancel))
        return std::unexpected(cancellationError());
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    const QString payloadsPath = folderPath(root, payloadsFolder);
    QSet<QString> blobNames;
    if (Expected<QStringList> names = listFolder(payloadsPath))
        blobNames = QSet<QString>(names->cbegin(), names->cend());

    QSet<ClipPayloadRef> done;
    for (const QList<ClipPayloadRef>& references : payloads) {
        for (const ClipPayloadRef& ref : references) {
            if (isCancelled(cancel))
                return std::unexpected(cancellationError());
            if (done.contains(ref))
                continue;
            done.insert(ref);
            const std::optional<QString> path = vault->filePath(ref.fileName);
            if (path && !entryExists(*path)) {
                qCCritical(lcDriveWorker, "Skipped exporting missing payload %s", qUtf8Printable(ref.fileName));
                continue;
            }
            if (Expected<void> exported = exportBlob(ref, payloadsPath, blobNames, sealing); !exported)
                qCCritical(lcDriveWorker, "Skipped unreadable payload %s: %s", qUtf8Printable(ref.fileName),
                    qUtf8Printable(exported.error().description()));
        }
    }
    if (isCancelled(cancel))
        return std::unexpected(cancellationError());

    const QString stateName = writer + QStringLiteral(".json");
    if (!PayloadVault::isValidPayloadFileName(stateName))
        return std::unexpected(CloudSyncError::invalidRecord());
    QByteArray plain = VORLEN_TRY(encodeSortedJSONSnapshot(version, writer, operations));
    const QByteArray sealed = sealing.seal(plain);
    wipeBytes(plain);
    const QString statePath = joined(folderPath(root, stateFolder), stateName);
    VORLEN_TRY(writeFileAtomically(statePath, sealed));
    // What was just written is this journal: reading it back would merge nothing.
    struct stat status {};
    if (::lstat(QFile::encodeName(statePath).constData(), &status) == 0) {
        mergedStamps.insert(stateName, stampOf(status));
        ownStateSealed = stampOf(status);
    }

    QHash<QString, QByteArray> written;
    written.reserve(operations.size());
    for (const DriveOperation& operation : operations)
        written.insert(operation.name, operation.wireData);
    return written;
}

Expected<int> ICloudDriveWorker::State::reclaimPayloadBlobs(const QList<ClipPayloadRef>& referenced, const QString& root, Date now,
    const CancelFlag& cancel)
{
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    // What every machine's state file still names is kept, whatever this
    // journal says; a state file that cannot be read could name anything, so
    // then nothing is collected.
    QSet<QString> keptKeys;
    for (const ClipPayloadRef& ref : referenced)
        keptKeys.insert(DriveBlobName::payloadBlobKey(ref.fileName, ref.byteCount));
    const QString statePath = folderPath(root, stateFolder);
    const QStringList stateNames = VORLEN_TRY(listFolder(statePath));
    for (const QString& name : stateNames) {
        if (!isJsonName(name))
            continue;
        if (isCancelled(cancel))
            return std::unexpected(cancellationError());
        bool unopened = false;
        const auto keysOfFile = [&]() -> Expected<void> {
            const DriveSnapshot snapshot = VORLEN_TRY(readStateFile(joined(statePath, name), name, sealing, nullptr, &unopened));
            for (const DriveOperation& operation : snapshot.operations) {
                if (operation.kind != CloudRecordKind::clip())
                    continue;
                const CloudEnvelope envelope = VORLEN_TRY(CloudEnvelope::decode(operation.wireData));
                if (envelope.deleted)
                    continue;
                const CloudClip clip = VORLEN_TRY(CloudClip::decode(envelope.body));
                for (const ClipPayloadRef& ref : clip.payloadReferences())
                    keptKeys.insert(DriveBlobName::payloadBlobKey(ref.fileName, ref.byteCount));
            }
            return {};
        };
        if (Expected<void> read = keysOfFile(); !read) {
            qCCritical(lcDriveWorker, "Skipped collecting payload blobs: the state file %s could not be read: %s", qUtf8Printable(name),
                qUtf8Printable(read.error().description()));
            return 0;
        }
    }

    const QString payloadsPath = folderPath(root, payloadsFolder);
    const QStringList names = VORLEN_TRY(listFolder(payloadsPath));
    QSet<QString> blobNames(names.cbegin(), names.cend());
    QSet<QString> blobKeys;
    for (const QString& name : names) {
        if (const std::optional<DriveBlobName> blob = DriveBlobName::split(name))
            blobKeys.insert(blob->key());
    }
    // Blobs still owed: a payload skipped when its clip went out (not here
    // yet, or unreadable then) is written once it is here.
    QSet<ClipPayloadRef> owed;
    for (const ClipPayloadRef& ref : referenced) {
        if (isCancelled(cancel))
            return std::unexpected(cancellationError());
        const QString key = DriveBlobName::payloadBlobKey(ref.fileName, ref.byteCount);
        if (blobKeys.contains(key) || owed.contains(ref))
            continue;
        owed.insert(ref);
        const std::optional<QString> path = vault->filePath(ref.fileName);
        if (!path || !entryExists(*path))
            continue;
        if (Expected<void> exported = exportBlob(ref, payloadsPath, blobNames, sealing); !exported)
            qCCritical(lcDriveWorker, "Skipped unreadable payload %s: %s", qUtf8Printable(ref.fileName),
                qUtf8Printable(exported.error().description()));
        else
            blobKeys.insert(key);
    }

    const qint64 cutoffMilliseconds = qint64(std::llround(now.unixSeconds() * 1000.0)) - qint64(blobRetentionSeconds * 1000);
    int removed = 0;
    for (const QString& name : names) {
        if (isCancelled(cancel))
            return std::unexpected(cancellationError());
        const std::optional<DriveBlobName> blob = DriveBlobName::split(name);
        if (!blob || keptKeys.contains(blob->key()))
            continue;
        const QString path = joined(payloadsPath, name);
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        // A copy keeps the modification time of its source; the status-change
        // time says when it arrived here.
        const qint64 changed = std::max(nanoseconds(status.st_mtim), nanoseconds(status.st_ctim));
        const qint64 changedMilliseconds = changed / 1000000;
        if (changedMilliseconds >= cutoffMilliseconds)
            continue;
        if (::unlink(QFile::encodeName(path).constData()) != 0) {
            qCCritical(lcDriveWorker, "Could not reclaim %s: %s", qUtf8Printable(name), std::strerror(errno));
            continue;
        }
        ++removed;
    }
    return removed;
}

} // namespace vorlen
