#include "sync/ICloudDriveWorker.h"

#include "model/CloudSyncError.h"
#include "model/PayloadVault.h"
#include "platform/Log.h"
#include "platform/Sha256.h"
#include "sync/ICloudDriveWorkerState.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

namespace vorlen {

using namespace driveworker;

namespace {

bool isLinkError(const Error& error)
{
    return error.code == QStringLiteral("folderIsLink");
}

// A refused state file as the phase and the log tell it.
ICloudDriveWorker::UnreadableState refusalOf(const QString& name, const Error& error, const DriveKeys::Head& head)
{
    ICloudDriveWorker::UnreadableState refusal { name, false, {} };
    if (DriveSealError::isOtherKey(error)) {
        refusal.otherKey = true;
        refusal.keyID = head.keyID;
    }
    return refusal;
}

} // namespace

Error ICloudDriveWorker::stateTooLargeError(qint64 bytes)
{
    return Error { QStringLiteral("SyncFolder"), QStringLiteral("stateTooLarge"),
        QStringLiteral("This computer's clips and folders take %1 MB in the sync folder, more than the %2 MB the other computers "
                       "read. Lower the history size in Settings to sync again.")
            .arg((bytes + (1 << 20) - 1) >> 20)
            .arg(maximumStateFileBytes >> 20) };
}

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

QStringList ICloudDriveWorker::SnapshotsRead::rejected() const
{
    QStringList names;
    for (const UnreadableState& state : unreadable)
        names.append(state.fileName);
    return names;
}

bool ICloudDriveWorker::SnapshotsRead::joins(bool settled) const
{
    return !unopened().isEmpty() && !othersUnderCurrentKey && !settled && !ownOpens;
}

bool ICloudDriveWorker::SnapshotsRead::stranded() const
{
    return !othersUnderCurrentKey && !othersOfEarlierBuilds && (!othersUnderReplacedKeys.isEmpty() || !unopened().isEmpty());
}

QStringList ICloudDriveWorker::SnapshotsRead::unopened() const
{
    QStringList names;
    for (const UnreadableState& state : unreadable) {
        if (state.otherKey)
            names.append(state.fileName);
    }
    return names;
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

QFuture<Expected<ICloudDriveWorker::OperationsRead>> ICloudDriveWorker::readOperations(QString root, QSet<QString> processedNames,
    QString ownWriter)
{
    Q_UNUSED(root);
    return run([processedNames = std::move(processedNames), ownWriter = std::move(ownWriter)](State& state) {
        return state.readOperations(ownWriter, processedNames);
    });
}

QFuture<Expected<ICloudDriveWorker::SnapshotsRead>> ICloudDriveWorker::readSnapshots(QString root, QString ownWriter)
{
    Q_UNUSED(root);
    return run([ownWriter = std::move(ownWriter)](State& state) { return state.readSnapshots(ownWriter); });
}

QFuture<void> ICloudDriveWorker::rememberMergedSnapshots(QList<StateFileRead> files, bool adoptOwn)
{
    return run([files = std::move(files), adoptOwn](State& state) { state.rememberMerged(files, adoptOwn); });
}

QFuture<Expected<ICloudDriveWorker::BlobImport>> ICloudDriveWorker::importPayloadBlobs(QList<ClipPayloadRef> references, QString root)
{
    Q_UNUSED(root);
    return run([references = std::move(references)](State& state) { return state.importPayloadBlobs(references); });
}

QFuture<Expected<ICloudDriveWorker::BlobsOwed>> ICloudDriveWorker::writeOwedBlobs(QList<ClipPayloadRef> references, QString root,
    CancelFlag cancel)
{
    Q_UNUSED(root);
    return run([references = std::move(references), cancel = std::move(cancel)](State& state) {
        return state.writeOwedBlobs(references, cancel);
    });
}

QFuture<Expected<QHash<QString, QByteArray>>> ICloudDriveWorker::exportState(qint64 version, QString writer,
    QList<DriveOperation> operations, QString root, CancelFlag cancel)
{
    Q_UNUSED(root);
    return run([=, writer = std::move(writer), operations = std::move(operations), cancel = std::move(cancel)](State& state) {
        return state.exportState(version, writer, operations, cancel);
    });
}

QFuture<Expected<QHash<QString, QByteArray>>> ICloudDriveWorker::exportOperations(QString writer, QList<DriveOperation> operations,
    QString root, CancelFlag cancel)
{
    Q_UNUSED(root);
    return run([writer = std::move(writer), operations = std::move(operations), cancel = std::move(cancel)](State& state) {
        return state.exportOperations(writer, operations, cancel);
    });
}

QFuture<int> ICloudDriveWorker::removeFoldedOperationFiles(QString root)
{
    Q_UNUSED(root);
    return run([](State& state) { return state.removeFoldedOperationFiles(); });
}

QFuture<Expected<int>> ICloudDriveWorker::reclaimPayloadBlobs(QList<ClipPayloadRef> referenced, QString root, Date now, CancelFlag cancel)
{
    Q_UNUSED(root);
    return run([=, referenced = std::move(referenced), cancel = std::move(cancel)](State& state) {
        return state.reclaimPayloadBlobs(referenced, now, cancel);
    });
}

QFuture<bool> ICloudDriveWorker::takeForeignChanges(QString root)
{
    Q_UNUSED(root);
    return run([](State& state) { return state.takeForeignChanges(); });
}

// ---------------------------------------------------------------------------

QString ICloudDriveWorker::State::displayName(const QString& folder) const
{
    const QString root = rootOverride ? QFileInfo(*rootOverride).fileName() : QStringLiteral("Vorlen");
    return folder.isEmpty() ? root : root + QLatin1Char('/') + folder;
}

// Looked at before anything is written or removed: a folder of ours replaced
// by a link meanwhile is refused with the same words as at the pass's start.
Expected<void> ICloudDriveWorker::State::checkFolders() const
{
    const std::pair<const DriveFolder*, QString> subfolders[] = { { &folders.operations, operationsFolder },
        { &folders.payloads, payloadsFolder }, { &folders.state, stateFolder }, { &folders.quarantine, quarantineFolder } };
    for (const auto& [folder, name] : subfolders) {
        if (!folder->isOpen() || folder->isStillAt(folders.root, name))
            continue;
        const std::optional<struct stat> there = folders.root.entryStatus(name);
        if (there && S_ISLNK(there->st_mode))
            return std::unexpected(unavailable(linkedFolderMessage(displayName(name))));
    }
    return {};
}

// Each pass opens the folders anew, never through a link; the rest of the
// pass reaches every file through them. A folder of ours that is missing is
// made again: a sync tool carrying the removal of the tree from another
// computer takes it apart piece by piece, around what this one writes
// meanwhile, and leaves any part of it. The sync folder itself is never made.
Expected<void> ICloudDriveWorker::State::openFolders(const QString& root, bool firstOpening)
{
    const QFileInfo rootInfo(root);
    // The sync folder is the user's and the sync tool's: it is never made
    // here, or an unmounted share would fill the disk beneath it. It may
    // itself be a link: the user chose it. A root override's parent is made.
    if (rootOverride && !QFileInfo::exists(rootInfo.path()) && !QDir().mkpath(rootInfo.path()))
        return std::unexpected(
            driveFileError(QStringLiteral("createFolder"), QStringLiteral("The folder could not be created: ") + rootInfo.path()));
    const DriveFolder parent = VORLEN_TRY(DriveFolder::openChosen(rootInfo.path()));
    Folders opened;
    const auto own = [&](const DriveFolder& in, const QString& name, const QString& shown) -> Expected<DriveFolder> {
        bool made = false;
        Expected<DriveFolder> folder = DriveFolder::openOwn(in, name, true, &made);
        if (!folder && isLinkError(folder.error()))
            return std::unexpected(unavailable(linkedFolderMessage(displayName(shown))));
        // Ours alone: a folder made now, and on the first opening those
        // found; the root only when made here, as the user may have given
        // it modes of their own.
        if (folder && (made || (firstOpening && !shown.isEmpty())))
            folder->setMode(0700);
        if (folder && made && !firstOpening)
            qCWarning(lcDriveWorker, "Made %s again: it was removed from the sync folder", qUtf8Printable(displayName(shown)));
        return folder;
    };
    opened.root = VORLEN_TRY(own(parent, rootInfo.fileName(), QString()));
    opened.operations = VORLEN_TRY(own(opened.root, operationsFolder, operationsFolder));
    opened.payloads = VORLEN_TRY(own(opened.root, payloadsFolder, payloadsFolder));
    opened.state = VORLEN_TRY(own(opened.root, stateFolder, stateFolder));
    opened.quarantine = VORLEN_TRY(own(opened.root, quarantineFolder, quarantineFolder));
    folders = std::move(opened);
    return {};
}

Expected<QString> ICloudDriveWorker::State::resolveRoot()
{
    // The keys first: a pass that cannot seal has nothing to do in the folder.
    std::shared_ptr<const DriveKeys> loaded = VORLEN_TRY(keySource());
    if (keys && !loaded->sealsLike(*keys)) {
        // What was written last under the old key is written again.
        ownWritten.reset();
        owedLookedAt.reset();
        lookupKeys.clear();
    }
    if (keys && !loaded->opensLike(*keys)) {
        refusedStates.clear();
        unopenedOperations.clear();
        refusedBlobs.clear();
        mergedStates.clear();
    }
    keys = std::move(loaded);
    // A root that went (an unmounted share, a root removed by hand) is
    // looked for again as on the first pass.
    if (resolvedRoot && entryStatus(*resolvedRoot)) {
        VORLEN_TRY(openFolders(*resolvedRoot, false));
        return *resolvedRoot;
    }
    resolvedRoot.reset();
    folders = {};
    QString root;
    if (rootOverride) {
        root = QDir::cleanPath(*rootOverride);
    } else {
        if (!syncFolder || syncFolder->isEmpty() || !QFileInfo(*syncFolder).isDir())
            return std::unexpected(CloudSyncError::storageUnavailable());
        root = QDir::cleanPath(joined(*syncFolder, QStringLiteral("Vorlen")));
    }
    VORLEN_TRY(openFolders(root, true));
    resolvedRoot = root;
    // A new folder holds none of the blobs looked for before.
    owedLookedAt.reset();
    // Everything there now is read by the pass that resolved the root.
    accounted = watchedListing();
    return root;
}

Expected<const DriveKeys*> ICloudDriveWorker::State::currentKeys() const
{
    if (!keys)
        return std::unexpected(CloudSyncError::storageUnavailable());
    return keys.get();
}

Expected<ICloudDriveWorker::OperationsRead> ICloudDriveWorker::State::readOperations(const QString& ownWriter,
    const QSet<QString>& processedNames)
{
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    const DriveFolder& folder = folders.operations;
    const QStringList names = VORLEN_TRY(folder.list());
    OperationsRead read;
    QHash<QString, FileStamp> stillUnopened;
    QHash<QString, FileStamp> stillUnfolded;
    QHash<QString, FileStamp> stillFolded;
    for (const QString& name : names) {
        if (!DriveOperation::isOperationFileName(name))
            continue;
        read.present.insert(name);
        // This machine's own: what they hold is in its journal. One found
        // from an earlier run is folded with the next state file.
        if (DriveOperation::isOperationFileOf(name, ownWriter)) {
            if (const auto folded = foldedOperations.constFind(name); folded != foldedOperations.cend()) {
                stillFolded.insert(name, *folded);
                continue;
            }
            const std::optional<struct stat> status = folder.entryStatus(name);
            stillUnfolded.insert(name, unfoldedOperations.value(name, status ? driveFileStampOf(*status) : FileStamp {}));
            continue;
        }
        if (processedNames.contains(name))
            continue;
        // Sealed under a key this machine has not been given, or no sealed
        // file at all: it waits, unread, until it changes or a key arrives.
        if (const auto unopened = unopenedOperations.constFind(name); unopened != unopenedOperations.cend()) {
            const std::optional<struct stat> status = folder.entryStatus(name);
            if (status && driveFileStampOf(*status) == *unopened) {
                stillUnopened.insert(name, *unopened);
                read.unopened.append(name);
                continue;
            }
        }
        FileStamp stamp;
        const DriveFileHeadCheck head = [&](QByteArrayView bytes, qint64 size) {
            return checkDriveRecordFileHead(sealing, bytes, size, DriveOperation::legacyPlainPrefix());
        };
        Expected<DriveOperation> operation = [&]() -> Expected<DriveOperation> {
            const QByteArray sealed = VORLEN_TRY(folder.read(name, { maximumOperationFileBytes, {} }, &stamp, head));
            return DriveOperation::openFile(sealed, sealing);
        }();
        if (operation) {
            read.operations.append(std::move(*operation));
            read.processed.insert(name);
            continue;
        }
        qCCritical(lcDriveWorker, "Ignored unreadable sync folder file %s: %s", qUtf8Printable(escapedFileName(name)),
            qUtf8Printable(operation.error().description()));
        if (DriveSealError::isOtherKey(operation.error()) || DriveSealError::isNotOpened(operation.error())) {
            if (stamp == FileStamp {}) {
                if (const std::optional<struct stat> status = folder.entryStatus(name))
                    stamp = driveFileStampOf(*status);
            }
            stillUnopened.insert(name, stamp);
            read.unopened.append(name);
        } else {
            read.processed.insert(name);
        }
    }
    unopenedOperations = std::move(stillUnopened);
    unfoldedOperations = std::move(stillUnfolded);
    foldedOperations = std::move(stillFolded);
    read.own = unfoldedOperations.keys();
    read.own.sort();
    return read;
}

namespace {

// What tells one version of a sealed file from another without reading it
// whole: its first bytes and its tag.
constexpr qsizetype refusedTailBytes = PayloadVault::tagLength;

QByteArray endsOf(const QByteArray& bytes)
{
    if (bytes.size() <= driveFileHeadBytes + refusedTailBytes)
        return bytes;
    return bytes.first(driveFileHeadBytes) + bytes.last(refusedTailBytes);
}

bool sameFile(const DriveFileStamp& a, const DriveFileStamp& b)
{
    return a.size == b.size && a.inode == b.inode && a.device == b.device;
}

} // namespace

Expected<DriveSnapshot> ICloudDriveWorker::State::readStateFile(const QString& name, FileStamp* stamp, QByteArray* digest,
    DriveKeys::Head* head, UnreadableState* refusal, QByteArray* ends) const
{
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    const DriveFileHeadCheck check = [&](QByteArrayView bytes, qint64 size) {
        if (head)
            *head = sealing.readHead(bytes);
        return checkDriveRecordFileHead(sealing, bytes, size, DriveSnapshot::legacyPlainPrefix());
    };
    DriveKeys::Head seen;
    if (!head)
        head = &seen;
    Expected<DriveSnapshot> snapshot = [&]() -> Expected<DriveSnapshot> {
        const QByteArray sealed = VORLEN_TRY(folders.state.read(name, { maximumStateFileBytes, {} }, stamp, check));
        Expected<DriveSnapshot> opened = DriveSnapshot::openFile(sealed, name, sealing);
        // Only a file that opened is told by its digest; a refused one costs
        // its size once, in the box's check.
        if (opened && digest)
            *digest = sha256(sealed);
        if (!opened && ends)
            *ends = endsOf(sealed);
        return opened;
    }();
    if (!snapshot && refusal)
        *refusal = refusalOf(name, snapshot.error(), *head);
    return snapshot;
}

std::optional<ICloudDriveWorker::State::Refusal> ICloudDriveWorker::State::refusedAgain(const QString& name,
    const FileStamp& current) const
{
    const auto refused = refusedStates.constFind(name);
    if (refused == refusedStates.cend())
        return std::nullopt;
    if (refused->stamp == current)
        return *refused;
    // Touched, or changed in place under the same header, nonce and tag, a
    // file that did not open opens no better: its ends say so, where reading
    // it whole again would cost its size at every touch.
    FileStamp seen;
    if (!refused->ends.isEmpty() && sameFile(refused->stamp, current)) {
        const Expected<QByteArray> ends = folders.state.readEnds(name, driveFileHeadBytes, refusedTailBytes, &seen);
        if (ends && *ends == refused->ends && seen == current)
            return Refusal { current, refused->reason, refused->ends };
    }
    return std::nullopt;
}

ICloudDriveWorker::OwnState ICloudDriveWorker::State::judgeOwnFile(const StateFileRead& file)
{
    if (ownWritten && (ownWritten->stamp == file.stamp || ownWritten->digest == file.digest)) {
        // The bytes written last, copied back by a sync tool.
        ownWritten->stamp = file.stamp;
        return OwnState::current;
    }
    if (ownWritten) {
        qCWarning(lcDriveWorker, "This computer's state file in the sync folder is not as it wrote it last (generation %lld, "
                                 "written %lld): it is written again",
            qlonglong(file.generation), qlonglong(ownWritten->generation));
        return OwnState::stale;
    }
    // Under a replaced key, or in an earlier build's form.
    if (file.head.sealing != DriveKeys::Sealing::currentKey)
        return OwnState::stale;
    ownSeen = OwnWrite { file.stamp, file.digest, file.generation };
    return OwnState::unknown;
}

Expected<ICloudDriveWorker::SnapshotsRead> ICloudDriveWorker::State::readSnapshots(const QString& ownWriter)
{
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    const QStringList names = VORLEN_TRY(folders.state.list());
    const QString ownName = ownWriter + QStringLiteral(".json");
    SnapshotsRead read;
    read.keyID = sealing.keyID();
    QHash<QString, Merged> stillMerged;
    QHash<QString, Refusal> stillRefused;
    bool ownFound = false;
    bool ownConflicts = false;
    // Another machine's file that opened tells which key it seals with.
    const auto noteOpened = [&](const QString& name, const DriveKeys::Head& head) {
        if (head.sealing == DriveKeys::Sealing::currentKey)
            read.othersUnderCurrentKey = true;
        else if (head.sealing == DriveKeys::Sealing::rememberedKey)
            read.othersUnderReplacedKeys.append(ReplacedKeyState { name, head.keyID });
        else
            read.othersOfEarlierBuilds = true;
    };
    for (const QString& name : names) {
        const bool isStateFile = DriveSnapshot::isStateFileName(name);
        const std::optional<QString> copyOf = isStateFile ? std::nullopt : DriveSnapshot::conflictCopyOf(name);
        if (!isStateFile && !copyOf)
            continue;
        const bool own = (copyOf ? *copyOf : name) == ownName;
        const bool ownFile = own && !copyOf;
        const std::optional<struct stat> status = folders.state.entryStatus(name);
        if (!status)
            continue;
        ownFound = ownFound || ownFile;
        const FileStamp current = driveFileStampOf(*status);
        // Unchanged since it merged: nothing new in it. This machine's own
        // file only while it is as written last.
        if (const auto merged = mergedStates.constFind(name); merged != mergedStates.cend() && S_ISREG(status->st_mode)
            && current == merged->stamp && (!ownFile || (ownWritten && ownWritten->stamp == current))) {
            stillMerged.insert(name, *merged);
            if (!own)
                noteOpened(name, merged->head);
            ++read.unchanged;
            if (ownFile) {
                read.ownState = OwnState::current;
                read.ownOpens = true;
            }
            continue;
        }
        const auto refuse = [&](const Refusal& refusal) {
            stillRefused.insert(name, refusal);
            if (ownFile)
                read.ownState = OwnState::stale;
            else
                read.unreadable.append(refusal.reason);
        };
        if (const std::optional<Refusal> refused = refusedAgain(name, current)) {
            refuse(*refused);
            continue;
        }
        FileStamp stamp = current;
        QByteArray digest;
        DriveKeys::Head head;
        UnreadableState refusal;
        QByteArray ends;
        Expected<DriveSnapshot> snapshot = readStateFile(name, &stamp, &digest, &head, &refusal, &ends);
        if (!snapshot) {
            // Another machine's file that names the key this machine seals
            // with says that they share it, readable or not.
            read.othersUnderCurrentKey = read.othersUnderCurrentKey || (!own && head.sealing == DriveKeys::Sealing::currentKey);
            // A file only touched since it was refused is refused again
            // without a word: its size alone said it.
            const auto before = refusedStates.constFind(name);
            if (before == refusedStates.cend() || before->stamp.size != current.size || before->stamp.inode != current.inode
                || before->reason != refusal)
                qCCritical(lcDriveWorker, "Ignored unreadable sync folder state %s: %s", qUtf8Printable(escapedFileName(name)),
                    qUtf8Printable(snapshot.error().description()));
            refuse(Refusal { current, refusal, ends });
            continue;
        }
        StateFileRead file { name, stamp, std::move(snapshot->operations), own, copyOf.has_value(), snapshot->generation, digest,
            head };
        if (own)
            ownGenerationSeen = std::max(ownGenerationSeen, file.generation);
        else
            noteOpened(name, head);
        read.ownOpens = read.ownOpens || ownFile;
        if (ownFile)
            read.ownState = judgeOwnFile(file);
        if (own && copyOf)
            ownConflicts = true;
        read.files.append(std::move(file));
    }
    if (!ownFound)
        read.ownState = OwnState::missing;
    // A conflict copy of the own file holds what another version of it held:
    // the file is written again with all of it.
    if (ownConflicts && read.ownState != OwnState::missing)
        read.ownState = OwnState::stale;
    // A file changed or gone is read whole the next time it is there.
    mergedStates = std::move(stillMerged);
    refusedStates = std::move(stillRefused);
    return read;
}

void ICloudDriveWorker::State::rememberMerged(const QList<StateFileRead>& files, bool adoptOwn)
{
    for (const StateFileRead& file : files) {
        mergedStates.insert(file.fileName, Merged { file.stamp, file.head });
        if (file.own && file.conflictCopy)
            ownConflictCopies.insert(file.fileName, file.stamp);
        if (file.own && !file.conflictCopy && adoptOwn && ownSeen && ownSeen->stamp == file.stamp)
            ownWritten = ownSeen;
    }
}

Expected<QHash<QString, QByteArray>> ICloudDriveWorker::State::exportState(qint64 version, const QString& writer,
    const QList<DriveOperation>& operations, const CancelFlag& cancel)
{
    if (isCancelled(cancel))
        return std::unexpected(cancellationError());
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    const QString stateName = writer + QStringLiteral(".json");
    if (!PayloadVault::isValidPayloadFileName(stateName))
        return std::unexpected(CloudSyncError::invalidRecord());
    const qint64 generation = std::max(ownWritten ? ownWritten->generation : 0, ownGenerationSeen) + 1;
    const QByteArray sealed = VORLEN_TRY((DriveSnapshot { version, writer, operations, generation }.sealFile(sealing)));
    // The other computers would refuse it from its size: better said here.
    if (sealed.size() > maximumStateFileBytes)
        return std::unexpected(stateTooLargeError(sealed.size()));
    // Whatever stands at the name (a stranger's file, a link) is replaced.
    VORLEN_TRY(checkFolders());
    FileStamp stamp;
    VORLEN_TRY(folders.state.write(stateName, sealed, &stamp));
    // What was just written is this journal: reading it back would merge nothing.
    mergedStates.insert(stateName, Merged { stamp, { DriveKeys::Sealing::currentKey, sealing.keyID() } });
    refusedStates.remove(stateName);
    ownWritten = OwnWrite { stamp, sha256(sealed), generation };
    ownGenerationSeen = generation;
    noteWritten(stateFolder, stateName, stamp);
    // The file holds what this machine's operation files held.
    foldedOperations.insert(unfoldedOperations);
    unfoldedOperations.clear();
    // And what the conflict copies of it held, merged before this export.
    for (auto it = ownConflictCopies.cbegin(); it != ownConflictCopies.cend(); ++it) {
        if (folders.state.remove(it.key(), it.value())) {
            qCInfo(lcDriveWorker, "Removed %s, a conflict copy of this computer's state file, once merged into it",
                qUtf8Printable(escapedFileName(it.key())));
            mergedStates.remove(it.key());
            noteRemoved(stateFolder, it.key());
        }
    }
    ownConflictCopies.clear();

    QHash<QString, QByteArray> written;
    written.reserve(operations.size());
    for (const DriveOperation& operation : operations)
        written.insert(operation.name, operation.wireData);
    return written;
}

Expected<QHash<QString, QByteArray>> ICloudDriveWorker::State::exportOperations(const QString& writer,
    const QList<DriveOperation>& operations, const CancelFlag& cancel)
{
    const DriveKeys& sealing = *VORLEN_TRY(currentKeys());
    VORLEN_TRY(checkFolders());
    QHash<QString, QByteArray> written;
    for (const DriveOperation& operation : operations) {
        if (isCancelled(cancel))
            return std::unexpected(cancellationError());
        const QByteArray sealed = VORLEN_TRY(operation.sealFile(sealing));
        const QString name = DriveOperation::makeOperationFileName(writer);
        FileStamp stamp;
        VORLEN_TRY(folders.operations.write(name, sealed, &stamp));
        unfoldedOperations.insert(name, stamp);
        noteWritten(operationsFolder, name, stamp);
        written.insert(operation.name, operation.wireData);
    }
    return written;
}

int ICloudDriveWorker::State::removeFoldedOperationFiles()
{
    int removed = 0;
    for (auto it = foldedOperations.cbegin(); it != foldedOperations.cend(); ++it) {
        // One that changed since it was written is no longer what it held.
        if (folders.operations.remove(it.key(), it.value())) {
            noteRemoved(operationsFolder, it.key());
            ++removed;
        }
    }
    foldedOperations.clear();
    return removed;
}

// ---------------------------------------------------------------------------
// Telling the worker's own writes from the others'

QHash<QString, ICloudDriveWorker::FileStamp> ICloudDriveWorker::State::watchedListing() const
{
    QHash<QString, FileStamp> listing;
    const std::pair<const DriveFolder*, QString> watched[] = { { &folders.state, stateFolder },
        { &folders.operations, operationsFolder }, { &folders.payloads, payloadsFolder } };
    for (const auto& [folder, folderName] : watched) {
        const Expected<QStringList> names = folder->list();
        if (!names)
            continue;
        for (const QString& name : *names) {
            // A temporary file of ours is never there between two calls.
            if (name.startsWith(QStringLiteral(".vorlen-")))
                continue;
            if (const std::optional<struct stat> status = folder->entryStatus(name))
                listing.insert(joined(folderName, name), driveFileStampOf(*status));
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

bool ICloudDriveWorker::State::takeForeignChanges()
{
    QHash<QString, FileStamp> listing = watchedListing();
    const bool changed = listing != accounted;
    accounted = std::move(listing);
    return changed;
}

} // namespace vorlen
