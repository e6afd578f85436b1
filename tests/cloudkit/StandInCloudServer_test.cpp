#include "cloudkit/CloudRecordError.h"
#include "cloudkit/StandInCloudDatabase.h"
#include "cloudkit/StandInCloudServer.h"
#include "cloudkit/StandInSyncEngine.h"
#include "support/cloudkit/CloudDevices.h"
#include "support/cloudkit/RecordingDelegate.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;
using Code = CloudRecordError::Code;

namespace {

const CloudRecordZoneID zone { QStringLiteral("Notes"), CloudRecordZoneID::defaultOwnerName() };
const QString alice = QStringLiteral("_alice");

// Puts the name in the shared zone; a record meant for another zone has to build its own id, as
// "lost" does below.
CloudRecordID idOf(const QString& name)
{
    return CloudRecordID { name, zone };
}

// Keeps the kind as a plain value and the data as an encrypted one, a split the test of sealed
// storage depends on. The record is built from scratch and carries nothing of an earlier save, so
// sending one under a name the server already holds is answered with serverRecordChanged.
CloudRecord note(const QString& name, const QByteArray& data)
{
    CloudRecord record(QStringLiteral("Note"), idOf(name));
    record.setValue(QStringLiteral("kind"), QStringLiteral("note"));
    record.setEncryptedValue(QStringLiteral("data"), data);
    return record;
}

// The optional can be compared with a bare Code, and an empty one equals none of them, so an error
// without a code fails the comparison.
std::optional<Code> codeOf(const Error& error)
{
    return CloudRecordError::codeOf(error);
}

// One device of the service with an engine driven by hand.
struct Device {
    // The account is signed in before the engine is made, so the first fetch opens with the
    // sign-in event.
    Device(CloudService& service, const QString& name)
        : database(service.server.addDevice(name, folder.filePath(QStringLiteral("fetched"))))
    {
        database->signIn(alice);
        start(std::nullopt);
    }

    // Replaces the delegate together with the engine. The recorded events and the last state go
    // with the old delegate, so a caller that wants to resume from that state must copy it first.
    void start(std::optional<CloudSyncEngineStateSerialization> state)
    {
        delegate = std::make_shared<RecordingDelegate>();
        engine = database->makeSyncEngine(CloudSyncEngineConfiguration { std::move(state), delegate, QStringLiteral("changes") });
    }

    // Blocks until the task is done, running the event loop meanwhile, and reads the shared zone
    // alone.
    Expected<void> fetch() { return QCoro::waitFor(engine->fetchChanges({ CloudSyncEngineScope { QList { zone } } })); }

    // Saves these records in one batch offered until the engine stops asking.
    Expected<void> send(QList<CloudRecord> records)
    {
        // The records are captured by value, and the same batch is returned however often the
        // engine asks. The send ends because the engine stops asking, not because the batch runs
        // out.
        delegate->nextBatch = [records](CloudSyncEngine&) { return CloudRecordZoneChangeBatch { records, {}, false }; };
        const Expected<void> sent = QCoro::waitFor(engine->sendChanges({ CloudSyncEngineScope { QList { zone } } }));
        // Without this, a later send on the same delegate would offer these records again.
        delegate->nextBatch = nullptr;
        return sent;
    }

    // Gives an empty event when nothing was sent, so a test may read its lists without checking
    // first. If a send reports several such events, only the last is seen here.
    CloudSyncEvent::SentRecordZoneChanges lastSent() const
    {
        const auto sent = delegate->eventsOf<CloudSyncEvent::SentRecordZoneChanges>();
        return sent.isEmpty() ? CloudSyncEvent::SentRecordZoneChanges {} : sent.last();
    }

    // Must stay the first member: the constructor's initialiser for the database already takes a
    // path from it. It is also destroyed last, after the engine and the database pointers are
    // released.
    QTemporaryDir folder;
    std::shared_ptr<StandInCloudDatabase> database;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<CloudSyncEngine> engine;
};

class StandInCloudServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The devices are members and so are already signed in when this runs. The zone has to
        // exist before the first send, or every record in it would be answered with zoneNotFound.
        ASSERT_TRUE(service.server.saveZone(alice, zone).has_value());
    }

    // Declared before the devices because their constructors register with its server.
    CloudService service;
    Device a { service, QStringLiteral("A") };
    Device b { service, QStringLiteral("B") };
};

} // namespace

