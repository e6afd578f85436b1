/*
 * Builds the sync coordinator over a store and brings its engine up. The factory settles on one
 * checkpoint row and loads the journal into a map by name; the engine start then checks the
 * account, reconciles, backs the journal up and makes the engine, each step needing the one
 * before. Account binding, suspension, backup flag and engine state live in the checkpoint, so
 * they outlast the process, while the verified account is held in memory and must be confirmed
 * again in each run. Changes to rows gather in the shared context until saveContext() commits
 * them.
 */
#include "cloudkit/CloudSyncCoordinator.h"

#include "cloudkit/CloudRecordError.h"
#include "cloudkit/CloudRecordKeys.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/Log.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "store/database/PayloadFiles.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudWireValues.h"

#include <QCoro/QCoroFuture>

namespace vorlen {

// Members initialise in the header's order, not this list's: m_keys is declared before m_worker,
// so the keys are read before the worker is moved out of the setup. m_payloadFiles likewise relies
// on m_vault being set already.
CloudSyncCoordinator::CloudSyncCoordinator(Setup setup)
    : m_context(setup.context)
    , m_vault(std::move(setup.vault))
    , m_keys(setup.worker->keys())
    , m_preferences(setup.preferences)
    , m_checkpoint(std::move(setup.checkpoint))
    , m_worker(std::move(setup.worker))
    , m_enabled(setup.enabled)
    , m_openContainer(std::move(setup.openContainer))
    , m_clock(setup.clock)
    , m_payloadFiles(std::make_unique<PayloadFiles>(*m_vault))
{
}

// Defined here because the header only forward-declares PayloadFiles, and the unique_ptr needs the
// complete type to delete it.
CloudSyncCoordinator::~CloudSyncCoordinator() = default;

Expected<std::shared_ptr<CloudSyncCoordinator>> CloudSyncCoordinator::make(Setup setup)
{
    if (!setup.checkpoint) {
        const QList<std::shared_ptr<CloudSyncCheckpoint>> checkpoints = VORLEN_TRY(setup.context.fetch<CloudSyncCheckpoint>());
        if (checkpoints.isEmpty()) {
            setup.checkpoint = CloudSyncCheckpoint::make();
            // Only inserted: the new row is stored by the next save of the context.
            setup.context.insert(setup.checkpoint);
        } else {
            setup.checkpoint = checkpoints.first();
        }
    }
    // The constructor is private, so make_shared cannot reach it. Shared ownership is still
    // required, as startEngine() calls shared_from_this() and weak_from_this().
    std::shared_ptr<CloudSyncCoordinator> coordinator(new CloudSyncCoordinator(std::move(setup)));
    VORLEN_TRY(coordinator->loadJournal());
    connect(&coordinator->m_preferences, &UserPreferences::iCloudSyncEnabledChanged, coordinator.get(),
        &CloudSyncCoordinator::syncSettingChanged);
    return coordinator;
}

// The reconcile finds entries by name and would add a second entry for a
// name already stored, so every stored entry is held before it runs.
Expected<void> CloudSyncCoordinator::loadJournal()
{
    const QList<std::shared_ptr<CloudSyncEntry>> stored = VORLEN_TRY(m_context.fetch<CloudSyncEntry>());
    m_entries.reserve(stored.size());
    for (const std::shared_ptr<CloudSyncEntry>& entry : stored) {
        const auto held = m_entries.find(entry->name());
        if (held == m_entries.end()) {
            m_entries.insert(entry->name(), entry);
            continue;
        }
        // One name, two rows (the schema does not make names unique): the
        // later revision stays; a chunk entry carries none, so the first stays.
        bool replace = false;
        if (entry->kind() != CloudRecordKind::asset()) {
            const Expected<CloudEnvelope> heldEnvelope = CloudEnvelope::decode((*held)->wireData());
            const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(entry->wireData());
            // An unreadable entry never replaces a held one, and a tie keeps the first. With
            // revisions A < B stored in the order A, B, B, the first B replaces A and the second B
            // is removed.
            replace = envelope && (!heldEnvelope || heldEnvelope->revision < envelope->revision);
        }
        qCWarning(lcCloudSync, "Removed a second journal entry named %s", qUtf8Printable(entry->name()));
        if (replace) {
            // Must come before the assignment: afterwards **held would be the new entry, and the
            // wrong row would be removed.
            m_context.remove(**held);
            *held = entry;
        } else {
            m_context.remove(*entry);
        }
    }
    return {};
}

Expected<void> CloudSyncCoordinator::saveContext()
{
    // Asked before the save, which uses the waiting removals up.
    const bool removesRows = m_context.hasRemovals();
    VORLEN_TRY(m_context.save());
    // Reached only after a successful save, so a failed one leaves the payload files of clips
    // whose rows still exist.
    m_payloadFiles->saveCommitted();
    // What was deleted (here or by another machine) leaves the file and its
    // log at once, as the store's own deletions do.
    if (removesRows) {
        // Only logged, because the save has already committed and callers would take an error to
        // mean that it had not.
        if (Expected<void> reclaimed = m_context.container().reclaimFreePages(); !reclaimed)
            qCWarning(lcCloudSync, "The room of deleted records could not be given back: %s", qUtf8Printable(reclaimed.error().description()));
    }
    return {};
}

void CloudSyncCoordinator::publish(const ICloudSyncPhase& phase)
{
    if (m_onPhase)
        m_onPhase(phase);
}

void CloudSyncCoordinator::syncSettingChanged()
{
    // Staged chunks wait for an upload; with sync off there is none to come.
    if (!m_preferences.iCloudSyncEnabled())
        (void)m_worker->sweepStaging();
}

qsizetype CloudSyncCoordinator::pendingEntryCount() const
{
    qsizetype count = 0;
    for (const std::shared_ptr<CloudSyncEntry>& entry : m_entries)
        count += entry->pending() ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------
// Readiness, account and engine start

bool CloudSyncCoordinator::canSync() const
{
    // The separate test of m_verifiedAccount matters: two empty optionals compare equal, so an
    // unbound checkpoint would otherwise pass before any account was checked.
    return m_enabled && m_preferences.iCloudSyncEnabled() && !m_checkpoint->suspended() && m_verifiedAccount
        && m_verifiedAccount == m_checkpoint->accountName();
}

Expected<void> CloudSyncCoordinator::verifyAccount(const QString& userRecordName)
{
    const std::optional<QString>& bound = m_checkpoint->accountName();
    if (bound && *bound != userRecordName) {
        // Makes canSync() false at once, even if the bound account was verified earlier in this
        // run.
        m_verifiedAccount.reset();
        return std::unexpected(CloudSyncError::accountChanged());
    }
    m_checkpoint->setAccountName(userRecordName);
    m_verifiedAccount = userRecordName;
    m_checkpoint->setSuspended(false);
    return saveContext();
}

QCoro::Task<> CloudSyncCoordinator::startEngine()
{
    if (!m_enabled || !m_preferences.iCloudSyncEnabled() || m_starting || m_engine)
        co_return;
    const std::shared_ptr<CloudSyncCoordinator> self = shared_from_this();
    // Set before the first co_await, so a second call arriving while this one waits returns at the
    // check above.
    m_starting = true;

    // Chunks staged for an engine that is gone are of no use to the new one.
    QFuture<void> swept = m_worker->sweepStaging();
    co_await swept;

    // Every early exit below goes through this; one that left m_starting true would block all
    // later starts.
    const auto failed = [this](const Error& error) {
        reportFailure(error);
        m_starting = false;
    };

    const std::shared_ptr<CloudRecordDatabase> database = m_openContainer ? m_openContainer(containerIdentifier()) : nullptr;
    if (!database) {
        failed(CloudRecordError::make(CloudRecordError::Code::internalError));
        co_return;
    }
    QCoro::Task<Expected<QString>> fetchUser = database->fetchUserRecordID();
    const Expected<QString> user = co_await std::move(fetchUser);
    if (!user) {
        failed(user.error());
        co_return;
    }
    Expected<void> step = verifyAccount(*user);
    // Runs only once the account matches, so a journal bound to another account is not reconciled.
    if (step)
        step = reconcileLocalStore();
    if (step)
        step = saveContext();
    if (!step) {
        failed(step.error());
        co_return;
    }

    if (!m_checkpoint->migrationBackedUp()) {
        // The wires are copied out before the wait below, so the backup is one consistent view
        // even if the journal changes meanwhile.
        QList<QByteArray> wires;
        wires.reserve(m_entries.size());
        for (const std::shared_ptr<CloudSyncEntry>& entry : std::as_const(m_entries))
            wires.append(entry->wireData());
        const Expected<QByteArray> manifest = encodeSortedJSONDataArray(wires);
        if (!manifest) {
            failed(manifest.error());
            co_return;
        }
        QFuture<Expected<void>> kept = m_worker->prepareStaging(*manifest);
        step = co_await kept;
        if (step) {
            m_checkpoint->setMigrationBackedUp(true);
            step = saveContext();
            // The flag must not claim more than the store holds: if its save fails it is taken
            // back, and the next start writes the backup again.
            if (!step)
                m_checkpoint->setMigrationBackedUp(false);
        }
        if (!step) {
            failed(step.error());
            co_return;
        }
    }

    // A saved state that does not read would fail every later start; without
    // it the engine starts afresh and its first fetch reads everything.
    std::optional<CloudSyncEngineStateSerialization> savedState;
    if (const std::optional<QByteArray>& stored = m_checkpoint->engineState()) {
        Expected<CloudSyncEngineStateSerialization> decoded = CloudSyncEngineStateSerialization::decode(*stored);
        if (decoded) {
            savedState = std::move(*decoded);
        } else {
            qCWarning(lcCloudSync, "Dropped the saved engine state, which could not be read: %s",
                qUtf8Printable(decoded.error().description()));
            m_checkpoint->setEngineState(std::nullopt);
        }
    }

    // The engine gets a weak pointer because m_engine is a strong one; two strong ones would keep
    // both alive forever.
    m_engine = database->makeSyncEngine(CloudSyncEngineConfiguration { std::move(savedState), weak_from_this(), subscriptionIdentifier() });
    // Queued at every start, since the records queued next live in this zone.
    m_engine->state().addPendingDatabaseChanges({ CloudPendingDatabaseChange::saveZone(zoneID()) });
    reconcileEngineQueue();
    publish(ICloudSyncPhase::waitingForSystem());
    requestSync();
    // m_engine now bars a second start by itself, so the flag can drop without leaving a gap.
    m_starting = false;
}

} // namespace vorlen
