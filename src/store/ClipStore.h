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

class DeletedClipFingerprint;
class SyncedCategoryItem;
class ModelContainer;
class ModelContext;
class PayloadFiles;
class PayloadVault;
class UserPreferences;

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
    const ICloudSyncPhase& iCloudSyncPhase() const;
    qint64 cloudContentGeneration() const;
    const QSet<QUuid>& cloudChangedClipIDs() const;

    // --- Read by other subsystems -------------------------------------------
    PayloadVault& vault() const;
    UserPreferences& preferences() const;
    ModelContext& context() const;
    Clock& clock() const;
    bool iCloudSyncConfigured() const;
    bool usesCloudSyncV2() const;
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

    // --- Order and reload -------------------------------------------------
    void reloadClips(bool refreshContext, bool repairsSyncState);
    static double effectiveSortKey(const ClipItem& clip);
    static bool clipOrder(const ClipItem& a, const ClipItem& b);
    double nextSortKey(const QString& folderID) const;
    double bottomSortKey(const QString& folderID, const ClipItem& clip) const;

    // --- Capture ingest -----------------------------------------------------
    ClipInsertOutcome insertCapturedClip(const ParsedClip& parsed);
    // Removes the payload files of a capture that did not become a clip.
    void deleteParsedPayloadFiles(const ParsedClip& parsed);
    void applyCapturedTitle(const QString& fingerprint, const QString& title);

    // --- Search ---------------------------------------------------------------
    ClipItemList searchClips(const ClipCategory& folder, const QString& query,
        const QList<ClipSearchToken>& tokens, bool searchesAllFolders,
        const QHash<QString, QString>& folderNames);
    static QStringList searchTokens(const QString& text);
    // Folds the clips' search texts a slice at a time, so that the first
    // keystroke does not: asked for once the shelf, where searches are typed,
    // has been shown (a run that never shows it never holds them). The clips
    // of one slice, the pause before the first (which leaves the first frames
    // to the window) and between two slices (which leaves room for input).
    void scheduleSearchTextFolding();
    static constexpr qsizetype searchTextSliceSize = 1000;
    static constexpr double searchTextSliceDelay = 0.5;
    static constexpr double searchTextSliceGap = 0.005;
    // The shelf is away: the column the searches scan goes with its other
    // caches. Each clip keeps its folded text, so the next search only lays
    // the column out again, and a hidden shelf holds the texts once.
    void releaseSearchColumn();

    // --- Edits ------------------------------------------------------------
    void restoreClip(ClipItemPtr clip);
    void moveClipToFolder(ClipItemPtr clip, const ClipCategory& folder);
    void reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target, FolderDropPlacement placement);
    void toggleFavorite(ClipItemPtr clip);
    void renameClip(ClipItemPtr clip, const QString& title);

    // --- Payload access -------------------------------------------------------
    Expected<QByteArray> payloadData(const ClipRepresentation& representation);
    Expected<void> verifyPayloadFiles(const ClipItem& clip);
    void reverifyPayloadFiles(const ClipItem& clip);
    QString plainText(const ClipItem& clip);
    bool hasTextContent(const ClipItem& clip) const;
    void storePreviewImage(const QByteArray& pngData, ClipItemPtr clip);
    void updatePreviewText(ClipItemPtr clip, const QString& title, const QString& subtitle);
    const QHash<QUuid, QStringList>& verifiedPayloadFileNames() const;

    // A pass over the payload files off the main thread, run once after
    // start-up: the clips whose content does not open are said once on the
    // error line and in the log, and payload files that nothing names and
    // that are older than `orphanAge` seconds are removed (never while the
    // recovery database stands in). `alsoNamed` are names the caller still
    // needs (its undo steps). The future finishes once the report is applied.
    static constexpr double orphanAge = 24 * 60 * 60;
    QFuture<PayloadCheckReport> checkPayloadFiles(const QSet<QString>& alsoNamed = {});

    // --- Deletion and undo ----------------------------------------------------
    // A deletion group is what one delete removes and one undo brings back: a
    // history clip's near-duplicates in the history when a copy of it lives in
    // another folder, else the clip with its same-folder duplicates.
    void deleteClip(ClipItemPtr clip);
    void clearHistory();
    int deleteClipsInFolder(const ClipCategory& folder);
    void deleteFolder(const QString& folderID);
    // A user folder and every clip in it, the folder list mirrored into the
    // records and saved; the number of clips deleted.
    int deleteFolderWithClips(const ClipCategory& folder);
    // Takes a folder's deletion back: the folder returns to the list at
    // `position` (its tombstone gone, so it is written anew) and its clips
    // from their snapshots.
    void restoreFolder(const ClipCategory& folder, qsizetype position, const QList<ClipItemSnapshot>& snapshots);
    QList<ClipItemSnapshot> makeFolderSnapshots(const ClipCategory& folder);
    // Inserts or advances the tombstone of a fingerprint or folder id.
    void recordFingerprintTombstone(const QString& fingerprint, Date date);
    void recordFolderTombstone(const QString& folderID, Date date);
    QList<ClipItemSnapshot> makeSnapshots(ClipItemPtr clip);
    ClipItemSnapshot makeSnapshot(const ClipItem& clip) const;
    void restoreSnapshots(const QList<ClipItemSnapshot>& snapshots);
    void applyMutationState(const ClipMutationState& state);

    // --- Repairs and folder records ------------------------------------------
    // The preference folder list pushed into the folder records, and repaired.
    bool syncFolders(const QList<ClipCategory>& categories, bool saveImmediately);
    static double effectiveFolderSortKey(const SyncedCategoryItem& record);
    static bool folderOrder(const SyncedCategoryItem& a, const SyncedCategoryItem& b);

    // --- Sync controls and the figures shown beside them ----------------------
    ClipItemList syncableClips() const;
    qint64 syncablePayloadBytes() const;
    int readySyncableClipTotal() const;
    // Switching on removes the samples the user never touched first, so that
    // they never reach the sync folder; the ones the user made theirs stay.
    void setICloudSyncEnabled(bool enabled);
    // The samples that switching sync on would remove.
    ClipItemList untouchedDemoClips() const;
    int syncNow();
    std::pair<int, int> cleanUpSyncedPayloads();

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
    void iCloudSyncPhaseChanged();
    void cloudContentGenerationChanged();

