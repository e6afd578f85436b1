#include "store/ClipStore.h"

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/DeletedClipFingerprint.h"
#include "model/ModelSchema.h"
#include "model/PayloadVault.h"
#include "model/SyncedCategoryItem.h"
#include "model/UserPreferences.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "platform/PasteboardTypes.h"
#include "platform/persistence/RecordArena.h"
#include "platform/persistence/RowSealing.h"
#include "store/order/ClipOrdering.h"
#include "store/ClipStorePrivate.h"
#include "store/SecretScreening.h"

#include <QScopeGuard>
#include <QDir>
#include <QDirIterator>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vorlen {

namespace {

constexpr double debouncedSaveDelay = 0.035;

const QString syncStartFailedText
    = QStringLiteral("Secure folder sync could not start. Check that the sync folder is set up for Vorlen.");
const QString storageUnavailableText
    = QStringLiteral("Persistent clip storage is unavailable. Clips will not be saved after quitting. ");
const QString recoveryActiveText = QStringLiteral(
    " Local recovery storage is active. The original database is preserved; folder sync is paused.");
// The name the file remembers the one repair of every stored title by.
const QString titleEncodingPass = QStringLiteral("titleEncoding");
const QString unopenedRowsText = QStringLiteral(
    "Clips saved earlier were sealed with a key this keyring does not hold; folder sync is paused so that they are not overwritten.");

} // namespace

// ---------------------------------------------------------------------------
// Construction

ClipStore::ClipStore(PayloadVault& vault, UserPreferences& preferences, bool inMemory, Clock& clock,
    CloudSyncCoordinatorFactory cloudSyncFactory, QString ownBundleIdentifier, QObject* parent)
    : PublishedClips(parent)
    , d(std::make_unique<ClipStorePrivate>(static_cast<ClipStoreHost&>(*this),
          [this](const ClipListChange& change) { announceListChange(change); },
          [this] { emit searchTextsPrepared(); }, vault, preferences, clock,
          std::move(cloudSyncFactory), inMemory, std::move(ownBundleIdentifier)))
{
    // An in-memory store has no sync, and without a way to make the
    // coordinator there is no sync machinery in this run.
    d->syncState.iCloudSyncConfigured = !d->database.inMemory() && d->cloudSyncFactory && d->preferences.iCloudSyncEnabled();
    if (!d->preferences.iCloudSyncEnabled())
        d->syncState.iCloudSyncPhase = ICloudSyncPhase::off();
    else if (d->syncState.iCloudSyncConfigured)
        d->syncState.iCloudSyncPhase = ICloudSyncPhase::waitingForSystem();
    else
        d->syncState.iCloudSyncPhase = ICloudSyncPhase::waitingForRestart();

    std::optional<QString> openingMessage = openDatabase();
    d->lastErrorMessage = openingMessage;
    d->openedWithRecoveryMessage = d->database.usesRecoveryStore() && openingMessage;
    upgradeSyncRecords();

    // A large history shows its newest clips now and reads the rest after
    // the first answer; the launch's work over the whole history follows it.
    if (!publishNewestClips())
        finishLaunch();
}

ClipStore::~ClipStore()
{
    d->launchRest.reset();
    // Pending work must not outlive the store; tasks already hold it weakly.
    d->database.cancelPendingSave();
    d->payloads->waitForPayloadCheck();
    d->syncState.cloudSync.reset();
    d->list.clear();
    d->database.close();
}

void ClipStore::prepareLaunchRead()
{
    // A file of short texts takes about 0.6 byte of records per byte (26 MB
    // for the 41 MB of 100,000 clips); other clips' rows are smaller, and
    // then the read makes the last blocks itself.
    const QString path = AppPaths::mainDatabasePath();
    qint64 bytes = 0;
    for (const QString& file : { path, path + QStringLiteral("-wal") })
        bytes += QFileInfo(file).size();
    RecordArena::prepareBlocks(std::size_t(bytes / 8 * 5));
}

QString ClipStore::recoveryDatabasePath(const PayloadVault& vault)
{
    return QDir(recoveryDirectoryPath(vault)).filePath(QStringLiteral("Recovery.store"));
}

