#include "sync/ICloudDriveWorker.h"

#include "model/CloudSyncError.h"
#include "model/PayloadVault.h"
#include "platform/Log.h"
#include "sync/ICloudDriveWorkerState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen {

using namespace driveworker;

namespace {

// Makes a folder of ours (0700) or finds it as one; a link or a file in its
// place is refused. The mode is set on the folder itself, never through a
// link put there meanwhile.
Expected<void> makePlainFolder(const QString& path, bool setMode)
{
    bool missing = false;
    if (Expected<void> plain = checkPlainFolder(path, &missing); !plain && !missing)
        return plain;
    if (missing && ::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(driveFileError(QStringLiteral("createFolder"), QStringLiteral("The folder could not be created: ") + path));
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return checkPlainFolder(path);
    if (setMode)
        ::fchmod(descriptor, 0700);
    ::close(descriptor);
    return {};
}

bool isLinkError(const Error& error)
{
    return error.code == QStringLiteral("folderIsLink");
}

} // namespace

Error driveworker::cancellationError()
{
    return Error { QStringLiteral("Cancellation"), QStringLiteral("cancelled"), QStringLiteral("Sync was cancelled.") };
}

bool driveworker::isCancelled(const ICloudDriveWorker::CancelFlag& cancel)
{
    return cancel && cancel->load();
}

Error ICloudDriveWorker::unavailable(const QString& message)
{
    return Error { unavailableDomain(), QStringLiteral("unavailable"), message };
}

QString ICloudDriveWorker::linkedFolderMessage(const QString& folder)
{
    return QStringLiteral("“%1” in the sync folder is a link to another place, so sync leaves it alone. "
                          "Replace the link with a plain folder to sync again.")
        .arg(folder);
}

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

QFuture<Expected<ICloudDriveWorker::SnapshotsRead>> ICloudDriveWorker::readSnapshots(QString root, QString ownWriter)
{
    return run([root = std::move(root), ownWriter = std::move(ownWriter)](State& state) { return state.readSnapshots(root, ownWriter); });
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

QFuture<bool> ICloudDriveWorker::takeForeignChanges(QString root)
{
    return run([root = std::move(root)](State& state) { return state.takeForeignChanges(root); });
}

// ---------------------------------------------------------------------------

QString ICloudDriveWorker::State::displayName(const QString& folder) const
{
    const QString root = rootOverride ? QFileInfo(*rootOverride).fileName() : QStringLiteral("Vorlen");
    return folder.isEmpty() ? root : root + QLatin1Char('/') + folder;
}

// Looked at on every pass: a folder of ours replaced by a link would have
// the pass write sealed files, set modes and collect blobs wherever it points.
Expected<void> ICloudDriveWorker::State::checkFolders(const QString& root) const
{
    for (const QString& folder : { QString(), operationsFolder, payloadsFolder, stateFolder, quarantineFolder }) {
        bool missing = false;
        const Expected<void> plain = checkPlainFolder(folder.isEmpty() ? root : joined(root, folder), &missing);
        if (!plain && isLinkError(plain.error()))
            return std::unexpected(unavailable(linkedFolderMessage(displayName(folder))));
        // A folder removed later is not made again; listing it gives nothing.
        if (!plain && !missing)
            return plain;
    }
    return {};
}

Expected<QString> ICloudDriveWorker::State::resolveRoot()
{
    // The keys first: a pass that cannot seal has nothing to do in the folder.
    std::shared_ptr<const DriveKeys> loaded = VORLEN_TRY(keySource());
    if (keys && !loaded->sealsLike(*keys))
        ownStateSealed.reset();
    if (keys && !loaded->opensLike(*keys)) {
        refusedStates.clear();
        unopenedOperations.clear();
    }
    keys = std::move(loaded);
    // A folder that went (an unmounted share, a root removed by hand) is
    // looked for again as on the first pass.
    if (resolvedRoot && entryStatus(*resolvedRoot)) {
        VORLEN_TRY(checkFolders(*resolvedRoot));
        return *resolvedRoot;
    }
    resolvedRoot.reset();
    QString root;
    if (rootOverride) {
        root = QDir::cleanPath(*rootOverride);
        if (!entryStatus(root) && !QDir().mkpath(QFileInfo(root).path()))
            return std::unexpected(driveFileError(QStringLiteral("createFolder"), QStringLiteral("The folder could not be created: ") + root));
    } else {
        // The sync folder is the user's and the sync tool's: it is never made
        // here, or an unmounted share would fill the disk beneath it. It may
        // itself be a link: the user chose it.
        if (!syncFolder || syncFolder->isEmpty() || !QFileInfo(*syncFolder).isDir())
            return std::unexpected(CloudSyncError::storageUnavailable());
        root = QDir::cleanPath(joined(*syncFolder, QStringLiteral("Vorlen")));
    }
    const bool rootExisted = entryStatus(root).has_value();
    for (const QString& folder : { QString(), operationsFolder, payloadsFolder, stateFolder, quarantineFolder }) {
        const Expected<void> made = makePlainFolder(folder.isEmpty() ? root : joined(root, folder), !folder.isEmpty() || !rootExisted);
        if (!made && isLinkError(made.error()))
            return std::unexpected(unavailable(linkedFolderMessage(displayName(folder))));
        if (!made)
            return std::unexpected(made.error());
    }
    resolvedRoot = root;
    // Everything there now is read by the pass that resolved the root.
    accounted = watchedListing(root);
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
    const QString folder = joined(root, operationsFolder);
    const QStringList names = VORLEN_TRY(listDriveFolder(folder));
    OperationsRead read;
    QHash<QString, FileStamp> stillUnopened;
    for (const QString& name : names) {
        if (!DriveOperation::isOperationFileName(name) || processedNames.contains(name))
            continue;
        const QString path = joined(folder, name);
        // Sealed under a key this machine has not been given, or no sealed
        // file at all: it waits, unread, until it changes or a key arrives.
        if (const auto unopened = unopenedOperations.constFind(name); unopened != unopenedOperations.cend()) {
            const std::optional<struct stat> status = entryStatus(path);
            if (status && driveFileStampOf(*status) == *unopened) {
                stillUnopened.insert(name, *unopened);
                read.unopened.append(name);
                continue;
            }
        }
        FileStamp stamp;
        bool unopened = false;
        const auto readOperation = [&]() -> Expected<DriveOperation> {
            const QByteArray sealed = VORLEN_TRY(readDriveFile(path, { maximumOperationFileBytes, std::nullopt }, &stamp));
            return DriveOperation::openFile(sealed, sealing, &unopened);
        };
        Expected<DriveOperation> operation = readOperation();
        if (operation) {
            read.operations.append(std::move(*operation));
            read.processed.insert(name);
            continue;
        }
        qCCritical(lcDriveWorker, "Ignored unreadable sync folder file %s: %s", qUtf8Printable(escapedFileName(name)),
            qUtf8Printable(operation.error().description()));
        if (unopened) {
            stillUnopened.insert(name, stamp);
            read.unopened.append(name);
        } else {
            read.processed.insert(name);
        }
    }
    unopenedOperations = std::move(stillUnopened);
    return read;
}

Expected<DriveSnapshot> ICloudDriveWorker::State::readStateFile(const QString& path, const QString& name, const DriveKeys& sealing,
    FileStamp* stamp, bool* unopened) const
{
    const QByteArray sealed = VORLEN_TRY(readDriveFile(path, { maximumStateFileBytes, std::nullopt }, stamp));
    return DriveSnapshot::openFile(sealed, name, sealing, unopened);
}

Expected<ICloudDriveWorker::SnapshotsRead> ICloudDriveWorker::State::readSnapshots(const QString& root, const QString& ownWriter)
{
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    const QString folder = joined(root, stateFolder);
    const QStringList names = VORLEN_TRY(listDriveFolder(folder));
    const QString ownName = ownWriter + QStringLiteral(".json");
    SnapshotsRead read;
    QHash<QString, FileStamp> stillMerged;
    QHash<QString, Refusal> stillRefused;
    const auto refuse = [&](const QString& name, const Refusal& refusal) {
        stillRefused.insert(name, refusal);
        if (name == ownName) {
            read.ownStateUnreadable = true;
            return;
        }
        read.rejected.append(name);
        if (refusal.unopened)
            read.unopened.append(name);
    };
    for (const QString& name : names) {
        if (!DriveSnapshot::isStateFileName(name))
            continue;
        const QString path = joined(folder, name);
        const std::optional<struct stat> status = entryStatus(path);
        if (!status)
            continue;
        const FileStamp current = driveFileStampOf(*status);
        if (const auto merged = mergedStamps.constFind(name); merged != mergedStamps.cend() && S_ISREG(status->st_mode) && current == *merged) {
            stillMerged.insert(name, *merged);
            ++read.unchanged;
            continue;
        }
        if (const auto refused = refusedStates.constFind(name); refused != refusedStates.cend() && refused->stamp == current) {
            refuse(name, *refused);
            continue;
        }
        FileStamp stamp = current;
        bool unopened = false;
        Expected<DriveSnapshot> snapshot = readStateFile(path, name, sealing, &stamp, &unopened);
        if (!snapshot) {
            qCCritical(lcDriveWorker, "Ignored unreadable sync folder state %s: %s", qUtf8Printable(escapedFileName(name)),
                qUtf8Printable(snapshot.error().description()));
            refuse(name, Refusal { current, unopened });
            continue;
        }
        read.files.append(StateFileRead { name, stamp, std::move(snapshot->operations) });
    }
    // A file changed or gone is read whole the next time it is there.
    mergedStamps = std::move(stillMerged);
    refusedStates = std::move(stillRefused);
    return read;
}

bool ICloudDriveWorker::State::hasStateFile(const QString& writer, const QString& root)
{
    const QString name = writer + QStringLiteral(".json");
    if (!PayloadVault::isValidPayloadFileName(name) || !keys)
        return false;
    // A state file sealed under a key since replaced counts as missing, so
    // the pass writes it again under the key the others were given; so does
    // anything else found under its name.
    const QString path = joined(joined(root, stateFolder), name);
    const std::optional<struct stat> status = entryStatus(path);
    if (!status || !S_ISREG(status->st_mode))
        return false;
    if (ownStateSealed && *ownStateSealed == driveFileStampOf(*status))
        return true;
    FileStamp stamp;
    const Expected<QByteArray> sealed = readDriveFile(path, { maximumStateFileBytes, std::nullopt }, &stamp);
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
    VORLEN_TRY(checkFolders(root));
    const QString payloadsPath = joined(root, payloadsFolder);
    QSet<QString> blobNames;
    if (Expected<QStringList> names = listDriveFolder(payloadsPath))
        blobNames = QSet<QString>(names->cbegin(), names->cend());

    QSet<ClipPayloadRef> done;
    for (const QList<ClipPayloadRef>& references : payloads) {
        for (const ClipPayloadRef& ref : references) {
            if (isCancelled(cancel))
                return std::unexpected(cancellationError());
            if (done.contains(ref))
                continue;
            done.insert(ref);
            if (PayloadVault::isValidPayloadFileName(ref.fileName) && !vault->exists(ref.fileName)) {
                qCCritical(lcDriveWorker, "Skipped exporting missing payload %s", qUtf8Printable(escapedFileName(ref.fileName)));
                continue;
            }
            if (Expected<void> exported = exportBlob(ref, payloadsPath, blobNames, sealing); !exported)
                qCCritical(lcDriveWorker, "Skipped unreadable payload %s: %s", qUtf8Printable(escapedFileName(ref.fileName)),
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
    // Whatever stands at the name (a stranger's file, a link) is replaced.
    VORLEN_TRY(checkFolders(root));
    FileStamp stamp;
    VORLEN_TRY(writeDriveFile(joined(joined(root, stateFolder), stateName), sealed, &stamp));
    // What was just written is this journal: reading it back would merge nothing.
    mergedStamps.insert(stateName, stamp);
    refusedStates.remove(stateName);
    ownStateSealed = stamp;
    noteWritten(stateFolder, stateName, stamp);

    QHash<QString, QByteArray> written;
    written.reserve(operations.size());
    for (const DriveOperation& operation : operations)
        written.insert(operation.name, operation.wireData);
    return written;
}

// ---------------------------------------------------------------------------
// Telling the worker's own writes from the others'

QHash<QString, ICloudDriveWorker::FileStamp> ICloudDriveWorker::State::watchedListing(const QString& root) const
{
    QHash<QString, FileStamp> listing;
    for (const QString& folder : { stateFolder, operationsFolder, payloadsFolder }) {
        const QString path = joined(root, folder);
        const Expected<QStringList> names = listDriveFolder(path);
        if (!names)
            continue;
        for (const QString& name : *names) {
            // A temporary file of ours is never there between two calls.
            if (name.startsWith(QStringLiteral(".vorlen-")))
                continue;
            if (const std::optional<struct stat> status = entryStatus(joined(path, name)))
                listing.insert(joined(folder, name), driveFileStampOf(*status));
        }
    }
    return listing;
}

void ICloudDriveWorker::State::noteWritten(const QString& folder, const QString& name, const FileStamp& stamp)
{
    accounted.insert(joined(folder, name), stamp);
}

void ICloudDriveWorker::State::noteRemoved(const QString& folder, const QString& name)
{
    accounted.remove(joined(folder, name));
}

bool ICloudDriveWorker::State::takeForeignChanges(const QString& root)
{
    QHash<QString, FileStamp> listing = watchedListing(root);
    const bool changed = listing != accounted;
    accounted = std::move(listing);
    return changed;
}

} // namespace vorlen
