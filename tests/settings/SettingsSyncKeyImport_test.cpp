// Importing a sync key through the settings window tries the key on the sync
// folder first: a key that strands the computer sharing this one's key is
// taken only when the user confirms, and then this computer's files go out
// under it.
#include "SettingsHarness.h"

#include "model/PayloadKeys.h"
#include "sync/DriveKeys.h"
#include "sync/ICloudDriveSyncCoordinator.h"
#include "sync/SyncKeyFile.h"
#include "support/EventLoopWait.h"
#include "support/SampleDocuments.h"
#include "support/sync/SyncMachines.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

TEST(SettingsSyncKeyImport, AKeyThatStrandsTheOtherComputerIsTakenOnlyWhenConfirmed)
{
    QTemporaryDir shared;
    SyncMachine other("other", shared.path(), userKey);
    other.open();
    other.copyText("from the other computer");
    other.sync();

    SettingsHarness h;
    const QString service = PayloadKeys::defaultService();
    // This computer shares the user's key with the other one.
    const KeychainItem sharedKey { service, PayloadKeys::syncKeyAccount(), std::nullopt, true, KeychainAccessibility::afterFirstUnlock,
        userKey };
    if (h.keychain->update(sharedKey) != KeychainStatus::success)
        h.keychain->add(sharedKey);
    h.preferences.setSyncFolder(shared.path());
    h.preferences.setICloudSyncEnabled(true);
    h.openStore(ICloudDriveSyncCoordinator::factory(h.clock, keychainDriveKeys(h.keychain, service), h.vault));
    auto& sync = dynamic_cast<ICloudDriveSyncCoordinator&>(*h.store->cloudSync());
    // Every pass asked for runs to its end; the clock stands still, so the
    // periodic request does not start another.
    const auto settle = [&] {
        ASSERT_TRUE(waitUntil([&] {
            h.clock.advance(0);
            return !sync.isSyncTaskHeld();
        }, 60000, 1));
    };
    sync.requestSync();
    settle();
    const QString ownState = shared.path() + "/Vorlen/State/" + sync.deviceID() + ".json";
    ASSERT_TRUE(QFileInfo::exists(ownState)) << ::testing::PrintToString(h.store->iCloudSyncPhase());

    QTemporaryDir stick;
    const QString keyFile = stick.filePath("stranger.vorlenkey");
    const QByteArray strangerKey(32, '\x37');
    MemoryKeychain stranger;
    stranger.add(KeychainItem { service, PayloadKeys::syncKeyAccount(), std::nullopt, true, KeychainAccessibility::afterFirstUnlock,
        strangerKey });
    ASSERT_TRUE(SyncKeyFile::exportKey(stranger, service, "passphrase", keyFile, std::nullopt, SyncKeyFile::Limits::minimum()));

    SettingsController controller(h.services());
    h.dialogs.files = { keyFile };
    h.dialogs.passphrases = { QStringLiteral("passphrase") };
    h.dialogs.confirmations = { false };
    controller.sync().importSyncKey();
    ASSERT_EQ(h.dialogs.asked.size(), 1u);
    EXPECT_EQ(h.dialogs.asked.front().message,
        "This key does not open the other computer's file in this folder: it will stop syncing with this computer.");
    EXPECT_EQ(PayloadKeys::loadSyncKey(*h.keychain, service).value(), userKey);

    h.dialogs.files = { keyFile };
    h.dialogs.passphrases = { QStringLiteral("passphrase") };
    h.dialogs.confirmations = { true };
    controller.sync().importSyncKey();
    EXPECT_EQ(controller.sync().syncCleanupMessage(), QStringLiteral("Sync key imported. Syncing resumes with this key."));
    EXPECT_EQ(PayloadKeys::loadSyncKey(*h.keychain, service).value(), strangerKey);
    settle();
    EXPECT_EQ(readFileBytes(ownState).mid(4, DriveKeys::keyIDLength), DriveKeys::keyIDOf(strangerKey))
        << "this computer's state file goes out again under the key it took";
}

} // namespace
} // namespace vorlen::test
