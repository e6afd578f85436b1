#pragma once

#include "model/ClipCategory.h"
#include "model/ClipItemSnapshot.h"
#include "model/ClipRepresentation.h"
#include "model/FolderList.h"
#include "model/ParsedClip.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Error.h"
#include "store/ClipIngest.h"
#include "store/ClipInsertOutcome.h"
#include "store/order/ClipItemList.h"
#include "store/ClipMutationState.h"
#include "store/search/ClipSearchIndex.h"
#include "store/ClipStoreHost.h"
#include "store/ICloudDriveSyncCoordinating.h"
#include "store/ICloudSyncPhase.h"
#include "store/database/PayloadFiles.h"
#include "store/PublishedClips.h"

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

class ClipAtRest;
class ClipDeletion;
class ClipEdits;
class ClipFolderRecords;
class ClipIngest;
struct ClipListChange;
class ClipPayloadAccess;
class ClipSearch;
class ClipSyncControls;
class DeletedClipFingerprint;
class SyncedCategoryItem;
class ModelContainer;
class ModelContext;
class PayloadFiles;
class PayloadVault;
class UserPreferences;
struct ClipStorePrivate;

// The single owner of every clip and folder record: capture ingests through
// its parts, the shelf searches, reorders, renames, moves and deletes through
// them, and the sync coordinator reads and applies its changes through it. Lives on the
// main thread; never throws to its callers (failures land in lastErrorMessage).
//
// It announces the published list, which ClipList holds, and keeps the error
// line, the save hub, the repairs of a reload, the samples and the sync switch; its parts do the rest over the same state
// (ClipIngest, ClipSearch, ClipDeletion, ClipPayloadAccess, ClipEdits,
// ClipFolderRecords, ClipAtRest, ClipSyncControls), each seeing of the store
// only what ClipStoreHost offers. A caller that needs one part holds that part.
//
// Operations that act on one clip take their own handle to it: the store may
// replace its published list while they run.
class ClipStore final : public PublishedClips, private ClipStoreHost {
    Q_OBJECT

public:
    // Called first in a run, before the toolkit starts: the memory the
    // launch's read of every clip fills is made ready meanwhile on a thread
    // (RecordArena::prepareBlocks), sized after the database's files.
    static void prepareLaunchRead();

    // A launch over a history with more than `readAtOnce` rows publishes its
    // `newest` clips at once and reads the rest `part` rows at a time, with
    // `gap` seconds before each part, in which the program answers. Every
    // part of the store that looks at the whole list, and every reload,
    // first reads what is left now (awaitWholeHistory), except the search,
    // which finds what is published (ClipSearch); the launch's work
    // over the whole history (the repairs, the passes at rest, sync)
    // follows the last part. The search's preparation walks each part's
    // boxes as the part is read, so the launch's end has none to walk. The
    // parts are read through the page cache, not the launch's mapping.
    struct LaunchParts {
        qsizetype readAtOnce = 20000;
        qsizetype newest = 400;
        qsizetype part = 4000;
        double gap = 0.01;
    };
    static LaunchParts launchParts();
    // Other sizes for a store test's small home; nothing restores the usual ones.
    static void setLaunchPartsForTests(std::optional<LaunchParts> parts);
    // Whether the launch is still reading the rest of the history.
    bool launchReadPending() const;

    // `inMemory` keeps the database in memory, without sync or demo clips.
    // With no `cloudSyncFactory` the store runs without a sync coordinator.
    // `ownBundleIdentifier` is the program's own desktop id, which copies made
    // in the program's own windows carry as their source.
    ClipStore(PayloadVault& vault, UserPreferences& preferences, bool inMemory,
        Clock& clock = Clock::system(), CloudSyncCoordinatorFactory cloudSyncFactory = {},
        QString ownBundleIdentifier = defaultOwnBundleIdentifier(), QObject* parent = nullptr);
    ~ClipStore() override;

    // ---------------------------------------------------------------------------
    // Published state (PublishedClips)
    const ClipItemList& clips() const override;
    const std::optional<QString>& lastErrorMessage() const override;
    qsizetype sealedWithAnotherKeyCount() const override;
    std::optional<Date> lastReloadCompletedAt() const override;
    // Capture and paste report their failures on the store's error line, which the menu shows.
    void setLastErrorMessage(const QString& message) override;
    void clearLastErrorMessage() override;

    // The database itself, for the store's tests; views read figures
    // through the store's parts (ClipSyncControls::syncCounts).
    ModelContext& context() const;