// Sends six records in one batch, of which five are refused for their own reasons and the sixth is
// saved, to show that one refusal does not pull down the rest.
TEST_F(StandInCloudServerTest, AnswersEverySaveOnItsOwn)
{
    ASSERT_TRUE(a.send({ note(QStringLiteral("kept"), "1"), note(QStringLiteral("purged"), "1"), note(QStringLiteral("taken"), "1") }));
    // The indexes used below rely on the saved records coming back in the order they were sent: 0
    // is "kept", 1 is "purged".
    const QList<CloudRecord> saved = a.lastSent().savedRecords;
    ASSERT_EQ(saved.size(), 3);
    for (const CloudRecord& record : saved)
        EXPECT_TRUE(record.changeTag());
    // Takes the record away behind the device's back. The device still holds its system fields,
    // and sending it again is answered with unknownItem, not with a conflict.
    ASSERT_TRUE(service.server.purgeRecord(alice, idOf(QStringLiteral("purged"))));
    // Writes other contents under "kept", which makes the change tag held in saved[0] out of date.
    ASSERT_TRUE(service.server.forgeRecord(alice, note(QStringLiteral("kept"), "changed elsewhere")));
    service.server.failRecordSaves(QStringLiteral("refused"), CloudRecordError::make(Code::networkFailure));

    // Each record rebuilt from its archived system fields, as a device that
    // saved it before would send it.
    auto resend = [&](const CloudRecord& savedRecord, const QByteArray& data) {
        // System fields bring back the record's identity and change tag but not its values, so the
        // data has to be set again.
        CloudRecord record = CloudRecord::initFromSystemFields(savedRecord.encodeSystemFields()).value();
        record.setEncryptedValue(QStringLiteral("data"), data);
        return record;
    };
    // No zone of this name was ever saved, so the record gets zoneNotFound although the rest of
    // its batch belongs to a zone that exists.
    CloudRecord elsewhere(QStringLiteral("Note"), CloudRecordID { QStringLiteral("lost"), CloudRecordZoneID { QStringLiteral("Gone") } });
    // The send as a whole succeeds even though five of its six records do not.
    ASSERT_TRUE(a.send({ resend(saved[0], "2"), resend(saved[1], "2"), note(QStringLiteral("taken"), "2"), elsewhere,
        note(QStringLiteral("refused"), "2"), note(QStringLiteral("new"), "2") }));

    const CloudSyncEvent::SentRecordZoneChanges sent = a.lastSent();
    ASSERT_EQ(sent.savedRecords.size(), 1);
    EXPECT_EQ(sent.savedRecords[0].recordID().recordName, "new");
    // Keyed by name so that the checks do not depend on the order of the failures; the names in
    // the batch are distinct, so none overwrites another.
    QHash<QString, CloudSyncEvent::FailedRecordSave> failed;
    for (const CloudSyncEvent::FailedRecordSave& failure : sent.failedRecordSaves)
        failed.insert(failure.record.recordID().recordName, failure);
    struct Expectation {
        const char* name;
        Code code;
        bool carriesServerRecord;
    };
    // Two ways lead to a conflict: "kept" comes with an old change tag, and "taken" is a new
    // record under a name in use. Only these two bring the server's record along.
    for (const Expectation& expected : { Expectation { "kept", Code::serverRecordChanged, true },
             Expectation { "purged", Code::unknownItem, false }, Expectation { "taken", Code::serverRecordChanged, true },
             Expectation { "lost", Code::zoneNotFound, false }, Expectation { "refused", Code::networkFailure, false } }) {
        SCOPED_TRACE(expected.name);
        // Checked before the lookup, because operator[] on a QHash would insert an empty failure
        // for a missing name.
        ASSERT_TRUE(failed.contains(QLatin1String(expected.name)));
        const CloudSyncEvent::FailedRecordSave& failure = failed[QLatin1String(expected.name)];
        EXPECT_EQ(codeOf(failure.error), expected.code);
        EXPECT_EQ(failure.serverRecord.has_value(), expected.carriesServerRecord);
    }
    // Pins the numbers behind the names, so that renumbering the enumeration is noticed.
    EXPECT_EQ(int(Code::serverRecordChanged), 14);
    EXPECT_EQ(int(Code::unknownItem), 11);
    EXPECT_EQ(int(Code::zoneNotFound), 26);
    // The conflict hands over the server's record as it stands.
    const CloudEncryptedValue* serverData = failed[QStringLiteral("kept")].serverRecord->encryptedValue(QStringLiteral("data"));
    // The pointer leads into the record kept in the hash, which has to stay unchanged while it is
    // read.
    ASSERT_TRUE(serverData);
    EXPECT_EQ(std::get<QByteArray>(*serverData), "changed elsewhere");
    // A save over the server's record with its change tag goes through.
    ASSERT_TRUE(a.send({ resend(*failed[QStringLiteral("kept")].serverRecord, "3") }));
    EXPECT_EQ(a.lastSent().savedRecords.size(), 1);
}

