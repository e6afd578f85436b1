// Users' files as earlier builds left them: the build before the stored
// text key (fixtures/landed-layout/README.md) and the build whose text keys
// held the whole text (fixtures/text-keys-layout/README.md). The store opens
// them, upgrades the database in place and keeps every clip as that build
// showed it.

#include "store/LandedHome.h"
#include "support/store/StoredText.h"

#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/SyncedCategoryItem.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipFolderRecords.h"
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
        QStringLiteral("sourceIconPNGData"), QStringLiteral("wireData"), QStringLiteral("name"), QStringLiteral("recordID"),
        QStringLiteral("displayName") };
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

// Runs statements on a closed database as another program would.
void runOnDatabase(sqlite3* db, const QString& sql)
{
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, qPrintable(sql), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
}

// The file as the build before sealed folder names (schema 1.5.0) left it
// when it was stopped: its folder records name their folders in the clear,
// and an earlier name of one of them is still in the log's frames and in a
// free page of the file, as a rename and a deletion left them there.
void writeFolderNamesInTheClear(const QString& path, const QHash<QString, QString>& names, const QString& earlierName)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(qPrintable(path), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    runOnDatabase(db, QStringLiteral("PRAGMA secure_delete = OFF; BEGIN;"
                                     "CREATE TABLE landed (pk INTEGER PRIMARY KEY, \"id\" TEXT, \"displayName\" TEXT, "
                                     "\"colorNameRaw\" TEXT, \"customColorHex\" TEXT, \"sortOrder\" INTEGER, \"sortKey\" REAL, "
                                     "\"updatedAt\" REAL);"
                                     "INSERT INTO landed SELECT pk, id, NULL, colorNameRaw, customColorHex, sortOrder, sortKey, updatedAt "
                                     "FROM SyncedCategoryItem;"
                                     "DROP TABLE SyncedCategoryItem; ALTER TABLE landed RENAME TO SyncedCategoryItem;"
                                     "UPDATE vorlen_metadata SET value = '1.5.0' WHERE key = 'schemaVersion';"
                                     "UPDATE vorlen_metadata SET value = trim(replace(value, 'SyncedCategoryItem.displayName', '')) "
                                     "WHERE key = 'sealedColumns';"
                                     "UPDATE vorlen_metadata SET value = trim(replace(value, 'SyncedCategoryItem', '')) "
                                     "WHERE key = 'rowBoundTables';"
                                     "INSERT INTO SyncedCategoryItem (id, displayName) VALUES ('folder-gone', '%1');"
                                     "COMMIT; DELETE FROM SyncedCategoryItem WHERE id = 'folder-gone';")
                         .arg(earlierName));
    for (auto name = names.cbegin(); name != names.cend(); ++name) {
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(db, "UPDATE SyncedCategoryItem SET displayName = ? WHERE id = ?", -1, &update, nullptr);
        const QByteArray value = name.value().toUtf8();
        const QByteArray id = name.key().toUtf8();
        sqlite3_bind_text(update, 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(update), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(update);
    }
    // The rename's frames stay in the log: the file and its log are copied
    // as they lie before the connection that wrote them checkpoints.
    runOnDatabase(db, QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"));
    runOnDatabase(db, QStringLiteral("UPDATE SyncedCategoryItem SET displayName = '%1' WHERE id = 'history';"
                                     "UPDATE SyncedCategoryItem SET displayName = 'Clipboard History' WHERE id = 'history';")
                         .arg(earlierName));
    const QByteArray file = test::readFileBytes(path);
    const QByteArray log = test::readFileBytes(path + QStringLiteral("-wal"));
    sqlite3_close(db);
    ASSERT_TRUE(test::writeFileBytes(path, file));
    ASSERT_TRUE(test::writeFileBytes(path + QStringLiteral("-wal"), log));
}

// A user's folder names were kept in the clear until schema 1.6.0: opened
// by this build, the file keeps every folder with its name, now sealed, and
// neither the file, its log nor its free pages hold any of them, nor an
// earlier name, readably.
TEST(ClipStoreFolderNamesUpgrade, SealsTheNamesAndScrubsTheirPages)
{
    StoreHarness harness;
    const QString recipes = harness.preferences->addCategory(QStringLiteral("Quentin's marmalade recipes"), ClipFolderColor::orange).id;
    const QString letters = harness.preferences->addCategory(QStringLiteral("Tax letters from Ostrowski & Co"), ClipFolderColor::teal).id;
    const QString earlierName = QStringLiteral("Isadora Lindqvist velvet anchor notes");
    ClipStore& first = harness.open();
    ASSERT_TRUE(first.folderRecords().syncFolders(harness.preferences->categories(), true));
    const qsizetype records = first.context().fetch<SyncedCategoryItem>().value().size();
    harness.store.reset();
    const QHash<QString, QString> names { { recipes, QStringLiteral("Quentin's marmalade recipes") },
        { letters, QStringLiteral("Tax letters from Ostrowski & Co") }, { ClipCategory::historyID(), QStringLiteral("Clipboard History") } };
    writeFolderNamesInTheClear(AppPaths::mainDatabasePath(), names, earlierName);
    const QStringList phrases { names.value(recipes), names.value(letters), earlierName };
    ASSERT_EQ(readablePhrases(storedDatabaseBytes(), phrases), phrases);

    ClipStore& store = harness.open();
    EXPECT_FALSE(store.lastErrorMessage().has_value()) << store.lastErrorMessage().value_or(QString()).toStdString();
    const QList<std::shared_ptr<SyncedCategoryItem>> opened = store.context().fetch<SyncedCategoryItem>().value();
    EXPECT_EQ(opened.size(), records);
    for (const auto& record : opened) {
        if (names.contains(record->id())) {
            EXPECT_EQ(record->displayName(), names.value(record->id()));
        }
    }
    EXPECT_EQ(readablePhrases(storedDatabaseBytes(), phrases), QStringList());
    harness.store.reset();
    EXPECT_EQ(readablePhrases(storedDatabaseBytes(), phrases), QStringList());

    // Read from the file itself: every record has a box and no name.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(qPrintable(AppPaths::mainDatabasePath()), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT count(*), count(displayName), count(sealedFields), "
        "(SELECT value FROM vorlen_metadata WHERE key = 'schemaVersion') FROM SyncedCategoryItem",
        -1, &query, nullptr);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(query, 0), records);
    EXPECT_EQ(sqlite3_column_int64(query, 1), 0);
    EXPECT_EQ(sqlite3_column_int64(query, 2), records);
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 3))), ModelContainer::schemaVersion());
    sqlite3_finalize(query);
    sqlite3_close(db);

    // A later rename is sealed as it is written, and the names read back.
    const QString renamed = QStringLiteral("Ledger of the side door");
    ClipStore& reopened = harness.open();
    QList<ClipCategory> categories = harness.preferences->categories();
    for (ClipCategory& category : categories) {
        if (category.id == letters)
            category.displayName = renamed;
    }
    harness.preferences->setCategories(categories);
    ASSERT_TRUE(reopened.folderRecords().syncFolders(harness.preferences->categories(), true));
    harness.store.reset();
    EXPECT_EQ(readablePhrases(storedDatabaseBytes(), { renamed }), QStringList());
    const QList<std::shared_ptr<SyncedCategoryItem>> reread = harness.open().context().fetch<SyncedCategoryItem>().value();
    for (const auto& record : reread) {
        if (record->id() == recipes) {
            EXPECT_EQ(record->displayName(), names.value(recipes));
        }
        if (record->id() == letters) {
            EXPECT_EQ(record->displayName(), renamed);
        }
    }
}

} // namespace
} // namespace vorlen::test::storecore
