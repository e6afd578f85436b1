#include "SettingsHarness.h"

#include "capture/ByteCountFormatter.h"
#include "model/ClipCategory.h"
#include "support/FakeDesktopEntryCatalog.h"
#include "support/store/TextCapture.h"

#include "model/PayloadKeys.h"
#include "store/ClipEdits.h"
#include "store/ClipFolderRecords.h"
#include "store/ClipIngest.h"
#include "store/ClipSyncControls.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

using test::SettingsHarness;

// Text on the clipboard as a text editor offers it.
void copyText(SettingsHarness& h, const QString& text)
{
    auto item = std::make_shared<test::MemoryPasteboardItem>();
    item->addEntry(QStringLiteral("UTF8_STRING"), text.toUtf8());
    item->addEntry(QStringLiteral("text/plain;charset=utf-8"), text.toUtf8());
    h.pasteboard.setItems({ item });
}

TEST(SettingsController, VersionLineFromTheVersionAndTheBuild)
{
    EXPECT_EQ(SettingsController::versionText(QStringLiteral(" 1.4 "), QStringLiteral("\n")), QStringLiteral("1.4"));
    EXPECT_EQ(SettingsController::versionText(QString(), QStringLiteral("27")), QStringLiteral("Build 27"));
    EXPECT_EQ(SettingsController::versionText(QStringLiteral("1.4"), QStringLiteral("27")), QStringLiteral("1.4 (27)"));
    EXPECT_EQ(SettingsController::versionText(QString(), QString()), QStringLiteral("Version unavailable"));
}

