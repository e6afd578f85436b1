#include "cloudkit/CloudRecordError.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "support/LogCapture.h"
#include "support/NamedCase.h"
#include "support/cloudkit/CloudDevices.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;
using Fault = StandInCloudDatabase::Fault;

namespace {

// A set drops duplicates and order, so a caller that cares about copies has to check the queue's
// size too. onlySaves may be null and ends up true for an empty queue. The const_cast only gives
// access to state(); the loop just reads.
QSet<QString> queuedSaves(const CloudSyncEngine& engine, bool* onlySaves = nullptr)
{
    QSet<QString> names;
    if (onlySaves)
        *onlySaves = true;
    for (const CloudPendingRecordZoneChange& change : const_cast<CloudSyncEngine&>(engine).state().pendingRecordZoneChanges()) {
        names.insert(change.recordID.recordName);
        if (onlySaves && change.kind != CloudPendingRecordZoneChange::Kind::saveRecord)
            *onlySaves = false;
    }
    return names;
}

const Error networkFailure = CloudRecordError::make(CloudRecordError::Code::networkFailure);

} // namespace

TEST(CloudSyncPass, ARequestDuringAPassCostsOneMoreRound)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    bool requested = false;
    // Called during the pass for the database's operations. The flag limits it to the first send;
    // without it each round would ask for another one.
    device.database->setOperationObserver([&](Fault operation) {
        if (operation != Fault::sendChanges || requested)
            return;
        requested = true;
        device.coordinator->requestSync();
        // Asked twice on purpose: requests made during a pass merge into a single further round,
        // as the counts below show.
        device.coordinator->requestSync();
        EXPECT_TRUE(device.coordinator->hasSyncTask());
        EXPECT_TRUE(device.coordinator->syncRequestedWhileRunning());
    });
    device.sync();
    EXPECT_FALSE(device.coordinator->hasSyncTask());
    // Fetch, send, fetch, twice.
    EXPECT_EQ(device.database->fetchCount(), 4);
    EXPECT_EQ(device.database->sendCount(), 2);
}

TEST(CloudSyncPass, AFailureWithARequestPendingIsRecoverable)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    device.sync();
    // The first sync has made fetches of its own, so the counts below are relative to this value.
    const int fetches = device.database->fetchCount();

    LogCapture log;
    device.database->failNext(Fault::fetchChanges, networkFailure);
    device.database->setOperationObserver([&](Fault operation) {
        // The fetch is already counted when the observer runs, so fetches + 1 is the failing one.
        // A request made at that moment turns its failure into a recoverable one, and the exact
        // comparison keeps later fetches from asking again.
        if (operation == Fault::fetchChanges && device.database->fetchCount() == fetches + 1)
            device.coordinator->requestSync();
    });
    device.phases.clear();
    device.sync();
    EXPECT_TRUE(log.contains(QStringLiteral("Continuing after recoverable send failure: ") + networkFailure.description()));
    EXPECT_FALSE(device.coordinator->failed());
    EXPECT_EQ(device.phases.last(), ICloudSyncPhase::synced());
    // The failed round, then one whole round.
    EXPECT_EQ(device.database->fetchCount(), fetches + 3);

    // Without a request meanwhile the failure is reported and the pass ends.
    device.database->setOperationObserver(nullptr);
    device.database->failNext(Fault::sendChanges, networkFailure);
    device.sync();
    EXPECT_TRUE(device.coordinator->failed());
    EXPECT_EQ(device.phases.last(), ICloudSyncPhase::failed(networkFailure.description()));
    EXPECT_TRUE(log.contains(QStringLiteral("Sync failed: ") + networkFailure.description()));
    // The send fails after the round's first fetch and the second is not reached, so the count
    // goes from 3 to 4.
    EXPECT_EQ(device.database->fetchCount(), fetches + 4);
}

// boundAccount is the account the checkpoint is tied to beforehand. Where it is set, the test
// expects a reported failure instead of silence.
struct IdleCase {
    const char* name;
    CloudDevice::Options options;
    std::optional<QString> boundAccount;
};

class CloudSyncPassThatCannotSync : public ::testing::TestWithParam<IdleCase> { };

TEST_P(CloudSyncPassThatCannotSync, EndsWithoutFetchingOrSending)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"), GetParam().options);
    device.coordinator->checkpoint().setAccountName(GetParam().boundAccount);
    // Gives the pass something to send, so that a count of zero comes from the refusal and not
    // from an empty journal.
    device.addClip(QStringLiteral("waiting"));
    device.sync();
    EXPECT_FALSE(device.coordinator->hasSyncTask());
    EXPECT_EQ(device.database->fetchCount(), 0);
    EXPECT_EQ(device.database->sendCount(), 0);
    // Sync that is switched off reports no phase, while a different account is reported as a
    // failure. value(0) gives a default phase if the list is empty, so the check fails without
    // reading out of range.
    if (GetParam().boundAccount)
        EXPECT_EQ(device.phases.value(0), ICloudSyncPhase::failed(CloudSyncError::accountChanged().description()));
    else
        EXPECT_TRUE(device.phases.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CloudSyncPassThatCannotSync,
    ::testing::Values(IdleCase { "coordinatorDisabled", { .enabled = false }, std::nullopt },
        IdleCase { "syncSwitchedOff", { .syncEnabled = false }, std::nullopt },
        IdleCase { "anotherAccount", {}, QStringLiteral("_bob") }),
    caseName);