QString ClipStore::recoveryDirectoryPath(const PayloadVault& vault)
{
    QDir parent(vault.payloadsDirectory());
    parent.cdUp();
    return parent.filePath(QStringLiteral("CloudSyncV2"));
}

// An earlier build made the recovery folder with the default modes, and one
// run over it after a downgrade does again: at every start it is made the
// user's alone, with the files in it (links are not followed).
void ClipStore::repairRecoveryFolderModes() const
{
    const QString folder = recoveryDirectoryPath(d->vault);
    if (const QFileInfo info(folder); !info.isDir() || info.isSymLink())
        return;
    QFile::setPermissions(folder, ownerOnlyFolder);
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (files.hasNext())
        QFile::setPermissions(files.next(), ownerOnlyFile);
}

std::optional<QString> ClipStore::openDatabase()
{
    if (!d->database.inMemory())
        repairRecoveryFolderModes();
    Expected<std::shared_ptr<ModelContainer>> opened
        = d->database.inMemory() ? openClipDatabaseInMemory() : openClipDatabase(AppPaths::mainDatabasePath(), d->vault.rowSealing());
    std::optional<QString> message;
    bool recovery = false;
    if (!opened) {
        qCWarning(lcStore) << "main database could not be opened:" << opened.error().description();
        message = d->preferences.iCloudSyncEnabled() ? syncStartFailedText
                                                    : storageUnavailableText + opened.error().description();
        d->syncState.iCloudSyncConfigured = false;
        QDir().mkpath(recoveryDirectoryPath(d->vault));
        QFile::setPermissions(recoveryDirectoryPath(d->vault), ownerOnlyFolder);
        opened = openClipDatabase(recoveryDatabasePath(d->vault), d->vault.rowSealing());
        if (opened) {
            recovery = true;
            *message += recoveryActiveText;
        } else {
            // Neither file can be used: keep the clips of this run in memory so
            // that capture still works, and say that nothing survives quitting.
            qCWarning(lcStore) << "recovery database could not be opened:" << opened.error().description();
            recovery = true;
            message = storageUnavailableText + opened.error().description();
            opened = openClipDatabaseInMemory();
        }
    }
    if (!opened)
        qFatal("the clip database cannot be opened even in memory: %s", qPrintable(opened.error().description()));
    d->database.open(*opened, recovery);
    return message;
}

// A file of an earlier layout may hold sync records in a form this version
// no longer keeps (deletions with the deleted clip's titles and fingerprint):
// they are upgraded before anything reads them, whether sync runs in this
// launch or not, and before the rebuild that then leaves nothing of them in
// the file.
void ClipStore::upgradeSyncRecords()
{
    const QString& from = d->database.container().storedSchemaVersion();
    if (from.isEmpty() || from == ModelContainer::schemaVersion() || !d->cloudSyncFactory.upgradeRecords)
        return;
    Expected<void> upgraded = d->cloudSyncFactory.upgradeRecords(d->database.context(), from);
    if (upgraded)
        upgraded = commitContext();
    if (!upgraded)
        qCWarning(lcStore) << "the sync records of an earlier version could not be upgraded:" << upgraded.error().description();
}