TEST_F(StandInCloudServerTest, ReadsInPagesAndCarriesTheStateAcrossARestart)
{
    ASSERT_TRUE(a.send({ note(QStringLiteral("one"), "1"), note(QStringLiteral("two"), "2"), note(QStringLiteral("three"), "3") }));
    // With one record to a page, the three records arrive as three zone events. Each is followed
    // by a state event, so a restart between pages can go on after the last page handled.
    b.database->setFetchPageSize(1);
    ASSERT_TRUE(b.fetch());
    EXPECT_EQ(b.delegate->eventNames(),
        QStringList({ "account signIn", "state", "willFetch", "fetchedDatabase 1/0", "state", "willFetchZone", "fetchedZone 1/0", "state",
            "fetchedZone 1/0", "state", "fetchedZone 1/0", "state", "didFetchZone", "didFetch" }));
    ASSERT_TRUE(b.delegate->lastState);

    // A new engine from the saved state reads only what came later.
    const CloudSyncEngineStateSerialization saved = *b.delegate->lastState;
    // The state goes through its stored bytes, as it would in a real restart, so this also covers
    // encoding and decoding.
    const QByteArray stored = encodeSortedJSONEngineState(saved).value();
    // The new engine comes with a new delegate, so the empty list checked next speaks only of what
    // was read after the restart.
    b.start(CloudSyncEngineStateSerialization::decode(stored).value());
    ASSERT_TRUE(b.fetch());
    EXPECT_TRUE(b.delegate->fetchedRecords().isEmpty());
    ASSERT_TRUE(a.send({ note(QStringLiteral("four"), "4") }));
    ASSERT_TRUE(b.fetch());
    const QList<CloudRecord> later = b.delegate->fetchedRecords();
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(later[0].recordID().recordName, "four");
    EXPECT_EQ(std::get<QByteArray>(*later[0].encryptedValue(QStringLiteral("data"))), "4");
    EXPECT_EQ(std::get<QString>(*later[0].value(QStringLiteral("kind"))), "note");
}

// Follows a zone that is deleted and made again under the same name while another device still
// holds its place in the old one.
TEST_F(StandInCloudServerTest, ADeletedZoneExpiresTheTokensReadBeforeIt)
{
    ASSERT_TRUE(a.send({ note(QStringLiteral("old"), "1") }));
    ASSERT_TRUE(b.fetch());
    ASSERT_EQ(b.delegate->fetchedRecords().size(), 1);

    service.server.deleteZone(alice, zone);
    // The device is not told of the deletion. Its send still runs to the end, and the loss of the
    // zone shows up as the failure of the record.
    ASSERT_TRUE(a.send({ note(QStringLiteral("orphan"), "1") }));
    EXPECT_EQ(codeOf(a.lastSent().failedRecordSaves.value(0).error), Code::zoneNotFound);
    // Queues the zone itself. The next send saves it ahead of the records; otherwise "new" would
    // fail just as "orphan" did.
    a.engine->state().addPendingDatabaseChanges({ CloudPendingDatabaseChange::saveZone(zone) });
    ASSERT_TRUE(a.send({ note(QStringLiteral("new"), "2") }));
    ASSERT_EQ(a.lastSent().savedRecords.size(), 1);

    b.delegate->events.clear();
    ASSERT_TRUE(b.fetch());
    const QList<CloudSyncEvent::FetchedDatabaseChanges> database = b.delegate->eventsOf<CloudSyncEvent::FetchedDatabaseChanges>();
    ASSERT_EQ(database.size(), 1);
    // One fetch reports the same zone as both deleted and modified: what was read from the old one
    // is void, and the new one has contents to read.
    EXPECT_EQ(database[0].deletions, QList { zone });
    EXPECT_EQ(database[0].modifications, QList { zone });
    // The zone made again is read from its start: the new record, nothing older.
    const QList<CloudRecord> fetched = b.delegate->fetchedRecords();
    ASSERT_EQ(fetched.size(), 1);
    EXPECT_EQ(fetched[0].recordID().recordName, "new");

    // A token of the old zone, handed to the server as it is, has expired.
    const Expected<StandInCloudServer::ZoneChanges> stale
        = service.server.fetchZoneChanges(alice, zone, QStringLiteral("zone-1-1"), 10, b.folder.path());
    // The engine got past the old token by reading the zone anew. Asked directly, the server
    // answers such a token with an error and not with an empty page.
    ASSERT_FALSE(stale);
    EXPECT_EQ(codeOf(stale.error()), Code::changeTokenExpired);
}

