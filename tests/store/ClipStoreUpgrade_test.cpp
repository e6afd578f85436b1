// Users' files as earlier builds left them: the build before the stored
// text key (fixtures/landed-layout/README.md) and the build whose text keys
// held the whole text (fixtures/text-keys-layout/README.md). The store opens
// them, upgrades the database in place and keeps every clip as that build
// showed it.

#include "store/LandedHome.h"
#include "support/store/StoredText.h"

#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "platform/ModelContext.h"
#include "store/ClipDeletion.h"
#include "store/ClipIngest.h"
#include "store/ClipPayloadAccess.h"

namespace vorlen::test::storecore {
namespace {

const QString landedLayout = QStringLiteral("landed-layout");
const QString textKeysLayout = QStringLiteral("text-keys-layout");

TEST(ClipStoreLandedLayout, OpensAndKeepsEveryClip)
{
    const QJsonArray listing = landedListing(landedLayout);
    // Texts, a web paragraph, an image, a file list, a filed, a renamed and a favourite clip.
    ASSERT_GE(listing.size(), 10);
    LandedHome home(landedLayout);
    ClipStore& store = home.open();
    EXPECT_FALSE(store.lastErrorMessage().has_value()) << store.lastErrorMessage().value_or(QString()).toStdString();
    expectListing(store, listing);
    // The user's folder is still there for the clip filed in it.
    QStringList folderIDs;
    for (const ClipCategory& folder : home.harness.preferences->categories())
        folderIDs.append(folder.id);
    for (const QJsonValue& value : listing)
        EXPECT_TRUE(folderIDs.contains(value[QStringLiteral("folder")].toString()));
    home.close();

    // The upgrade is in the file: the next launch reads the same.
    expectListing(home.open(), listing);
}

TEST(ClipStoreLandedLayout, UpgradesInPlaceOnceAndThenWritesNothing)
{
    LandedHome home(landedLayout);
    EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM pragma_table_info('ClipItem') WHERE name = 'plainTextKey'")),
        0);
    home.open();
    home.close();

