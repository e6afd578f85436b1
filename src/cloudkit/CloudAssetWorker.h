#pragma once

#include "model/ClipRepresentation.h"
#include "platform/Error.h"
#include "sync/CloudChunk.h"
#include "sync/CloudClip.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <memory>
#include <optional>

namespace vorlen {

class CloudRecordKeys;
class PayloadVault;

// The file work of the cloud record engine, off the main thread: the sealed
// backup of the journal, the chunk files an upload reads (sealed under the
// record keys, so the service never holds a chunk it could read), checking
// received chunks and putting payloads back together in the vault, the
// portable archives of files that clips name, and restoring them.
//
// Calls run one at a time, in the order made, on a thread of the worker's
// own (or at once, on the caller's thread, for tests); only values cross.
// Everything lives in files:
//   <sync folder>/legacy-manifest-v2.enc   the journal backup, sealed, written once
//   <staging>/<asset record name>          one chunk sealed for upload (folder 0700, files 0600)
//   <vault>/<asset record name>.chunk      a received chunk, sealed
//   <vault>/portable-<keyed digest>.archive   a portable archive, sealed
//   <sync folder>/Files/<sha256 of the archive name>/<file name>   a restored file or folder
//   <vault>/<URL payload>.resolved-url     the URL of the restored copy
// where the sync folder is "CloudSyncV2" beside the vault's payload folder.
// Staged chunks are swept from the staging folder whenever asked, so none
// outlives an engine start or sync being switched off.
class CloudAssetWorker final {
public:
    enum class Execution { ownThread, callerThread };

    struct StagedChunk {
        QString filePath;
        // Of the plain chunk, which the receiver checks once it opened the file.
        QString sha256;
    };

    enum class RestoreOutcome {
        restored,
        // The archive's target was already there; its URL was written again.
        alreadyRestored,
        // The file the clip names exists on this machine: it stays the clip's.
        originalPresent,
        // The URL payload that names the original has not arrived yet.
        waitingForURL,
    };

    static QString syncFolder(const PayloadVault& vault);
    // The default staging folder: "Staging" in the sync folder, which lies
    // in the private data folder.
    static QString stagingFolder(const PayloadVault& vault);
    static QString manifestFileName() { return QStringLiteral("legacy-manifest-v2.enc"); }

    CloudAssetWorker(std::shared_ptr<const PayloadVault> vault, std::shared_ptr<const CloudRecordKeys> keys, QString staging,
        Execution execution = Execution::ownThread);
    ~CloudAssetWorker();
    CloudAssetWorker(const CloudAssetWorker&) = delete;
    CloudAssetWorker& operator=(const CloudAssetWorker&) = delete;

    const QString& staging() const;
    // What the worker names and seals chunks with; the coordinator names and seals records alike.
    const std::shared_ptr<const CloudRecordKeys>& keys() const;

    // Keeps the journal backup, once: an existing one is left as it is.
    QFuture<Expected<void>> prepareStaging(QByteArray manifest);
    // Writes one chunk, sealed, into the staging folder, from the chunk
    // received earlier when there is one, else cut from the payload.
    QFuture<Expected<StagedChunk>> stageChunk(CloudChunk chunk);
    // Opens a downloaded chunk, checks its length and digest, keeps it sealed
    // in the vault and, once every chunk of its payload is here, writes the payload.
    QFuture<Expected<void>> receiveChunk(CloudChunk chunk, QString file, QString sha256);
    // The portable archive of the file a URL payload names, kept in the
    // vault. Nothing when the file or folder would make an archive over
    // `maximumBytes` (at most 2 GiB are ever archived): it then travels as a
    // reference only. The tree is walked and summed before anything is read.
    QFuture<Expected<std::optional<CloudPortableFile>>> archivePortableFile(ClipPayloadRef urlPayload, qint64 maximumBytes);
    // Makes a received archive a file (or folder) on this machine, unless the
    // original is here.
    QFuture<Expected<RestoreOutcome>> restorePortableFile(CloudPortableFile file);
    // Removes one staged chunk; never fails.
    QFuture<void> removeStagedFile(QString name);
    // Removes every staged chunk.
    QFuture<void> sweepStaging();

    struct State;

private:
    template <class Work>
    auto run(Work work);

    std::shared_ptr<State> m_state;
    Execution m_execution;
    QThreadPool m_pool;
};

} // namespace vorlen
