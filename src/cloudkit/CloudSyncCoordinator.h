#pragma once

#include "cloudkit/CloudAssetWorker.h"
#include "cloudkit/CloudRecordDatabase.h"
#include "cloudkit/CloudSyncEngine.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "store/ICloudSyncPhase.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRevision.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

class ClipItem;
class CloudRecordKeys;
class CloudSyncCheckpoint;
class CloudSyncEntry;
class ModelContext;
class PayloadFiles;
class PayloadVault;
class UserPreferences;

// The record-database sync: a second sync coordinator beside the folder
// sync, carrying the same journal and wire records through one private
// record zone of the user's cloud account. It turns the local store into
// journal revisions (one entry per record, and one per 8 MiB chunk of every
// payload a clip needs), keeps the engine's queue of pending records equal
// to the pending journal, and runs passes that fetch, send and fetch again,
// one at a time. It reports its progress with the store's sync phases.
//
// Nothing in the program makes one: whoever does sets `onPhase` and
// `onChange` and calls requestSync(), whose first pass starts the engine.
//
// Main thread only. Made shared (the engine holds it weakly, a pass holds
// it until the pass ends).
class CloudSyncCoordinator final : public QObject,
                                   public CloudSyncEngineDelegate,
                                   public std::enable_shared_from_this<CloudSyncCoordinator> {
    Q_OBJECT
public:
    static QString containerIdentifier() { return QStringLiteral("iCloud.com.kelmora.Tamrix"); }
    static QString subscriptionIdentifier() { return QStringLiteral("VorlenHistoryV2Changes"); }
    static QString zoneName() { return QStringLiteral("VorlenHistoryV2"); }
    static CloudRecordZoneID zoneID() { return CloudRecordZoneID { zoneName(), CloudRecordZoneID::defaultOwnerName() }; }
    static CloudRecordID recordID(const QString& name) { return CloudRecordID { name, zoneID() }; }

    struct Setup {
        ModelContext& context;
        std::shared_ptr<PayloadVault> vault;
        UserPreferences& preferences;
        // The store's sync state; none takes the store's first checkpoint
        // (made when there is none).
        std::shared_ptr<CloudSyncCheckpoint> checkpoint;
        // Made with the record keys (CloudRecordKeys::load), which the
        // coordinator takes from it.
        std::shared_ptr<CloudAssetWorker> worker;
        // Fixed for the coordinator's life: false syncs nothing.
        bool enabled = false;
        // Reaches the cloud database at each engine start.
        CloudContainerOpener openContainer;
        Clock& clock;
    };

    // The coordinator over a store: every journal entry held by its name
    // (of two stored under one name the later revision stays and the other
    // is removed). Fails when the journal cannot be fetched.
    static Expected<std::shared_ptr<CloudSyncCoordinator>> make(Setup setup);
    ~CloudSyncCoordinator() override;

    void setOnChange(std::function<void(const QSet<QUuid>&)> onChange) { m_onChange = std::move(onChange); }
    void setOnPhase(std::function<void(const ICloudSyncPhase&)> onPhase) { m_onPhase = std::move(onPhase); }

    // ---------------------------------------------------------------------------
    // State and engine start
    // Enabled, switched on, not suspended, and the signed-in account checked
    // and equal to the one the journal belongs to.
    bool canSync() const;
    // Binds the journal to this account, or fails with accountChanged when
    // it belongs to another (which stays recorded).
    Expected<void> verifyAccount(const QString& userRecordName);
    // Checks the account, reconciles, backs the journal up once and makes
    // the engine from the saved state; failures are reported, never thrown.
    QCoro::Task<> startEngine();

    // ---------------------------------------------------------------------------
    // Local reconcile
    Expected<void> reconcileLocalStore();
    // Journals one record's body: a new entry, or a new revision when the
    // body changed (an entry holding a remote revision not yet applied is
    // left alone).
    Expected<void> stageLocalChange(const QString& name, const QString& kind, const QByteArray& body, Date date);
    Expected<CloudRevision> nextRevision(qint64 floor);
    // Drops chunk entries that were never sent and that no clip needs.
    Expected<void> pruneUnreferencedAssets();

    // ---------------------------------------------------------------------------
    // Engine queue and passes
    // Makes the engine's pending saves exactly the pending journal entries
    // that are not blocked: one save each, nothing else.
    void reconcileEngineQueue();
    // Starts a pass, or, while one runs, asks it for one more round.
    void requestSync();
    void reportFailure(const Error& error);
    void passCompleted();

    // ---------------------------------------------------------------------------
    // Outgoing records
    // Gives each copied file a clip entry names a portable archive, sent as
    // chunk entries of its own, and stamps the clip's new body. A file or
    // folder too large to archive travels as a reference only.
    QCoro::Task<Expected<void>> preparePortableFiles(std::shared_ptr<CloudSyncEntry> entry);

    // ---------------------------------------------------------------------------
    // Incoming records
    // Checks a fetched record and merges it into the journal; a chunk goes
    // to the worker, which puts its payload together once every chunk is here.
    QCoro::Task<Expected<void>> applyFetchedRecord(CloudRecord record);
    // Writes every journal entry holding a remote revision into the store,
    // stopping at the first that fails.
    Expected<void> applyRemoteEntries();
    // Tells the owner which clips the applied remote entries changed.
    void notifyChanges();
    // Stops sync after a failure: suspended, reported, the engine's
    // operations cancelled.
    void suspendAfterFailure(const Error& error, CloudSyncEngine& syncEngine);
    // Restores the portable files of every live clip entry whose archive is here.
    QCoro::Task<Expected<void>> restorePortableFiles();

    // ---------------------------------------------------------------------------
    // Engine delegate
    QCoro::Task<> handleEvent(CloudSyncEngineEvent event, CloudSyncEngine& syncEngine) override;
    QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        CloudSyncEngineSendChangesContext context, CloudSyncEngine& syncEngine) override;
    QCoro::Task<CloudSyncEngineFetchChangesOptions> nextFetchChangesOptions(
        CloudSyncEngineFetchChangesContext context, CloudSyncEngine& syncEngine) override;

    // ---------------------------------------------------------------------------
    // What tests and their owners look at
    const QHash<QString, std::shared_ptr<CloudSyncEntry>>& entries() const { return m_entries; }
    std::shared_ptr<CloudSyncEntry> entry(const QString& name) const { return m_entries.value(name); }
    CloudSyncCheckpoint& checkpoint() const { return *m_checkpoint; }
    CloudAssetWorker& worker() const { return *m_worker; }
    const std::shared_ptr<CloudSyncEngine>& engine() const { return m_engine; }
    const std::optional<QString>& verifiedAccount() const { return m_verifiedAccount; }
    bool failed() const { return m_failed; }
    bool isStarting() const { return m_starting; }
    bool hasSyncTask() const { return m_syncTask; }
    bool syncRequestedWhileRunning() const { return m_syncRequestedWhileRunning; }
    const QSet<QString>& blockedNames() const { return m_blockedNames; }
    void setApplyingRemote(bool applying) { m_applyingRemote = applying; }
    bool applyingRemote() const { return m_applyingRemote; }
    const QSet<QUuid>& changedClipIDs() const { return m_changedClipIDs; }
    bool remoteChanged() const { return m_remoteChanged; }
    // Chunk files staged for a send that has not ended yet.
    const QSet<QString>& stagedForSend() const { return m_stagedForSend; }
    qsizetype pendingEntryCount() const;

