#include "store/StoreMachine.h"
#include "store/ClipDeletion.h"

#include "model/DeletedClipFingerprint.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipEdits.h"
#include "store/ClipFolderRecords.h"
#include "store/ClipPayloadAccess.h"
#include "support/store/RecordExchange.h"

#include <gmock/gmock.h>

namespace vorlen::test {
namespace {

// Two machines of one user, each with its own database and vault, whose
// stores exchange their records as the drive sync would.
class ExchangeTest : public ::testing::Test {
protected:
    ExchangeTest()
    {
        for (StoreMachine* machine : { &laptop, &desktop }) {
            machine->skipSamples();
            machine->preferences->setICloudSyncEnabled(true);
        }
        laptop.open(exchange.factory(QStringLiteral("laptop"), &laptopPeer));
        desktop.open(exchange.factory(QStringLiteral("desktop"), &desktopPeer));
        settle();
    }

    void settle()
    {
        laptop.settle();
        desktop.settle();
    }

    // Passes on both machines until neither has anything new.
    void syncBoth()
    {
        for (int round = 0; round < 3; ++round) {
            laptopPeer->runPass();
            settle();
            desktopPeer->runPass();
            settle();
        }
    }

    ClipCategory tripsFolder() const { return *laptop.preferences->category(tripsID); }

    ManualClock clock { Date { 800000000.0 } };
    RecordExchange exchange;
    StoreMachine laptop { clock };
    StoreMachine desktop { clock };
    RecordExchange::Peer* laptopPeer = nullptr;
    RecordExchange::Peer* desktopPeer = nullptr;
    QString tripsID;
};

TEST_F(ExchangeTest, AFolderDeletionEndsWithTheSameClipsEverywhereAndKeepsCopiesInOtherFolders)
{
    // The laptop makes a folder with a clip whose content also stays in its history.
    tripsID = laptop.preferences->addCategory(QStringLiteral("Trips"), ClipFolderColor::teal).id;
    laptop.store->folderRecords().syncFolders(laptop.preferences->categories(), true);
    ClipItemPtr gate = laptop.capture(QStringLiteral("Gate code 4471"));
    laptop.store->edits().moveClipToFolder(gate, tripsFolder());
    clock.advance(5);
    laptop.capture(QStringLiteral("Gate code 4471"));
    laptop.capture(QStringLiteral("Flight AB123"));
    syncBoth();
    ASSERT_EQ(desktop.contents(), laptop.contents());
    ASSERT_TRUE(desktop.preferences->category(tripsID));

    // Before the next sync, the desktop files its copy of the flight into the
    // folder and keeps another in its history, while the laptop deletes the
    // folder with what it knows of it.
    ClipItemPtr flight = desktop.clipWithTitle(QStringLiteral("Flight AB123"), QStringLiteral("history"));
    ASSERT_TRUE(flight);
    desktop.store->edits().moveClipToFolder(flight, tripsFolder());
    clock.advance(5);
    desktop.capture(QStringLiteral("Flight AB123"));
    clock.advance(5);
    EXPECT_EQ(laptop.store->deletion().deleteClipsInFolder(tripsFolder()), 1);
    laptop.store->deletion().deleteFolder(tripsID);
    settle();

    syncBoth();

    const QStringList expected { QStringLiteral("history/Flight AB123"), QStringLiteral("history/Gate code 4471") };
    EXPECT_EQ(laptop.contents(), expected);
    EXPECT_EQ(desktop.contents(), expected);
    EXPECT_EQ(laptop.ids(), desktop.ids());
    EXPECT_FALSE(desktop.preferences->category(tripsID));
    EXPECT_TRUE(desktop.store->context().fetch<DeletedClipFingerprint>().value().isEmpty());
    for (StoreMachine* machine : { &laptop, &desktop }) {
        for (const ClipItemPtr& clip : machine->store->clips())
            EXPECT_TRUE(machine->store->payloadAccess().payloadData(clip->representations().first()).has_value());
    }
}

TEST_F(ExchangeTest, ADeletedContentGoesFromEveryMachineThatCapturedIt)
{
    ClipItemPtr note = laptop.capture(QStringLiteral("Locker 12"));
    // The desktop copies the same text on its own, under an id of its own.
    desktop.capture(QStringLiteral("Locker 12"));
    desktop.capture(QStringLiteral("Unrelated"));
    clock.advance(5);
    laptop.store->deletion().deleteClip(note);
    settle();

    syncBoth();

    const QStringList expected { QStringLiteral("history/Unrelated") };
    EXPECT_EQ(laptop.contents(), expected);
    EXPECT_EQ(desktop.contents(), expected);
}

} // namespace
} // namespace vorlen::test
