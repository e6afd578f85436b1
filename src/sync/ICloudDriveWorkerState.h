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
    // The folders of the layout, opened by the pass's first step.
    struct Folders {
        DriveFolder root;
        DriveFolder operations;
        DriveFolder payloads;
        DriveFolder state;
        DriveFolder quarantine;
    } folders;
    std::shared_ptr<const DriveKeys> keys;

    // State files (and conflict copies) as they were when they last merged
    // without fault, and which key sealed them.
    struct Merged {
        FileStamp stamp;
        DriveKeys::Head head;
    };
    QHash<QString, Merged> mergedStates;
    // Files refused, as they were then: not read again until they change, or
    // until the keys do (what did not open may open then).
    struct Refusal {
        FileStamp stamp;
        UnreadableState reason;
        // Of a file refused only once read whole: its first and last bytes
        // (the header, the nonce and the tag of a sealed file).
        QByteArray ends;
    };
    QHash<QString, Refusal> refusedStates;
    QHash<QString, FileStamp> unopenedOperations;
    QHash<QString, FileStamp> refusedBlobs;

    // This machine's own state file as it last wrote it, or as it found it
    // holding all it wrote; and the greatest generation seen of it.
    struct OwnWrite {
        FileStamp stamp;
        QByteArray digest;
        qint64 generation = 0;
    };
    std::optional<OwnWrite> ownWritten;
    std::optional<OwnWrite> ownSeen;
    qint64 ownGenerationSeen = 0;
    // Conflict copies of the own file that merged: they go once a state file
    // holding what they held is written.
    QHash<QString, FileStamp> ownConflictCopies;
    // This machine's operation files: those no state file written holds
    // yet, and those the last one holds.
    QHash<QString, FileStamp> unfoldedOperations;
    QHash<QString, FileStamp> foldedOperations;

    // The last look for owed blobs that left nothing owed: while the
    // "Payloads" folder, the keys and the references stay as they were then,
    // nothing is owed.
    struct OwedLook {
        FileStamp folder;
        QByteArray keyID;
        size_t referencesHash = 0;
        qsizetype count = 0;
        friend bool operator==(const OwedLook&, const OwedLook&) = default;
    };
    std::optional<OwedLook> owedLookedAt;
    // Lookup keys of payloads under the current naming key.
    QHash<ClipPayloadRef, QString> lookupKeys;
    QSet<ClipPayloadRef> unwritableReported;

    // The watched folders as this worker accounts for them ("State/x.json"
    // to the file's stamp): what it wrote itself, and what it has reported.
    QHash<QString, FileStamp> accounted;
    // References refused for the size they name, each said once.
    QSet<ClipPayloadRef> oversizedReported;

    Expected<QString> resolveRoot();
    Expected<void> openFolders(const QString& root, bool firstOpening);
    Expected<void> checkFolders() const;
    QString displayName(const QString& folder) const;
    Expected<const DriveKeys*> currentKeys() const;
    Expected<OperationsRead> readOperations(const QString& ownWriter, const QSet<QString>& processedNames);
    Expected<SnapshotsRead> readSnapshots(const QString& ownWriter);
    // A file refused before that is known unchanged in what made it fail:
    // refused again without reading it whole.
    std::optional<Refusal> refusedAgain(const QString& name, const FileStamp& current) const;
    // What this machine's own state file, just opened, says of what it wrote.
    OwnState judgeOwnFile(const StateFileRead& file);
    // Reads one state file or conflict copy; on refusal, `refusal` says why,
    // and `ends` holds the file's first and last bytes when it was read whole.
    Expected<DriveSnapshot> readStateFile(const QString& name, FileStamp* stamp, QByteArray* digest, DriveKeys::Head* head,
        UnreadableState* refusal, QByteArray* ends = nullptr) const;
    void rememberMerged(const QList<StateFileRead>& files, bool adoptOwn);
    Expected<BlobImport> importPayloadBlobs(const QList<ClipPayloadRef>& references);
    Expected<BlobsOwed> writeOwedBlobs(const QList<ClipPayloadRef>& references, const CancelFlag& cancel);
    Expected<QHash<QString, QByteArray>> exportState(qint64 version, const QString& writer, const QList<DriveOperation>& operations,
        const CancelFlag& cancel);
    Expected<QHash<QString, QByteArray>> exportOperations(const QString& writer, const QList<DriveOperation>& operations,
        const CancelFlag& cancel);
    int removeFoldedOperationFiles();
    Expected<void> exportBlob(const ClipPayloadRef& ref, const DriveKeys& keys);
    Expected<int> reclaimPayloadBlobs(const QList<ClipPayloadRef>& referenced, Date now, const CancelFlag& cancel);
    bool takeForeignChanges();

    QHash<QString, FileStamp> watchedListing() const;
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