void ClipStore::setUpCloudSync()
{
    // Over the recovery database sync stays off for the whole run: its records
    // are not the user's history, and journalling them would spread a partial
    // copy to the other machines.
    if (!d->cloudSyncFactory || d->database.usesRecoveryStore())
        return;
    // Rows sealed under a key this keyring lacks read as empty clips and
    // nameless tombstones: journaled, they would overwrite the other
    // computers' copies, which still hold them whole.
    // With sync off nothing is journalled or sent: whether every row opens
    // is asked when it is switched on, so that a launch opens no box it
    // does not show.
    if (d->preferences.iCloudSyncEnabled() && pauseSyncOverUnopenedRows())
        return;

    auto failSetUp = [this](const Error& error) {
        qCWarning(lcStore) << "sync coordinator could not be set up:" << error.description();
        d->syncState.iCloudSyncConfigured = false;
        // A half set-up coordinator must not journal, start or run passes later.
        d->syncState.cloudSyncSetupFailed = true;
        d->syncState.cloudSync.reset();
        setICloudSyncPhase(ICloudSyncPhase::failed(error.description()));
        setLastErrorMessage(error.description());
    };

    Expected<std::unique_ptr<ICloudDriveSyncCoordinating>> made = d->cloudSyncFactory(CloudSyncCoordinatorSetup {
        d->database.context(), d->vault, d->preferences, d->syncState.iCloudSyncConfigured, std::nullopt, [this](ClipItem& clip) { d->deletion->removeClipRow(clip); },
        [this] {
            // What another computer deleted goes from the file and its log at
            // once, as the user's own deletions do.
            if (d->database.context().hasRemovals())
                d->database.noteDeletionToReclaim();
            return commitContext();
        } });
    if (!made) {
        failSetUp(made.error());
        return;
    }
    d->syncState.cloudSync = std::shared_ptr<ICloudDriveSyncCoordinating>(std::move(*made));
    QPointer<ClipStore> weak(this);
    d->syncState.cloudSync->setOnPhase([weak](const ICloudSyncPhase& phase) {
        if (weak)
            weak->onPhaseChange(phase);
    });
    d->syncState.cloudSync->setOnChange([weak](const QSet<QUuid>& clipIDs) {
        if (weak)
            weak->onCloudChange(clipIDs);
    });

    // Remote changes that arrived while the program was not running go into
    // the database before any local change is journalled.
    for (;;) {
        Expected<bool> remaining = d->syncState.cloudSync->applyRemoteEntries(std::numeric_limits<qint64>::max());
        if (!remaining) {
            failSetUp(remaining.error());
            return;
        }
        if (!*remaining)
            break;
    }
    // With sync off nothing is journaled: turning it on journals every
    // record once, off the launch and every save.
    if (d->preferences.iCloudSyncEnabled()) {
        if (Expected<void> captured = d->syncState.cloudSync->captureLocalChanges(); !captured) {
            failSetUp(captured.error());
            return;
        }
    }
    if (Expected<void> saved = commitContext(); !saved) {
        failSetUp(saved.error());
        return;
    }
    scheduleCloudSyncStart();
}


ClipItemList ClipStore::openEveryClipBox()
{
    ClipItemList inRows;
    for (const ClipItemPtr& clip : d->list.all()) {
        if (clip->hasSealedValuesPending())
            inRows.append(clip);
    }
    if (inRows.isEmpty())
        return inRows;
    if (Expected<void> opened = d->database.context().openPendingBoxes(ClipItem::recordType()); !opened)
        qCWarning(lcStore) << "the clips' sealed fields could not be read:" << opened.error().description();
    return inRows;
}

bool ClipStore::pauseSyncOverUnopenedRows()
{
    if (!holdsUnopenedRows())
        return false;
    qCWarning(lcStore) << "some clips do not open with this keyring's key: folder sync stays off for this run";
    d->syncState.iCloudSyncConfigured = false;
    d->syncState.cloudSyncSetupFailed = true;
    setICloudSyncPhase(ICloudSyncPhase::failed(unopenedRowsText));
    return true;
}

bool ClipStore::holdsUnopenedRows()
{
    const auto unopened = [](const auto& record) { return record->holdsUnopenedSealedValues(); };
    if (knowsEveryClipRowOpens()) {
        const auto openedAndUnopened = [](const ClipItemPtr& clip) {
            return !clip->hasSealedValuesPending() && clip->holdsUnopenedSealedValues();
        };
        if (std::any_of(d->list.all().cbegin(), d->list.all().cend(), openedAndUnopened))
            return true;
    } else {
        // Whether a box opens is known once it was opened; what opened goes
        // back to its row.
        const ClipItemList inRows = openEveryClipBox();
        const bool anyUnopened = std::any_of(d->list.all().cbegin(), d->list.all().cend(), unopened);
        for (const ClipItemPtr& clip : inRows)
            clip->letGoOfSealedFields();
        if (anyUnopened)
            return true;
        noteEveryClipRowOpens();
    }
    // A folder record that did not open would go out with an empty name.
    const Expected<QList<std::shared_ptr<SyncedCategoryItem>>> folders = d->database.context().fetch<SyncedCategoryItem>();
    if (folders && std::any_of(folders->cbegin(), folders->cend(), unopened))
        return true;
    const Expected<QList<std::shared_ptr<DeletedClipFingerprint>>> tombstones = d->database.context().fetch<DeletedClipFingerprint>();
    return tombstones && std::any_of(tombstones->cbegin(), tombstones->cend(), unopened);
}