    // Every row the earlier build wrote is there with every value it had;
    // digests are kept as their bytes, representation lists compactly. The
    // sealed fields are in each row's box (what they read as is the
    // listing's to say), a fingerprint's own column holds its keyed digest.
    const QStringList tables = home.query(QStringLiteral(
        "SELECT group_concat(name) FROM landed.sqlite_master WHERE type = 'table'")).toString().split(QLatin1Char(','));
    EXPECT_TRUE(tables.contains(QStringLiteral("ClipItem")));
    const QStringList digests { QStringLiteral("plainTextKey") };
    const QStringList sealed { QStringLiteral("fingerprintValue"), QStringLiteral("customTitle"), QStringLiteral("previewTitle"),
        QStringLiteral("previewSubtitle"), QStringLiteral("sourceBundleIdentifier"), QStringLiteral("sourceName"),
        QStringLiteral("sourceIconPNGData"), QStringLiteral("wireData"), QStringLiteral("name"), QStringLiteral("recordID") };
    for (const QString& table : tables) {
        SCOPED_TRACE(table.toStdString());
        QStringList same;
        for (const QString& column : home.query(QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('%1', 'landed')")
                                                          .arg(table)).toString().split(QLatin1Char(','))) {
            if (table == QLatin1String("vorlen_metadata") && column == QLatin1String("value"))
                same.append(QStringLiteral("(m.value IS l.value OR m.key = 'schemaVersion')"));
            else if (column == QLatin1String("id") && table == QLatin1String("ClipItem"))
                // Clip ids are kept as their 16 bytes.
                same.append(QStringLiteral("upper(hex(m.id)) IS upper(replace(l.id, '-', ''))"));
            else if (column == QLatin1String("updatedAt") && table == QLatin1String("ClipItem"))
                // A clip's update date is left out where it is its creation date.
                same.append(QStringLiteral("coalesce(m.updatedAt, m.createdAt) IS l.updatedAt"));
            else if (digests.contains(column))
                same.append(QStringLiteral("(CASE typeof(m.\"%1\") WHEN 'blob' THEN lower(hex(m.\"%1\")) ELSE m.\"%1\" END) IS l.\"%1\"").arg(column));
            else if (column != QLatin1String("representationsData") && !sealed.contains(column))
                same.append(QStringLiteral("m.\"%1\" IS l.\"%1\"").arg(column));
        }
        // The metadata also notes the columns now kept compactly, those
        // sealed, the tables whose boxes are bound to their rows, those whose
        // keyed digests are cut, the rewrites of rows and the repair of the
        // titles done, under the version that earlier builds refuse to open,
        // and that no two clips share a fingerprint in a folder.
        const qint64 added = table == QLatin1String("vorlen_metadata") ? 7 : 0;
        EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM landed.\"%1\"").arg(table)) + added,
            home.count(QStringLiteral("SELECT count(*) FROM main.\"%1\"").arg(table)));
        EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM landed.\"%1\" l WHERE NOT EXISTS "
                                                   "(SELECT 1 FROM main.\"%1\" m WHERE %2)")
                                        .arg(table, same.join(QStringLiteral(" AND ")))),
            0);
    }
    for (const QString& table : { QStringLiteral("ClipItem"), QStringLiteral("DeletedClipFingerprint") }) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM %1 WHERE sealedFields IS NULL").arg(table)), 0);
        EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM main.%1 m JOIN landed.%1 l ON "
                                            "lower(hex(m.fingerprintValue)) = l.fingerprintValue").arg(table)),
            0);
    }
    EXPECT_EQ(home.query(QStringLiteral("SELECT value FROM vorlen_metadata WHERE key = 'schemaVersion'")).toString(),
        ModelContainer::schemaVersion());
    EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM ClipItem WHERE plainTextKey IS NULL")), 0);
    for (const QString& table : { QStringLiteral("ClipItem"), QStringLiteral("DeletedClipFingerprint") }) {
        EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM %1 WHERE typeof(fingerprintValue) <> 'blob'").arg(table)), 0);
    }
    // Representation lists (a file clip's names its files) are sealed, in
    // their compact form, bound to their rows as the boxes are.
    EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM ClipItem WHERE substr(representationsData, 1, 4) <> x'00567332' "
                                        "OR substr(sealedFields, 1, 4) <> x'00567332' OR typeof(id) <> 'blob'")), 0);
    {
        // Each list reads as the one the earlier build wrote, field for field
        // (the file is read once the store has let go of it).
        QList<std::pair<QUuid, QList<ClipRepresentation>>> lists;
        for (const ClipItemPtr& clip : home.open().clips())
            lists.append({ clip->id(), clip->representations() });
        home.close();
        for (const auto& [id, representations] : lists) {
            const QString landed = home.query(QStringLiteral("SELECT representationsData FROM landed.ClipItem WHERE id = '%1'")
                                                  .arg(id.toString(QUuid::WithoutBraces).toUpper())).toString();
            const std::optional<QList<ClipRepresentation>> landedList = decodeRepresentations(landed.toUtf8());
            ASSERT_TRUE(landedList.has_value());
            EXPECT_EQ(representations, *landedList);
        }
    }
    EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                               "('ClipItem_plainTextKey', 'ClipItem_fingerprintValue', "
                                               "'DeletedClipFingerprint_fingerprintValue', 'DeletedCategoryItem_id')")),
        4);
    // The text keys' index, made again, keeps the first bytes of each key; a
    // fingerprint's keyed digest is kept as its first bytes.
    EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM pragma_index_xinfo('ClipItem_plainTextKey') WHERE key = 1 AND cid = -2")), 1);
    for (const QString& table : { QStringLiteral("ClipItem"), QStringLiteral("DeletedClipFingerprint") }) {
        EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM %1 WHERE length(fingerprintValue) <> %2").arg(table).arg(sealedvalue::keyedDigestLength)),
            0);
    }
    // The file gives free pages back from now on.
    EXPECT_EQ(home.count(QStringLiteral("SELECT auto_vacuum FROM pragma_auto_vacuum")), 2);
    // A launch with nothing left to upgrade or repair leaves the file as it is.
    const QByteArray settled = LandedHome::databaseBytes();
    home.open();
    home.close();
    EXPECT_EQ(LandedHome::databaseBytes(), settled);
}

TEST(ClipStoreLandedLayout, ACopyOfAnOldClipsTextMovesItToTheFront)
{
    const QJsonArray listing = landedListing(landedLayout);
    LandedHome home(landedLayout);
    ClipStore& store = home.open();
    // The web paragraph is found by its text alone, the others by fingerprint or key.
    int compared = 0;
    for (const QJsonValue& value : listing) {
        const QJsonObject landed = value.toObject();
        const QString text = landed[QStringLiteral("plainText")].toString();
        const QString kind = landed[QStringLiteral("kind")].toString();
        if ((kind != QLatin1String("text") && kind != QLatin1String("richText"))
            || landed[QStringLiteral("folder")].toString() != ClipCategory::historyID())
            continue;
        SCOPED_TRACE(text.left(40).toStdString());
        home.harness.clock.advance(60);
        EXPECT_EQ(store.ingest().insertCapturedClip(home.harness.textCapture(text)), ClipInsertOutcome::movedToFront());
        EXPECT_EQ(store.clips().size(), listing.size());
        EXPECT_EQ(store.clips().first()->id(), QUuid(landed[QStringLiteral("id")].toString()));
        ++compared;
    }
    EXPECT_GE(compared, 5);
}