TEST_F(StandInCloudServerTest, AnAssetArrivesAfterItsSenderRemovedTheFile)
{
    const QString staged = a.folder.filePath(QStringLiteral("staged-chunk"));
    QFile file(staged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("chunk bytes");
    // Closing flushes the bytes to disk, where the send reads them by path.
    file.close();
    CloudRecord record = note(QStringLiteral("asset-1"), "chunk");
    record.setValue(QStringLiteral("content"), CloudAsset { staged });
    ASSERT_TRUE(a.send({ record }));
    // Once the send has returned the server no longer needs the sender's file, so it may be
    // deleted before anyone fetches.
    ASSERT_TRUE(QFile::remove(staged));

    ASSERT_TRUE(b.fetch());
    // The delegate took these bytes during the event; afterwards there is no file left to read
    // them from.
    EXPECT_EQ(b.delegate->fetchedAssetBytes.value(QStringLiteral("asset-1/content")), "chunk bytes");
    // The fetched copy lasted as long as its event.
    const QString fetchedFile = std::get<CloudAsset>(*b.delegate->fetchedRecords()[0].value(QStringLiteral("content"))).filePath;
    // The path lies in the receiver's own folder, so this is its own copy and not the sender's
    // staged path.
    EXPECT_TRUE(fetchedFile.startsWith(b.folder.path()));
    EXPECT_FALSE(QFile::exists(fetchedFile));

    // A file that is gone when the record is saved fails that record.
    CloudRecord missing = note(QStringLiteral("asset-2"), "chunk");
    missing.setValue(QStringLiteral("content"), CloudAsset { a.folder.filePath(QStringLiteral("missing")) });
    ASSERT_TRUE(a.send({ missing }));
    EXPECT_EQ(codeOf(a.lastSent().failedRecordSaves.value(0).error), Code::assetFileNotFound);
}

TEST_F(StandInCloudServerTest, FieldsAreKeptSealedAndKindsInTheClear)
{
    ASSERT_TRUE(a.send({ note(QStringLiteral("secret"), "the encrypted words") }));
    const QByteArray stored = service.server.storedBytes();
    EXPECT_FALSE(stored.contains("the encrypted words"));
    // Finding the plain kind shows that the stored bytes do hold the record, so the missing data
    // above is not just the result of empty storage. The record type is spelled "Note", so it
    // cannot be what matches.
    EXPECT_TRUE(stored.contains("note"));
    const std::optional<CloudRecord> opened = service.server.storedRecord(alice, idOf(QStringLiteral("secret")));
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::get<QByteArray>(*opened->encryptedValue(QStringLiteral("data"))), "the encrypted words");
}