namespace {

// The note's name begins with this and ends with a keyed digest of it, which
// names the key the check ran under and tells nothing of it.
const QString everyClipRowOpensPass = QStringLiteral("clipRowsOpenUnder:");

QString everyClipRowOpensNote(const RowSealing& sealing)
{
    return everyClipRowOpensPass + QString::fromLatin1(sealing.keyedDigest(everyClipRowOpensPass.toUtf8()).toHex().left(32));
}

} // namespace

bool ClipStore::knowsEveryClipRowOpens()
{
    if (d->everyClipRowOpens)
        return true;
    const RowSealing* sealing = d->database.container().sealing();
    if (!sealing)
        return false;
    const Expected<QStringList> passes = d->database.container().completedPasses();
    if (!passes)
        return false;
    const QString note = everyClipRowOpensNote(*sealing);
    for (const QString& pass : *passes) {
        if (pass == note) {
            d->everyClipRowOpens = true;
            return true;
        }
    }
    // Another key's note goes before anything is written under this one:
    // with that key back, rows written now would not open.
    for (const QString& pass : *passes) {
        if (!pass.startsWith(everyClipRowOpensPass))
            continue;
        if (Expected<void> forgotten = d->database.container().forgetCompletedPass(pass); !forgotten)
            qCWarning(lcStore) << "the note of another key could not be removed:" << forgotten.error().description();
    }
    return false;
}

void ClipStore::noteEveryClipRowOpens()
{
    const RowSealing* sealing = d->database.container().sealing();
    if (!sealing || d->everyClipRowOpens)
        return;
    if (Expected<void> noted = d->database.container().recordCompletedPass(everyClipRowOpensNote(*sealing)); !noted) {
        qCWarning(lcStore) << "that every clip opens could not be noted:" << noted.error().description();
        return;
    }
    d->everyClipRowOpens = true;
}

// ---------------------------------------------------------------------------
// Published state

// The views show what is published, the newest clips alone while a
// launch reads the rest; the parts read the whole list.
const ClipItemList& ClipStore::clips() const { return d->list.inHand(); }
const std::optional<QString>& ClipStore::lastErrorMessage() const { return d->lastErrorMessage; }
ModelContext& ClipStore::context() const { return d->database.context(); }
std::optional<Date> ClipStore::lastReloadCompletedAt() const { return d->list.lastReloadCompletedAt(); }
bool ClipStore::hasPendingSave() const { return d->database.hasPendingSave(); }
const QString& ClipStore::pendingInteractionSaveReason() const { return d->database.pendingSaveReason(); }

void ClipStore::clearLastErrorMessage()
{
    d->lastErrorMessage.reset();
    emit lastErrorMessageChanged();
}

void ClipStore::setCrashPointHook(std::function<void(const char* point)> hook)
{
    d->database.setCrashPointHook(std::move(hook));
}

