#include "store/ClipStore.h"

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/ModelSchema.h"
#include "model/PayloadVault.h"
#include "model/TextDecoding.h"
#include "model/UserPreferences.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/ModelContainer.h"
#include "platform/ModelContext.h"
#include "platform/PasteboardTypes.h"
#include "store/ClipOrdering.h"
#include "store/ClipStoreCaches.h"
#include "store/SecretScreening.h"

#include <QDir>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vorlen {

namespace {

constexpr double debouncedSaveDelay = 0.035;
constexpr double handoffWindowSeconds = 15.0;

const QString previewImageType = PasteboardType::previewImage;

const QString syncStartFailedText
    = QStringLiteral("Secure folder sync could not start. Check that the sync folder is set up for Vorlen.");
const QString storageUnavailableText
    = QStringLiteral("Persistent clip storage is unavailable. Clips will not be saved after quitting. ");
const QString recoveryActiveText = QStringLiteral(
    " Local recovery storage is active. The original database is preserved; folder sync is paused.");

bool isUnknownKind(const QString& kindRaw)
{
    const std::optional<ClipKind> kind = clipKindFromRaw(kindRaw);
    return !kind || *kind == ClipKind::unknown;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

ClipStore::ClipStore(PayloadVault& vault, UserPreferences& preferences, bool inMemory, Clock& clock,
    CloudSyncCoordinatorFactory cloudSyncFactory, QString ownBundleIdentifier, QObject* parent)
    : QObject(parent)
    , m_vault(vault)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_cloudSyncFactory(std::move(cloudSyncFactory))
    , m_inMemory(inMemory)
    , m_payloadFiles(std::make_unique<PayloadFiles>(vault))
    , m_caches(std::make_unique<Caches>())
{
    m_ownBundleIdentifier = std::move(ownBundleIdentifier);
    m_usesCloudSyncV2 = !inMemory;
    // Without a way to make the coordinator there is no sync machinery in this run.
    m_iCloudSyncConfigured = m_usesCloudSyncV2 && m_cloudSyncFactory && m_preferences.iCloudSyncEnabled();
    if (!m_preferences.iCloudSyncEnabled())
        m_iCloudSyncPhase = ICloudSyncPhase::off();
    else if (m_iCloudSyncConfigured)
        m_iCloudSyncPhase = ICloudSyncPhase::waitingForSystem();
    else
        m_iCloudSyncPhase = ICloudSyncPhase::waitingForRestart();

    std::optional<QString> openingMessage = openDatabase();
    m_lastErrorMessage = openingMessage;

    reloadClips(false, true);
    repairStoredTitleEncoding();
    saveLearntTextKeys();
    removeDemoClipsIfSyncEnabled(m_inMemory);
    seedDemoClipsIfNeeded(m_inMemory);
    rebuildDatabaseIfNeeded();
    scheduleSearchTextFolding();

    if (m_usesCloudSyncV2)
        setUpCloudSync();

    if (m_usesRecoveryStore && openingMessage)
        setICloudSyncPhase(ICloudSyncPhase::failed(*openingMessage));
}

ClipStore::~ClipStore()
{
    // Pending work must not outlive the store; tasks already hold it weakly.
    m_pendingInteractionSaveTask.cancel();
    m_payloadCheckWork.waitForFinished();
    m_cloudSync.reset();
    m_clips.clear();
    m_context.reset();
    m_container.reset();
}

QString ClipStore::mainDatabasePath()
{
    return AppPaths::mainDatabasePath();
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

std::optional<QString> ClipStore::openDatabase()
{
    Expected<std::shared_ptr<ModelContainer>> opened
        = m_inMemory ? openClipDatabaseInMemory() : openClipDatabase(mainDatabasePath());
    std::optional<QString> message;
    if (!opened) {
        qCWarning(lcStore) << "main database could not be opened:" << opened.error().description();
        message = m_preferences.iCloudSyncEnabled() ? syncStartFailedText
                                                    : storageUnavailableText + opened.error().description();
        m_iCloudSyncConfigured = false;
        QDir().mkpath(recoveryDirectoryPath(m_vault));
        opened = openClipDatabase(recoveryDatabasePath(m_vault));
        if (opened) {
            m_usesRecoveryStore = true;
            *message += recoveryActiveText;
        } else {
            // Neither file can be used: keep the clips of this run in memory so
            // that capture still works, and say that nothing survives quitting.
            qCWarning(lcStore) << "recovery database could not be opened:" << opened.error().description();
            m_usesRecoveryStore = true;
            message = storageUnavailableText + opened.error().description();
            opened = openClipDatabaseInMemory();
        }
    }
    if (!opened)
        qFatal("the clip database cannot be opened even in memory: %s", qPrintable(opened.error().description()));
    m_container = *opened;
    m_context = std::make_unique<ModelContext>(m_container);
    return message;
}

void ClipStore::setUpCloudSync()
{
    // Over the recovery database sync stays off for the whole run: its records
    // are not the user's history, and journalling them would spread a partial
    // copy to the other machines.
    if (!m_cloudSyncFactory || m_usesRecoveryStore)
        return;

    auto failSetUp = [this](const Error& error) {
        qCWarning(lcStore) << "sync coordinator could not be set up:" << error.description();
        m_iCloudSyncConfigured = false;
        // A half set-up coordinator must not journal, start or run passes later.
        m_cloudSyncSetupFailed = true;
        m_cloudSync.reset();
        setICloudSyncPhase(ICloudSyncPhase::failed(error.description()));
        setLastErrorMessage(error.description());
    };

    Expected<std::unique_ptr<ICloudDriveSyncCoordinating>> made = m_cloudSyncFactory(CloudSyncCoordinatorSetup {
        *m_context, m_vault, m_preferences, m_iCloudSyncConfigured, std::nullopt, [this](ClipItem& clip) { removeClipRow(clip); },
        [this] { return commitContext(); } });
    if (!made) {
        failSetUp(made.error());
        return;
    }
    m_cloudSync = std::shared_ptr<ICloudDriveSyncCoordinating>(std::move(*made));
    QPointer<ClipStore> weak(this);
    m_cloudSync->setOnPhase([weak](const ICloudSyncPhase& phase) {
        if (weak)
            weak->onPhaseChange(phase);
    });
    m_cloudSync->setOnChange([weak](const QSet<QUuid>& clipIDs) {
        if (weak)
            weak->onCloudChange(clipIDs);
    });

    // Remote changes that arrived while the program was not running go into
    // the database before any local change is journalled.
    for (;;) {
        Expected<bool> remaining = m_cloudSync->applyRemoteEntries(std::numeric_limits<qint64>::max());
        if (!remaining) {
            failSetUp(remaining.error());
            return;
        }
        if (!*remaining)
            break;
    }
    if (Expected<void> captured = m_cloudSync->captureLocalChanges(); !captured) {
        failSetUp(captured.error());
        return;
    }
    if (Expected<void> saved = commitContext(); !saved) {
        failSetUp(saved.error());
        return;
    }
    scheduleCloudSyncStart();
}

// ---------------------------------------------------------------------------
// Published state

void ClipStore::setClips(ClipItemList clips)
{
    m_clips = std::move(clips);
    ++m_caches->clipsGeneration;
    emit clipsChanged();
}

namespace {

bool isLiveHistoryClip(const ClipItem& clip)
{
    return !clip.isDeleted() && clip.categoryRaw() == ClipCategory::historyID();
}

bool clipPointerOrder(const ClipItemPtr& a, const ClipItemPtr& b)
{
    return ClipOrdering::clipOrder(*a, *b);
}

} // namespace

void ClipStore::setSortedClips(ClipItemList clips)
{
    // Whoever publishes a sorted list has just walked it: counting here is
    // what lets the next capture skip every walk of its own.
    Caches::ListFacts facts;
    for (const ClipItemPtr& clip : clips) {
        if (clip->isDeleted())
            ++facts.removedCount;
        else if (clip->categoryRaw() == ClipCategory::historyID())
            ++facts.liveHistoryCount;
    }
    setClips(std::move(clips));
    facts.clipsGeneration = m_caches->clipsGeneration;
    facts.placementRevision = ClipItem::latestPlacementRevision();
    m_caches->listFacts = facts;
}

bool ClipStore::clipsKnownInOrder() const
{
    const std::optional<Caches::ListFacts>& facts = m_caches->listFacts;
    return facts && facts->clipsGeneration == m_caches->clipsGeneration
        && facts->placementRevision == ClipItem::latestPlacementRevision();
}

qsizetype ClipStore::knownLiveHistoryCount()
{
    if (!clipsKnownInOrder()) {
        // An edit moved a clip without republishing: the list is put in
        // order the way a reload would, and counted again.
        ClipItemList clips = std::move(m_clips);
        if (!std::is_sorted(clips.cbegin(), clips.cend(), clipPointerOrder))
            ClipOrdering::sortClips(clips);
        setSortedClips(std::move(clips));
    }
    return m_caches->listFacts->liveHistoryCount;
}

void ClipStore::noteCaptureKeptOrder(qsizetype liveHistoryCount, bool removedRowsLeft)
{
    Caches::ListFacts& facts = *m_caches->listFacts;
    facts.clipsGeneration = m_caches->clipsGeneration;
    facts.placementRevision = ClipItem::latestPlacementRevision();
    facts.liveHistoryCount = liveHistoryCount;
    if (!removedRowsLeft)
        facts.removedCount = 0;
}

void ClipStore::setLastErrorMessage(const QString& message)
{
    m_lastErrorMessage = message;
    emit lastErrorMessageChanged();
}

void ClipStore::setICloudSyncPhase(const ICloudSyncPhase& phase)
{
    m_iCloudSyncPhase = phase;
    emit iCloudSyncPhaseChanged();
}

void ClipStore::republishSorted()
{
    ClipItemList sorted = m_clips;
    ClipOrdering::sortClips(sorted);
    setSortedClips(std::move(sorted));
}

// ---------------------------------------------------------------------------
// Save hub

void ClipStore::saveContext()
{
    std::optional<Error> journalError;
    if (m_cloudSync && !isCloudSyncBlocked()) {
        if (Expected<void> captured = m_cloudSync->captureLocalChanges(); !captured)
            journalError = captured.error();
    }
    // A journal failure must not cost the user the change itself: the
    // database is saved all the same, and only the sync request is skipped.
    if (Expected<void> saved = commitContext(); !saved) {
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
    if (m_cloudSync && !isCloudSyncBlocked())
        m_cloudSync->requestSync();
}

void ClipStore::scheduleSave(const QString& reason)
{
    m_pendingInteractionSaveTask.cancel();
    m_pendingInteractionSaveReason = reason;
    QPointer<ClipStore> weak(this);
    m_pendingInteractionSaveTask = m_clock.schedule(debouncedSaveDelay, [weak] {
        if (!weak)
            return;
        weak->m_pendingInteractionSaveTask = TaskHandle();
        weak->saveContext();
    });
}

void ClipStore::flushPendingSave()
{
    m_pendingInteractionSaveTask.cancel();
    m_pendingInteractionSaveTask = TaskHandle();
}

void ClipStore::savePendingChanges()
{
    const bool pending = m_pendingInteractionSaveTask.isPending();
    flushPendingSave();
    if (pending || m_context->hasChanges())
        saveContext();
}

Expected<void> ClipStore::commitContext()
{
    const bool removesRows = m_context->hasRemovals();
    VORLEN_TRY(m_context->save());
    if (!m_payloadFiles->awaitingRemoval().isEmpty()) {
        crashPoint("deletion-saved");
        m_payloadFiles->saveCommitted();
    }
    if (removesRows)
        reclaimDeletedRows();
    return {};
}

void ClipStore::crashPoint(const char* point) const
{
    if (m_crashPointHook)
        m_crashPointHook(point);
}

void ClipStore::saveNow()
{
    refreshICloudSyncPhase();
    flushPendingSave();
    saveContext();
}

void ClipStore::refreshICloudSyncPhase()
{
    if (!m_preferences.iCloudSyncEnabled())
        setICloudSyncPhase(ICloudSyncPhase::off());
    else if (m_iCloudSyncConfigured && !isCloudSyncBlocked())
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
    if (!m_cloudSync || isCloudSyncBlocked())
        return;
    std::weak_ptr<ICloudDriveSyncCoordinating> weak = m_cloudSync;
    TaskHandle task = m_clock.schedule(0, [weak] { startCoordinator(weak); });
    // Every start runs to its end; a later one does not cancel an earlier one.
    task.detach();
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
    m_cloudChangedClipIDs = clipIDs;
    ++m_cloudContentGeneration;
    emit cloudContentGenerationChanged();
}

// ---------------------------------------------------------------------------
// Order and reload

double ClipStore::effectiveSortKey(const ClipItem& clip)
{
    return ClipOrdering::effectiveSortKey(clip);
}

bool ClipStore::clipOrder(const ClipItem& a, const ClipItem& b)
{
    return ClipOrdering::clipOrder(a, b);
}

double ClipStore::nextSortKey(const QString& folderID) const
{
    // In a list in order the folder's first clip holds its highest key.
    if (clipsKnownInOrder()) {
        const auto first = std::find_if(m_clips.cbegin(), m_clips.cend(),
            [&](const ClipItemPtr& clip) { return clip->categoryRaw() == folderID; });
        if (first == m_clips.cend())
            return m_clock.now().secondsSinceReferenceDate + 1;
        return ClipOrdering::effectiveSortKey(**first) + 1;
    }
    return ClipOrdering::nextSortKey(m_clips, folderID, m_clock.now());
}

double ClipStore::bottomSortKey(const QString& folderID, const ClipItem& clip) const
{
    return ClipOrdering::bottomSortKey(m_clips, folderID, clip);
}

bool ClipStore::fetchAndPublishClips()
{
    // No sort in the fetch: the clip order is total for distinct ids, so one
    // in-memory sort gives the same list as sorting by key and date first.
    Expected<QList<std::shared_ptr<ClipItem>>> fetched = m_context->fetch<ClipItem>();
    if (!fetched) {
        setLastErrorMessage(fetched.error().description());
        setClips({});
        return false;
    }
    ClipItemList clips = std::move(*fetched);
    ClipOrdering::sortClips(clips);
    setSortedClips(std::move(clips));
    pruneCachesToPublishedClips();
    return true;
}

void ClipStore::pruneCachesToPublishedClips()
{
    // At launch nothing is verified yet: no set of every id is needed.
    if (m_payloadFiles->verifiedFileNames().isEmpty())
        return;
    QSet<QUuid> ids;
    ids.reserve(m_clips.size());
    for (const ClipItemPtr& clip : m_clips)
        ids.insert(clip->id());
    m_payloadFiles->keepVerifiedOnly(ids);
}

void ClipStore::reloadClips(bool refreshContext, bool repairsSyncState)
{
    if (refreshContext || repairsSyncState)
        m_payloadFiles->forgetAllVerified();

    if (refreshContext) {
        if (m_pendingInteractionSaveTask.isPending()) {
            flushPendingSave();
            saveContext();
        }
        if (m_context->hasChanges()) {
            if (Expected<void> saved = commitContext(); !saved) {
                setLastErrorMessage(saved.error().description());
                setClips({});
                return;
            }
        }
        if (!m_usesCloudSyncV2) {
            m_clips.clear();
            m_context = std::make_unique<ModelContext>(m_container);
        }
    }

    // Only these reloads need the database's own view; others are answered
    // from the records in hand.
    if (refreshContext || repairsSyncState)
        m_context->rereadStoredRows();
    // Payload files are not looked at here: a clip's files are made sure of
    // when it is used (pasted, restored, previewed, dragged), and the pass
    // after start-up reports what is missing, both without a cost per clip here.
    if (!fetchAndPublishClips())
        return;
    applySyncedFoldersToPreferences();

    if (repairsSyncState && repairSyncState()) {
        flushPendingSave();
        saveContext();
        if (!fetchAndPublishClips())
            return;
    }

    m_lastReloadCompletedAt = m_clock.now();
    if (m_cloudSync)
        scheduleCloudSyncStart();
}

// ---------------------------------------------------------------------------
// Title repair at launch

void ClipStore::repairStoredTitleEncoding()
{
    bool changed = false;
    for (const ClipItemPtr& clip : m_clips) {
        if (clip->isDeleted())
            continue;
        if (const QString repaired = repairMojibake(clip->previewTitle()); repaired != clip->previewTitle()) {
            clip->setPreviewTitle(repaired);
            changed = true;
        }
        if (const QString repaired = repairMojibake(clip->previewSubtitle()); repaired != clip->previewSubtitle()) {
            clip->setPreviewSubtitle(repaired);
            changed = true;
        }
        if (clip->customTitle()) {
            if (const QString repaired = repairMojibake(*clip->customTitle()); repaired != *clip->customTitle()) {
                clip->setCustomTitle(repaired);
                changed = true;
            }
        }
    }
    if (!changed)
        return;
    flushPendingSave();
    saveContext();
}

// ---------------------------------------------------------------------------
// Capture ingest

ClipInsertOutcome ClipStore::insertCapturedClip(const ParsedClip& parsed)
{
    crashPoint("capture-written");
    if (m_preferences.capturePaused()) {
        deleteParsedPayloadFiles(parsed);
        return ClipInsertOutcome::capturePaused();
    }
    if (parsed.source.bundleIdentifier && m_preferences.excludedAppBundleIDs().contains(*parsed.source.bundleIdentifier)) {
        deleteParsedPayloadFiles(parsed);
        return ClipInsertOutcome::ignoredApp(*parsed.source.bundleIdentifier);
    }
    if (m_preferences.sensitiveDetectionEnabled() && looksLikeSecret(parsed.previewTitle, parsed.previewSubtitle)) {
        deleteParsedPayloadFiles(parsed);
        return ClipInsertOutcome::likelySecret();
    }

    // Read once from the capture's own files: both the duplicate search and the new row use it.
    const std::optional<QString> parsedKey = plainTextKey(parsed.representations);
    if (ClipItemPtr existing = findExistingClip(parsed, parsedKey)) {
        deleteParsedPayloadFiles(parsed);
        const qsizetype liveHistoryCount = knownLiveHistoryCount();
        // Its key is read with the clip still in the list, as the top of the
        // history may be the clip itself, and its place before the key moves;
        // the list keeps it there until the save is done.
        const double frontKey = nextSortKey(ClipCategory::historyID());
        const std::optional<qsizetype> place = publishedPlace(existing);
        adoptFingerprint(*existing);
        updateSourceApplication(*existing, parsed.source);
        existing->setSortKey(frontKey);
        existing->setUpdatedAt(m_clock.now());
        saveNow();
        takeFromOrderedClips(existing, place);
        insertIntoOrderedClips(existing);
        setClips(std::move(m_clips));
        noteCaptureKeptOrder(liveHistoryCount, true);
        return ClipInsertOutcome::movedToFront();
    }

    if (ClipItemPtr counterpart = findHandoffCounterpart(parsed))
        return mergeHandoffCopy(parsed, counterpart);

    const Date now = m_clock.now();
    const qsizetype liveHistoryCount = knownLiveHistoryCount() + 1;
    // The capture time alone would sort a new copy below a clip that was just
    // moved to the front or restored (their keys are one above the folder's top).
    const double sortKey = std::max(now.secondsSinceReferenceDate, nextSortKey(ClipCategory::historyID()));
    std::shared_ptr<ClipItem> clip = ClipItem::initFromParsedClip(parsed, ClipCategory::history(), now);
    clip->setSortKey(sortKey);
    if (parsedKey)
        clip->setPlainTextKey(*parsedKey);
    m_context->insert(clip);
    attachSyncedPayloadCopies(*clip);
    m_preferences.setLastICloudSyncPreparedAt(now);
    saveNow();
    crashPoint("capture-saved");
    // The published list already holds every other row in order: the new one
    // goes into its place, the trim takes the tail, and the list is
    // republished without reading the table again.
    insertIntoOrderedClips(clip);
    // The list is in order again: the trim's lookups may use that.
    noteCaptureKeptOrder(liveHistoryCount, true);
    const ClipItemList trimmed = trimHistory(liveHistoryCount);
    publishOrderedClips(trimmed);
    noteCaptureKeptOrder(liveHistoryCount - trimmed.size(), false);
    return ClipInsertOutcome::saved();
}

void ClipStore::deleteParsedPayloadFiles(const ParsedClip& parsed)
{
    m_payloadFiles->removeNow(parsed.representations);
}

void ClipStore::applyCapturedTitle(const QString& fingerprint, const QString& title)
{
    const auto found = std::find_if(m_clips.cbegin(), m_clips.cend(),
        [&](const ClipItemPtr& clip) { return clip->fingerprintValue() == fingerprint; });
    if (found != m_clips.cend())
        renameClip(*found, title);
}

ClipItemPtr ClipStore::findExistingClip(const ParsedClip& parsed, const std::optional<QString>& parsedKey)
{
    // Looked up over the table's indexes rather than by walking the list; of
    // several matches the one nearest the top wins, as a walk would find it.
    const QString& history = ClipCategory::historyID();
    auto first = [](const QList<std::shared_ptr<ClipItem>>& found) -> ClipItemPtr {
        const auto top = std::min_element(found.cbegin(), found.cend(),
            [](const ClipItemPtr& a, const ClipItemPtr& b) { return ClipOrdering::clipOrder(*a, *b); });
        return top == found.cend() ? nullptr : *top;
    };
    const QString& fingerprint = parsed.fingerprint.value;
    if (auto found = m_context->fetchWhere<ClipItem>(QStringLiteral("fingerprintValue"), fingerprint,
            [&](const ClipItem& clip) { return clip.fingerprintValue() == fingerprint && clip.categoryRaw() == history; })) {
        if (ClipItemPtr clip = first(*found))
            return clip;
    }
    if (!parsedKey)
        return nullptr;
    QList<std::shared_ptr<ClipItem>> sameText;
    if (auto found = m_context->fetchWhere<ClipItem>(QStringLiteral("plainTextKey"), *parsedKey,
            [&](const ClipItem& clip) { return clip.plainTextKey() == parsedKey && clip.categoryRaw() == history; }))
        sameText = *found;
    // Rows saved without a key (made before it was stored, or whose files
    // changed) are read once; the key goes with this capture's save.
    if (auto unsaved = m_context->fetchWhere<ClipItem>(QStringLiteral("plainTextKey"), SqlValue(),
            [&](const ClipItem& clip) { return clip.categoryRaw() == history && (!clip.plainTextKey() || clip.plainTextKey() == parsedKey); })) {
        for (const std::shared_ptr<ClipItem>& clip : *unsaved) {
            const bool known = clip->plainTextKey().has_value();
            if (plainTextKeyOfStoredClip(*clip) == parsedKey && !sameText.contains(clip))
                sameText.append(clip);
            if (!known)
                clip->keepRememberedPlainTextKey();
        }
    }
    return first(sameText);
}

std::optional<QString> ClipStore::storedFingerprint(const ClipItem& clip) const
{
    QList<QByteArray> components;
    for (const ClipRepresentation& representation : clip.representations()) {
        if (representation.typeIdentifier == previewImageType)
            continue;
        Expected<QByteArray> bytes = m_vault.payloadData(representation.payload);
        if (!bytes)
            continue;
        components.append(fingerprintComponent(representation.role, *bytes));
    }
    if (components.isEmpty())
        return std::nullopt;
    return makeFingerprint(components);
}

bool ClipStore::adoptFingerprint(ClipItem& clip)
{
    const std::optional<QString> fingerprint = storedFingerprint(clip);
    if (!fingerprint || *fingerprint == clip.fingerprintValue())
        return false;
    // A clip that carried another fingerprint when this one was deleted
    // outlived that deletion; taking the fingerprint now would hand the clip
    // to its tombstone at the next launch, here and on every other machine.
    if (fingerprintTombstoneCovers(*fingerprint, clip))
        return false;
    clip.setFingerprintValue(*fingerprint);
    return true;
}

bool ClipStore::updateSourceApplication(ClipItem& clip, const SourceApplication& source)
{
    if (!shouldReplaceSource(clip.sourceBundleIdentifier(), clip.sourceName(), source, m_ownBundleIdentifier))
        return false;
    clip.setSourceBundleIdentifier(source.bundleIdentifier);
    clip.setSourceName(source.name);
    if (!clip.isDeleted())
        clip.setSourceIcon(source.iconPNGData);
    return true;
}

bool isOwnApplication(const std::optional<QString>& bundleIdentifier, const QString& name, const QString& ownBundleIdentifier)
{
    if (bundleIdentifier) {
        if ((!ownBundleIdentifier.isEmpty() && *bundleIdentifier == ownBundleIdentifier)
            || *bundleIdentifier == u"com.kelmora.VorlenMacApp" || *bundleIdentifier == u"com.kelmora.Tamrix")
            return true;
    }
    return name.compare(u"Vorlen", Qt::CaseInsensitive) == 0 || name.compare(u"Tamrix", Qt::CaseInsensitive) == 0;
}

bool shouldReplaceSource(const std::optional<QString>& storedBundleIdentifier, const QString& storedName,
    const SourceApplication& incoming, const QString& ownBundleIdentifier)
{
    if (incoming.name == u"Unknown")
        return false;
    if (storedBundleIdentifier == incoming.bundleIdentifier && storedName == incoming.name)
        return false;
    const bool storedIsUniversal = SourceApplication::isUniversalClipboardSource(storedBundleIdentifier, storedName);
    const bool incomingIsUniversal = incoming.isUniversalClipboard();
    if (storedIsUniversal != incomingIsUniversal)
        return incomingIsUniversal;
    const bool storedIsOwn = isOwnApplication(storedBundleIdentifier, storedName, ownBundleIdentifier);
    const bool incomingIsOwn = isOwnApplication(incoming.bundleIdentifier, incoming.name, ownBundleIdentifier);
    if (storedIsOwn != incomingIsOwn)
        return storedIsOwn;
    return storedName == u"Unknown";
}

ClipItemPtr ClipStore::findHandoffCounterpart(const ParsedClip& parsed) const
{
    if (parsed.kind != ClipKind::image && parsed.kind != ClipKind::screenshot && parsed.kind != ClipKind::file)
        return nullptr;
    const Date now = m_clock.now();
    for (const ClipItemPtr& clip : m_clips) {
        if (clip->categoryRaw() != ClipCategory::historyID() || !isUnknownKind(clip->kindRaw()))
            continue;
        if (!SourceApplication::isUniversalClipboardSource(clip->sourceBundleIdentifier(), clip->sourceName()))
            continue;
        if (now.secondsSince(clip->updatedAt()) <= handoffWindowSeconds)
            return clip;
    }
    return nullptr;
}

ClipInsertOutcome ClipStore::mergeHandoffCopy(const ParsedClip& parsed, const ClipItemPtr& counterpart)
{
    deletePayloadFiles(*counterpart);
    counterpart->setKind(parsed.kind);
    counterpart->setFingerprintValue(parsed.fingerprint.value);
    counterpart->setPreviewTitle(parsed.previewTitle);
    counterpart->setPreviewSubtitle(parsed.previewSubtitle);
    counterpart->setPayloadByteCount(parsed.payloadByteCount);
    counterpart->setWidth(parsed.width);
    counterpart->setHeight(parsed.height);
    counterpart->setRepresentations(parsed.representations);
    if (std::optional<QString> key = plainTextKey(parsed.representations))
        counterpart->setPlainTextKey(*key);
    updateSourceApplication(*counterpart, parsed.source);
    counterpart->setSortKey(nextSortKey(ClipCategory::historyID()));
    counterpart->setUpdatedAt(m_clock.now());
    attachSyncedPayloadCopies(*counterpart);
    m_preferences.setLastICloudSyncPreparedAt(m_clock.now());
    saveNow();
    republishSorted();
    m_cloudChangedClipIDs = { counterpart->id() };
    ++m_cloudContentGeneration;
    emit cloudContentGenerationChanged();
    return ClipInsertOutcome::movedToFront();
}

bool ClipStore::foldDuplicateIntoKeeper(ClipItem& keeper, const ClipItem& duplicate)
{
    bool changed = false;
    if (keeper.syncedPayloads().isEmpty()) {
        const QList<SyncedClipPayload> copies = duplicate.syncedPayloads();
        if (!copies.isEmpty() && keeper.setSyncedPayloads(copies))
            changed = true;
    }
    if (shouldReplaceSource(keeper.sourceBundleIdentifier(), keeper.sourceName(),
            SourceApplication { duplicate.sourceBundleIdentifier(), duplicate.sourceName(), duplicate.sourceIconData() },
            m_ownBundleIdentifier)) {
        keeper.setSourceBundleIdentifier(duplicate.sourceBundleIdentifier());
        keeper.setSourceName(duplicate.sourceName());
        if (!keeper.isDeleted())
            keeper.setSourceIcon(duplicate.sourceIconData());
        changed = true;
    }
    if (!keeper.sourceIconData() && duplicate.sourceIconData()) {
        keeper.setSourceIcon(duplicate.sourceIconData());
        changed = true;
    }
    if (!keeper.customTitle() && duplicate.customTitle()) {
        keeper.setCustomTitle(duplicate.customTitle());
        changed = true;
    }
    return changed;
}

bool ClipStore::attachSyncedPayloadCopies(ClipItem& clip)
{
    if (m_usesCloudSyncV2)
        return false;
    QHash<QString, SyncedClipPayload> existing;
    for (const SyncedClipPayload& copy : clip.syncedPayloads()) {
        if (!existing.contains(copy.fileName))
            existing.insert(copy.fileName, copy);
    }
    QList<SyncedClipPayload> copies;
    for (const ClipRepresentation& representation : clip.representations()) {
        const QString& name = representation.payload.fileName;
        if (std::optional<QByteArray> sealed = m_payloadFiles->sealedCopy(name)) {
            copies.append(SyncedClipPayload { name, std::move(*sealed) });
            continue;
        }
        if (auto found = existing.constFind(name); found != existing.cend())
            copies.append(*found);
    }
    return clip.setSyncedPayloads(copies);
}

ClipItemList ClipStore::trimHistory(qsizetype liveHistoryCount)
{
    const qsizetype limit = std::max<qint64>(1, m_preferences.maxClips());
    if (liveHistoryCount <= limit)
        return {};
    // The clips over the limit are the last live history clips of the list,
    // taken from its tail and deleted from the top down.
    ClipItemList over;
    for (auto it = m_clips.crbegin(); it != m_clips.crend() && over.size() < liveHistoryCount - limit; ++it) {
        if (isLiveHistoryClip(**it))
            over.append(*it);
    }
    std::reverse(over.begin(), over.end());
    // Each deletion group holds only clips that were live, and none twice.
    ClipItemList removed;
    for (const ClipItemPtr& clip : over) {
        if (!clip->isDeleted())
            removed.append(deleteHistoryClip(clip));
    }
    saveNow();
    return removed;
}

std::optional<qsizetype> ClipStore::publishedPlace(const ClipItemPtr& clip) const
{
    const auto found = std::lower_bound(m_clips.cbegin(), m_clips.cend(), clip, clipPointerOrder);
    if (found == m_clips.cend() || *found != clip)
        return std::nullopt;
    return found - m_clips.cbegin();
}

void ClipStore::takeFromOrderedClips(const ClipItemPtr& clip, std::optional<qsizetype> place)
{
    if (place && *place < m_clips.size() && m_clips[*place] == clip)
        m_clips.remove(*place);
    else
        m_clips.removeOne(clip);
}

void ClipStore::insertIntoOrderedClips(const ClipItemPtr& clip)
{
    m_clips.insert(std::upper_bound(m_clips.begin(), m_clips.end(), clip, clipPointerOrder), clip);
}

void ClipStore::publishOrderedClips(const ClipItemList& trimmed)
{
    // A trim's rows leave from their places, which their removal did not
    // change; any other removed row the list carried (none, unless an edit
    // left one, which its facts tell) is found by a walk.
    for (const ClipItemPtr& clip : trimmed)
        takeFromOrderedClips(clip, publishedPlace(clip));
    if (m_caches->listFacts->removedCount > 0)
        m_clips.removeIf([](const ClipItemPtr& clip) { return clip->isDeleted(); });
    setClips(std::move(m_clips));
    for (const ClipItemPtr& clip : trimmed)
        m_payloadFiles->forgetVerified(clip->id());
    applySyncedFoldersToPreferences();
    m_lastReloadCompletedAt = m_clock.now();
    if (m_cloudSync)
        scheduleCloudSyncStart();
}

// ---------------------------------------------------------------------------
// Search

QStringList ClipStore::searchTokens(const QString& text)
{
    return ClipSearchIndex::words(text);
}

void ClipStore::scheduleSearchTextFolding()
{
    // Searches lay out what is missing themselves, so a keystroke before the
    // last slice still sees every clip; the slices only take that cost off
    // the first keystroke after a launch.
    if (m_clips.isEmpty())
        return;
    // A list that keeps changing starts the lay-out over (the folded texts
    // stay with their clips); twice the slices of one pass is where the
    // slices give up and leave the rest to the first keystroke.
    m_caches->searchTextSlicesLeft = 2 * (m_clips.size() / searchTextSliceSize + 1);
    m_caches->searchTextTask = m_clock.schedule(searchTextSliceDelay, [this] { foldSearchTextSlice(); });
}

void ClipStore::foldSearchTextSlice()
{
    const bool complete = m_caches->searchColumn.layOutPart(m_clips, m_caches->clipsGeneration, searchTextSliceSize);
    if (!complete && --m_caches->searchTextSlicesLeft > 0)
        m_caches->searchTextTask = m_clock.schedule(searchTextSliceGap, [this] { foldSearchTextSlice(); });
}

ClipItemList ClipStore::searchClips(const ClipCategory& folder, const QString& query,
    const QList<ClipSearchToken>& tokens, bool searchesAllFolders, const QHash<QString, QString>& folderNames)
{
    const QString folded = ClipSearchIndex::fold(query);
    const QStringList words = searchTokens(folded);
    const quint64 latestRevision = ClipItem::latestRevision();
    // A query that extends the previous one matches a subset of its hits
    // (every word is a prefix or a copy of a word it had), so only those are
    // looked at again; their order is the list's.
    std::optional<Caches::LastSearch>& last = m_caches->lastSearch;
    const bool narrows = last && last->clipsGeneration == m_caches->clipsGeneration && last->clipCount == m_clips.size()
        && last->clipRevision == latestRevision && folded.startsWith(last->foldedQuery) && last->folderID == folder.id
        && last->tokens == tokens && last->searchesAllFolders == searchesAllFolders && last->folderNames == folderNames;
    std::vector<quint32> rows;
    if (narrows) {
        rows = std::move(last->hits);
    } else if (words.isEmpty()) {
        rows.resize(size_t(m_clips.size()));
        std::iota(rows.begin(), rows.end(), quint32(0));
    }
    last.reset();

    if (!words.isEmpty()) {
        ClipSearchColumn& column = m_caches->searchColumn;
        if (!column.mirrors(m_clips, m_caches->clipsGeneration, latestRevision))
            column.layOut(m_clips, m_caches->clipsGeneration);
        // Folder names are folded once per search; a word in a clip's folder
        // name needs no look at the clip's own text.
        const QStringList& folderIDs = column.folderIDs();
        QList<QByteArray> utf8Words;
        for (const QString& word : words)
            utf8Words.append(word.toUtf8());
        std::vector<std::vector<bool>> folderHolds(size_t(words.size()), std::vector<bool>(size_t(folderIDs.size())));
        for (qsizetype slot = 0; slot < folderIDs.size(); ++slot) {
            const QString& folderID = folderIDs[slot];
            const auto name = folderNames.constFind(folderID);
            const QString foldedName = ClipSearchIndex::fold(
                name != folderNames.cend() ? *name : ClipCategory::fallback(folderID).displayName);
            for (qsizetype w = 0; w < words.size(); ++w)
                folderHolds[size_t(w)][size_t(slot)] = foldedName.contains(words[w]);
        }
        for (qsizetype w = 0; w < words.size(); ++w) {
            if (w == 0 && !narrows)
                rows = column.rowsHolding(utf8Words[w], folderHolds[size_t(w)]);
            else
                rows = column.rowsHolding(utf8Words[w], rows, folderHolds[size_t(w)]);
        }
    }

    auto chipsMatch = [&](const ClipItem& clip) {
        return std::all_of(tokens.cbegin(), tokens.cend(), [&](const ClipSearchToken& token) {
            switch (token.scope) {
            case ClipSearchToken::Scope::kind:
                return clip.kindRaw() == token.value;
            case ClipSearchToken::Scope::category:
                return clip.categoryRaw() == token.value;
            case ClipSearchToken::Scope::source:
                if (clip.sourceBundleIdentifier() && *clip.sourceBundleIdentifier() == token.value)
                    return true;
                return clip.sourceName() == token.value;
            }
            return false;
        });
    };
    std::vector<quint32> hits;
    hits.reserve(rows.size());
    ClipItemList result;
    result.reserve(qsizetype(rows.size()));
    for (const quint32 row : rows) {
        const ClipItemPtr& clip = m_clips[row];
        if (!searchesAllFolders && clip->categoryRaw() != folder.id)
            continue;
        if (!tokens.isEmpty() && !chipsMatch(*clip))
            continue;
        hits.push_back(row);
        result.append(clip);
    }
    last = Caches::LastSearch { folded, folder.id, tokens, searchesAllFolders, folderNames, m_caches->clipsGeneration,
        m_clips.size(), latestRevision, std::move(hits) };
    return result;
}

// ---------------------------------------------------------------------------
// Edits

void ClipStore::restoreClip(ClipItemPtr clip)
{
    if (Expected<void> verified = verifyPayloadFiles(*clip); !verified)
        setLastErrorMessage(verified.error().description());
    const double ownKey = effectiveSortKey(*clip);
    double highestOther = -std::numeric_limits<double>::infinity();
    for (const ClipItemPtr& other : m_clips) {
        if (other->categoryRaw() == clip->categoryRaw() && other->id() != clip->id())
            highestOther = std::max(highestOther, effectiveSortKey(*other));
    }
    if (ownKey > highestOther)
        return;
    clip->setSortKey(nextSortKey(clip->categoryRaw()));
    clip->setUpdatedAt(m_clock.now());
    refreshICloudSyncPhase();
    republishSorted();
    scheduleSave(QStringLiteral("restore"));
}

void ClipStore::moveClipToFolder(ClipItemPtr clip, const ClipCategory& folder)
{
    const double key = folder.id == ClipCategory::historyID() ? nextSortKey(folder.id) : bottomSortKey(folder.id, *clip);
    clip->setCategoryRaw(folder.id);
    clip->setSortKey(key);
    clip->setUpdatedAt(m_clock.now());
    refreshICloudSyncPhase();
    republishSorted();
    scheduleSave(QStringLiteral("interaction"));
}

void ClipStore::reorderClip(ClipItemPtr clip, const ClipCategory& folder, ClipItemPtr target, FolderDropPlacement placement)
{
    if (clip->id() == target->id())
        return;
    clip->setCategoryRaw(folder.id);
    const double key = ClipOrdering::sortKeyForDrop(m_clips, folder.id, *target, placement, *clip, m_clock.now());
    clip->setSortKey(key);
    clip->setUpdatedAt(m_clock.now());
    refreshICloudSyncPhase();
    republishSorted();
    scheduleSave(QStringLiteral("interaction"));
}

void ClipStore::toggleFavorite(ClipItemPtr clip)
{
    clip->setIsFavorite(!clip->isFavorite());
    clip->setUpdatedAt(m_clock.now());
    refreshICloudSyncPhase();
    flushPendingSave();
    saveContext();
}

void ClipStore::renameClip(ClipItemPtr clip, const QString& title)
{
    clip->rename(title);
    clip->setUpdatedAt(m_clock.now());
    refreshICloudSyncPhase();
    flushPendingSave();
    saveContext();
}

// ---------------------------------------------------------------------------
// Payload access

Expected<QByteArray> ClipStore::payloadData(const ClipRepresentation& representation)
{
    Expected<QByteArray> first = m_vault.payloadData(representation.payload);
    if (first)
        return first;
    ClipItemPtr owner;
    for (const ClipItemPtr& clip : m_clips) {
        const QList<ClipRepresentation> representations = clip->representations();
        const bool owns = std::any_of(representations.cbegin(), representations.cend(), [&](const ClipRepresentation& candidate) {
            return candidate.payload.fileName == representation.payload.fileName;
        });
        if (owns) {
            owner = clip;
            break;
        }
    }
    if (!owner)
        return first;
    m_payloadFiles->forgetVerified(owner->id());
    if (Expected<void> verified = verifyPayloadFiles(*owner); !verified)
        return std::unexpected(verified.error());
    return m_vault.payloadData(representation.payload);
}

Expected<void> ClipStore::verifyPayloadFiles(const ClipItem& clip)
{
    return m_payloadFiles->verify(clip);
}

void ClipStore::reverifyPayloadFiles(const ClipItem& clip)
{
    m_payloadFiles->reverify(clip);
}

const QHash<QUuid, QStringList>& ClipStore::verifiedPayloadFileNames() const
{
    return m_payloadFiles->verifiedFileNames();
}

QFuture<PayloadCheckReport> ClipStore::checkPayloadFiles(const QSet<QString>& alsoNamed)
{
    PayloadCheckRequest request;
    request.clips.reserve(m_clips.size());
    for (const ClipItemPtr& clip : m_clips) {
        if (clip->isDeleted())
            continue;
        QList<ClipPayloadRef> payloads;
        for (const ClipRepresentation& representation : clip->representations())
            payloads.append(representation.payload);
        request.clips.append(std::move(payloads));
    }

    // Orphans are judged against every row of the user's own database. Over
    // the recovery or an in-memory database, with a fetch that failed, or with
    // unsaved removals that a crash would take back, nothing may be judged.
    Expected<QList<std::shared_ptr<ClipItem>>> rows = m_context->fetch<ClipItem>();
    if (!m_inMemory && !m_usesRecoveryStore && rows && !m_context->hasChanges()) {
        QSet<QString> named = alsoNamed;
        named.unite(m_payloadFiles->awaitingRemoval());
        for (const std::shared_ptr<ClipItem>& row : *rows) {
            for (const ClipRepresentation& representation : row->representations())
                named.insert(representation.payload.fileName);
            for (const SyncedClipPayload& copy : row->syncedPayloads())
                named.insert(copy.fileName);
        }
        request.namedFiles = std::move(named);
        request.orphanCutoff = m_clock.now().addingSeconds(-orphanAge).toQDateTime();
    }

    const PayloadVault* vault = &m_vault;
    m_payloadCheckWork = QtConcurrent::run([vault, request = std::move(request)] { return PayloadFiles::check(*vault, request); });
    return m_payloadCheckWork.then(this, [this](PayloadCheckReport report) {
        if (report.removedOrphans > 0)
            qCInfo(lcStore) << "removed" << report.removedOrphans << "payload files that no clip names";
        if (const std::optional<QString> message = report.message()) {
            qCWarning(lcStore).noquote() << *message << QStringLiteral("(%1 of %2 clips: %3 missing, %4 damaged, %5 not opened)")
                                                          .arg(report.affectedClips())
                                                          .arg(report.checkedClips)
                                                          .arg(report.missingClips)
                                                          .arg(report.damagedClips)
                                                          .arg(report.unopenedClips);
            setLastErrorMessage(*message);
        }
        return report;
    });
}

std::optional<QString> ClipStore::representationText(const ClipRepresentation& representation)
{
    Expected<QByteArray> bytes = payloadData(representation);
    if (!bytes)
        return std::nullopt;
    std::optional<QString> text;
    switch (representation.role) {
    case ClipRepresentationRole::plainText:
    case ClipRepresentationRole::url:
        text = decodeUtf8Strict(*bytes);
        break;
    case ClipRepresentationRole::richText:
        text = rtfToPlainText(*bytes);
        break;
    case ClipRepresentationRole::html:
        text = htmlToPlainText(*bytes);
        break;
    default:
        break;
    }
    if (!text)
        return std::nullopt;
    return text->trimmed();
}

QString ClipStore::plainText(const ClipItem& clip)
{
    if (clip.isDeleted())
        return QString();
    const QList<ClipRepresentation> representations = clip.representations();
    for (ClipRepresentationRole role : { ClipRepresentationRole::plainText, ClipRepresentationRole::html,
             ClipRepresentationRole::richText, ClipRepresentationRole::url }) {
        const auto first = std::find_if(representations.cbegin(), representations.cend(),
            [role](const ClipRepresentation& representation) { return representation.role == role; });
        if (first == representations.cend())
            continue;
        if (std::optional<QString> text = representationText(*first))
            return *text;
    }
    return (clip.previewTitle() + u'\n' + clip.previewSubtitle()).trimmed();
}

bool ClipStore::hasTextContent(const ClipItem& clip) const
{
    if (clip.isDeleted())
        return false;
    for (const ClipRepresentation& representation : clip.representations()) {
        switch (representation.role) {
        case ClipRepresentationRole::plainText:
        case ClipRepresentationRole::html:
        case ClipRepresentationRole::richText:
        case ClipRepresentationRole::url:
            return true;
        default:
            break;
        }
    }
    return !clip.previewTitle().trimmed().isEmpty() || !clip.previewSubtitle().trimmed().isEmpty();
}

void ClipStore::storePreviewImage(const QByteArray& pngData, ClipItemPtr clip)
{
    const bool published = std::any_of(m_clips.cbegin(), m_clips.cend(),
        [&](const ClipItemPtr& candidate) { return candidate->id() == clip->id(); });
    if (!published)
        return;
    QList<ClipRepresentation> representations = clip->representations();
    const bool hasPreview = std::any_of(representations.cbegin(), representations.cend(),
        [](const ClipRepresentation& representation) { return representation.typeIdentifier == previewImageType; });
    if (hasPreview)
        return;
    Expected<ClipPayloadRef> stored = m_vault.storePayload(pngData, QStringLiteral("png"));
    if (!stored) {
        setLastErrorMessage(stored.error().description());
        return;
    }
    representations.append(ClipRepresentation { previewImageType, ClipRepresentationRole::png, *stored,
        QStringLiteral("preview.png") });
    // The preview image is no text: the key stays what it was.
    const std::optional<QString> key = clip->plainTextKey();
    clip->setRepresentations(representations);
    clip->setPlainTextKey(key);
    clip->setUpdatedAt(m_clock.now());
    if (attachSyncedPayloadCopies(*clip)) {
        m_preferences.setLastICloudSyncPreparedAt(m_clock.now());
        refreshICloudSyncPhase();
    }
    flushPendingSave();
    saveContext();
}

void ClipStore::updatePreviewText(ClipItemPtr clip, const QString& title, const QString& subtitle)
{
    const QString trimmedTitle = title.trimmed();
    const QString trimmedSubtitle = subtitle.trimmed();
    if (trimmedTitle.isEmpty())
        return;
    if (clip->previewTitle() == trimmedTitle && clip->previewSubtitle() == trimmedSubtitle)
        return;
    clip->setPreviewTitle(trimmedTitle);
    clip->setPreviewSubtitle(trimmedSubtitle);
    clip->setUpdatedAt(m_clock.now());
    refreshICloudSyncPhase();
    flushPendingSave();
    saveContext();
}

} // namespace vorlen
