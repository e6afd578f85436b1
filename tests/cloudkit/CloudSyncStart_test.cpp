#include "support/SampleDocuments.h"
#include "cloudkit/CloudRecordError.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/ModelSchema.h"
#include "support/LogCapture.h"
#include "support/NamedCase.h"
#include "support/cloudkit/CloudDevices.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The coroutine ends before the pass it asked for does, so there are two waits. The gate cases
// come through here too, which means the second wait has to succeed when no pass ever began. A
// failed ASSERT leaves only this helper; the calling test runs on.
void start(CloudDevice& device)
{
    QCoro::waitFor(device.coordinator->startEngine());
    // A start asks for a pass of its own; let it end.
    ASSERT_TRUE(device.waitForPass());
}

QString manifestPath(const CloudDevice& device)
{
    return CloudAssetWorker::syncFolder(*device.vault) + QLatin1Char('/') + CloudAssetWorker::manifestFileName();
}

// state() gives out a reference through which the queue can be changed, hence the cast. Nothing is
// changed here.
bool hasZoneSave(const CloudSyncEngine& engine)
{
    return const_cast<CloudSyncEngine&>(engine).state().pendingDatabaseChanges().contains(
        CloudPendingDatabaseChange::saveZone(CloudSyncCoordinator::zoneID()));
}

// The name becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct GateCase {
    const char* name;
    CloudDevice::Options options;
};

class CloudSyncStartGate : public ::testing::TestWithParam<GateCase> { };

} // namespace

TEST_P(CloudSyncStartGate, StartsNothing)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"), GetParam().options);
    start(device);
    EXPECT_FALSE(device.coordinator->engine());
    EXPECT_FALSE(device.coordinator->canSync());
    // No opened container shows that the start gave up before it came to the cloud database. No
    // phase shows that the refusal is silent, not reported as a failure.
    EXPECT_TRUE(device.database->openedContainers().isEmpty());
    EXPECT_TRUE(device.phases.isEmpty());
}

// Each case closes one gate and leaves the other options at their defaults, so a pass of the test
// can be put down to that gate alone.
INSTANTIATE_TEST_SUITE_P(Cases, CloudSyncStartGate,
    ::testing::Values(GateCase { "coordinatorDisabled", { .enabled = false } }, GateCase { "syncSwitchedOff", { .syncEnabled = false } }),
    caseName);

TEST(CloudSyncStart, AFirstStartBindsTheAccountAndQueuesTheZone)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    // Suspended on purpose: the start has to lift this itself once it has verified the account.
    device.coordinator->checkpoint().setSuspended(true);
    EXPECT_FALSE(device.coordinator->canSync());

    start(device);
    CloudSyncCoordinator& coordinator = *device.coordinator;
    EXPECT_EQ(coordinator.checkpoint().accountName(), "_alice");
    EXPECT_EQ(coordinator.verifiedAccount(), "_alice");
    EXPECT_FALSE(coordinator.checkpoint().suspended());
    EXPECT_TRUE(coordinator.canSync());
    ASSERT_TRUE(coordinator.engine());
    EXPECT_EQ(device.database->openedContainers(), QStringList { "iCloud.com.kelmora.Tamrix" });
    ASSERT_FALSE(device.phases.isEmpty());
    // Only the first phase is fixed here, since start() has also waited for a pass that may report
    // more.
    EXPECT_EQ(device.phases.first(), ICloudSyncPhase::waitingForSystem());
    // The pass the start asked for saved the zone.
    EXPECT_TRUE(service.server.hasZone(QStringLiteral("_alice"), CloudSyncCoordinator::zoneID()));

    // Every start queues the zone again.
    device.open();
    // start() would not do here: it waits for the pass, which sends the zone save and takes it off
    // the queue. Waiting for the coroutine alone leaves the change pending long enough to be seen.
    QCoro::Task<> starting = device.coordinator->startEngine();
    QCoro::waitFor(std::move(starting));
    ASSERT_TRUE(device.coordinator->engine());
    EXPECT_TRUE(hasZoneSave(*device.coordinator->engine()));
    ASSERT_TRUE(device.waitForPass());

    // Readiness follows the switch, the suspension and the account.
    EXPECT_TRUE(device.coordinator->canSync());
    // Each condition is broken alone and restored before the next, so a false answer has one
    // cause. In the last step the verified account is still "_alice" while the checkpoint names
    // "_bob".
    device.coordinator->checkpoint().setSuspended(true);
    EXPECT_FALSE(device.coordinator->canSync());
    device.coordinator->checkpoint().setSuspended(false);
    device.preferences->setICloudSyncEnabled(false);
    EXPECT_FALSE(device.coordinator->canSync());
    device.preferences->setICloudSyncEnabled(true);
    device.coordinator->checkpoint().setAccountName(QStringLiteral("_bob"));
    EXPECT_FALSE(device.coordinator->canSync());
}

