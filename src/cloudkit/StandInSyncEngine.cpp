/*
 * Runs fetches and sends against the in-process record server, one operation at a time, and tells
 * a delegate about each step through awaited events. Both kinds pass through runOperation, which
 * waits for the turn, settles an account change and then enters runFetch or runSend. Operations
 * note m_generation at their start; cancelOperations raises it, and the check after each delegate
 * call then ends them early. Progress lives in m_state: a change token moves forward only after
 * the delegate has handled the changes it covers, so an interrupted fetch repeats changes rather
 * than losing them.
 */
#include "cloudkit/StandInSyncEngine.h"

#include "cloudkit/CloudRecordError.h"
#include "cloudkit/StandInCloudDatabase.h"
#include "cloudkit/StandInCloudServer.h"
#include "platform/TaskContext.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

namespace vorlen {

namespace {

using Code = CloudRecordError::Code;

std::unexpected<Error> failure(Code code)
{
    return std::unexpected(CloudRecordError::make(code));
}

} // namespace

// Without a saved state the engine starts from an empty one, so zones are read from their
// beginning. The delegate is held weakly: every use has to lock it and cope with its being gone.
StandInSyncEngine::StandInSyncEngine(std::shared_ptr<StandInCloudDatabase> database, CloudSyncEngineConfiguration configuration)
    : m_database(std::move(database))
    , m_delegate(std::move(configuration.delegate))
    , m_subscriptionID(std::move(configuration.subscriptionID))
    , m_state(configuration.stateSerialization.value_or(CloudSyncEngineStateSerialization {}))
{
}

StandInSyncEngine::~StandInSyncEngine() = default;

// ---------------------------------------------------------------------------
// Turns

bool StandInSyncEngine::TurnWaiter::await_ready() const noexcept
{
    // A free engine is claimed right here and the coroutine goes on without suspending; a busy one
    // sends it to await_suspend.
    if (engine.m_busy)
        return false;
    engine.m_busy = true;
    return true;
}

void StandInSyncEngine::TurnWaiter::await_suspend(std::coroutine_handle<> coroutine)
{
    // Waiters line up in order of arrival, and endTurn resumes them from the front.
    engine.m_waiting.push_back(coroutine);
}

// Owed exactly once for every TurnWaiter awaited, on every path; a missed call would leave all
// later operations waiting for good.
void StandInSyncEngine::endTurn()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // The turn goes straight to the next waiter, resumed from the event
    // loop so that it does not run inside the operation that just ended.
    const std::coroutine_handle<> next = m_waiting.front();
    // m_busy stays true during the handover. An operation that asks for the turn before `next` has
    // resumed therefore queues behind the others and cannot slip in between.
    m_waiting.pop_front();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<> StandInSyncEngine::cancelOperations()
{
    // Keeps the engine alive while this coroutine is suspended, even if the caller lets go of its
    // last reference meanwhile.
    const std::shared_ptr<StandInSyncEngine> self = shared_from_this();
    // Reaches the running operation and the queued ones alike, since all noted an older value.
    // Going from 4 to 5, an operation begun at 4 ends with operationCancelled, while one begun
    // afterwards notes 5 and runs.
    ++m_generation;
    // Asked from inside an event of this engine, waiting for the operation
    // to end would wait for the caller itself: it ends after the event.
    if (m_delegateCalls > 0)
        co_return;
    // Getting the turn proves that the operations ahead have ended; there is nothing to do with
    // it, so it is passed on at once.
    co_await TurnWaiter { *this };
    endTurn();
}

void StandInSyncEngine::accountChanged()
{
    // The engine is handed over as a parameter, not a capture: parameters are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at its first
    // suspension.
    [](std::shared_ptr<StandInSyncEngine> self) -> QCoro::Task<> {
        co_await YieldToEventLoop {};
        const quint64 generation = self->m_generation;
        co_await TurnWaiter { *self };
        // A report skipped here is not lost, because the next operation compares the accounts
        // again in runOperation. Several changes before the turn comes collapse into one, as only
        // the user signed in at that moment is looked at.
        if (!self->cancelledSince(generation))
            co_await self->reportAccount(generation);
        self->endTurn();
    }(shared_from_this());
}

// ---------------------------------------------------------------------------
// Events

QCoro::Task<bool> StandInSyncEngine::deliver(CloudSyncEngineEvent event, quint64 generation)
{
    // The strong reference keeps the delegate alive until its handler has finished. With no
    // delegate left the answer is false, which callers treat like a cancellation.
    const std::shared_ptr<CloudSyncEngineDelegate> delegate = m_delegate.lock();
    if (!delegate)
        co_return false;
    // While this count is above zero, cancelOperations returns without waiting for the turn, which
    // the operation awaiting this handler still holds.
    ++m_delegateCalls;
    ++m_eventsDelivered;
    QCoro::Task<> handled = delegate->handleEvent(std::move(event), *this);
    co_await std::move(handled);
    --m_delegateCalls;
    // The handler may itself have cancelled, so the generation is compared only after it returns.
    co_return !cancelledSince(generation);
}

QCoro::Task<bool> StandInSyncEngine::deliverStateUpdate(quint64 generation)
{
    // The state is captured at this call, so any token or user it should carry must be set in
    // m_state first.
    QCoro::Task<bool> update = deliver(CloudSyncEvent::StateUpdate { m_state.serialization() }, generation);
    const bool delivered = co_await std::move(update);
    co_return delivered;
}

QCoro::Task<bool> StandInSyncEngine::reportAccount(quint64 generation)
{
    const std::optional<QString> known = m_state.serialization().userRecordName;
    const std::optional<QString> current = m_database->currentUser();
    // Also covers staying signed out, where both are empty, so the choice below has at least one
    // name to work with.
    if (known == current)
        co_return true;
    using Type = CloudSyncEvent::AccountChange::Type;
    // Nobody to B is signIn, A to nobody is signOut, and A to B is switchAccounts.
    const Type type = !known ? Type::signIn : !current ? Type::signOut : Type::switchAccounts;
    // What was read belongs to the other account's database.
    CloudSyncEngineStateSerialization& data = m_state.engineData();
    // Written before the event goes out, so the same change is not reported twice, even when the
    // delegate cancels while handling it.
    data.userRecordName = current;
    data.databaseChangeToken.reset();
    data.zoneChangeTokens.clear();
    QCoro::Task<bool> accountChange = deliver(CloudSyncEvent::AccountChange { type, known, current }, generation);
    if (!co_await std::move(accountChange))
        co_return false;
    const bool delivered = co_await deliverStateUpdate(generation);
    co_return delivered;
}

void StandInSyncEngine::removeFetchedFiles(const QList<CloudRecord>& records) const
{
    // The trailing slash keeps a sibling out: for the folder /tmp/a, the file /tmp/ab/x does not
    // match. Assets that lie elsewhere are not the engine's to delete.
    const QString folder = m_database->assetFolder() + QLatin1Char('/');
    for (const CloudRecord& record : records) {
        for (const CloudRecordValue& value : record.values()) {
            if (const auto* asset = std::get_if<CloudAsset>(&value); asset && asset->filePath.startsWith(folder))
                QFile::remove(asset->filePath);
        }
    }
}

// No token means that the zone is to be read from its beginning.
std::optional<QString> StandInSyncEngine::zoneToken(const CloudRecordZoneID& zoneID) const
{
    for (const CloudSyncEngineStateSerialization::ZoneToken& token : m_state.serialization().zoneChangeTokens) {
        if (token.zoneID == zoneID)
            return token.token;
    }
    return std::nullopt;
}

void StandInSyncEngine::setZoneToken(const CloudRecordZoneID& zoneID, const std::optional<QString>& token)
{
    QList<CloudSyncEngineStateSerialization::ZoneToken>& tokens = m_state.engineData().zoneChangeTokens;
    // Dropping the old entry first keeps at most one token per zone; passing no token simply
    // forgets the zone.
    tokens.removeIf([&](const CloudSyncEngineStateSerialization::ZoneToken& held) { return held.zoneID == zoneID; });
    if (token)
        tokens.append({ zoneID, *token });
}

// ---------------------------------------------------------------------------
// Fetching

QCoro::Task<Expected<void>> StandInSyncEngine::fetchChanges(CloudSyncEngineFetchChangesOptions options)
{
    // The fault kind doubles as the kind of operation: runOperation both looks up an injected
    // failure by it and chooses between fetching and sending.
    return runOperation(StandInCloudDatabase::Fault::fetchChanges, std::move(options.scope));
}

QCoro::Task<Expected<void>> StandInSyncEngine::sendChanges(CloudSyncEngineSendChangesOptions options)
{
    return runOperation(StandInCloudDatabase::Fault::sendChanges, std::move(options.scope));
}

// Every operation waits for its turn, reports an account change first and
// needs an account signed in.
QCoro::Task<Expected<void>> StandInSyncEngine::runOperation(StandInCloudDatabase::Fault operation, CloudSyncEngineScope scope)
{
    const std::shared_ptr<StandInSyncEngine> self = shared_from_this();
    // Noted before the first suspension, so a cancellation that comes right after the call still
    // stops this operation while it is queued.
    const quint64 generation = m_generation;
    // The service answers later, never within the call.
    co_await YieldToEventLoop {};
    co_await TurnWaiter { *this };
    // Stands when the operation was cancelled while waiting or during the account report; every
    // other path replaces it.
    Expected<void> result = failure(Code::operationCancelled);
    if (!cancelledSince(generation) && co_await reportAccount(generation)) {
        // Read after the report, whose events may take a while, and then kept for the whole
        // operation.
        const std::optional<QString> user = m_database->currentUser();
        m_database->operationBegins(operation);
        if (!user) {
            result = failure(Code::notAuthenticated);
        } else if (std::optional<Error> fault = m_database->takeFault(operation)) {
            result = std::unexpected(std::move(*fault));
        } else {
            QCoro::Task<Expected<void>> work = operation == StandInCloudDatabase::Fault::fetchChanges ? runFetch(*user, scope, generation)
                                                                                                     : runSend(*user, scope, generation);
            result = co_await std::move(work);
        }
    }
    // All branches meet here. A co_return placed between taking the turn and this line would block
    // the engine.
    endTurn();
    co_return result;
}

QCoro::Task<Expected<void>> StandInSyncEngine::runFetch(QString user, CloudSyncEngineScope scope, quint64 generation)
{
    CloudSyncEngineFetchChangesOptions options { std::move(scope) };
    // A fetch of everything asks the delegate what it wants read, as a
    // fetch on the engine's own schedule would.
    if (!options.scope.zoneIDs) {
        if (const std::shared_ptr<CloudSyncEngineDelegate> delegate = m_delegate.lock()) {
            // Counted like an event, so the delegate may cancel from inside this question without
            // waiting for itself.
            ++m_delegateCalls;
            QCoro::Task<CloudSyncEngineFetchChangesOptions> asked
                = delegate->nextFetchChangesOptions({ CloudSyncEngineSyncReason::scheduled, options }, *this);
            options = co_await std::move(asked);
            --m_delegateCalls;
        }
        if (cancelledSince(generation))
            co_return failure(Code::operationCancelled);
    }
    QCoro::Task<bool> willFetch = deliver(CloudSyncEvent::WillFetchChanges {}, generation);
    if (!co_await std::move(willFetch))
        co_return failure(Code::operationCancelled);

    StandInCloudServer& server = m_database->server();
    Expected<StandInCloudServer::DatabaseChanges> database = server.fetchDatabaseChanges(user, m_state.serialization().databaseChangeToken);
    if (!database && CloudRecordError::codeOf(database.error()) == Code::changeTokenExpired) {
        // Read from the start, as the service asks.
        m_state.engineData().databaseChangeToken.reset();
        // Tried once more only; an error from this second read ends the fetch.
        database = server.fetchDatabaseChanges(user, std::nullopt);
    }
    if (!database)
        co_return std::unexpected(database.error());
    // A zone made again under the same ID must not be read from its predecessor's position.
    for (const CloudRecordZoneID& deleted : database->deletions)
        setZoneToken(deleted, std::nullopt);
    if (!database->modifications.isEmpty() || !database->deletions.isEmpty()) {
        QCoro::Task<bool> databaseChanges = deliver(CloudSyncEvent::FetchedDatabaseChanges { database->modifications, database->deletions }, generation);
        if (!co_await std::move(databaseChanges))
            co_return failure(Code::operationCancelled);
    }
    // Moved on only after the event was handled: a cancellation during it leaves the old token,
    // and the next fetch reports the same changes again.
    if (m_state.serialization().databaseChangeToken != database->token) {
        m_state.engineData().databaseChangeToken = database->token;
        if (!co_await deliverStateUpdate(generation))
            co_return failure(Code::operationCancelled);
    }

    // Goes through all zones in scope, not just those reported as modified. A fetch limited to
    // zone A also moves the database token past a change in zone B, so a later fetch finds B's
    // records only because B is visited anyway.
    const QList<CloudRecordZoneID> zones = server.zoneIDs(user);
    for (const CloudRecordZoneID& zoneID : zones) {
        if (!options.scope.contains(zoneID))
            continue;
        QCoro::Task<Expected<bool>> zone = fetchZone(user, zoneID, generation);
        const Expected<bool> fetched = co_await std::move(zone);
        if (!fetched)
            co_return std::unexpected(fetched.error());
        if (!*fetched)
            co_return failure(Code::operationCancelled);
    }
    QCoro::Task<bool> didFetch = deliver(CloudSyncEvent::DidFetchChanges {}, generation);
    if (!co_await std::move(didFetch))
        co_return failure(Code::operationCancelled);
    co_return {};
}

// False when the operation has to end; a failed read of the zone is
// reported with the zone's end and is no failure of the fetch.
QCoro::Task<Expected<bool>> StandInSyncEngine::fetchZone(const QString& user, const CloudRecordZoneID& zoneID, quint64 generation)
{
    QCoro::Task<bool> willFetchZone = deliver(CloudSyncEvent::WillFetchRecordZoneChanges { zoneID }, generation);
    if (!co_await std::move(willFetchZone))
        co_return false;
    StandInCloudServer& server = m_database->server();
    // Allows a single restart, so a token that keeps expiring is reported as the zone's error
    // instead of looping forever.
    bool restarted = false;
    for (;;) {
        // The token is looked up afresh for each page. If five changed records come as two, two
        // and one, a cancellation during the second page's event leaves the token after the first,
        // and records three and four are delivered again.
        Expected<StandInCloudServer::ZoneChanges> page
            = server.fetchZoneChanges(user, zoneID, zoneToken(zoneID), m_database->fetchPageSize(), m_database->assetFolder());
        if (!page && !restarted && CloudRecordError::codeOf(page.error()) == Code::changeTokenExpired) {
            // The zone was made again since it was last read: all of it is new.
            restarted = true;
            setZoneToken(zoneID, std::nullopt);
            continue;
        }
        if (!page) {
            QCoro::Task<bool> zoneFailed = deliver(CloudSyncEvent::DidFetchRecordZoneChanges { zoneID, page.error() }, generation);
            const bool delivered = co_await std::move(zoneFailed);
            co_return delivered;
        }
        if (!page->modifications.isEmpty() || !page->deletions.isEmpty()) {
            m_recordsFetched += page->modifications.size();
            const QList<CloudRecord> delivered = page->modifications;
            QCoro::Task<bool> zoneChanges = deliver(CloudSyncEvent::FetchedRecordZoneChanges { page->modifications, page->deletions }, generation);
            const bool goOn = co_await std::move(zoneChanges);
            // Comes before the check of goOn, so the files go away after a cancellation too. A
            // delegate that wants to keep an asset has to copy it while handling the event.
            removeFetchedFiles(delivered);
            if (!goOn)
                co_return false;
        }
        // A zone with nothing new keeps its token and causes no state update.
        if (zoneToken(zoneID) != page->token) {
            setZoneToken(zoneID, page->token);
            if (!co_await deliverStateUpdate(generation))
                co_return false;
        }
        if (!page->moreComing)
            break;
    }
    QCoro::Task<bool> didFetchZone = deliver(CloudSyncEvent::DidFetchRecordZoneChanges { zoneID, std::nullopt }, generation);
    const bool delivered = co_await std::move(didFetchZone);
    co_return delivered;
}

// ---------------------------------------------------------------------------
// Sending

QCoro::Task<bool> StandInSyncEngine::sendDatabaseChanges(const QString& user, const CloudSyncEngineScope& scope, quint64 generation)
{
    CloudSyncEvent::SentDatabaseChanges sent;
    QList<CloudPendingDatabaseChange> done;
    const QList<CloudPendingDatabaseChange> pending = m_state.pendingDatabaseChanges();
    for (const CloudPendingDatabaseChange& change : pending) {
        if (!scope.contains(change.zoneID))
            continue;
        StandInCloudServer& server = m_database->server();
        if (change.kind == CloudPendingDatabaseChange::Kind::saveZone) {
            // An injected fault takes the place of the server call, so the zone is not made and
            // the change stays pending.
            std::optional<Error> fault = m_database->takeFault(StandInCloudDatabase::Fault::saveZone);
            const Expected<void> saved = fault ? Expected<void>(std::unexpected(*fault)) : server.saveZone(user, change.zoneID);
            if (saved) {
                sent.savedZones.append(change.zoneID);
                done.append(change);
            } else {
                sent.failedZoneSaves.append({ change.zoneID, saved.error() });
            }
        } else {
            (void)server.removeZone(user, change.zoneID);
            sent.deletedZoneIDs.append(change.zoneID);
            done.append(change);
        }
    }
    // Nothing pending in scope means no event and no state update, and the send goes on to the
    // records.
    if (sent.savedZones.isEmpty() && sent.failedZoneSaves.isEmpty() && sent.deletedZoneIDs.isEmpty())
        co_return true;
    // Taken off before the event, so a change to the same zone that the delegate queues while
    // handling it is not swept away.
    m_state.removePendingDatabaseChanges(done);
    QCoro::Task<bool> sentZones = deliver(std::move(sent), generation);
    if (!co_await std::move(sentZones))
        co_return false;
    const bool delivered = co_await deliverStateUpdate(generation);
    co_return delivered;
}

QCoro::Task<Expected<void>> StandInSyncEngine::runSend(QString user, CloudSyncEngineScope scope, quint64 generation)
{
    const CloudSyncEngineSendChangesOptions options { std::move(scope) };
    QCoro::Task<bool> willSend = deliver(CloudSyncEvent::WillSendChanges {}, generation);
    if (!co_await std::move(willSend))
        co_return failure(Code::operationCancelled);
    // Zones go first, because a record saved into a zone that does not exist yet would fail with
    // zoneNotFound.
    if (!co_await sendDatabaseChanges(user, options.scope, generation))
        co_return failure(Code::operationCancelled);

    // Records that fail stay pending, and a delegate that keeps offering
    // them would keep this loop going: a batch of records all tried before
    // in this call ends it, and the next send tries them again.
    QSet<CloudRecordID> tried;
    for (;;) {
        const std::shared_ptr<CloudSyncEngineDelegate> delegate = m_delegate.lock();
        if (!delegate)
            co_return failure(Code::operationCancelled);
        ++m_delegateCalls;
        QCoro::Task<std::optional<CloudRecordZoneChangeBatch>> next
            = delegate->nextRecordZoneChangeBatch({ CloudSyncEngineSyncReason::explicitly, options }, *this);
        const std::optional<CloudRecordZoneChangeBatch> batch = co_await std::move(next);
        --m_delegateCalls;
        if (cancelledSince(generation))
            co_return failure(Code::operationCancelled);
        if (!batch || (batch->recordsToSave.isEmpty() && batch->recordIDsToDelete.isEmpty()))
            break;
        // One untried record is enough to send the whole batch. If A and B are sent and B fails, a
        // following batch of B alone ends the loop, whereas B with C goes out and tries B again.
        bool anyNew = false;
        for (const CloudRecord& record : batch->recordsToSave)
            anyNew |= !tried.contains(record.recordID());
        for (const CloudRecordID& id : batch->recordIDsToDelete)
            anyNew |= !tried.contains(id);
        if (!anyNew)
            break;
        for (const CloudRecord& record : batch->recordsToSave)
            tried.insert(record.recordID());
        for (const CloudRecordID& id : batch->recordIDsToDelete)
            tried.insert(id);

        ++m_batchesSent;
        StandInCloudServer::Modification result
            = m_database->server().modifyRecords(user, batch->recordsToSave, batch->recordIDsToDelete, m_database->assetFolder());
        // Holds only what succeeded. It leaves the pending list before the event, so that a newer
        // change to one of these records, queued by the delegate in its handler, survives.
        QList<CloudPendingRecordZoneChange> done;
        for (const CloudRecord& saved : result.saved)
            done.append(CloudPendingRecordZoneChange::saveRecord(saved.recordID()));
        for (const CloudRecordID& deleted : result.deleted)
            done.append(CloudPendingRecordZoneChange::deleteRecord(deleted));
        m_state.removePendingRecordZoneChanges(done);
        // The server's versions that come with failed saves have asset files written for this
        // event; they are gathered here to be deleted once it is handled.
        QList<CloudRecord> serverRecords;
        for (const CloudSyncEvent::FailedRecordSave& failed : result.failedSaves) {
            if (failed.serverRecord)
                serverRecords.append(*failed.serverRecord);
        }
        QCoro::Task<bool> sentRecords = deliver(
            CloudSyncEvent::SentRecordZoneChanges { result.saved, result.failedSaves, result.deleted, result.failedDeletes }, generation);
        const bool goOn = co_await std::move(sentRecords);
        removeFetchedFiles(serverRecords);
        // Each batch is followed by its own state update, so a send cut short later has already
        // reported the batches finished before.
        if (!goOn || !co_await deliverStateUpdate(generation))
            co_return failure(Code::operationCancelled);
    }
    QCoro::Task<bool> didSend = deliver(CloudSyncEvent::DidSendChanges {}, generation);
    if (!co_await std::move(didSend))
        co_return failure(Code::operationCancelled);
    co_return {};
}

} // namespace vorlen