TEST_F(StandInCloudServerTest, ARecordThatAlwaysFailsDoesNotKeepTheSendGoing)
{
    service.server.failRecordSaves(QStringLiteral("doomed"), CloudRecordError::make(Code::internalError));
    // Queues ids in the engine's state instead of handing over a fixed batch, since the test is
    // about what stays pending.
    a.engine->state().addPendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(idOf(QStringLiteral("doomed"))),
        CloudPendingRecordZoneChange::saveRecord(idOf(QStringLiteral("fine"))) });
    // A delegate that offers every pending record again and again, as long as it stays pending.
    a.delegate->nextBatch = [](CloudSyncEngine& engine) -> std::optional<CloudRecordZoneChangeBatch> {
        CloudRecordZoneChangeBatch batch;
        // A saved record leaves the pending list and a refused one stays, so the second batch
        // offered holds "doomed" alone.
        for (const CloudPendingRecordZoneChange& change : engine.state().pendingRecordZoneChanges())
            batch.recordsToSave.append(note(change.recordID.recordName, "x"));
        if (batch.recordsToSave.isEmpty())
            return std::nullopt;
        return batch;
    };
    const qint64 attemptsBefore = service.server.recordSaveAttempts();
    ASSERT_TRUE(QCoro::waitFor(a.engine->sendChanges({ CloudSyncEngineScope { QList { zone } } })));
    // "fine" and "doomed" once, then "doomed" alone is offered again and the send ends.
    EXPECT_EQ(service.server.recordSaveAttempts() - attemptsBefore, 2);
    // "fine" is gone from the list, while "doomed" is kept for a later send.
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges(),
        QList { CloudPendingRecordZoneChange::saveRecord(idOf(QStringLiteral("doomed"))) });
    // The next send tries it once more, and again stops.
    ASSERT_TRUE(QCoro::waitFor(a.engine->sendChanges({ CloudSyncEngineScope { QList { zone } } })));
    // The two attempts of the first send plus one for "doomed" make three.
    EXPECT_EQ(service.server.recordSaveAttempts() - attemptsBefore, 3);
}

TEST_F(StandInCloudServerTest, CancellingEndsTheOperationsUnderWayAndWaiting)
{
    ASSERT_TRUE(a.send({ note(QStringLiteral("one"), "1"), note(QStringLiteral("two"), "2"), note(QStringLiteral("three"), "3") }));
    b.database->setFetchPageSize(1);

    // Cancelled before it began: nothing is reported.
    QCoro::Task<Expected<void>> early = b.engine->fetchChanges({});
    // Nothing has waited for the fetch yet, so the cancellation reaches it before its first event,
    // and not even the sign-in is reported.
    QCoro::waitFor(b.engine->cancelOperations());
    const Expected<void> earlyResult = QCoro::waitFor(std::move(early));
    ASSERT_FALSE(earlyResult);
    EXPECT_EQ(codeOf(earlyResult.error()), Code::operationCancelled);
    EXPECT_TRUE(b.delegate->events.isEmpty());

    // Cancelled from inside an event: the fetch ends after it, and the
    // fetch queued behind it ends too.
    b.delegate->onEvent = [&](const CloudSyncEngineEvent& event, CloudSyncEngine& engine) {
        // The returned task is dropped, not waited for: the fetch being cancelled is the one
        // delivering this event.
        if (std::holds_alternative<CloudSyncEvent::FetchedRecordZoneChanges>(event))
            (void)engine.cancelOperations();
    };
    QCoro::Task<Expected<void>> first = b.engine->fetchChanges({ CloudSyncEngineScope { QList { zone } } });
    // Started before anything waits for the first, so it stands in the queue when the cancellation
    // comes.
    QCoro::Task<Expected<void>> second = b.engine->fetchChanges({ CloudSyncEngineScope { QList { zone } } });
    const Expected<void> firstResult = QCoro::waitFor(std::move(first));
    const Expected<void> secondResult = QCoro::waitFor(std::move(second));
    ASSERT_FALSE(firstResult);
    ASSERT_FALSE(secondResult);
    EXPECT_EQ(codeOf(firstResult.error()), Code::operationCancelled);
    EXPECT_EQ(codeOf(secondResult.error()), Code::operationCancelled);
    // One page of one record was delivered before the cut.
    EXPECT_EQ(b.delegate->fetchedRecords().size(), 1);
    EXPECT_FALSE(b.delegate->eventNames().contains(QStringLiteral("didFetch")));

    // Later operations run again, from where the state stands: the page
    // whose event was cut short comes again.
    b.delegate->onEvent = nullptr;
    b.delegate->events.clear();
    ASSERT_TRUE(b.fetch());
    // Three and not two: the state did not move past the page that was cut short. Whoever receives
    // events must therefore cope with a page it has already seen.
    EXPECT_EQ(b.delegate->fetchedRecords().size(), 3);
}

