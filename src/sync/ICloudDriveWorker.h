#pragma once

#include "model/ClipRepresentation.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "sync/DriveFiles.h"
#include "sync/DriveKeys.h"
#include "sync/DriveSnapshot.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>

namespace vorlen {

class PayloadVault;

// All file work of the folder sync, off the main thread: the layout below the
// root ("Operations", "Payloads", "State", "Quarantine"), this machine's
// sealed state file, the sealed payload blobs, copying missing payloads into
// the vault, and collecting blobs nothing needs any more.
//
// Calls run one at a time, in the order made, on one thread of the worker's
// own; each hands back a QFuture of plain values for the caller to co_await.
// The folder is shared with other machines and whatever tools copy it, so
// nothing read from it is trusted: the root and its folders must be folders
// of their own (a link in their place stops sync), only files named as this
// layout names them are looked at, only regular files are read, each up to a
// size fixed per kind, and every file is opened with the sync keys before
// its bytes are looked at. A file refused once is not read again until it
// changes. A sync tool delivers whole files, so nothing here ever waits for
// a download; its temporary and conflict files fall to the name rules.
class ICloudDriveWorker final {
public:
    // Set by the caller to stop an export or a collection at its next step.
    using CancelFlag = std::shared_ptr<std::atomic_bool>;
    static CancelFlag makeCancelFlag() { return std::make_shared<std::atomic_bool>(false); }

    static constexpr qint64 maximumStateFileBytes = qint64(256) << 20;
    static constexpr qint64 maximumOperationFileBytes = qint64(16) << 20;
    static constexpr double blobRetentionSeconds = 86400;

    using FileStamp = DriveFileStamp;

    // The folder cannot be used as it stands; the message says why, in words
    // for the user (the coordinator shows it as the unavailable phase).
    static QString unavailableDomain() { return QStringLiteral("SyncFolderUnavailable"); }
    static Error unavailable(const QString& message);
    static QString linkedFolderMessage(const QString& folder);

    struct OperationsRead {
        QList<DriveOperation> operations;
        // Files read (valid or not) in this call; they are never read again.
        QSet<QString> processed;
        // Files that open under no key here: they stay unprocessed and are
        // read again once they change or the keys do.
        QStringList unopened;
        int waiting = 0;
    };

    struct StateFileRead {
        QString fileName;
        FileStamp stamp;
        QList<DriveOperation> operations;
    };
    struct SnapshotsRead {
        // The accepted state files that changed since they last merged.
        QList<StateFileRead> files;
        // Other machines' state files refused (logged when first seen);
        // `unopened` are those that open under no key here (another
        // writer's key not imported yet).
        QStringList rejected;
        QStringList unopened;
        // This machine's own file is there but not as it wrote it: it is
        // written again, and blocks nothing.
        bool ownStateUnreadable = false;
        int unchanged = 0;
        int waiting = 0;

        QList<DriveOperation> operations() const;
    };

    struct BlobImport {
        QList<ClipPayloadRef> stored;
        // References still without a vault file: no usable blob yet.
        QList<ClipPayloadRef> missing;
        int waiting = 0;
    };

    // `syncFolder` is the user's folder that a sync tool replicates; the root
    // is "Vorlen" inside it. A root override is the root itself.
    ICloudDriveWorker(std::shared_ptr<const PayloadVault> vault, DriveKeySource keys, std::optional<QString> syncFolder,
        std::optional<QString> rootOverride = std::nullopt);
    ~ICloudDriveWorker();
    ICloudDriveWorker(const ICloudDriveWorker&) = delete;
    ICloudDriveWorker& operator=(const ICloudDriveWorker&) = delete;

    bool usesUbiquityContainer() const { return !m_rootOverride; }

    // The root, its four folders made (0700) on the first success and
    // looked at again on every call: a link in place of any of them fails
    // with `unavailable`. And the keys the keychain holds now, which the rest
    // of the pass seals and opens with. storageUnavailable without a sync
    // folder; the keychain's error when the keys cannot be had.
    QFuture<Expected<QString>> resolveRoot();
    QFuture<Expected<OperationsRead>> readOperations(QString root, QSet<QString> processedNames);
    // A state file whose size, modification time and inode are those it had
    // when it last merged without fault (rememberMergedSnapshots), or when it
    // was last refused, is not opened again: an idle pass reads no file.
    // `ownWriter` names this machine's own file.
    QFuture<Expected<SnapshotsRead>> readSnapshots(QString root, QString ownWriter);
    QFuture<void> rememberMergedSnapshots(QList<StateFileRead> files);
    QFuture<Expected<BlobImport>> importPayloadBlobs(QList<ClipPayloadRef> references, QString root);
    QFuture<bool> hasStateFile(QString writer, QString root);
    // Writes the blobs the payloads lack, then the state file; the result maps
    // every operation's name to the bytes written for it.
    QFuture<Expected<QHash<QString, QByteArray>>> exportState(qint64 version, QString writer, QList<DriveOperation> operations,
        QHash<QString, QList<ClipPayloadRef>> payloads, QString root, CancelFlag cancel);
    // Writes the blobs still owed for `referenced` payloads that are here,
    // then removes every blob that neither they nor any state file in the
    // folder needs and that has not changed for a day (the later of its
    // modification and status-change times, strictly before now - 86,400 s).
    // A blob of an earlier naming is needed only while its payload has no
    // blob of the current one. Collects nothing while any state file cannot
    // be read: what it needs is unknown. The result is the number of blobs
    // removed.
    QFuture<Expected<int>> reclaimPayloadBlobs(QList<ClipPayloadRef> referenced, QString root, Date now, CancelFlag cancel);

    // Whether the watched folders ("State", "Operations", "Payloads") hold
    // anything this worker did not write itself and has not reported yet: a
    // new, changed or removed file. What it finds counts as reported.
    // Notices of the folders are mostly the echo of the worker's own writes;
    // this tells them by name from what another machine delivered.
    QFuture<bool> takeForeignChanges(QString root);

    struct State;

private:
    template <class Work>
    auto run(Work work);

    std::shared_ptr<State> m_state;
    const std::optional<QString> m_rootOverride;
    QThreadPool m_pool;
};

} // namespace vorlen