TEST(ClipStoreLandedLayout, DeletionAdvancesTheOldTombstones)
{
    LandedHome home(landedLayout);
    ClipStore& store = home.open();
    const QString deletedText = QStringLiteral("Deleted before the upgrade");
    const ParsedClip again = home.harness.textCapture(deletedText);
    auto tombstones = [&] {
        // Of the store open at the time.
        QList<std::shared_ptr<DeletedClipFingerprint>> rows = home.harness.store->context().fetch<DeletedClipFingerprint>().value();
        rows.removeIf([&](const auto& row) { return row->fingerprintValue() != again.fingerprint.value; });
        return rows;
    };
    const QList<std::shared_ptr<DeletedClipFingerprint>> before = tombstones();
    ASSERT_EQ(before.size(), 1);
    const Date deletedAt = before.first()->deletedAt();
    ASSERT_LT(deletedAt, home.harness.clock.now());

    // The folder deleted then stays deleted.
    const QList<std::shared_ptr<DeletedCategoryItem>> folderTombstones = store.context().fetch<DeletedCategoryItem>().value();
    ASSERT_EQ(folderTombstones.size(), 1);
    for (const ClipCategory& folder : home.harness.preferences->categories())
        EXPECT_NE(folder.id, folderTombstones.first()->id());

    // Copied again after its deletion, then deleted again: the one tombstone
    // of its fingerprint moves on, no second one is written.
    home.harness.clock.advance(60);
    ASSERT_EQ(store.ingest().insertCapturedClip(again), ClipInsertOutcome::saved());
    const qsizetype count = store.clips().size();
    home.harness.clock.advance(60);
    const Date deletedAgainAt = home.harness.clock.now();
    store.deletion().deleteClip(store.clips().first());
    EXPECT_EQ(store.clips().size(), count - 1);
    // The deletion's save runs once its short delay is over.
    home.harness.clock.advance(1);
    ASSERT_EQ(tombstones().size(), 1);
    EXPECT_EQ(tombstones().first()->deletedAt(), deletedAgainAt);
    home.close();

    EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM DeletedCategoryItem")), 1);
    EXPECT_EQ(home.open().clips().size(), count - 1);
    EXPECT_EQ(tombstones().size(), 1);
}

// The build before keyed text keys stored each text clip's key as "text:"
// and the whole normalised text, and left the keys of deleted clips in free
// space. The upgrade keeps every clip, seals the keys into digests that
// still meet the texts' copies, and leaves nothing of the texts beyond their
// titles in the file.
TEST(ClipStoreTextKeysLayout, TheUpgradeLeavesNoTextBeyondTheTitles)
{
    // From the middle of each text (the deleted clip's among them), and the
    // earlier key of a short one.
    const QStringList phrases { QStringLiteral("the marmalade ledger of quentin ostrowski"),
        QStringLiteral("the velvet anchor protocol of isadora lindqvist"), QStringLiteral("third bullet last line"),
        QStringLiteral("text:pin 482913 for the side door") };
    const QJsonArray listing = landedListing(textKeysLayout);
    LandedHome home(textKeysLayout);
    // What that build left holds every one.
    ASSERT_EQ(readablePhrases(storedDatabaseBytes(), phrases), phrases);

    ClipStore& store = home.open();
    EXPECT_FALSE(store.lastErrorMessage().has_value()) << store.lastErrorMessage().value_or(QString()).toStdString();
    expectListing(store, listing);
    EXPECT_EQ(readablePhrases(storedDatabaseBytes(), phrases), QStringList());
    home.close();
    EXPECT_EQ(readablePhrases(storedDatabaseBytes(), phrases), QStringList());
    EXPECT_EQ(home.count(QString::fromLatin1(readableTextKeysQuery)), 0);
    EXPECT_EQ(home.count(QStringLiteral("SELECT count(*) FROM ClipItem WHERE plainTextKey IS NULL")), 0);
    EXPECT_EQ(home.count(QStringLiteral("SELECT auto_vacuum FROM pragma_auto_vacuum")), 2);
    const QByteArray settled = LandedHome::databaseBytes();
    home.open();
    home.close();
    EXPECT_EQ(LandedHome::databaseBytes(), settled);

    // Each sealed key is the digest the clip's own files give: a copy of the
    // same flavours under another fingerprint is found by its key alone.
    ClipStore& reopened = home.open();
    int compared = 0;
    for (const QJsonValue& value : listing) {
        const QJsonObject landedClip = value.toObject();
        const QUuid id(landedClip[QStringLiteral("id")].toString());
        const auto found = std::find_if(reopened.clips().cbegin(), reopened.clips().cend(),
            [&](const ClipItemPtr& clip) { return clip->id() == id; });
        ASSERT_NE(found, reopened.clips().cend());
        SCOPED_TRACE(landedClip[QStringLiteral("plainText")].toString().left(40).toStdString());
        QList<std::pair<ClipRepresentationRole, QByteArray>> flavours;
        for (const ClipRepresentation& representation : (*found)->representations())
            flavours.append({ representation.role, reopened.payloadAccess().payloadData(representation).value() });
        ParsedClip copy = home.harness.capture((*found)->kind(), flavours, (*found)->previewTitle());
        copy.fingerprint.value = QStringLiteral("another flavour list");
        home.harness.clock.advance(60);
        EXPECT_EQ(reopened.ingest().insertCapturedClip(copy), ClipInsertOutcome::movedToFront());
        EXPECT_EQ(reopened.clips().first()->id(), id);
        ++compared;
    }
    EXPECT_EQ(compared, 4);
    EXPECT_EQ(reopened.clips().size(), listing.size());
}

} // namespace
} // namespace vorlen::test::storecore