TEST_F(StandInCloudServerTest, OperationsTakeTurns)
{
    ASSERT_TRUE(a.send({ note(QStringLiteral("one"), "1") }));
    QCoro::Task<Expected<void>> first = b.engine->fetchChanges({ CloudSyncEngineScope { QList { zone } } });
    QCoro::Task<Expected<void>> second = b.engine->sendChanges({ CloudSyncEngineScope { QList { zone } } });
    // Waits for the second operation first, so the order checked below comes from the order of
    // starting and not from the order of waiting.
    ASSERT_TRUE(QCoro::waitFor(std::move(second)));
    ASSERT_TRUE(QCoro::waitFor(std::move(first)));
    const QStringList names = b.delegate->eventNames();
    EXPECT_LT(names.indexOf(QStringLiteral("didFetch")), names.indexOf(QStringLiteral("willSend")));
}

TEST_F(StandInCloudServerTest, AccountChangesComeBeforeAnythingElse)
{
    // Uses up the sign-in event of the new device, so that the events below belong to the later
    // account changes.
    ASSERT_TRUE(b.fetch());
    b.delegate->events.clear();
    b.database->signOut();
    const Expected<void> signedOut = b.fetch();
    ASSERT_FALSE(signedOut);
    EXPECT_EQ(codeOf(signedOut.error()), Code::notAuthenticated);
    // The sign-out is reported even though the fetch itself fails.
    EXPECT_EQ(b.delegate->eventNames().value(0), "account signOut");

    b.delegate->events.clear();
    b.database->signIn(QStringLiteral("_bob"));
    ASSERT_TRUE(b.fetch());
    EXPECT_EQ(b.delegate->eventNames().value(0), "account signIn");
    // Bob's database is his own: Alice's zone is not in it.
    EXPECT_TRUE(b.delegate->fetchedRecords().isEmpty());

    b.delegate->events.clear();
    b.database->switchAccount(alice);
    ASSERT_TRUE(b.fetch());
    // Going from one signed-in account straight to another has an event of its own, in place of a
    // sign-out at the head of the list.
    EXPECT_EQ(b.delegate->eventNames().value(0), "account switchAccounts");
    EXPECT_EQ(QCoro::waitFor(b.database->fetchUserRecordID()).value_or(QString()), alice);

    // The fault holds for one call: the next request fails and the one after it succeeds.
    b.database->failNext(StandInCloudDatabase::Fault::fetchUserRecordID, CloudRecordError::make(Code::networkUnavailable));
    EXPECT_EQ(codeOf(QCoro::waitFor(b.database->fetchUserRecordID()).error()), Code::networkUnavailable);
    EXPECT_TRUE(QCoro::waitFor(b.database->fetchUserRecordID()));
}

TEST_F(StandInCloudServerTest, DeletionsAreKeptAsTombstones)
{
    ASSERT_TRUE(a.send({ note(QStringLiteral("short-lived"), "1") }));
    // The other device has to know the record first, so that its next fetch brings the deletion as
    // news.
    ASSERT_TRUE(b.fetch());
    a.delegate->nextBatch = [](CloudSyncEngine&) {
        return CloudRecordZoneChangeBatch { {}, { idOf(QStringLiteral("short-lived")) }, false };
    };
    ASSERT_TRUE(QCoro::waitFor(a.engine->sendChanges({ CloudSyncEngineScope { QList { zone } } })));
    EXPECT_EQ(a.lastSent().deletedRecordIDs, QList { idOf(QStringLiteral("short-lived")) });
    EXPECT_FALSE(service.server.storedRecord(alice, idOf(QStringLiteral("short-lived"))));

    b.delegate->events.clear();
    ASSERT_TRUE(b.fetch());
    const QList<CloudSyncEvent::FetchedRecordZoneChanges> fetched = b.delegate->eventsOf<CloudSyncEvent::FetchedRecordZoneChanges>();
    ASSERT_EQ(fetched.size(), 1);
    ASSERT_EQ(fetched[0].deletions.size(), 1);
    EXPECT_EQ(fetched[0].deletions[0].recordID, idOf(QStringLiteral("short-lived")));
    // The record can no longer be read from the server, yet its deletion still arrives with both
    // id and type, so a receiver need not look up what it was.
    EXPECT_EQ(fetched[0].deletions[0].recordType, "Note");
}
