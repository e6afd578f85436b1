// What the sync keeps and sends of a deletion: the record's identity and
// nothing else of it, for every way a clip or folder goes; and deletions and
// tombstone records are forgotten once old enough, everywhere alike.

#include "JournalHarness.h"

#include "platform/Uuid.h"
#include "store/ClipDeletion.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudSyncExchange.h"
#include "sync/DriveSnapshot.h"
#include "support/ManualClock.h"
#include "support/sync/SyncMachines.h"

#include <gtest/gtest.h>

using namespace vorlen;
using vorlen::test::JournalHarness;
using vorlen::test::SimulatedSyncTool;
using vorlen::test::SyncMachine;

namespace {

// What a joining computer may not learn from the others' records.
const QStringList secrets { QStringLiteral("Winter2024!x"), QStringLiteral("token=Q7x9Lm2PzR4t"),
    QStringLiteral("Passport number X1234567"), QStringLiteral("Shopping list item"), QStringLiteral("Travel plans") };

QStringList readableSecrets(const QByteArray& bytes)
{
    QStringList found;
    for (const QString& secret : secrets) {
        if (bytes.contains(secret.toUtf8()))
            found.append(secret);
    }
    return found;
}

// The user deletes by hand, deletes a folder with its clip, lets the history
// trim itself and clears it, all with sync on; a computer paired afterwards
// receives every deletion and learns from none of them what the clip or the
// folder held.
TEST(CloudDeletionRecords, AComputerThatJoinsLaterLearnsOnlyWhichRecordsWent)
{
    SimulatedSyncTool tool;
    SyncMachine first(QStringLiteral("first"), tool.addReplica(QStringLiteral("first")), test::userKey);
    first.preferences->setMaxClips(4);
    first.open();
    const ClipItemPtr password = first.copyText(QStringLiteral("Winter2024!x"));
    first.copyText(QStringLiteral("https://accounts.example.org/reset?token=Q7x9Lm2PzR4t"));
    const ClipItemPtr passport = first.copyText(QStringLiteral("Passport number X1234567 for Ingrid"));
    const QString travel = first.addFolder(QStringLiteral("Travel plans"));
    first.moveTo(passport, travel);
    first.sync();
    first.remove(password);
    first.remove(first.clip(QStringLiteral("Passport number X1234567 for Ingrid")));
    first.deleteFolder(travel);
    for (int item = 1; item <= 6; ++item)
        first.copyText(QStringLiteral("Shopping list item %1").arg(item));
    first.store->deletion().clearHistory();
    first.settle();
    first.sync();
    tool.round();

    SyncMachine joining(QStringLiteral("joining"), tool.addReplica(QStringLiteral("joining")), test::userKey);
    joining.open();
    tool.round();
    joining.sync();
    EXPECT_EQ(joining.contents(), first.contents());

    for (SyncMachine* machine : { &first, &joining }) {
        SCOPED_TRACE(machine->name.toStdString());
        int deletions = 0;
        for (const auto& entry : machine->coordinator().journal().entries()) {
            const QByteArray wire = entry->wireData();
            EXPECT_EQ(readableSecrets(wire), QStringList()) << entry->kind().toStdString();
            const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(wire);
            ASSERT_TRUE(envelope.has_value());
            if (!envelope->deleted)
                continue;
            ++deletions;
            // The record still names itself: every computer finds what went.
            if (entry->kind() == QLatin1String("clip"))
                EXPECT_EQ(prefixedSha256Name("clip", uuidString(CloudClip::decode(envelope->body)->id)), entry->name());
        }
        // Eight clips and the folder.
        EXPECT_GE(deletions, 9);
    }
}

// A deletion of this computer goes once it is old and went out to the sync
// folder; a tombstone record goes without a deletion when its tombstone
// expires (every computer lets it go at that age); and another computer's
// old deletion is not taken up again once forgotten here.
TEST(CloudDeletionRecords, DeletionsAreForgottenOnceOldAndSent)
{
    test::ManualClock clock { Date { 800000000.0 } };
    JournalHarness harness;
    harness.clock = &clock;
    harness.reopen();
    const auto clip = harness.addClip(QStringLiteral("gone soon"), clock.now());
    const auto tombstone = DeletedClipFingerprint::make(QStringLiteral("fp-old"), clock.now());
    harness.context->insert(tombstone);
    harness.capture();
    const QString clipName = harness.clipName(*clip);
    const QString tombstoneName = harness.journal->recordName(QStringLiteral("fingerprintDeletion"), QStringLiteral("fp-old"));
    const auto exportAll = [&] {
        for (const auto& entry : harness.journal->entries())
            harness.journal->markExported(entry->name(), entry->wireData());
    };
    exportAll();

    harness.context->remove(*clip);
    harness.capture();
    const CloudEnvelope deletion = harness.envelope(clipName);
    ASSERT_TRUE(deletion.deleted);
    // Stamped no earlier than its time: its counter tells its age anywhere.
    EXPECT_GE(deletion.revision.counter, qint64(clock.now().unixSeconds() * 1000));

    clock.advance(deletionLifetime + 60);
    harness.capture();
    ASSERT_TRUE(harness.journal->entry(clipName)) << "not yet sent: kept";
    exportAll();
    EXPECT_EQ(harness.journal->expireDeletions(), 1);
    EXPECT_FALSE(harness.journal->entry(clipName));

    // As the store lets an expired tombstone go.
    harness.context->remove(*tombstone);
    harness.capture();
    EXPECT_FALSE(harness.journal->entry(tombstoneName));
    harness.reopen();
    EXPECT_TRUE(harness.journal->entries().isEmpty());

    CloudSyncExchange exchange { *harness.context, *harness.vault, *harness.journal, clock };
    CloudClip body;
    body.id = QUuid::createUuid();
    const QString name = prefixedSha256Name("clip", uuidString(body.id));
    const QString peer = QStringLiteral("0B9E4C55-0000-4000-8000-000000000001");
    const auto remoteDeletion = [&](double age) {
        const CloudRevision revision { CloudSyncJournal::revisionFloor(clock.now().addingSeconds(-age)), peer };
        return DriveOperation { name, "clip",
            encodeSortedJSON(CloudEnvelope { 2, revision, true, encodeSortedJSONClip(body).value() }).value() };
    };
    ASSERT_TRUE(exchange.mergeOperation(remoteDeletion(deletionLifetime + 60)));
    EXPECT_FALSE(harness.journal->entry(name));
    ASSERT_TRUE(exchange.mergeOperation(remoteDeletion(60)));
    EXPECT_TRUE(harness.journal->entry(name));
}

} // namespace
