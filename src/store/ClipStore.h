#pragma once

#include "model/ClipCategory.h"
#include "model/ClipItemSnapshot.h"
#include "model/ClipRepresentation.h"
#include "model/FolderList.h"
#include "model/ParsedClip.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "store/ClipInsertOutcome.h"
#include "store/ClipItemList.h"
#include "store/ClipMutationState.h"
#include "store/ClipSearchIndex.h"
#include "store/ICloudDriveSyncCoordinating.h"
#include "store/ICloudSyncPhase.h"
#include "store/PayloadFiles.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vorlen {

class ClipDeletion;
class ClipIngest;
class ClipPayloadAccess;
class ClipSearch;
class DeletedClipFingerprint;
class SyncedCategoryItem;
class ModelContainer;
class ModelContext;
class PayloadFiles;
class PayloadVault;
class UserPreferences;

// What folder sync carries, for the figures shown beside its controls.
struct ClipSyncCounts {
    // Copies that came from another device through the shared clipboard stay
    // out: they belong to the device they came from.
    int clips = 0;
    qint64 payloadBytes = 0;
    // The folder records in the database.
    int folderRecords = 0;
};

// What one replacement of a store's published list did; `said` is false when
// the store does not know (a reload or a repair).
struct ClipListChange {
    QList<QUuid> inserted;
    QList<QUuid> removed;
    QList<QUuid> moved;
    bool said = false;
    static ClipListChange of(QList<QUuid> inserted, QList<QUuid> removed, QList<QUuid> moved)
    {
        return { std::move(inserted), std::move(removed), std::move(moved), true };
    }
};

// The single owner of every clip and folder record: capture ingests through
// it, the shelf searches, reorders, renames, moves and deletes through it, and
// the sync coordinator reads and applies its changes through it. Lives on the
// main thread; never throws to its callers (failures land in lastErrorMessage).
//
// A façade: it keeps the published state, the save hub, the edits, the
// repairs of a reload and the sync controls; its parts do the rest over the
// same state (ClipIngest, ClipSearch, ClipDeletion, ClipPayloadAccess), and
// what other subsystems call of them is forwarded from here.
//
// Operations that act on one clip take their own handle to it: the store may
// replace its published list while they run.
class ClipStore final : public QObject {
    Q_OBJECT

public:
    // `inMemory` keeps the database in memory, without sync or demo clips.
    // With no `cloudSyncFactory` the store runs without a sync coordinator.
    // `ownBundleIdentifier` is the program's own desktop id, which copies made
    // in the program's own windows carry as their source.
    ClipStore(PayloadVault& vault, UserPreferences& preferences, bool inMemory,
        Clock& clock = Clock::system(), CloudSyncCoordinatorFactory cloudSyncFactory = {},
        QString ownBundleIdentifier = defaultOwnBundleIdentifier(), QObject* parent = nullptr);
    static QString defaultOwnBundleIdentifier() { return QStringLiteral("vorlen"); }
    ~ClipStore() override;

    // The main database file and the recovery file used when it cannot be opened.
    static QString mainDatabasePath();

    // --- Published state ---------------------------------------------------
    const ClipItemList& clips() const;
    const std::optional<QString>& lastErrorMessage() const;
    // How many published clips are sealed with a key this keyring lacks
    // (ClipItem::isSealedWithAnotherKey).
    qsizetype sealedWithAnotherKeyCount() const;
    const ICloudSyncPhase& iCloudSyncPhase() const;
    qint64 cloudContentGeneration() const;
    const QSet<QUuid>& cloudChangedClipIDs() const;

    // --- Read by other subsystems -------------------------------------------
    PayloadVault& vault() const;
    UserPreferences& preferences() const;
    // The database itself, for the store's tests; views read figures
    // through the store (syncCounts).
    ModelContext& context() const;
    Clock& clock() const;
    bool iCloudSyncConfigured() const;
    ICloudDriveSyncCoordinating* cloudSync() const;
    std::optional<Date> lastReloadCompletedAt() const;
    // True while the recovery database stands in for the main one.
    bool usesRecoveryStore() const;
    // Sync cannot run in this process: the recovery database is in use, or the
    // coordinator could not be set up. Switching sync on does not change that.
    bool isCloudSyncBlocked() const;