private:
    // An entry's envelope (and, for a clip, its body) as decoded from `wire`.
    struct DecodedEntry {
        QByteArray wire;
        std::optional<Expected<CloudEnvelope>> envelope;
        std::optional<Expected<CloudClip>> clip;
    };
    // A clip as last reconciled: its body was staged while the clip had
    // `stamp` and left its entry holding `wire`.
    struct StagedClip {
        QString name;
        quint64 stamp = 0;
        QByteArray wire;
        bool applied = true;
        // The clip's own icon, and every payload its body names.
        std::optional<ClipPayloadRef> ownIcon;
        QList<ClipPayloadRef> references;
        quint64 seenInRun = 0;
    };

    struct LocalRecords;

    explicit CloudSyncCoordinator(Setup setup);
    Expected<void> loadJournal();
    // Saves the context; the files of clips it removed go once it committed.
    Expected<void> saveContext();
    void publish(const ICloudSyncPhase& phase);
    void syncSettingChanged();
    Expected<void> reconcileClip(const ClipItem& clip, QSet<QString>& liveNames);
    template <class Record, class IdOf, class MakeBody>
    Expected<void> reconcileRecords(const QString& kind, QSet<QString>& liveNames, IdOf idOf, MakeBody makeBody);
    Expected<void> markRecordsWithoutSource(const QSet<QString>& liveNames);
    QCoro::Task<> runSyncPass();
    // A round's failure that is only the engine cancelled after sync stopped.
    bool stoppedOnPurpose(const Error& error) const;
    // Outgoing batches.
    QCoro::Task<Expected<std::optional<CloudRecord>>> makeOutgoingRecord(std::shared_ptr<CloudSyncEntry> entry, CloudRecordID recordID);
    QCoro::Task<> removeStagedFiles(QStringList names);
    // Events.
    void handleAccountChange(const CloudSyncEvent::AccountChange& change, CloudSyncEngine& syncEngine);
    void handleStateUpdate(const CloudSyncEvent::StateUpdate& update, CloudSyncEngine& syncEngine);
    void handleFetchedDatabaseChanges(const CloudSyncEvent::FetchedDatabaseChanges& changes, CloudSyncEngine& syncEngine);
    QCoro::Task<> handleFetchedRecordZoneChanges(const CloudSyncEvent::FetchedRecordZoneChanges& changes, CloudSyncEngine& syncEngine);
    void handleSentDatabaseChanges(const CloudSyncEvent::SentDatabaseChanges& changes);
    QCoro::Task<> handleSentRecordZoneChanges(const CloudSyncEvent::SentRecordZoneChanges& changes, CloudSyncEngine& syncEngine);
    // Applies what the records brought, restores portable files and saves;
    // false when that stopped sync.
    QCoro::Task<bool> applyAndSave(CloudSyncEngine& syncEngine);
    void cancelEngineOperations(CloudSyncEngine& syncEngine);
    // Incoming records.
    QCoro::Task<Expected<void>> applyFetchedAsset(const CloudRecord& record, const QByteArray& data);
    Expected<void> applyFetchedEnvelope(const CloudRecord& record, const QString& kind, const QByteArray& data);
    void noteArrivedPayload(const ClipPayloadRef& payload);
    Expected<void> applyClipEntry(const CloudSyncEntry& entry, const CloudEnvelope& envelope, LocalRecords& records);
    Expected<void> applyFolderEntry(const CloudSyncEntry& entry, const CloudEnvelope& envelope, LocalRecords& records);
    void removeClipWithFiles(ClipItem& clip);
    std::shared_ptr<CloudSyncEntry> insertEntry(const QString& name, const QString& kind, const QByteArray& wireData);
    DecodedEntry& decoded(const CloudSyncEntry& entry);
    void rememberWritten(const CloudSyncEntry& entry, CloudEnvelope envelope);
    const Expected<CloudClip>& decodedClip(DecodedEntry& entry);
    // Visits the body of every clip entry that is not a deletion; fails at
    // the first entry that does not decode.
    Expected<void> forEachLiveClipBody(const std::function<void(const CloudClip&)>& visit);
    Expected<void> keepSourceIcon(const ClipPayloadRef& icon, const ClipItem& clip);
    // The chunk entry names of a payload; none when it cannot be chunked.
    const QStringList* chunkNames(const ClipPayloadRef& ref);

    ModelContext& m_context;
    std::shared_ptr<PayloadVault> m_vault;
    // The worker's: record names and sealed fields as its chunks have them.
    std::shared_ptr<const CloudRecordKeys> m_keys;
    UserPreferences& m_preferences;
    std::shared_ptr<CloudSyncCheckpoint> m_checkpoint;
    std::shared_ptr<CloudAssetWorker> m_worker;
    const bool m_enabled;
    CloudContainerOpener m_openContainer;
    Clock& m_clock;

    std::shared_ptr<CloudSyncEngine> m_engine;
    QHash<QString, std::shared_ptr<CloudSyncEntry>> m_entries;
    std::optional<QString> m_verifiedAccount;
    bool m_failed = false;
    QSet<QString> m_blockedNames;
    bool m_applyingRemote = false;
    bool m_starting = false;
    bool m_syncTask = false;
    bool m_syncRequestedWhileRunning = false;
    QSet<QUuid> m_changedClipIDs;
    bool m_remoteChanged = false;
    std::function<void(const QSet<QUuid>&)> m_onChange;
    std::function<void(const ICloudSyncPhase&)> m_onPhase;
    // What the reconcile learnt, each fact tied to the inputs it came from.
    quint64 m_reconcileRun = 0;
    QHash<QString, DecodedEntry> m_decodedEntries;
    QHash<QUuid, StagedClip> m_stagedClips;
    QHash<ClipPayloadRef, QStringList> m_chunkNames;
    QHash<ClipPayloadRef, QStringList> m_earlierChunkNames;
    QSet<QString> m_iconFilesHere;
    // Vault file names of the source icons met, by their bytes: a digest of
    // each distinct icon once, not of every clip's at every reconcile.
    QHash<QByteArray, QString> m_iconFileNames;
    // The store's own removal of payload files, after the save that removed
    // their clips.
    std::unique_ptr<PayloadFiles> m_payloadFiles;
    // Staged chunk files handed to the engine in batches whose send has not ended.
    QSet<QString> m_stagedForSend;
};

} // namespace vorlen