void ClipStore::announceListChange(const ClipListChange& change)
{
    const qsizetype sealedBefore = d->sealedWithAnotherKey.size();
    if (!change.said) {
        // Whoever replaced the whole list walked it already.
        d->sealedWithAnotherKey.clear();
        if (d->list.restToCome()) {
            // The newest clips alone: the whole list, when it comes, is
            // counted, and only then may the file note that every row opens.
        } else if (knowsEveryClipRowOpens()) {
            // Only a box opened since can have failed (damage found at its use).
            for (const ClipItemPtr& clip : d->list.all()) {
                if (!clip->hasSealedValuesPending() && clip->isSealedWithAnotherKey() && !clip->isDeleted())
                    d->sealedWithAnotherKey.insert(clip->id());
            }
        } else {
            // Whether a box opens is known once it was opened: all at once on
            // helper threads rather than a row at a time, and what opened goes
            // back to its row.
            const ClipItemList inRows = openEveryClipBox();
            bool anyUnopened = false;
            for (const ClipItemPtr& clip : d->list.all()) {
                if (!clip->isSealedWithAnotherKey())
                    continue;
                anyUnopened = true;
                if (!clip->isDeleted())
                    d->sealedWithAnotherKey.insert(clip->id());
            }
            for (const ClipItemPtr& clip : inRows)
                clip->letGoOfSealedFields();
            if (!anyUnopened)
                noteEveryClipRowOpens();
        }
    } else if (!d->sealedWithAnotherKey.isEmpty()) {
        for (const QUuid& id : change.removed)
            d->sealedWithAnotherKey.remove(id);
    }
    if (!change.said)
        emit clipsReplaced();
    if (!change.inserted.isEmpty())
        emit clipsInserted(change.inserted);
    if (!change.removed.isEmpty())
        emit clipsRemoved(change.removed);
    if (!change.moved.isEmpty())
        emit clipsMoved(change.moved);
    emit clipsChanged();
    if (d->sealedWithAnotherKey.size() != sealedBefore)
        emit sealedWithAnotherKeyCountChanged();
}

qsizetype ClipStore::sealedWithAnotherKeyCount() const { return d->sealedWithAnotherKey.size(); }


void ClipStore::setLastErrorMessage(const QString& message)
{
    d->lastErrorMessage = message;
    emit lastErrorMessageChanged();
}

void ClipStore::setICloudSyncPhase(const ICloudSyncPhase& phase)
{
    d->syncState.iCloudSyncPhase = phase;
    emit iCloudSyncPhaseChanged();
}

void ClipStore::announceClipChanged(const QUuid& id)
{
    emit clipChanged(id);
}

void ClipStore::announceClipRemoved(const ClipItem& clip)
{
    emit clipRemoved(clip);
}

void ClipStore::announceHistoryCleared()
{
    emit historyCleared();
}

void ClipStore::announceCloudContentChanged(const QSet<QUuid>& clipIDs)
{
    d->syncState.cloudChangedClipIDs = clipIDs;
    ++d->syncState.cloudContentGeneration;
    emit cloudContentGenerationChanged();
}

// ---------------------------------------------------------------------------
// Save hub

void ClipStore::saveContext()
{
    saveContext(false);
}

void ClipStore::saveContext(bool ordered)
{
    // Deletions and trimming leave a tombstone each: a run of weeks lets
    // them go as they expire, not only at the next launch.
    expireTombstonesWhenDue();
    std::optional<Error> journalError;
    if (d->syncState.cloudSync && !d->sync->isCloudSyncBlocked() && d->preferences.iCloudSyncEnabled()) {
        if (Expected<void> captured = d->syncState.cloudSync->captureLocalChanges(); !captured)
            journalError = captured.error();
    }
    // A journal failure must not cost the user the change itself: the
    // database is saved all the same, and only the sync request is skipped.
    if (Expected<void> saved = commitContext(ordered); !saved) {
        qCWarning(lcStore) << "save failed:" << saved.error().description();
        setLastErrorMessage(saved.error().description());
        setICloudSyncPhase(ICloudSyncPhase::failed(saved.error().description()));
        return;
    }
    if (journalError) {
        qCWarning(lcStore) << "recording local changes failed:" << journalError->description();
        setLastErrorMessage(journalError->description());
        setICloudSyncPhase(ICloudSyncPhase::failed(journalError->description()));
        return;
    }
    if (d->syncState.cloudSync && !d->sync->isCloudSyncBlocked())
        d->syncState.cloudSync->requestSync();
}

void ClipStore::scheduleSave(const QString& reason)
{
    QPointer<ClipStore> weak(this);
    d->database.scheduleSave(reason, debouncedSaveDelay, [weak] {
        if (weak)
            weak->saveContext();
    });
}

void ClipStore::flushPendingSave()
{
    d->database.cancelPendingSave();
}

void ClipStore::savePendingChanges()
{
    const bool pending = d->database.hasPendingSave();
    flushPendingSave();
    if (pending || d->database.context().hasChanges())
        saveContext();
}