    // --- Save hub -------------------------------------------------------------
    // Journal (through the coordinator), save, then ask for a sync pass.
    void saveContext();
    // Quitting: cancels the pending debounced save and saves what it would have saved.
    void savePendingChanges();
    bool hasPendingSave() const;
    const QString& pendingInteractionSaveReason() const;
    // The coordinator's hook for remote changes (its phase hook is private).
    void onCloudChange(const QSet<QUuid>& clipIDs);

    // --- The store's components ------------------------------------------------
    ClipIngest& ingest();
    ClipSearch& search();
    ClipDeletion& deletion();
    ClipPayloadAccess& payloadAccess();

    // --- Reload -------------------------------------------------------------
    void reloadClips(bool refreshContext, bool repairsSyncState);

    // --- Capture ingest -----------------------------------------------------
    ClipInsertOutcome insertCapturedClip(const ParsedClip& parsed);
    // What a launch's first capture would do once (the pack opened, the
    // screening's patterns compiled, the lookups' statements prepared),
    // done ahead so that the first copy costs what any copy costs. Changes
    // nothing the user could see, and makes no file.
    void prepareForCaptures();
    // Removes the payload files of a capture that did not become a clip.
    void deleteParsedPayloadFiles(const ParsedClip& parsed);
    void applyCapturedTitle(const QString& fingerprint, const QString& title);
    // Whether a clip of this content was deleted (its tombstone is kept).
    bool isDeletedContent(const QString& fingerprint);

    // --- Search ---------------------------------------------------------------
    ClipItemList searchClips(const ClipCategory& folder, const QString& query,
        const QList<ClipSearchToken>& tokens, bool searchesAllFolders,
        const QHash<QString, QString>& folderNames);
    void scheduleSearchTextFolding();
    void releaseSearchColumn();
    // The database pages a pass over the whole history (the payload check,
    // a showing) left cached: the copies that follow touch only a few.
    void releaseCachedPages();

    // --- Edits ------------------------------------------------------------
    void restoreClip(ClipItemPtr clip);
    void moveClipToFolder(ClipItemPtr clip, const ClipCategory& folder);
    void reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target, FolderDropPlacement placement);
    void toggleFavorite(ClipItemPtr clip);
    void renameClip(ClipItemPtr clip, const QString& title);
    void updatePreviewText(ClipItemPtr clip, const QString& title, const QString& subtitle);
    // Puts a clip back where an undone move or rename found it.
    void applyMutationState(const ClipMutationState& state);

    // --- Payload access -------------------------------------------------------
    Expected<QByteArray> payloadData(const ClipRepresentation& representation);
    Expected<void> verifyPayloadFiles(const ClipItem& clip);
    void reverifyPayloadFiles(const ClipItem& clip);
    QString plainText(const ClipItem& clip);
    bool hasTextContent(const ClipItem& clip) const;
    void storePreviewImage(const QByteArray& pngData, ClipItemPtr clip);
    QFuture<PayloadCheckReport> checkPayloadFiles(const QSet<QString>& alsoNamed = {});

    // --- Deletion and undo ----------------------------------------------------
    void deleteClip(ClipItemPtr clip);
    void clearHistory();
    int deleteFolderWithClips(const ClipCategory& folder);
    void restoreFolder(const ClipCategory& folder, qsizetype position, const QList<ClipItemSnapshot>& snapshots);
    QList<ClipItemSnapshot> makeFolderSnapshots(const ClipCategory& folder);
    QList<ClipItemSnapshot> makeSnapshots(ClipItemPtr clip);
    void restoreSnapshots(const QList<ClipItemSnapshot>& snapshots);

    // --- Folder records -------------------------------------------------------
    // The preference folder list pushed into the folder records, and repaired.
    bool syncFolders(const QList<ClipCategory>& categories, bool saveImmediately);

    // --- Sync controls and the figures shown beside them ----------------------
    ClipSyncCounts syncCounts() const;
    // Switching on removes the samples the user never touched first, so that
    // they never reach the sync folder; the ones the user made theirs stay.
    void setICloudSyncEnabled(bool enabled);
    // The samples that switching sync on would remove.
    ClipItemList untouchedDemoClips() const;
    int syncNow();

    // Capture and paste report their failures on the store's error line, which the menu shows.
    void setLastErrorMessage(const QString& message);
    void clearLastErrorMessage();

    // Whole-program crash tests only: called at the moments a crash must not
    // lose or leak anything ("capture-written", "capture-saved",
    // "deletion-saved"). Nothing is installed in a normal run.
    void setCrashPointHook(std::function<void(const char* point)> hook);

