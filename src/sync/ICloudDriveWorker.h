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
// sealed state file and operation files, the sealed payload blobs, copying
// missing payloads into the vault, writing the blobs the folder lacks, and
// collecting blobs nothing needs any more.
//
// Calls run one at a time, in the order made, on one thread of the worker's
// own; each hands back a QFuture of plain values for the caller to co_await.
// The folder is shared with other machines and whatever tools copy it, so
// nothing read from it is trusted: the root and its folders must be folders
// of their own (a link in their place stops sync), opened once per pass and
// every file reached through them; only files named as this layout names
// them are looked at, only regular files are read, each up to a size fixed
// per kind, and a sealed file's header says whether it is for us before the
// rest of it is read. A file refused once is not read again until it
// changes, and is logged once. A sync tool delivers whole files, so nothing
// here ever waits for a download; its temporary files fall to the name
// rules, and its conflict copies of state files are read as candidates for
// the writer's state.
class ICloudDriveWorker final {
public:
    // Set by the caller to stop an export or a collection at its next step.
    using CancelFlag = std::shared_ptr<std::atomic_bool>;
    static CancelFlag makeCancelFlag() { return std::make_shared<std::atomic_bool>(false); }

    // The largest state and operation files read, and written: anything
    // larger is refused from its size alone, before a byte is read, however
    // sound its header. A state file holds one computer's whole journal,
    // about 1.5 KB a clip, so 64 MB is some forty thousand clips, forty
    // times the largest history Settings offers; an operation file holds one
    // record, and a record too large for one goes out in the state file.
    static constexpr qint64 maximumStateFileBytes = (qint64(64) << 20) + DriveKeys::sealOverhead;
    static constexpr qint64 maximumOperationFileBytes = (qint64(1) << 20) + DriveKeys::sealOverhead;
    // Whether a record goes out in an operation file of its own: its sealed
    // file, JSON with the wire form in Base64 and padded, stays below half
    // as much again as the wire form.
    static bool fitsOperationFile(const DriveOperation& record)
    {
        return record.wireData.size() <= maximumOperationFileBytes / 2;
    }
    static constexpr double blobRetentionSeconds = 86400;

    using FileStamp = DriveFileStamp;

    // The folder cannot be used as it stands; the message says why, in words
    // for the user (the coordinator shows it as the unavailable phase).
    static QString unavailableDomain() { return QStringLiteral("SyncFolderUnavailable"); }
    static Error unavailable(const QString& message);
    static QString linkedFolderMessage(const QString& folder);
    // This computer's state file would be larger than the others read.
    static Error stateTooLargeError(qint64 bytes);

    struct OperationsRead {
        QList<DriveOperation> operations;
        // Files read (valid or not) in this call; they are never read again.
        QSet<QString> processed;
        // Files that open under no key here: they stay unprocessed and are
        // read again once they change or the keys do.
        QStringList unopened;
        // Every operation file in the folder now: the names of files gone
        // need not be remembered any more.
        QSet<QString> present;
        // This machine's own operation files that no state file it wrote holds yet.
        QStringList own;
        int waiting = 0;
    };

    // A state file (or a conflict copy of one) that was refused.
    struct UnreadableState {
        QString fileName;
        // Sealed under a key this computer does not have, as opposed to
        // damaged (sealed under a key it has, and unreadable). `keyID` names
        // the key when the file says (a file of an earlier build does not).
        bool otherKey = false;
        QByteArray keyID;
        friend bool operator==(const UnreadableState&, const UnreadableState&) = default;
    };

    // Another computer's state file that opened only under a key this one
    // replaced (`keyID`): that computer has not taken the key this one seals with.
    struct ReplacedKeyState {
        QString fileName;
        QByteArray keyID;
        friend bool operator==(const ReplacedKeyState&, const ReplacedKeyState&) = default;
    };

    struct StateFileRead {
        QString fileName;
        FileStamp stamp;
        QList<DriveOperation> operations;
        // This machine's own file, or a conflict copy of it.
        bool own = false;
        bool conflictCopy = false;
        qint64 generation = 0;
        // SHA-256 of the file's bytes.
        QByteArray digest;
        // Which key sealed it, as its header says.
        DriveKeys::Head head;
    };

    // This machine's own state file as found in the folder.
    enum class OwnState {
        missing,
        // As this worker wrote it last (or adopted it).
        current,
        // Not as written last: older, another's, damaged, under a replaced
        // key or in an earlier build's form, or with conflict copies beside
        // it. It is written again.
        stale,
        // Read for the first time since the worker began, and sound: whether
        // it holds all this machine wrote is for the journal to tell.
        unknown,
    };

    struct SnapshotsRead {
        // The accepted state files (and conflict copies) that changed since
        // they last merged.
        QList<StateFileRead> files;
        // Other machines' files refused (each logged when first seen).
        QList<UnreadableState> unreadable;
        // Whether another machine's state file in the folder is sealed under
        // the key this machine seals with now: they share it.
        bool othersUnderCurrentKey = false;
        // Another machine's file of an earlier build, without a header: it
        // may share this machine's key.
        bool othersOfEarlierBuilds = false;
        QList<ReplacedKeyState> othersUnderReplacedKeys;
        // This machine's own state file is there and opens: it has written
        // here under a key it has.
        bool ownOpens = false;
        // The id of the key this machine seals with now.
        QByteArray keyID;
        OwnState ownState = OwnState::missing;
        int unchanged = 0;
        int waiting = 0;