Expected<void> ClipStore::commitContext()
{
    return commitContext(false);
}

Expected<void> ClipStore::commitContext(bool ordered)
{
    const bool removedRows = VORLEN_TRY(d->database.commit(ordered));
    if (removedRows)
        d->atRest->reclaimDeletedRows();
    return {};
}

void ClipStore::crashPoint(const char* point) const
{
    d->database.crashPoint(point);
}

void ClipStore::saveNow()
{
    refreshICloudSyncPhase();
    flushPendingSave();
    saveContext();
}

void ClipStore::saveCaptureNow()
{
    refreshICloudSyncPhase();
    flushPendingSave();
    saveContext(true);
}

void ClipStore::refreshICloudSyncPhase()
{
    if (!d->preferences.iCloudSyncEnabled())
        setICloudSyncPhase(ICloudSyncPhase::off());
    else if (d->syncState.iCloudSyncConfigured && !d->sync->isCloudSyncBlocked())
        setICloudSyncPhase(ICloudSyncPhase::syncing());
    else
        setICloudSyncPhase(ICloudSyncPhase::waitingForRestart());
}

namespace {

QCoro::Task<> startCoordinator(std::weak_ptr<ICloudDriveSyncCoordinating> weak)
{
    if (std::shared_ptr<ICloudDriveSyncCoordinating> coordinator = weak.lock())
        co_await coordinator->start();
}

} // namespace

void ClipStore::scheduleCloudSyncStart()
{
    if (!d->syncState.cloudSync || d->sync->isCloudSyncBlocked())
        return;
    std::weak_ptr<ICloudDriveSyncCoordinating> weak = d->syncState.cloudSync;
    TaskHandle task = d->clock.schedule(0, [weak] { startCoordinator(weak); });
    // Every start runs to its end; a later one does not cancel an earlier one.
    task.detach();
}

void ClipStore::setICloudSyncEnabled(bool enabled)
{
    if (d->preferences.iCloudSyncEnabled() == enabled)
        return;
    d->preferences.setICloudSyncEnabled(enabled);
    if (!enabled) {
        d->syncState.iCloudSyncConfigured = false;
        if (d->syncState.cloudSync)
            d->syncState.cloudSync->stop();
        setICloudSyncPhase(ICloudSyncPhase::off());
        return;
    }
    if (!d->database.inMemory())
        removeUntouchedDemoClips();
    // The launch did not ask whether every row opens while sync was off.
    if (d->syncState.cloudSync && !d->sync->isCloudSyncBlocked() && pauseSyncOverUnopenedRows())
        return;
    // The recovery database and a coordinator that failed to set up keep sync
    // off for this run, whatever the switch says.
    d->syncState.iCloudSyncConfigured = d->syncState.cloudSync != nullptr && !d->sync->isCloudSyncBlocked();
    prepareForICloudSync();
    scheduleCloudSyncStart();
}

void ClipStore::prepareForICloudSync()
{
    flushPendingSave();
    saveContext();
}

void ClipStore::onPhaseChange(const ICloudSyncPhase& phase)
{
    setICloudSyncPhase(phase);
}

void ClipStore::onCloudChange(const QSet<QUuid>& clipIDs)
{
    reloadClips(false, true);
    if (clipIDs.isEmpty())
        return;
    d->syncState.cloudChangedClipIDs = clipIDs;
    ++d->syncState.cloudContentGeneration;
    emit cloudContentGenerationChanged();
}

// ---------------------------------------------------------------------------
// Reload

bool ClipStore::fetchAndPublishClips()
{
    // No sort in the fetch: the clip order is total for distinct ids, so one
    // in-memory sort gives the same list as sorting by key and date first.
    Expected<QList<std::shared_ptr<ClipItem>>> fetched = d->database.context().fetch<ClipItem>();
    if (!fetched) {
        setLastErrorMessage(fetched.error().description());
        d->list.replace({}, {});
        return false;
    }
    ClipItemList clips = std::move(*fetched);
    ClipOrdering::sortClips(clips);
    d->list.replaceSorted(std::move(clips));
    pruneCachesToPublishedClips();
    return true;
}