TEST(SettingsController, StorageUsedInMegabytesWithTheThresholdBeforeRounding)
{
    const std::pair<qint64, const char*> cases[] = {
        { 0, "0.0 MB" },
        { 5'452'595, "5.2 MB" },
        { qint64(9.96 * 1048576), "10.0 MB" },
        { 10'485'759, "10.0 MB" },
        { 10'485'760, "10 MB" },
        { 12 * 1048576 + 1000, "12 MB" },
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ClipsDataPaneController::storageUsageText(bytes), QString::fromLatin1(text)) << bytes;

    SettingsHarness h;
    SettingsController controller(h.services());
    EXPECT_EQ(controller.clipsData().storageUsageText(), QStringLiteral("0.0 MB"));
    test::captureText(*h.vault, *h.store, h.clock, QString(300'000, u'x'));
    controller.handleAppear();
    EXPECT_NE(controller.clipsData().storageUsageText(), QStringLiteral("0.0 MB"));
}

TEST(SettingsController, EachWindowStartsOnGeneralAndWelcomeSetupPutsTheShelfAway)
{
    SettingsHarness h;
    {
        SettingsController controller(h.services());
        controller.selectPane(SettingsPane::privacy);
        EXPECT_EQ(controller.selectedPane(), SettingsPane::privacy);
        controller.startWelcomeSetup();
    }
    EXPECT_EQ(h.calls, QStringList({ u"hideShelf"_qs, u"showOnboarding"_qs }));
    SettingsController again(h.services());
    EXPECT_EQ(again.selectedPane(), SettingsPane::general);
}

TEST(SettingsController, AutoPasteTrustIsPolledUntilTheFirstYesAndNotAfterTheWindowCloses)
{
    SettingsHarness h;
    h.keyInjector.trusted = false;
    auto controller = std::make_unique<SettingsController>(h.services());
    EXPECT_FALSE(controller->access().accessibilityAllowed());
    EXPECT_EQ(controller->access().accessibilityButtonTitle(), QStringLiteral("How It Works"));
    EXPECT_TRUE(controller->access().isPollingAccessibility());

    controller->access().requestAccessibilityAccess();
    EXPECT_TRUE(controller->access().didRequestAccessibility());
    EXPECT_EQ(h.calls, QStringList(u"openAccessibilitySettings"_qs));
    EXPECT_EQ(controller->access().accessibilityButtonTitle(), QStringLiteral("Explain Again"));

    h.clock.advance(4);
    EXPECT_FALSE(controller->access().accessibilityAllowed());
    // Granted while the window is open: seen within one interval, then no more checks.
    h.keyInjector.trusted = true;
    h.clock.advance(AccessPaneController::accessibilityPollInterval);
    EXPECT_TRUE(controller->access().accessibilityAllowed());
    EXPECT_FALSE(controller->access().isPollingAccessibility());
    EXPECT_EQ(h.clock.pendingCount(), 0);
    EXPECT_EQ(controller->access().accessibilityButtonTitle(), QStringLiteral("Check Now"));

    // Revoked, noticed by a check: polling starts again.
    h.keyInjector.trusted = false;
    controller->access().checkAccessibility();
    EXPECT_FALSE(controller->access().accessibilityAllowed());
    EXPECT_TRUE(controller->access().isPollingAccessibility());
    EXPECT_EQ(controller->access().accessibilityButtonTitle(), QStringLiteral("Explain Again"));

    // The window closes: nothing is left to run.
    controller.reset();
    EXPECT_EQ(h.clock.pendingCount(), 0);
}

TEST(SettingsController, ClearingHistoryAsksFirstAndKeepsFolderClipsAndTheClipboard)
{
    SettingsHarness h;
    const ClipCategory folder = h.preferences.addCategory(QStringLiteral("Keep"), ClipFolderColor::blue);
    test::captureText(*h.vault, *h.store, h.clock, QStringLiteral("history one"));
    ClipItemPtr kept = test::captureText(*h.vault, *h.store, h.clock, QStringLiteral("in a folder"));
    kept->setCategoryRaw(folder.id);
    h.store->savePendingChanges();
    copyText(h, QStringLiteral("history one"));
    h.monitor->start();
    h.clock.advance(1);
    const qsizetype before = h.store->clips().size();

    SettingsController controller(h.services());
    h.dialogs.confirmations = { false };
    controller.clipsData().requestClearHistory();
    EXPECT_EQ(h.dialogs.asked.back().title, QStringLiteral("Clear Clipboard History?"));
    EXPECT_EQ(h.store->clips().size(), before);
    EXPECT_FALSE(controller.clipsData().isConfirmingHistoryClear());

    h.dialogs.confirmations = { true };
    controller.clipsData().requestClearHistory();
    QStringList texts;
    for (const ClipItemPtr& clip : h.store->clips())
        texts.append(clip->previewTitle());
    EXPECT_EQ(texts, QStringList(u"in a folder"_qs));
    EXPECT_TRUE(h.calls.contains(u"clearSelectedClip"_qs));
    // The text still on the clipboard does not come back as a clip.
    h.clock.advance(5);
    h.monitor->pollPasteboard();
    EXPECT_EQ(h.store->clips().size(), 1);
}

TEST(SettingsController, SyncTurnsOffOnlyThroughItsConfirmationAndSaysWhatItCounts)
{
    SettingsHarness h;
    h.preferences.setSyncFolder(h.home.filePath(u"Sync"_qs));
    SettingsController controller(h.services());
    EXPECT_EQ(controller.sync().syncStatusText(), QStringLiteral("No prepared sync payload copies or folder records are stored locally."));
    controller.sync().setICloudSyncEnabled(true);
    // A folder already chosen and no samples to remove: nothing to ask.
    EXPECT_TRUE(h.dialogs.asked.empty());
    EXPECT_TRUE(h.preferences.iCloudSyncEnabled());
    EXPECT_EQ(controller.sync().syncCleanupMessage(), QStringLiteral("Syncing local clips and folders to the sync folder."));
    EXPECT_EQ(controller.sync().syncStatusText(), QStringLiteral("0 clips and 0 folders are included in folder sync."));

    // Asking for the value it has changes nothing, the message included.
    controller.sync().setICloudSyncEnabled(true);
    EXPECT_TRUE(h.dialogs.asked.empty());
    EXPECT_TRUE(h.dialogs.folderStarts.isEmpty());

    h.dialogs.confirmations = { false };
    controller.sync().setICloudSyncEnabled(false);
    EXPECT_TRUE(h.preferences.iCloudSyncEnabled());
    EXPECT_TRUE(controller.sync().syncCleanupMessage().has_value());
    h.dialogs.confirmations = { true };
    controller.sync().setICloudSyncEnabled(false);
    EXPECT_EQ(h.dialogs.asked.back().title, QStringLiteral("Turn Off Folder Sync?"));
    EXPECT_FALSE(h.preferences.iCloudSyncEnabled());
    EXPECT_FALSE(controller.sync().syncCleanupMessage().has_value());

    test::captureText(*h.vault, *h.store, h.clock, QStringLiteral("one"));
    h.preferences.addCategory(QStringLiteral("Work"), ClipFolderColor::blue);
    h.store->folderRecords().syncFolders(h.preferences.categories(), true);
    // The folders are the folder list's records: the built-in ones and "Work".
    EXPECT_EQ(controller.sync().syncStatusText(),
        QStringLiteral("1 clips and %1 folders are prepared locally. They are not uploading while Folder Sync is off.")
            .arg(h.preferences.categories().size()));
}

TEST(SettingsController, SyncNowReportsOnlyARequestThatWasMade)
{
    SettingsHarness h;
    test::RecordingSyncCoordinator* coordinator = nullptr;
    h.openStoreWithSync(&coordinator);
    ASSERT_TRUE(coordinator);
    h.preferences.setSyncFolder(h.home.filePath(u"Sync"_qs));
    SettingsController controller(h.services());
    controller.sync().setICloudSyncEnabled(true);
    h.clock.advance(1);
    test::captureText(*h.vault, *h.store, h.clock, QStringLiteral("one"));
    const struct {
        const char* name;
        ICloudSyncPhase phase;
        const char* message;
    } cases[] = {
        // The phase's pointer to Settings is dropped where the user is in it.
        { "folder gone",
            ICloudSyncPhase::unavailable(u"The sync folder is not available. Check that it is mounted, or choose another in Settings."_qs),
            "The sync folder is not available. Check that it is mounted, or choose another." },
        { "failed", ICloudSyncPhase::failed(u"The sync folder is full."_qs), "The sync folder is full." },
        { "restart", ICloudSyncPhase::waitingForRestart(), "Restart Vorlen to apply the latest setting." },
        { "synced", ICloudSyncPhase::synced(), "Requested sync for 1 clips. Transfers continue in the background." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator->onPhase(c.phase);
        const int requestsBefore = coordinator->count(u"requestSync"_qs);
        controller.sync().requestSyncNow();
        EXPECT_EQ(controller.sync().syncCleanupMessage(), QString::fromUtf8(c.message));
        const bool requested = c.phase.is(ICloudSyncPhase::Case::synced);
        EXPECT_EQ(controller.sync().syncMessageIsError(), !requested);
        EXPECT_EQ(coordinator->count(u"requestSync"_qs) > requestsBefore, requested);
    }
}

// The chooser opens in home (or in the current folder), and a new folder is
// taken only once the user confirmed what will be written into it: a stray
// Return in the chooser changes nothing.
TEST(SettingsController, ANewSyncFolderIsConfirmedWithTheSizeItWillBeGiven)
{
    SettingsHarness h;
    SettingsController controller(h.services());
    EXPECT_TRUE(controller.sync().syncFolderText().startsWith(u"No sync folder chosen."_qs));
    test::captureText(*h.vault, *h.store, h.clock, QString(1'500'000, u'x'));
    const QString first = h.home.filePath(u"Sync"_qs);
    const QString second = h.home.filePath(u"Other"_qs);
    ASSERT_TRUE(QDir().mkpath(first));

    controller.sync().chooseSyncFolder();
    h.dialogs.folders = { first };
    h.dialogs.confirmations = { false };
    controller.sync().chooseSyncFolder();
    EXPECT_EQ(h.dialogs.folderStarts, QStringList({ QDir::homePath(), QDir::homePath() }));
    ASSERT_EQ(h.dialogs.asked.size(), 1u);
    EXPECT_EQ(h.dialogs.asked.back().title, QStringLiteral("Use This Sync Folder?"));
    EXPECT_EQ(h.dialogs.asked.back().message,
        QStringLiteral("When you turn Folder Sync on: Vorlen will write about 1.5 MB of sealed content from 1 clip into “%1”.")
            .arg(first));
    EXPECT_FALSE(h.preferences.syncFolder());

    h.dialogs.folders = { first };
    h.dialogs.confirmations = { true };
    controller.sync().chooseSyncFolder();
    EXPECT_EQ(h.preferences.syncFolder(), first);
    EXPECT_EQ(controller.sync().syncFolderText(), first);
    EXPECT_EQ(h.restartedPreferences()->syncFolder(), first);

    // From there on it opens on the folder; choosing it again asks nothing.
    h.dialogs.folders = { first + u'/' };
    controller.sync().chooseSyncFolder();
    EXPECT_EQ(h.dialogs.folderStarts.back(), first);
    EXPECT_EQ(h.dialogs.asked.size(), 2u);

    // While sync runs the question says it writes now, and what the old folder keeps.
    h.preferences.setICloudSyncEnabled(true);
    h.dialogs.folders = { second };
    h.dialogs.confirmations = { true };
    controller.sync().chooseSyncFolder();
    EXPECT_EQ(h.dialogs.asked.back().message,
        QStringLiteral("Vorlen will write about 1.5 MB of sealed content from 1 clip into “%1”. What is in the current sync "
                       "folder stays there.")
            .arg(second));
    EXPECT_EQ(h.preferences.syncFolder(), second);
}

// Turning sync on with no folder leads through choosing one; the question
// says what will be written and which samples go, and the safe answer leaves
// everything off.
TEST(SettingsController, TurningSyncOnLeadsThroughTheFolderAndSaysWhichSamplesGo)
{
    SettingsHarness h;
    h.defaults.setInteger(u"demoClipSeedVersion"_qs, 0);
    test::RecordingSyncCoordinator* coordinator = nullptr;
    h.openStoreWithSync(&coordinator);
    ASSERT_EQ(h.store->syncControls().untouchedDemoClips().size(), 20);
    const ClipItemPtr favorite = h.store->clips().first();
    h.store->edits().toggleFavorite(favorite);
    SettingsController controller(h.services());
    const QString folder = h.home.filePath(u"Sync"_qs);

    // The chooser cancelled: still off, nothing said.
    controller.sync().setICloudSyncEnabled(true);
    EXPECT_FALSE(h.preferences.iCloudSyncEnabled());
    EXPECT_FALSE(controller.sync().syncCleanupMessage());
    EXPECT_EQ(h.dialogs.folderStarts, QStringList(QDir::homePath()));

    // A folder chosen, the question declined: no folder, no sync, every sample.
    h.dialogs.folders = { folder };
    h.dialogs.confirmations = { false };
    controller.sync().setICloudSyncEnabled(true);
    ASSERT_EQ(h.dialogs.asked.size(), 1u);
    const SettingsConfirmation& asked = h.dialogs.asked.back();
    EXPECT_EQ(asked.title, QStringLiteral("Turn On Folder Sync?"));
    // What will be written is what stays: the favorite sample's content, not
    // the others', which the settings page still counts; the question names
    // the clips its size is of.
    EXPECT_EQ(controller.sync().syncStatusText().section(u' ', 0, 0), QStringLiteral("20"));
    EXPECT_EQ(asked.message,
        QStringLiteral("Vorlen will write about %1 of sealed content from 1 clip into “%2”. The 19 sample clips you have "
                       "not changed will be removed. Samples you renamed or moved to another folder stay as your own clips.")
            .arg(formattedByteCount(favorite->payloadByteCount()), folder));
    // Choosing the folder before turning sync on says why the samples are not counted.
    h.dialogs.folders = { folder };
    h.dialogs.confirmations = { false };
    controller.sync().chooseSyncFolder();
    EXPECT_TRUE(h.dialogs.asked.back().message.endsWith(
        QStringLiteral("The 19 sample clips you have not changed are not counted: they are removed when sync is turned on.")))
        << h.dialogs.asked.back().message.toStdString();
    EXPECT_FALSE(h.preferences.iCloudSyncEnabled());
    EXPECT_FALSE(h.preferences.syncFolder());
    EXPECT_EQ(h.store->clips().size(), 20);

    h.dialogs.folders = { folder };
    h.dialogs.confirmations = { true };
    controller.sync().setICloudSyncEnabled(true);
    EXPECT_TRUE(h.preferences.iCloudSyncEnabled());
    EXPECT_EQ(h.preferences.syncFolder(), folder);
    EXPECT_EQ(controller.sync().syncCleanupMessage(), QStringLiteral("Syncing local clips and folders to the sync folder."));
    // The favorite sample is the user's: it stays, and is all that syncs.
    EXPECT_EQ(h.store->clips().size(), 1);
    EXPECT_EQ(controller.sync().syncStatusText().section(u' ', 0, 0), QStringLiteral("1"));

    // With the folder set and no untouched sample left, on again asks nothing.
    h.dialogs.confirmations = { true };
    controller.sync().setICloudSyncEnabled(false);
    const std::size_t questions = h.dialogs.asked.size();
    controller.sync().setICloudSyncEnabled(true);
    EXPECT_TRUE(h.preferences.iCloudSyncEnabled());
    EXPECT_EQ(h.dialogs.asked.size(), questions);
    EXPECT_EQ(h.dialogs.folderStarts.size(), 4);
}

// The folder row tells what to do where the user is: in Settings it does not
// send them to Settings.
TEST(SettingsController, TheFolderRowSpeaksFromWhereTheUserIs)
{
    SettingsHarness h;
    test::RecordingSyncCoordinator* coordinator = nullptr;
    h.openStoreWithSync(&coordinator);
    SettingsController controller(h.services());
    coordinator->onPhase(ICloudSyncPhase::unavailable(u"Choose a sync folder in Settings."_qs));
    EXPECT_EQ(controller.sync().syncFolderText(),
        QStringLiteral("No sync folder chosen. Choose a folder that your sync tool (Syncthing, Nextcloud, a network share) "
                       "keeps the same on your computers."));
    EXPECT_EQ(controller.sync().syncProblemText(), QString());
    controller.sync().requestSyncNow();
    EXPECT_EQ(controller.sync().syncCleanupMessage(), QStringLiteral("Choose a sync folder first."));
    EXPECT_TRUE(controller.sync().syncMessageIsError());

    h.preferences.setSyncFolder(h.home.filePath(u"Sync"_qs));
    coordinator->onPhase(ICloudSyncPhase::unavailable(
        u"This sync folder uses another computer's sync key. Import that key in Settings. State files that do not open here: a.json"_qs));
    EXPECT_EQ(controller.sync().syncProblemText(),
        QStringLiteral("This sync folder uses another computer's sync key. Import that key. State files that do not open here: a.json"));
}

TEST(SettingsController, IgnoredApplicationsFromTheInstalledEntries)
{
    SettingsHarness h;
    SettingsController controller(h.services());
    EXPECT_TRUE(controller.privacy().ignoredApplications().isEmpty());

    // The picker offers what menus show: no handlers of URL schemes, nothing hidden.
    h.dialogs.applicationChoices = { QStringList { u"org.example.Notes"_qs } };
    controller.privacy().chooseIgnoredApplications();
    QStringList offered;
    for (const DesktopEntry& entry : h.dialogs.offeredApplications)
        offered.append(entry.id);
    EXPECT_EQ(offered, QStringList({ u"Mail"_qs, u"calculator"_qs, u"org.example.Notes"_qs }));
    EXPECT_EQ(controller.privacy().ignoredAppsMessage(), QStringLiteral("Application added."));

    // Two chosen, one already ignored: both count, one is new.
    h.dialogs.applicationChoices = { QStringList { u"org.example.Notes"_qs, u"calculator"_qs } };
    controller.privacy().chooseIgnoredApplications();
    EXPECT_EQ(controller.privacy().ignoredAppsMessage(), QStringLiteral("2 applications added."));
    h.preferences.setExcludedAppBundleIDs(h.preferences.excludedAppBundleIDs() + QSet<QString> { u"gone.app"_qs, u"Mail"_qs });

    // By name, whatever the case; an uninstalled one by its id, without an icon.
    QStringList names;
    for (const IgnoredApplication& app : controller.privacy().ignoredApplications())
        names.append(app.displayName);
    EXPECT_EQ(names, QStringList({ u"calculator"_qs, u"gone.app"_qs, u"Mail"_qs, u"Notes"_qs }));
    EXPECT_TRUE(controller.privacy().applicationDisplayName(u"gone.app"_qs).icon.isNull());

    // A cancelled picker changes neither the list nor the message; an empty choice says what to pick.
    controller.privacy().chooseIgnoredApplications();
    EXPECT_EQ(controller.privacy().ignoredAppsMessage(), QStringLiteral("2 applications added."));
    h.dialogs.applicationChoices = { QStringList {} };
    controller.privacy().chooseIgnoredApplications();
    EXPECT_EQ(controller.privacy().ignoredAppsMessage(), QStringLiteral("Choose an application."));

    controller.privacy().removeIgnoredApplication(u"gone.app"_qs);
    EXPECT_FALSE(controller.privacy().ignoredAppsMessage());
    EXPECT_EQ(h.restartedPreferences()->excludedAppBundleIDs(),
        QSet<QString>({ u"org.example.Notes"_qs, u"calculator"_qs, u"Mail"_qs }));

    // A copy made in an ignored application is not saved; the same from another application is.
    const auto copyFrom = [&](const QString& id, const QString& text) {
        auto item = std::make_shared<test::MemoryPasteboardItem>();
        item->addEntry(QStringLiteral("UTF8_STRING"), text.toUtf8());
        Expected<std::optional<ParsedClip>> parsed = h.parser.parse({ item }, SourceApplication { id, id, std::nullopt });
        EXPECT_TRUE(parsed && *parsed);
        h.clock.advance(1);
        return h.store->ingest().insertCapturedClip(**parsed);
    };
    const qsizetype before = h.store->clips().size();
    EXPECT_NE(copyFrom(u"org.example.Notes"_qs, u"secret note"_qs), ClipInsertOutcome::saved());
    EXPECT_EQ(h.store->clips().size(), before);
    EXPECT_EQ(copyFrom(u"org.example.Editor"_qs, u"plain note"_qs), ClipInsertOutcome::saved());
    EXPECT_EQ(h.store->clips().size(), before + 1);
}

// The key travels from one computer's sync page to another's as a file sealed
// with a passphrase; the other computer's keyring then holds the same key.
// The place and the file are judged before a passphrase is asked for, and a
// passphrase that fails is tried again in its dialog.
TEST(SettingsController, TheSyncKeyIsExportedOnOneComputerAndImportedOnAnother)
{
    SettingsHarness first;
    SettingsHarness second;
    const auto syncKey = [](SettingsHarness& h) {
        return PayloadKeys::loadSyncKey(*h.keychain, PayloadKeys::defaultService()).value_or(QByteArray());
    };
    QTemporaryDir carried;
    const QString file = carried.filePath(QStringLiteral("key.vorlenkey"));
    SettingsController exporting(first.services());

    // Not into the sync folder, and not where no folder is: no passphrase is asked.
    first.preferences.setSyncFolder(carried.filePath(u"Sync"_qs));
    ASSERT_TRUE(QDir().mkpath(carried.filePath(u"Sync"_qs)));
    for (const QString& refused : { carried.filePath(u"Sync/key.vorlenkey"_qs), carried.filePath(u"absent/key.vorlenkey"_qs) }) {
        first.dialogs.files = { refused };
        exporting.sync().exportSyncKey();
        EXPECT_TRUE(exporting.sync().syncMessageIsError()) << refused.toStdString();
    }
    EXPECT_EQ(exporting.sync().syncCleanupMessage(), QStringLiteral("The sync key file could not be saved: The folder does not exist."));
    EXPECT_TRUE(first.dialogs.passphraseRequests.empty());

    // A short passphrase is refused in the dialog, which then takes a good one.
    first.dialogs.files = { file };
    first.dialogs.passphrases = { u"too short"_qs, u"correct horse"_qs };
    exporting.sync().exportSyncKey();
    ASSERT_TRUE(QFile::exists(file)) << exporting.sync().syncCleanupMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(exporting.sync().syncMessageIsError());
    ASSERT_EQ(first.dialogs.passphraseRequests.size(), 1u);
    EXPECT_TRUE(first.dialogs.passphraseRequests.front().isNew);
    EXPECT_EQ(first.dialogs.passphraseFailures, QStringList(SyncKeyFileError::weakPassphrase().message));

    SettingsController importing(second.services());
    // A file that is no key file is named before any passphrase.
    const QString notAKey = carried.filePath(u"notes.txt"_qs);
    QFile notes(notAKey);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("shopping list");
    notes.close();
    second.dialogs.files = { notAKey };
    importing.sync().importSyncKey();
    EXPECT_EQ(importing.sync().syncCleanupMessage(), SyncKeyFileError::damaged().message);
    EXPECT_TRUE(second.dialogs.passphraseRequests.empty());

    // A wrong passphrase, then a cancel: nothing changes.
    second.dialogs.files = { file };
    second.dialogs.passphrases = { u"wrong horse"_qs };
    importing.sync().importSyncKey();
    EXPECT_EQ(second.dialogs.passphraseFailures, QStringList(u"The passphrase does not open this key file."_qs));
    EXPECT_NE(syncKey(second), syncKey(first));
    second.dialogs.files = { file };
    second.dialogs.passphrases = { u"wrong horse"_qs, u"correct horse"_qs };
    importing.sync().importSyncKey();
    EXPECT_EQ(importing.sync().syncCleanupMessage(), QStringLiteral("Sync key imported. Syncing resumes with this key."));
    EXPECT_FALSE(syncKey(first).isEmpty());
    EXPECT_EQ(syncKey(second), syncKey(first));
}

// The passphrase's key derivation may take seconds: it runs on the worker
// pool while the window's thread goes on. The pool's one thread is held busy
// while each try starts, so a derivation on the window's thread would have
// finished before the dialog got its outcome back.
TEST(SettingsController, TheKeyFileWorkLeavesTheWindowsThreadFree)
{
    SettingsHarness first;
    SettingsHarness second;
    QTemporaryDir carried;
    const QString file = carried.filePath(u"key.vorlenkey"_qs);
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    QSemaphore started;
    QSemaphore release;
    const auto holdThePool = [&] {
        pool.start([&] {
            started.release();
            release.acquire();
        });
        started.acquire();
    };
    QList<bool> finishedOnReturn;
    const auto watch = [&](const QFuture<QString>& outcome) {
        finishedOnReturn.append(outcome.isFinished());
        release.release();
    };
    first.dialogs.whileTrying = watch;
    second.dialogs.whileTrying = watch;

    first.dialogs.files = { file };
    first.dialogs.passphrases = { u"correct horse"_qs };
    holdThePool();
    SettingsController(first.services()).sync().exportSyncKey();
    second.dialogs.files = { file };
    second.dialogs.passphrases = { u"correct horse"_qs };
    holdThePool();
    SettingsController importing(second.services());
    importing.sync().importSyncKey();
    // A holder no try let go of (a failure before the dialog) must not outlive the test.
    release.release(2 - int(finishedOnReturn.size()));
    pool.setMaxThreadCount(threads);

    EXPECT_EQ(finishedOnReturn, QList<bool>({ false, false }));
    EXPECT_EQ(importing.sync().syncCleanupMessage(), QStringLiteral("Sync key imported. Syncing resumes with this key."));
}

TEST(SettingsController, AnApplicationInstalledWhileTheWindowIsOpenIsNamedAtOnce)
{
    SettingsHarness h;
    test::FakeDesktopEntryCatalog installed;
    h.installedOverride = &installed;
    h.preferences.setExcludedAppBundleIDs({ u"org.example.Paint"_qs });
    SettingsController controller(h.services());
    EXPECT_EQ(controller.privacy().ignoredApplications().value(0).displayName, QStringLiteral("org.example.Paint"));
    int changes = 0;
    QObject::connect(&controller.privacy(), &SettingsPaneController::changed, [&] { ++changes; });
    installed.setEntries({ DesktopEntry { .id = u"org.example.Paint"_qs, .name = u"Paint"_qs } });
    EXPECT_GT(changes, 0);
    EXPECT_EQ(controller.privacy().ignoredApplications().value(0).displayName, QStringLiteral("Paint"));
}

} // namespace
} // namespace vorlen