TEST(CloudSyncStart, ASecondStartWhileTheFirstWaitsReturnsAtOnce)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    // A QCoro task runs at once up to its first suspension, so isStarting() is already true when
    // the call returns, before anything waits for it.
    QCoro::Task<> first = device.coordinator->startEngine();
    EXPECT_TRUE(device.coordinator->isStarting());
    QCoro::Task<> second = device.coordinator->startEngine();
    // Ready without being waited for: the second call found a start under way and ended without
    // suspending. The single opened container below confirms that it did no work.
    EXPECT_TRUE(second.isReady());
    QCoro::waitFor(std::move(first));
    EXPECT_FALSE(device.coordinator->isStarting());
    EXPECT_EQ(device.database->openedContainers().size(), 1);
    ASSERT_TRUE(device.waitForPass());
}

TEST(CloudSyncStart, AnotherAccountFailsTheStartAndKeepsTheBinding)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    // The device is signed in as "_alice", so a checkpoint bound to "_bob" is a mismatch. The
    // start must not rebind it, or this store would be merged into another user's records.
    device.coordinator->checkpoint().setAccountName(QStringLiteral("_bob"));
    start(device);
    EXPECT_FALSE(device.coordinator->engine());
    EXPECT_FALSE(device.coordinator->verifiedAccount());
    EXPECT_EQ(device.coordinator->checkpoint().accountName(), "_bob");
    EXPECT_TRUE(device.coordinator->failed());
    ASSERT_FALSE(device.phases.isEmpty());
    EXPECT_EQ(device.phases.last(), ICloudSyncPhase::failed(CloudSyncError::accountChanged().description()));
    EXPECT_TRUE(device.phases.last().message.contains(QStringLiteral("cloud account")));

    // No account signed in: the start fails the same way, with nothing written.
    CloudDevice signedOut(service, QStringLiteral("B"), { .user = std::nullopt });
    start(signedOut);
    EXPECT_FALSE(signedOut.coordinator->engine());
    EXPECT_FALSE(signedOut.coordinator->checkpoint().accountName());
    ASSERT_FALSE(signedOut.phases.isEmpty());
    EXPECT_EQ(signedOut.phases.last(),
        ICloudSyncPhase::failed(CloudRecordError::make(CloudRecordError::Code::notAuthenticated).description()));
}

TEST(CloudSyncStart, TheJournalIsBackedUpOnce)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    device.addClip(QStringLiteral("first"));
    device.addClip(QStringLiteral("second"));
    start(device);
    ASSERT_TRUE(device.coordinator->checkpoint().migrationBackedUp());

    const QByteArray sealed = test::readFileBytes(manifestPath(device));
    ASSERT_TRUE(sealed.startsWith(PayloadVault::localFileMagic()));
    // Once unsealed, the manifest is a JSON array of base64 strings, each the wire data of one
    // entry.
    const QByteArray plain = device.vault->readPayload(sealed).value();
    const QJsonArray elements = QJsonDocument::fromJson(plain).array();
    QSet<QByteArray> wires;
    for (const std::shared_ptr<CloudSyncEntry>& entry : device.coordinator->entries())
        wires.insert(entry->wireData());
    // Two clips and a chunk of each payload.
    ASSERT_EQ(elements.size(), 4);
    ASSERT_EQ(wires.size(), 4);
    for (const QJsonValue& element : elements)
        EXPECT_TRUE(wires.contains(QByteArray::fromBase64(element.toString().toLatin1())));

    // Later starts hand the worker nothing: the file stays as it was.
    device.addClip(QStringLiteral("third"));
    device.open();
    start(device);
    // Written again, the array would hold 6 elements instead of 4, so equal bytes prove the file
    // was left alone.
    EXPECT_EQ(test::readFileBytes(manifestPath(device)), sealed);

    CloudDevice empty(service, QStringLiteral("B"));
    start(empty);
    // An empty journal still gets its file, holding an empty array.
    EXPECT_EQ(empty.vault->readPayload(test::readFileBytes(manifestPath(empty))).value(), "[]");
}

