/*
 * Checks how an open clip store drives its sync coordinator when sync is switched on, switched off
 * or asked to run now. Each test goes through open(), which sets the preference, opens the store
 * with a recording coordinator and drops the calls made during start-up. The test then acts on the
 * store and compares the recorded call names, where order and repeats both count.
 */
#include "store/StoreMachine.h"

#include "support/store/RecordingSyncCoordinator.h"
#include "store/ClipEdits.h"
#include "store/ClipIngest.h"
#include "store/ClipSyncControls.h"

#include <gmock/gmock.h>

namespace vorlen::test {
namespace {

using ::testing::ElementsAre;

class SyncControlTest : public ::testing::Test {
protected:
    SyncControlTest() { machine.skipSamples(); }

    // Run this before using store() or coordinator, which is null until the store has been opened.
    // Settling comes before the clear so that deferred start-up calls do not land in a test's
    // expected list.
    ClipStore& open(bool syncOn)
    {
        machine.preferences->setICloudSyncEnabled(syncOn);
        machine.open(recordingCoordinatorFactory(&coordinator));
        machine.settle();
        coordinator->calls.clear();
        return *machine.store;
    }

    ClipStore& store() { return *machine.store; }

    // A copy that arrived from another device through the shared clipboard.
    ClipItemPtr captureFromOtherDevice(const QString& text)
    {
        ParsedClip parsed = machine.textCapture(text);
        parsed.source = SourceApplication { SourceApplication::universalClipboardBundleIdentifier(),
            SourceApplication::handoffName(), std::nullopt };
        store().ingest().insertCapturedClip(parsed);
        machine.settle();
        return machine.clipWithTitle(text, QStringLiteral("history"));
    }

    // Declared before machine, which is constructed from it: members are initialised in
    // declaration order.
    ManualClock clock { Date { 800000000.0 } };
    StoreMachine machine { clock };
    RecordingSyncCoordinator* coordinator = nullptr;
};

TEST_F(SyncControlTest, SwitchingToTheCurrentStateDoesNothing)
{
    open(true);
    coordinator->onPhase(ICloudSyncPhase::synced());
    store().setICloudSyncEnabled(true);
    machine.settle();
    EXPECT_TRUE(coordinator->calls.isEmpty());
    EXPECT_EQ(store().syncControls().iCloudSyncPhase(), ICloudSyncPhase::synced());
}

TEST_F(SyncControlTest, SwitchingOffStopsTheCoordinator)
{
    open(true);
    store().setICloudSyncEnabled(false);
    EXPECT_FALSE(machine.preferences->iCloudSyncEnabled());
    EXPECT_FALSE(store().syncControls().iCloudSyncConfigured());
    EXPECT_THAT(coordinator->calls, ElementsAre("stop"));
    EXPECT_EQ(store().syncControls().iCloudSyncPhase(), ICloudSyncPhase::off());
    // With sync off, syncNow() reports 0 clips and the list still holds the single "stop", so no
    // request got through.
    EXPECT_EQ(store().syncControls().syncNow(), 0);
    EXPECT_THAT(coordinator->calls, ElementsAre("stop"));
}

TEST_F(SyncControlTest, SwitchingOnSavesPendingChangesBeforeTheCoordinatorStarts)
{
    open(false);
    machine.capture(QStringLiteral("Gate code"));
    store().edits().moveClipToFolder(store().clips().first(), ClipCategory::personal());
    // Without an unsaved change here, the later check that nothing is pending would prove nothing.
    ASSERT_TRUE(store().hasPendingSave());
    coordinator->calls.clear();

    store().setICloudSyncEnabled(true);
    EXPECT_TRUE(store().syncControls().iCloudSyncConfigured());
    EXPECT_FALSE(store().hasPendingSave());
    // The save's calls are recorded before the switch returns, while "start" appears only after
    // settle().
    EXPECT_THAT(coordinator->calls, ElementsAre("captureLocalChanges", "requestSync"));
    machine.settle();
    EXPECT_THAT(coordinator->calls, ElementsAre("captureLocalChanges", "requestSync", "start"));
}

TEST_F(SyncControlTest, StatisticsLeaveOutCopiesFromOtherDevicesButSyncNowCountsThem)
{
    open(true);
    machine.capture(QStringLiteral("Gate code"));
    captureFromOtherDevice(QStringLiteral("From the phone"));
    // Both clips are stored, so the count of 1 below comes from leaving one out. The bytes are the
    // 9 of "Gate code" alone.
    ASSERT_EQ(store().clips().size(), 2);

    const ClipSyncCounts counts = store().syncControls().syncCounts();
    EXPECT_EQ(counts.clips, 1);
    EXPECT_EQ(counts.payloadBytes, QByteArray("Gate code").size());

    coordinator->calls.clear();
    EXPECT_EQ(store().syncControls().syncNow(), 2);
    EXPECT_THAT(coordinator->calls, ElementsAre("captureLocalChanges", "requestSync", "requestSync"));
}

} // namespace
} // namespace vorlen::test
