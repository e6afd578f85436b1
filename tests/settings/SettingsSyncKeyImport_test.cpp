// Importing a sync key through the settings window tries the key on the sync
// folder first: a key that strands the computer sharing this one's key is
// taken only when the user confirms, and then this computer's files go out
// under it. Either way the user hears which files of the folder the key
// opens and which it does not.
#include "SettingsHarness.h"

#include "model/PayloadKeys.h"
#include "store/ClipSyncControls.h"
#include "sync/DriveKeys.h"
#include "sync/DriveSnapshot.h"
#include "sync/ICloudDriveSyncCoordinator.h"
#include "sync/SyncKeyFile.h"
#include "support/EventLoopWait.h"
#include "support/SampleDocuments.h"
#include "support/sync/SyncMachines.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

const QString service = PayloadKeys::defaultService();

// A shared folder where another computer of the user wrote under the user's
// key, and this computer, syncing there through the settings window's
// services, with `ownKey` (the user's, or one of its own).
struct ImportingComputer {
    QTemporaryDir shared;
    SyncMachine other { "other", shared.path(), userKey };
    SettingsHarness h;
    ICloudDriveSyncCoordinator* sync = nullptr;

    explicit ImportingComputer(const QByteArray& ownKey)
    {
        other.open();
        other.copyText("from the other computer");
        other.sync();
        const KeychainItem key { service, PayloadKeys::syncKeyAccount(), std::nullopt, true, KeychainAccessibility::afterFirstUnlock,
            ownKey };
        if (h.keychain->update(key) != KeychainStatus::success)
            h.keychain->add(key);
        h.preferences.setSyncFolder(shared.path());
        h.preferences.setICloudSyncEnabled(true);
        h.openStore(ICloudDriveSyncCoordinator::factory(h.clock, keychainDriveKeys(h.keychain, service), h.vault));
        sync = &dynamic_cast<ICloudDriveSyncCoordinator&>(*h.store->syncControls().cloudSync());
        sync->requestSync();
        settle();
    }

    // Every pass asked for runs to its end; the clock stands still, so the
    // periodic request does not start another.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] {
            h.clock.advance(0);
            return !sync->isSyncTaskHeld();
        }, 60000, 1));
    }

    // A key file holding `key`, as another computer exports it.
    QString keyFile(const QByteArray& key)
    {
        const QString path = stick.filePath(DriveKeys::keyLabel(DriveKeys::keyIDOf(key)) + ".vorlenkey");
        MemoryKeychain holder;
        holder.add(KeychainItem { service, PayloadKeys::syncKeyAccount(), std::nullopt, true, KeychainAccessibility::afterFirstUnlock, key });
        EXPECT_TRUE(SyncKeyFile::exportKey(holder, service, "passphrase", path, std::nullopt, SyncKeyFile::Limits::minimum()));
        return path;
    }

    void import(SettingsController& controller, const QString& file, std::deque<bool> confirmations = {})
    {
        h.dialogs.files = { file };
        h.dialogs.passphrases = { QStringLiteral("passphrase") };
        h.dialogs.confirmations = std::move(confirmations);
        controller.sync().importSyncKey();
    }

    QTemporaryDir stick;
};

TEST(SettingsSyncKeyImport, AKeyThatStrandsTheOtherComputerIsTakenOnlyWhenConfirmed)
{
    ImportingComputer computer(userKey);
    SettingsHarness& h = computer.h;
    const QString ownState = computer.shared.path() + "/Vorlen/State/" + computer.sync->deviceID() + ".json";
    ASSERT_TRUE(QFileInfo::exists(ownState)) << ::testing::PrintToString(h.store->syncControls().iCloudSyncPhase());

    const QByteArray strangerKey(32, '\x37');
    const QString keyFile = computer.keyFile(strangerKey);
    SettingsController controller(h.services());
    computer.import(controller, keyFile, { false });
    const QString othersFile = computer.other.deviceID() + ".json";
    ASSERT_EQ(h.dialogs.asked.size(), 1u);
    EXPECT_EQ(h.dialogs.asked.front().message,
        "This key does not open the other computer's file in this folder: it will stop syncing with this computer. It opens no other "
        "computer's file in the sync folder. It does not open " + othersFile + ".");
    EXPECT_EQ(PayloadKeys::loadSyncKey(*h.keychain, service).value(), userKey);

    computer.import(controller, keyFile, { true });
    EXPECT_EQ(controller.sync().syncCleanupMessage(),
        "Sync key imported. Syncing resumes with this key. It opens no other computer's file in the sync folder. It does not open "
            + othersFile + ".");
    EXPECT_EQ(PayloadKeys::loadSyncKey(*h.keychain, service).value(), strangerKey);
    computer.settle();
    EXPECT_EQ(readFileBytes(ownState).mid(4, DriveKeys::keyIDLength), DriveKeys::keyIDOf(strangerKey))
        << "this computer's state file goes out again under the key it took";
}

// A file planted in the folder under a key none of the user's computers has
// is named as one the key does not open: the import does not send the user
// after the same key for every computer.
TEST(SettingsSyncKeyImport, TheKeyOfTheOtherComputerOpensItsFileAndNotAPlantedOne)
{
    ImportingComputer computer(randomBytes(32));
    SettingsHarness& h = computer.h;
    const QString planted = QStringLiteral("6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11.json");
    ASSERT_TRUE(writeFileBytes(computer.shared.path() + "/Vorlen/State/" + planted,
        DriveSnapshot { 3, planted.chopped(5), {}, 1 }.sealFile(DriveKeys(randomBytes(32), {})).value()));
    computer.sync->requestSync();
    computer.settle();
    ASSERT_EQ(h.store->syncControls().iCloudSyncPhase().kind, ICloudSyncPhase::Case::unavailable) << "it joins";

    SettingsController controller(h.services());
    computer.import(controller, computer.keyFile(userKey));
    EXPECT_TRUE(h.dialogs.asked.empty()) << "no computer shares the key it replaces";
    EXPECT_EQ(controller.sync().syncCleanupMessage(),
        "Sync key imported. Syncing resumes with this key. It opens the file of 1 other computer: " + computer.other.deviceID()
            + ".json. It does not open " + planted + ".");
    computer.settle();
    EXPECT_EQ(controller.sync().syncProblemText(), QString());
    EXPECT_EQ(h.store->syncControls().iCloudSyncPhase().kind, ICloudSyncPhase::Case::synced);
}

} // namespace
} // namespace vorlen::test