private:
    // The store's state, private to its own files (ClipStorePrivate.h).
    struct Private;
    using ContentKeyMemo = QHash<QUuid, std::optional<QString>>;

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
    void expireTombstonesWhenDue();
    static bool tombstoneCovers(Date deletedAt, const ClipItem& clip);
    // Whether a tombstone of `fingerprint` would remove `clip` if it carried that fingerprint.
    bool fingerprintTombstoneCovers(const QString& fingerprint, const ClipItem& clip);
    bool reconcileSyncedFolders();
    // A pull's folder step: the records (less the tombstoned) become the preference folder list.
    void applySyncedFoldersToPreferences();
    int prepareForICloudSync();

    void setClips(ClipItemList clips, const ClipListChange& change = {});
    void setICloudSyncPhase(const ICloudSyncPhase& phase);
    void republishSorted(const ClipListChange& change = {});
    // Saves the context and, once that committed, removes the files of the rows it removed.
    Expected<void> commitContext();
    // Immediate save of an ingest: phase, cancel the debounced save, save.
    void saveNow();
    void crashPoint(const char* point) const;
    // Opens the main database, or the recovery one; the message says what the user lost.
    std::optional<QString> openDatabase();
    void setUpCloudSync();
    // Whether rows of clips or tombstones did not open with this keyring's key.
    bool holdsUnopenedRows();
    void scheduleCloudSyncStart();
    bool fetchAndPublishClips();
    void pruneCachesToPublishedClips();
    void repairStoredTitleEncoding();

    // What the database keeps at rest (ClipStoreAtRest.cpp).
    // Saves the text keys that launch read from files or sealed from an
    // earlier build's form.
    void saveLearntTextKeys();
    // Rewrites the file once where an earlier build left text in it (in keys
    // or in the free space of deleted rows) or it cannot give free pages back.
    void rebuildDatabaseIfNeeded();
    // After a save that removed rows: after the user's deletions, and after
    // others once free pages make up much of the file, the free pages go
    // back and the log is emptied.
    void reclaimDeletedRows();

    // Capture ingest.
    ClipItemPtr findExistingClip(const ParsedClip& parsed, const std::optional<QString>& parsedKey);
    std::optional<QString> plainTextKey(const QList<ClipRepresentation>& representations) const;
    std::optional<QString> plainTextKeyOfStoredClip(ClipItem& clip);
    std::optional<QString> storedFingerprint(const ClipItem& clip) const;
    bool adoptFingerprint(ClipItem& clip);
    ClipItemPtr findHandoffCounterpart(const ParsedClip& parsed) const;
    ClipInsertOutcome mergeHandoffCopy(const ParsedClip& parsed, const ClipItemPtr& counterpart);
    bool updateSourceApplication(ClipItem& clip, const SourceApplication& source);
    bool foldDuplicateIntoKeeper(ClipItem& keeper, const ClipItem& duplicate);
    // Keeps sealed copies of the payload files inside the record; only for a
    // store without the drive sync. True when the record changed.
    bool attachSyncedPayloadCopies(ClipItem& clip);
    // Deletes the history clips over the limit; every clip it removed.
    ClipItemList trimHistory(qsizetype liveHistoryCount);
    // Capture keeps the published order itself instead of reading the table
    // again, and walks the list only when an edit left it out of order.
    void setSortedClips(ClipItemList clips, const ClipListChange& change = {});
    bool clipsKnownInOrder() const;
    // Puts the list in order if an edit left it otherwise; its live history clips.
    qsizetype knownLiveHistoryCount();
    // After a capture republished the list it kept in order.
    void noteCaptureKeptOrder(qsizetype liveHistoryCount, bool removedRowsLeft);
    // Takes the clip out at `place` when it still stands there, else by a walk.
    void takeFromOrderedClips(const ClipItemPtr& clip, std::optional<qsizetype> place);
    void insertIntoOrderedClips(const ClipItemPtr& clip);
    void publishOrderedClips(const ClipItemPtr& inserted, const ClipItemList& trimmed);
    void foldSearchTextSlice();
    std::optional<QString> representationText(const ClipRepresentation& representation);
    // The payload check reads every clip's file list a step per turn of the
    // event loop, over the list as it stood when the reading began, then
    // hands the lists to a worker.
    struct PayloadCheckGathering;
    void beginPayloadCheckGathering(PayloadCheckGathering& gathering);
    bool payloadCheckListChanged(const PayloadCheckGathering& gathering) const;
    void gatherPayloadCheckStep(const std::shared_ptr<PayloadCheckGathering>& gathering);
    void startPayloadCheckWork(PayloadCheckGathering& gathering);

    // Deletion.
    void deletePayloadFiles(const ClipItem& clip);
    // Removes the row from the context; its files follow once that is saved.
    void removeClipRow(ClipItem& clip);
    // Both give the deletion group (whose members were live are removed now).
    ClipItemList deleteHistoryClip(const ClipItemPtr& clip);
    ClipItemList deleteClipGroup(const ClipItemPtr& clip);
    static QSet<QUuid> idsOf(const ClipItemList& clips);
    ClipItemList sameFolderDuplicates(const ClipItemPtr& clip);
    // Lookups over the table's indexes that stand in for walks of the list;
    // nullopt when the walk is needed.
    // A text `column` holding `value` (NULL for none).
    std::optional<ClipItemList> publishedClipsWhere(const QString& column, const std::optional<QString>& value,
        const std::function<bool(const ClipItem&)>& matches);
    std::optional<ClipItemList> duplicateCandidates(const ClipItemPtr& clip, ContentKeyMemo& memo);
    // Where the published list holds this object, found by the order.
    std::optional<qsizetype> publishedPlace(const ClipItemPtr& clip) const;
    std::optional<ClipItemList> historyNearDuplicates(const ClipItemPtr& clip);
    std::optional<QString> contentKey(ClipItem& clip, ContentKeyMemo& memo);
    static bool canUseContentKey(const ClipItem& clip);
    static bool isCompatibleNearDuplicate(const ClipItem& x, const ClipItem& y);
    void forgetDeletedClips(const QSet<QUuid>& ids);
    void removeFingerprintTombstones(const QSet<QString>& fingerprints);

    // Repair passes (run by a repairing reload).
    bool normalizeClipDates();
    bool applyFolderTombstonesToClips();
    void republishClips();
    bool applyFingerprintTombstones();
    bool mergeDuplicateClips();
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