    // ---------------------------------------------------------------------------
    // Save hub
    // Journal (through the coordinator), save, then ask for a sync pass.
    void saveContext() override;
    // Quitting: cancels the pending debounced save and saves what it would have saved.
    void savePendingChanges();
    bool hasPendingSave() const;
    const QString& pendingInteractionSaveReason() const;
    // The coordinator's hook for remote changes (its phase hook is private).
    void onCloudChange(const QSet<QUuid>& clipIDs);

    // ---------------------------------------------------------------------------
    // The store's parts: the program's composition hands each user the parts
    // it uses, and the store's own tests reach them here.
    ClipIngest& ingest();
    ClipSearch& search();
    ClipDeletion& deletion();
    ClipPayloadAccess& payloadAccess();
    ClipEdits& edits();
    ClipFolderRecords& folderRecords();
    ClipSyncControls& syncControls();

    // ---------------------------------------------------------------------------
    // Reload
    void reloadClips(bool refreshContext, bool repairsSyncState) override;
    // Reads what the launch has left of the history now, and does the
    // launch's work over it; nothing once the launch is done.
    void awaitWholeHistory() override;

    // ---------------------------------------------------------------------------
    // The sync switch (what sync shows and does otherwise is syncControls())
    // Switching on removes the samples the user never touched first, so that
    // they never reach the sync folder; the ones the user made theirs stay.
    void setICloudSyncEnabled(bool enabled);

    // Whole-program crash tests only: called at the moments a crash must not
    // lose or leak anything ("capture-written", "capture-saved",
    // "deletion-saved"). Nothing is installed in a normal run.
    void setCrashPointHook(std::function<void(const char* point)> hook);

private:
    static QString recoveryDatabasePath(const PayloadVault& vault);
    static QString recoveryDirectoryPath(const PayloadVault& vault);
    // What the parts ask of the store (ClipStoreHost).
    // The debounced save: 0.035 s after the last request, one save.
    void scheduleSave(const QString& reason) override;
    void flushPendingSave() override;
    void refreshICloudSyncPhase() override;
    void saveNow() override;
    void saveCaptureNow() override;
    Expected<void> commitContext() override;
    void crashPoint(const char* point) const override;
    void scheduleCloudSyncStart() override;
    void announceClipChanged(const QUuid& id) override;
    void announceClipRemoved(const ClipItem& clip) override;
    void announceHistoryCleared() override;
    void announceCloudContentChanged(const QSet<QUuid>& clipIDs) override;

    // The published list was replaced: what this keyring cannot open in it
    // is counted, and the change announced.
    void announceListChange(const ClipListChange& change);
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
    // Switching sync on: what is pending is saved, so that the first pass finds it.
    void prepareForICloudSync();

    void setICloudSyncPhase(const ICloudSyncPhase& phase);
    // Saves the context and, once that committed, removes the files of the rows it removed.
    // `ordered`: the commit need not wait for the disk (see saveCaptureNow).
    Expected<void> commitContext(bool ordered);
    void saveContext(bool ordered);
    // Before anything reads the file: its folder's modes, then the sync
    // records an earlier version kept in another form.
    void repairRecoveryFolderModes() const;
    void upgradeSyncRecords();
    // Opens the main database, or the recovery one; the message says what the user lost.
    std::optional<QString> openDatabase();
    // The launch's newest clips published, when the history is large
    // (launchParts): the rest is read after the first answer.
    bool publishNewestClips();
    void readLaunchPart();
    // What the launch does once the whole history is in hand.
    void finishLaunch();
    void setUpCloudSync();
    // Whether rows of clips or tombstones did not open with this keyring's key.
    bool holdsUnopenedRows();
    // Whether every clip's row opens with this keyring's key, without opening
    // them: the file notes it, under the key, once a check opened them all,
    // and every row written since was sealed with that key. A note of
    // another key is forgotten here.
    bool knowsEveryClipRowOpens();
    void noteEveryClipRowOpens();
    // When they do: sync stays off for this run and says why.
    bool pauseSyncOverUnopenedRows();
    // A pass that must read every clip's sealed fields opens the boxes still
    // in their rows at once, on helper threads, rather than one by one as it
    // reaches them; it lets go of those it returns once done.
    ClipItemList openEveryClipBox();
    bool fetchAndPublishClips();
    void republishClips();
    void pruneCachesToPublishedClips();
    void repairStoredTitleEncoding();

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

    // Demo clips: removal while sync is on, seeding on a first start without it.
    void removeDemoClipsIfSyncEnabled(bool inMemory);
    // Returns how many went.
    int removeUntouchedDemoClips();
    void seedDemoClipsIfNeeded(bool inMemory);

    std::unique_ptr<ClipStorePrivate> d;
};

} // namespace vorlen
