/*
 * Checks two stored forms, the CBOR archive of a record's system fields and the JSON of the
 * engine's state. Each is encoded, read back and compared with what went in, and altered bytes
 * must give an error instead of a partly filled value. The bad archives are made by cutting or
 * extending a real one, or by writing CBOR by hand. The engine state is also loaded into a live
 * state object, to check how a removal treats duplicates.
 */
#include "cloudkit/CloudRecord.h"
#include "cloudkit/CloudSyncEngine.h"
#include "model/CloudSyncError.h"
#include "support/NamedCase.h"

#include <QCborStreamWriter>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// A record as it looks after a save, with a tag, two dates, and one encrypted and one plain field
// that the archive has to leave out. The fractions .25 and .5 are exact in binary, so the dates
// can be compared for equality and a loss of the part below a second would show.
CloudRecord savedRecord()
{
    CloudRecord record(QStringLiteral("VorlenAssetV2"),
        CloudRecordID { QStringLiteral("asset-ab-0"), CloudRecordZoneID { QStringLiteral("VorlenHistoryV2") } });
    record.setEncryptedValue(QStringLiteral("data"), QByteArray("not archived"));
    record.setValue(QStringLiteral("kind"), QStringLiteral("asset"));
    record.setSystemFields(QStringLiteral("t42"), Date { 700000000.25 }, Date { 700000100.5 });
    return record;
}

// The callback has to write one complete item, since nothing here closes a map it leaves open.
QByteArray cbor(const std::function<void(QCborStreamWriter&)>& write)
{
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    write(writer);
    return bytes;
}

} // namespace

TEST(CloudRecordSystemFields, RoundTripWithoutFieldValues)
{
    const CloudRecord record = savedRecord();
    const Expected<CloudRecord> rebuilt = CloudRecord::initFromSystemFields(record.encodeSystemFields());
    ASSERT_TRUE(rebuilt) << rebuilt.error().description().toStdString();
    EXPECT_EQ(rebuilt->recordType(), record.recordType());
    EXPECT_EQ(rebuilt->recordID(), record.recordID());
    EXPECT_EQ(rebuilt->changeTag(), record.changeTag());
    EXPECT_EQ(rebuilt->creationDate(), record.creationDate());
    EXPECT_EQ(rebuilt->modificationDate(), record.modificationDate());
    EXPECT_TRUE(rebuilt->values().isEmpty());
    EXPECT_TRUE(rebuilt->encryptedValues().isEmpty());
    // Searches the raw bytes, so the field's content is found even where the reader would ignore
    // it.
    EXPECT_FALSE(record.encodeSystemFields().contains("not archived"));

    // A record the server has not seen yet has no change tag to archive.
    const CloudRecord fresh(QStringLiteral("VorlenMetadataV2"),
        CloudRecordID { QStringLiteral("clip-00"), CloudRecordZoneID { QStringLiteral("VorlenHistoryV2") } });
    const Expected<CloudRecord> freshAgain = CloudRecord::initFromSystemFields(fresh.encodeSystemFields());
    ASSERT_TRUE(freshAgain);
    // A missing tag has to come back as absent, since its presence marks a record the server has
    // stored.
    EXPECT_FALSE(freshAgain->changeTag());
    EXPECT_EQ(freshAgain->recordID(), fresh.recordID());
}

// The name ends up in the test's name, so it has to be unique and use only characters GoogleTest
// accepts there.
struct ArchiveCase {
    const char* name;
    QByteArray bytes;
};

class CloudRecordArchiveRefusal : public ::testing::TestWithParam<ArchiveCase> { };

TEST_P(CloudRecordArchiveRefusal, IsAnInvalidRecord)
{
    const Expected<CloudRecord> read = CloudRecord::initFromSystemFields(GetParam().bytes);
    ASSERT_FALSE(read);
    // Whatever is wrong with the bytes, the error is the same one.
    EXPECT_TRUE(read.error().is(CloudSyncError::domain(), QStringLiteral("invalidRecord")));
}