TEST(CloudSyncStart, ASavedStateIsResumedAndAnUnreadableOneDropped)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    CloudSyncEngineStateSerialization saved;
    saved.userRecordName = QStringLiteral("_alice");
    saved.databaseChangeToken = QStringLiteral("db-0");
    device.coordinator->checkpoint().setEngineState(encodeSortedJSONEngineState(saved).value());
    start(device);
    ASSERT_TRUE(device.coordinator->engine());
    EXPECT_EQ(device.coordinator->engine()->state().serialization().userRecordName, "_alice");

    // A state this build cannot read would stop every start: it goes, and
    // the engine starts afresh.
    device.coordinator->checkpoint().setEngineState(QByteArray("{\"version\":99}"));
    // The bad state has to reach the store before open(), which reads the checkpoint from there.
    device.save();
    device.open();
    LogCapture log;
    start(device);
    ASSERT_TRUE(device.coordinator->engine());
    // What the checkpoint holds now is the new engine's own state.
    const std::optional<QByteArray> kept = device.coordinator->checkpoint().engineState();
    ASSERT_TRUE(kept);
    EXPECT_NE(*kept, QByteArray("{\"version\":99}"));
    EXPECT_TRUE(CloudSyncEngineStateSerialization::decode(*kept));
    EXPECT_FALSE(device.coordinator->failed());
    EXPECT_TRUE(log.contains(QStringLiteral("Dropped the saved engine state")));
    device.open();
    start(device);
    EXPECT_TRUE(device.coordinator->engine());
}

TEST(CloudSyncStart, TheCoordinatorHoldsEveryStoredEntryByName)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    device.addClip(QStringLiteral("kept"));
    ASSERT_TRUE(device.coordinator->reconcileLocalStore());
    device.save();
    const qsizetype held = device.coordinator->entries().size();
    // One entry for the clip and one for the chunk of its payload.
    ASSERT_EQ(held, 2);

    // A second row under a clip's name with an older revision, as a crash
    // between two writes could leave.
    QString clipName;
    for (const std::shared_ptr<CloudSyncEntry>& entry : device.coordinator->entries()) {
        if (entry->kind() == CloudRecordKind::clip())
            clipName = entry->name();
    }
    // A counter one lower makes this copy lose to the row already stored, whichever of the two is
    // read first.
    CloudEnvelope older = CloudEnvelope::decode(device.coordinator->entry(clipName)->wireData()).value();
    older.revision.counter -= 1;
    // Inserted straight into the store, past the coordinator, which keeps one entry for a name.
    // The store now has 3 rows for 2 names.
    device.context->insert(CloudSyncEntry::init(clipName, CloudRecordKind::clip(), encodeSortedJSON(older).value()));
    device.save();

    device.open();
    EXPECT_EQ(device.coordinator->entries().size(), held);
    ASSERT_TRUE(device.coordinator->reconcileLocalStore());
    device.save();
    EXPECT_EQ(device.coordinator->entries().size(), held);
    // The extra row must be gone from the store as well, not just hidden behind the coordinator's
    // view.
    EXPECT_EQ(device.context->fetchCount<CloudSyncEntry>().value(), held);
    EXPECT_NE(CloudEnvelope::decode(device.coordinator->entry(clipName)->wireData())->revision, older.revision);
}
