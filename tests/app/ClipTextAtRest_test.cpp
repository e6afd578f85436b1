// The database as the program writes it (texts read by the clipboard parser,
// the store with its sync coordinator, which journals every record even with
// sync off) keeps nothing of a text beyond its title and preview: not in a
// row, not in a journal body, not in free space or the write-ahead log,
// while the clip lives and after it is deleted.

#include "capture/ClipboardParser.h"
#include "model/CloudSyncEntry.h"
#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipDeletion.h"
#include "store/ClipIngest.h"
#include "store/ClipStore.h"
#include "sync/DriveKeys.h"
#include "sync/ICloudDriveSyncCoordinator.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/MemoryPasteboard.h"
#include "support/TempHome.h"
#include "support/store/TestWorld.h"
#include "support/store/StoredText.h"

#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

TEST(ClipTextAtRest, TheProgramsDatabaseKeepsOnlyTitlesOfCopiedTexts)
{
    TestWorld world;
    // Sync on, so that the journal holds its records too (with it off nothing is journaled).
    world.preferences->setICloudSyncEnabled(true);
    ManualClock& clock = world.clock;
    std::shared_ptr<PayloadVault> vault = world.vault;
    ClipboardParser parser(vault);
    ClipStore& store = world.openStore(false,
        ICloudDriveSyncCoordinator::factory(clock, keychainDriveKeys(world.keychain, PayloadKeys::defaultService()), vault));
    clock.advance(1);

    const QStringList phrases { QStringLiteral("the marmalade ledger of quentin ostrowski lists every jar"),
        QStringLiteral("the velvet anchor protocol of isadora lindqvist stays secret") };
    const SourceApplication editor { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt };
    // Sizes past every title; the 5 MB case is the store's own test.
    for (const QString& text : { textAround(phrases[0], 2000), textAround(phrases[1], 300'000) }) {
        auto item = std::make_shared<MemoryPasteboardItem>();
        item->addEntry(QStringLiteral("UTF8_STRING"), text.toUtf8());
        item->addEntry(QStringLiteral("text/plain;charset=utf-8"), text.toUtf8());
        Expected<std::optional<ParsedClip>> parsed = parser.parse({ item }, editor);
        ASSERT_TRUE(parsed.has_value() && parsed->has_value());
        clock.advance(1);
        ASSERT_EQ(store.ingest().insertCapturedClip(**parsed), ClipInsertOutcome::saved());
    }
    ASSERT_EQ(store.clips().size(), 2);

    // The journal holds a record for each clip.
    ASSERT_GE(store.context().fetch<CloudSyncEntry>().value().size(), 2);
    EXPECT_EQ(readablePhrases(storedDatabaseBytes(), phrases), QStringList());

    for (const ClipItemPtr& clip : ClipItemList(store.clips())) {
        store.deletion().deleteClip(clip);
        clock.advance(1);
    }
    ASSERT_TRUE(store.clips().isEmpty());
    EXPECT_EQ(readablePhrases(storedDatabaseBytes(), phrases), QStringList());
}

} // namespace
} // namespace vorlen::test