namespace {

// The archive as the writer makes it, with one thing changed.
QByteArray archive(int version, const char* extraKey = nullptr, bool indefinite = false, bool numberForName = false)
{
    // A map of stated length has to announce exactly the pairs that follow: five, or six with the
    // extra key. Change tag and dates are left out.
    return cbor([&](QCborStreamWriter& writer) {
        // An indefinite map ends with a break byte instead of stating its size. Its five pairs are
        // the same, so the form alone is the reason to refuse it.
        if (indefinite)
            writer.startMap();
        else
            writer.startMap(extraKey ? 6 : 5);
        writer.append(QLatin1String("version"));
        writer.append(quint64(version));
        writer.append(QLatin1String("recordType"));
        writer.append(QLatin1String("VorlenMetadataV2"));
        writer.append(QLatin1String("recordName"));
        // Well-formed CBOR with a number where text belongs, so the reader has to check the type
        // of the value.
        if (numberForName)
            writer.append(quint64(7));
        else
            writer.append(QLatin1String("clip-00"));
        writer.append(QLatin1String("zoneName"));
        writer.append(QLatin1String("VorlenHistoryV2"));
        writer.append(QLatin1String("ownerName"));
        writer.append(QLatin1String("__defaultOwner__"));
        if (extraKey) {
            writer.append(QLatin1String(extraKey));
            writer.append(true);
        }
        writer.endMap();
    });
}

const QByteArray valid = savedRecord().encodeSystemFields();

} // namespace

// cutShort loses its last three bytes and trailingByte gains one after a complete map, so the
// reader has to reach the end of the map and find nothing behind it.
INSTANTIATE_TEST_SUITE_P(Cases, CloudRecordArchiveRefusal,
    ::testing::Values(ArchiveCase { "empty", QByteArray() }, ArchiveCase { "cutShort", valid.left(valid.size() - 3) },
        ArchiveCase { "trailingByte", valid + QByteArray(1, '\0') }, ArchiveCase { "otherVersion", archive(2) },
        ArchiveCase { "unknownKey", archive(1, "extra") }, ArchiveCase { "indefiniteLength", archive(1, nullptr, true) },
        ArchiveCase { "numberForText", archive(1, nullptr, false, true) },
        ArchiveCase { "notAMap", cbor([](QCborStreamWriter& writer) { writer.append(QLatin1String("clip")); }) },
        ArchiveCase { "foreignBytes", QByteArray("{\"recordName\":\"clip\"}") }),
    vorlen::test::caseName);

TEST(CloudSyncEngineState, SerializationRoundTripsAndRefusesOtherForms)
{
    CloudSyncEngineStateSerialization state;
    state.userRecordName = QStringLiteral("_alice");
    state.databaseChangeToken = QStringLiteral("db-4");
    state.zoneChangeTokens.append({ CloudRecordZoneID { QStringLiteral("VorlenHistoryV2") }, QStringLiteral("zone-1-9") });
    state.pendingDatabaseChanges.append(CloudPendingDatabaseChange::saveZone(CloudRecordZoneID { QStringLiteral("VorlenHistoryV2") }));
    const CloudRecordID id { QStringLiteral("clip-1"), CloudRecordZoneID { QStringLiteral("VorlenHistoryV2") } };
    // The same save twice and a deletion of the same record: the stored form has to keep both
    // copies and the order.
    state.pendingRecordZoneChanges = { CloudPendingRecordZoneChange::saveRecord(id), CloudPendingRecordZoneChange::saveRecord(id),
        CloudPendingRecordZoneChange::deleteRecord(id) };

    const QByteArray encoded = encodeSortedJSONEngineState(state).value();
    // Encoding has to give the same bytes each time, which output in hash order would not promise.
    EXPECT_EQ(encodeSortedJSONEngineState(state).value(), encoded);
    const Expected<CloudSyncEngineStateSerialization> decoded = CloudSyncEngineStateSerialization::decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, state);

    // The last two start from the good encoding, with version 1 turned into 2 and both saves
    // turned into an unknown kind. replace() works in place, so each is done on a copy.
    for (const QByteArray& bad : { QByteArray("not json"), QByteArray("{}"), QByteArray(encoded).replace("\"version\":1", "\"version\":2"),
             QByteArray(encoded).replace("saveRecord", "moveRecord") }) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(CloudSyncEngineStateSerialization::decode(bad));
    }

    // Removing a change removes every copy of it; other changes keep their order.
    CloudSyncEngineState held(state);
    // One removal takes both saves. The deletion names the same record but is a different change,
    // so it stays.
    held.removePendingRecordZoneChanges({ CloudPendingRecordZoneChange::saveRecord(id) });
    EXPECT_EQ(held.pendingRecordZoneChanges(), QList { CloudPendingRecordZoneChange::deleteRecord(id) });
}