signals:
    // The published list was replaced; before it, what that replacement did
    // when the store knows it: ids that came in, left or took another place.
    // A replacement that does not say (a reload, a repair) announces
    // clipsReplaced: anything in the list may differ.
    void clipsChanged();
    void clipsInserted(const QList<QUuid>& ids);
    void clipsRemoved(const QList<QUuid>& ids);
    void clipsMoved(const QList<QUuid>& ids);
    void clipsReplaced();
    // A published clip's own fields changed where it stands (its title, its
    // favourite mark, its preview), with no change to the list.
    void clipChanged(const QUuid& id);
    // A clip's row leaves the database (any deletion, trim or remote
    // deletion), before the save that commits it: its fields and payloads can
    // still be read, so whatever was kept of it elsewhere can go too.
    void clipRemoved(const ClipItem& clip);
    // Clear History ran: what is kept of the history outside it can go.
    void historyCleared();
    void lastErrorMessageChanged();
    void sealedWithAnotherKeyCountChanged();
    void iCloudSyncPhaseChanged();
    void cloudContentGenerationChanged();

private:
    // The store's state, private to its own files and its parts (ClipStorePrivate.h).
    struct Private;
    // The parts work on that state and save through the hub below.
    friend class ClipIngest;
    friend class ClipSearch;
    friend class ClipDeletion;
    friend class ClipPayloadAccess;

    static QString recoveryDatabasePath(const PayloadVault& vault);
    static QString recoveryDirectoryPath(const PayloadVault& vault);
    // The debounced save: 0.035 s after the last request, one save.
    void scheduleSave(const QString& reason);
    // Cancels the pending debounced save, if any (a step of every immediate save).
    void flushPendingSave();
    // Recomputes the phase after a local change.
    void refreshICloudSyncPhase();
    void onPhaseChange(const ICloudSyncPhase& phase);
    // Runs every repair pass; true when any changed something.
    bool repairSyncState();
    // Tombstones deleted before this have outlived deletionLifetime.
    Date tombstonesExpireBefore() const;
    bool dedupeFolderTombstones();
    std::pair<QHash<QString, std::shared_ptr<DeletedClipFingerprint>>, bool> dedupeFingerprintTombstones();
    // Between repairing reloads, expired tombstones go at most this often.
    static constexpr double tombstoneExpiryInterval = 60 * 60;
    // Fingerprint tombstones are kept for at most this many times the
    // history limit, the ones deleted longest ago going first: they are
    // bounded by count as well as by age.
    static constexpr qint64 fingerprintTombstonesPerHistoryClip = 2;
    qsizetype mostFingerprintTombstones() const;
    void expireTombstonesWhenDue();
    bool reconcileSyncedFolders();
    // A pull's folder step: the records (less the tombstoned) become the preference folder list.
    void applySyncedFoldersToPreferences();
    // Switching sync on: what is pending is saved, so that the first pass finds it.
    void prepareForICloudSync();

    void setClips(ClipItemList clips, const ClipListChange& change = {});
    void setICloudSyncPhase(const ICloudSyncPhase& phase);
    void republishSorted(const ClipListChange& change = {});
    // Saves the context and, once that committed, removes the files of the rows it removed.
    // `ordered`: the commit need not wait for the disk (see saveCaptureNow).
    Expected<void> commitContext(bool ordered = false);
    void saveContext(bool ordered);
    // Immediate save of an ingest: phase, cancel the debounced save, save.
    void saveNow();
    // The same for a copy that is saved: its payloads were synced to disk as
    // they were written, so its rows need only follow them there in order.
    void saveCaptureNow();
    void crashPoint(const char* point) const;
    // Opens the main database, or the recovery one; the message says what the user lost.
    std::optional<QString> openDatabase();
    void setUpCloudSync();
    // Whether rows of clips or tombstones did not open with this keyring's key.
    bool holdsUnopenedRows();
    // When they do: sync stays off for this run and says why.
    bool pauseSyncOverUnopenedRows();
    // A pass that must read every clip's sealed fields opens the boxes still
    // in their rows at once, on helper threads, rather than one by one as it
    // reaches them; it lets go of those it returns once done.
    ClipItemList openEveryClipBox();
    void scheduleCloudSyncStart();
    bool fetchAndPublishClips();
    void republishClips();
    void pruneCachesToPublishedClips();
    void repairStoredTitleEncoding();

    // What the database keeps at rest (ClipStoreAtRest.cpp).
    // A text's key: the keyed digest of the text a copy's flavours give,
    // which finds a copy of it under another flavour list.
    std::optional<QString> plainTextKey(const QList<ClipRepresentation>& representations) const;
    std::optional<QString> plainTextKeyOfStoredClip(ClipItem& clip);
    // Saves the text keys that launch read from files or sealed from an
    // earlier build's form.
    void saveLearntTextKeys();
    // Rewrites the file once where an earlier build left text in it (in keys
    // or in the free space of deleted rows) or it cannot give free pages back.
    void rebuildDatabaseIfNeeded();
    void upgradeSyncRecords();
    void repairRecoveryFolderModes() const;
    // After a save that removed rows: after the user's deletions, and after
    // others once free pages make up much of the file, the free pages go
    // back and the log is emptied.
    void reclaimDeletedRows();

    // Repair passes (run by a repairing reload).
    bool normalizeClipDates();
    bool applyFolderTombstonesToClips();
    bool applyFingerprintTombstones();
    bool mergeDuplicateClips();
    // The clips a pass over fingerprints must look at: those the file's index
    // names (`storedRows`), and every clip when it cannot answer for all.
    // Opens no box the index passes over.
    ClipItemList clipsWhoseFingerprintsMayMatch(const Expected<QSet<qint64>>& storedRows, bool unsavedWrites);
    bool mergeClipGroup(const QList<ClipItemList>& groups, QSet<QUuid>& removedIDs);
    static const ClipItemPtr& preferredDuplicate(const ClipItemPtr& a, const ClipItemPtr& b);

    // Folder records.
    QHash<QString, Date> folderTombstoneDates();
    static bool isFolderRecordTombstoned(const SyncedCategoryItem& record, const QHash<QString, Date>& tombstoneDates);
    static QList<ClipCategory> categoriesFromSyncedFolders(const QList<std::shared_ptr<SyncedCategoryItem>>& records);

    // Demo clips: removal while sync is on, seeding on a first start without it.
    void removeDemoClipsIfSyncEnabled(bool inMemory);
    // Returns how many went.
    int removeUntouchedDemoClips();
    void seedDemoClipsIfNeeded(bool inMemory);

    std::unique_ptr<Private> d;
};

// Whether a clip's stored source should give way to an incoming one.
bool shouldReplaceSource(const std::optional<QString>& storedBundleIdentifier, const QString& storedName,
    const SourceApplication& incoming, const QString& ownBundleIdentifier = ClipStore::defaultOwnBundleIdentifier());
// This program itself, under any of its names.
bool isOwnApplication(const std::optional<QString>& bundleIdentifier, const QString& name,
    const QString& ownBundleIdentifier = ClipStore::defaultOwnBundleIdentifier());

} // namespace vorlen