void ClipStore::pruneCachesToPublishedClips()
{
    // At launch nothing is verified yet: no set of every id is needed.
    if (d->database.payloadFiles().verifiedFileNames().isEmpty())
        return;
    QSet<QUuid> ids;
    ids.reserve(d->list.all().size());
    for (const ClipItemPtr& clip : d->list.all())
        ids.insert(clip->id());
    d->database.payloadFiles().keepVerifiedOnly(ids);
}

void ClipStore::reloadClips(bool refreshContext, bool repairsSyncState)
{
    // A reload during the launch's read publishes the whole history, with
    // the launch's work over it first.
    awaitWholeHistory();
    if (refreshContext || repairsSyncState)
        d->database.payloadFiles().forgetAllVerified();

    if (refreshContext) {
        if (d->database.hasPendingSave()) {
            flushPendingSave();
            saveContext();
        }
        if (d->database.context().hasChanges()) {
            if (Expected<void> saved = commitContext(); !saved) {
                setLastErrorMessage(saved.error().description());
                d->list.replace({}, {});
                return;
            }
        }
    }

    // Only these reloads need the database's own view; others are answered
    // from the records in hand, and so is the one that ends a launch in
    // parts, which has just read every row.
    if ((refreshContext || repairsSyncState) && !d->launchReadWhole)
        d->database.context().rereadStoredRows();
    // Payload files are not looked at here: a clip's files are made sure of
    // when it is used (pasted, restored, previewed, dragged), and the pass
    // after start-up reports what is missing, both without a cost per clip here.
    if (!fetchAndPublishClips())
        return;
    d->folders->applySyncedFoldersToPreferences();

    if (repairsSyncState && repairSyncState()) {
        flushPendingSave();
        saveContext();
        if (!fetchAndPublishClips())
            return;
    }

    d->list.noteReloadCompleted();
    if (d->syncState.cloudSync)
        scheduleCloudSyncStart();
}

// ---------------------------------------------------------------------------
// Title repair at launch

void ClipStore::repairStoredTitleEncoding()
{
    // Titles reach the file by other ways than a capture (a peer's rows, an
    // earlier build's): every one is looked at once per file, and a peer's
    // record is repaired as it is received (CloudClip::writeTo), so that no
    // later launch opens every clip's box for it. The boxes are opened
    // together on helper threads, and those of unchanged clips go back to
    // their rows.
    ModelContainer& container = d->database.context().container();
    const Expected<bool> done = container.hasCompletedPass(titleEncodingPass);
    if (done && *done)
        return;
    const auto letGo = qScopeGuard([inRows = openEveryClipBox()] {
        for (const ClipItemPtr& clip : inRows)
            clip->letGoOfSealedFields();
    });
    bool changed = false;
    // A clip whose box this keyring does not open is looked at once it does.
    bool everyClipRead = true;
    for (const ClipItemPtr& clip : d->list.all()) {
        if (clip->isDeleted())
            continue;
        everyClipRead = everyClipRead && !clip->holdsUnopenedSealedValues() && !clip->hasSealedValuesPending();
        changed = clip->repairTitleEncoding() || changed;
    }
    if (changed) {
        flushPendingSave();
        saveContext();
        // Unsaved, the repair runs again at the next launch.
        if (d->database.context().hasChanges())
            return;
    }
    if (!everyClipRead || !done)
        return;
    if (Expected<void> recorded = container.recordCompletedPass(titleEncodingPass); !recorded)
        qCWarning(lcStore) << "the titles' repair could not be recorded as done:" << recorded.error().description();
}

// ---------------------------------------------------------------------------
// The parts

ClipIngest& ClipStore::ingest() { return *d->ingest; }
ClipSearch& ClipStore::search() { return *d->search; }
ClipDeletion& ClipStore::deletion() { return *d->deletion; }
ClipPayloadAccess& ClipStore::payloadAccess() { return *d->payloads; }
ClipEdits& ClipStore::edits() { return *d->edits; }
ClipFolderRecords& ClipStore::folderRecords() { return *d->folders; }
ClipSyncControls& ClipStore::syncControls() { return *d->sync; }

} // namespace vorlen
