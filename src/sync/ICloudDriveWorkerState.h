#pragma once

// The worker's own state and steps, shared by its two source files; nothing
// outside the worker includes this.

#include "sync/ICloudDriveWorker.h"

namespace vorlen {

struct ICloudDriveWorker::State {
    std::shared_ptr<const PayloadVault> vault;
    DriveKeySource keySource;
    std::optional<QString> syncFolder;
    std::optional<QString> rootOverride;
    std::optional<QString> resolvedRoot;
    std::shared_ptr<const DriveKeys> keys;
    // State files as they were when they last merged without fault.
    QHash<QString, FileStamp> mergedStamps;
    // Files refused, as they were then: not read again until they change, or
    // until the keys do (what did not open may open then).
    struct Refusal {
        FileStamp stamp;
        bool unopened = false;
    };
    QHash<QString, Refusal> refusedStates;
    QHash<QString, FileStamp> unopenedOperations;
    // This machine's state file as last found sealed under the current key.
    std::optional<FileStamp> ownStateSealed;
    // The watched folders as this worker accounts for them ("State/x.json"
    // to the file's stamp): what it wrote itself, and what it has reported.
    QHash<QString, FileStamp> accounted;
    // References refused for the size they name, each said once.
    QSet<ClipPayloadRef> oversizedReported;

    Expected<QString> resolveRoot();
    Expected<void> checkFolders(const QString& root) const;
    QString displayName(const QString& folder) const;
    Expected<const DriveKeys*> currentKeys() const;
    Expected<OperationsRead> readOperations(const QString& root, const QSet<QString>& processedNames);
    Expected<SnapshotsRead> readSnapshots(const QString& root, const QString& ownWriter);
    Expected<DriveSnapshot> readStateFile(const QString& path, const QString& name, const DriveKeys& keys, FileStamp* stamp,
        bool* unopened) const;
    Expected<BlobImport> importPayloadBlobs(const QList<ClipPayloadRef>& references, const QString& root);
    bool hasStateFile(const QString& writer, const QString& root);
    Expected<QHash<QString, QByteArray>> exportState(qint64 version, const QString& writer, const QList<DriveOperation>& operations,
        const QHash<QString, QList<ClipPayloadRef>>& payloads, const QString& root, const CancelFlag& cancel);
    Expected<void> exportBlob(const ClipPayloadRef& ref, const QString& payloadsPath, QSet<QString>& blobNames, const DriveKeys& keys);
    Expected<int> reclaimPayloadBlobs(const QList<ClipPayloadRef>& referenced, const QString& root, Date now, const CancelFlag& cancel);
    bool takeForeignChanges(const QString& root);

    QHash<QString, FileStamp> watchedListing(const QString& root) const;
    void noteWritten(const QString& folder, const QString& name, const FileStamp& stamp);
    void noteRemoved(const QString& folder, const QString& name);
};

namespace driveworker {

inline const QString operationsFolder = QStringLiteral("Operations");
inline const QString payloadsFolder = QStringLiteral("Payloads");
inline const QString stateFolder = QStringLiteral("State");
inline const QString quarantineFolder = QStringLiteral("Quarantine");

inline QString joined(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

Error cancellationError();
bool isCancelled(const ICloudDriveWorker::CancelFlag& cancel);

} // namespace driveworker

} // namespace vorlen