        QList<DriveOperation> operations() const;
        // Whether this machine joins the folder: other machines' files are
        // sealed under a key it does not have, none under its own, its own
        // file does not open, and it is no settled member of the folder
        // (`settled`: it synced with another machine, or wrote its own file
        // here under the key it seals with). It writes nothing then: a state
        // file under its own key would split the folder in two.
        bool joins(bool settled) const;
        // Whether this machine, not joining, has a key that opens none of the
        // other machines' files: what it writes reaches none of them. A file
        // under a key it never had may be a stranger's, not another
        // machine's; it cannot tell, and says so.
        bool stranded() const;
        // The names of the refused files, and of those sealed under another key.
        QStringList rejected() const;
        QStringList unopened() const;
    };

    struct BlobImport {
        QList<ClipPayloadRef> stored;
        // References still without a vault file: no usable blob yet.
        QList<ClipPayloadRef> missing;
        int waiting = 0;
    };

    struct BlobsOwed {
        // Blobs written by this call.
        int written = 0;
        // Payloads here whose blob the folder lacks and that could not be written.
        QList<ClipPayloadRef> unwritten;
    };

    // `syncFolder` is the user's folder that a sync tool replicates; the root
    // is "Vorlen" inside it. A root override is the root itself.
    ICloudDriveWorker(std::shared_ptr<const PayloadVault> vault, DriveKeySource keys, std::optional<QString> syncFolder,
        std::optional<QString> rootOverride = std::nullopt);
    ~ICloudDriveWorker();
    ICloudDriveWorker(const ICloudDriveWorker&) = delete;
    ICloudDriveWorker& operator=(const ICloudDriveWorker&) = delete;

    bool usesUbiquityContainer() const { return !m_rootOverride; }

    // The start of a pass: the keys the keychain holds now, which the rest of
    // the pass seals and opens with, and the root and its four folders,
    // opened for the pass (made, 0700, whenever one is missing, so a tree
    // removed whole or in part is made again). A link in place of
    // any of them fails with `unavailable`. storageUnavailable without a sync
    // folder; the keychain's error when the keys cannot be had.
    QFuture<Expected<QString>> resolveRoot();
    // Operation files not read before; `ownWriter`'s own are never read.
    QFuture<Expected<OperationsRead>> readOperations(QString root, QSet<QString> processedNames, QString ownWriter = {});
    // A state file whose size, modification time and inode are those it had
    // when it last merged without fault (rememberMergedSnapshots), or when it
    // was last refused, is not opened again: an idle pass reads no file.
    // `ownWriter` names this machine's own file.
    QFuture<Expected<SnapshotsRead>> readSnapshots(QString root, QString ownWriter);
    // The files that merged without fault; of this machine's own, `adopted`
    // says that the journal found it holding all this machine wrote, so it
    // counts as written last; its conflict copies go once the file that
    // holds what they held is written.
    QFuture<void> rememberMergedSnapshots(QList<StateFileRead> files, bool adoptOwn = false);
    QFuture<Expected<BlobImport>> importPayloadBlobs(QList<ClipPayloadRef> references, QString root);
    // Writes the blob of every payload of `references` that is here and that
    // the folder lacks, found by the folder's listing alone; nothing is read
    // from the folder. Looks again only when the folder, the keys or the
    // references changed since the last look that left nothing owed.
    QFuture<Expected<BlobsOwed>> writeOwedBlobs(QList<ClipPayloadRef> references, QString root, CancelFlag cancel);
    // Writes this machine's whole state file; the result maps every
    // operation's name to the bytes written for it. The file now holds what
    // this machine's operation files held (they go later, see below), and
    // the conflict copies of its own file that merged go now.
    QFuture<Expected<QHash<QString, QByteArray>>> exportState(qint64 version, QString writer, QList<DriveOperation> operations,
        QString root, CancelFlag cancel);
    // Writes one small operation file per record, each a new file: a sync
    // tool forwards a new file at once, where it holds back a file that
    // keeps changing. The result as for exportState.
    QFuture<Expected<QHash<QString, QByteArray>>> exportOperations(QString writer, QList<DriveOperation> operations, QString root,
        CancelFlag cancel);
    // Removes this machine's operation files that the last state file
    // written holds; the result is how many went. The caller waits a while
    // after the state file, so that the other machines have it before its
    // operation files go.
    QFuture<int> removeFoldedOperationFiles(QString root);
    // Removes every blob that neither `referenced` payloads nor any state
    // file in the folder needs and that has not changed for a day (the later
    // of its modification and status-change times, strictly before now -
    // 86,400 s). A blob of an earlier naming is needed only while its payload
    // has no blob of the current one. Collects nothing while any state file
    // cannot be read: what it needs is unknown. The result is the number of
    // blobs removed.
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