TEST(CloudSyncPass, TheEngineQueueMirrorsThePendingJournal)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    device.sync();
    const QString a = device.clipRecordName(*device.addClip(QStringLiteral("a")));
    const QString b = device.clipRecordName(*device.addClip(QStringLiteral("b")));
    const QString c = device.clipRecordName(*device.addClip(QStringLiteral("c")));
    ASSERT_TRUE(device.coordinator->reconcileLocalStore());
    // Only the clips are left pending.
    for (const std::shared_ptr<CloudSyncEntry>& entry : device.coordinator->entries())
        entry->setPending(entry->kind() == QStringLiteral("clip") && entry->name() != c);
    // From here a and b are wanted, while c has an entry that is not pending.
    CloudSyncEngineState& state = device.coordinator->engine()->state();
    state.removePendingRecordZoneChanges(state.pendingRecordZoneChanges());
    using Change = CloudPendingRecordZoneChange;
    const CloudRecordID elsewhere { a, CloudRecordZoneID { QStringLiteral("OtherZone") } };
    // Five changes, of which one can stay: a twice, c though it is not pending, a deletion of b
    // where a save is wanted, and a in another zone. One save each for a and b has to come out.
    state.addPendingRecordZoneChanges({ Change::saveRecord(CloudSyncCoordinator::recordID(a)), Change::saveRecord(CloudSyncCoordinator::recordID(a)),
        Change::saveRecord(CloudSyncCoordinator::recordID(c)), Change::deleteRecord(CloudSyncCoordinator::recordID(b)),
        Change::saveRecord(elsewhere) });

    LogCapture log;
    device.coordinator->reconcileEngineQueue();
    bool onlySaves = false;
    EXPECT_EQ(queuedSaves(*device.coordinator->engine(), &onlySaves), (QSet<QString> { a, b }));
    EXPECT_TRUE(onlySaves);
    // The names were compared as a set, which would hide a copy left in the queue; the size rules
    // that out.
    EXPECT_EQ(state.pendingRecordZoneChanges().size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Reconciled engine queue from 5 changes to 2 unique journal records")));

    // As many changes as wanted records: the queue is put right, quietly.
    log.clear();
    // c takes the place of b, so two changes still face two wanted records. A comparison by number
    // alone would miss that the queue is wrong.
    state.removePendingRecordZoneChanges({ Change::saveRecord(CloudSyncCoordinator::recordID(b)) });
    state.addPendingRecordZoneChanges({ Change::saveRecord(CloudSyncCoordinator::recordID(c)) });
    device.coordinator->reconcileEngineQueue();
    EXPECT_EQ(queuedSaves(*device.coordinator->engine()), (QSet<QString> { a, b }));
    EXPECT_FALSE(log.contains(QStringLiteral("Reconciled engine queue")));
}

TEST(CloudSyncPass, APassEndsSyncedOrSyncingByWhatIsLeft)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    LogCapture log;
    device.sync();
    ASSERT_FALSE(device.phases.isEmpty());
    EXPECT_EQ(device.phases.first(), ICloudSyncPhase::waitingForSystem());
    EXPECT_TRUE(device.phases.contains(ICloudSyncPhase::syncing()));
    EXPECT_EQ(device.phases.last(), ICloudSyncPhase::synced());
    EXPECT_TRUE(log.contains(QStringLiteral("Sync pass completed with 0 pending journal entries")));

    device.addClip(QStringLiteral("one"));
    device.addClip(QStringLiteral("two"));
    device.sync();
    // Two clips with an asset each make 4 entries, and all are queued before the pass logs its
    // counts.
    EXPECT_TRUE(log.contains(QStringLiteral("Starting explicit sync pass with 4 journal and 4 engine changes")));
    EXPECT_EQ(device.phases.last(), ICloudSyncPhase::synced());

    // Entries still to go out at the end of a pass: still syncing.
    int marked = 0;
    for (const std::shared_ptr<CloudSyncEntry>& entry : device.coordinator->entries()) {
        if (marked < 3) {
            entry->setPending(true);
            ++marked;
        }
    }
    // Called directly, because a real pass would send the three marked entries and leave nothing
    // pending.
    device.coordinator->passCompleted();
    EXPECT_EQ(device.phases.last(), ICloudSyncPhase::syncing());
    EXPECT_TRUE(log.contains(QStringLiteral("Sync pass completed with 3 pending journal entries")));
}

TEST(CloudSyncPass, ASuspendedCheckpointGetsANewEngine)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    device.sync();
    // Holding the first engine keeps it alive, so the new one cannot get the same address and the
    // comparison below means something.
    const std::shared_ptr<CloudSyncEngine> first = device.coordinator->engine();
    ASSERT_TRUE(first);
    device.coordinator->checkpoint().setSuspended(true);
    const int fetches = device.database->fetchCount();
    // This pass has to replace the engine and lift the suspension by itself; the test does
    // neither.
    device.sync();
    ASSERT_TRUE(device.coordinator->engine());
    EXPECT_NE(device.coordinator->engine(), first);
    EXPECT_FALSE(device.coordinator->checkpoint().suspended());
    EXPECT_TRUE(device.coordinator->canSync());
    // A round, and one more once the new engine saved the zone.
    EXPECT_EQ(device.database->fetchCount(), fetches + 4);
}
