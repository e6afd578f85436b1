/*
 * Replays a home folder written by an earlier build through the current store. Building a
 * LandedHome copies the fixture's files into the harness's temporary home, then swaps in a vault
 * under the fixture's key and preferences over the copied defaults, so a store opened afterwards
 * meets the old data. expectListing compares that store with what landedListing read, while query
 * looks at the database file through SQLite directly, past the store.
 */
#pragma once

// Users' files as earlier builds left them (fixtures/*/README.md): a home
// copied from one, opened as the program opens it, and what that build
// showed of its clips.

#include "StoreCoreHarness.h"
#include "platform/AppPaths.h"

#include "platform/linux/JsonDefaultsStore.h"
#include "store/ClipPayloadAccess.h"
#include "support/SampleDocuments.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <sqlite3.h>

namespace vorlen::test::storecore {

// Ends in a slash, so a layout's folder name is appended as it is.
inline const QString fixtures = QStringLiteral(VORLEN_SOURCE_DIR "/tests/store/fixtures/");

// The key the fixture's payloads were sealed under.
inline const QByteArray fixtureKey(32, '\x5a');

// The digits come out in lower case, so a digest compared with this as text has to be written in
// lower case too.
inline QString hexSha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The clips as the earlier build listed them, newest first.
inline QJsonArray landedListing(const QString& layout)
{
    // Text that is not a JSON array gives an empty array here, not an error; expectListing would
    // then expect a store without clips.
    return QJsonDocument::fromJson(test::readFileBytes(fixtures + layout + QStringLiteral("/clips.json"))).array();
}

// The fixture's home copied over the harness's, read through its own defaults
// file and a vault under the fixture's key.
class LandedHome {
public:
    StoreHarness harness;
    // Declared after harness and so destroyed before it, although the harness's preferences refer
    // to it; the destructor therefore drops those preferences by hand.
    std::unique_ptr<JsonDefaultsStore> defaults;

    explicit LandedHome(const QString& layout)
        : m_fixture(fixtures + layout + QLatin1Char('/'))
    {
        const QDir source(m_fixture + QStringLiteral("home"));
        QDirIterator files(source.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString from = files.next();
            // The path below the fixture's home is kept: home/data/Vorlen/default.store lands as
            // data/Vorlen/default.store in the temporary home.
            const QString to = QDir(harness.home.path()).filePath(source.relativeFilePath(from));
            // QFile::copy makes no folders and refuses to overwrite, so the folder is made and a
            // file already there is removed first.
            QDir().mkpath(QFileInfo(to).absolutePath());
            QFile::remove(to);
            if (!QFile::copy(from, to))
                ADD_FAILURE() << "could not copy " << from.toStdString();
            // The copy takes over the source's permissions; from a read-only source tree the
            // database would land unwritable.
            QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        }
        PayloadVault::Options options;
        options.keyData = fixtureKey;
        Expected<std::shared_ptr<PayloadVault>> made = PayloadVault::create(nullptr, options);
        if (!made)
            ADD_FAILURE() << made.error().description().toStdString();
        harness.vault = *made;
        // Made after the copy, so that the defaults file in place is the fixture's and not one of
        // the harness's own.
        defaults = std::make_unique<JsonDefaultsStore>();
        harness.preferences = std::make_unique<UserPreferences>(*defaults);
    }

    // The preferences read the defaults: both go before the defaults do.
    ~LandedHome()
    {
        harness.store.reset();
        harness.preferences.reset();
    }

    ClipStore& open() { return harness.open(); }
    ClipStore& openWith(CloudSyncCoordinatorFactory factory) { return harness.openWith(std::move(factory)); }
    // Drops the store but keeps the files, vault and preferences, so open can be called again on
    // the same home.
    void close() { harness.store.reset(); }

    // Reads the main database file alone: in WAL mode, changes not yet checkpointed would not be
    // in these bytes.
    static QByteArray databaseBytes() { return test::readFileBytes(AppPaths::mainDatabasePath()); }

    // One value of one row, or a count, straight from the file, with the
    // fixture's own database beside it as "landed".
    qint64 count(const QString& sql) const { return query(sql).toLongLong(); }
    QVariant query(const QString& sql) const
    {
        sqlite3* db = nullptr;
        QVariant value;
        // SQLITE_OPEN_URI matters for the ATTACH below: without it SQLite could take the "file:"
        // address and its "?immutable=1" for a plain file name.
        if (sqlite3_open_v2(qPrintable(AppPaths::mainDatabasePath()), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
            == SQLITE_OK) {
            // Immutable: reading it makes no journal files in the source tree.
            const QByteArray landed
                = QUrl::fromLocalFile(m_fixture + QStringLiteral("home/data/Vorlen/default.store")).toString(QUrl::FullyEncoded).toUtf8()
                + "?immutable=1";
            sqlite3_stmt* attach = nullptr;
            // The address is bound as a parameter, so a quote in the source path cannot break the
            // statement.
            sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS landed", -1, &attach, nullptr);
            sqlite3_bind_text(attach, 1, landed.constData(), int(landed.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(attach), SQLITE_DONE) << sqlite3_errmsg(db);
            sqlite3_finalize(attach);
            sqlite3_stmt* statement = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, qPrintable(sql), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            // Only the first column of the first row is read. An integer stays a 64-bit number and
            // other types are read as text; without a row the value stays invalid, which count
            // turns into 0.
            if (sqlite3_step(statement) == SQLITE_ROW) {
                value = sqlite3_column_type(statement, 0) == SQLITE_INTEGER
                    ? QVariant(sqlite3_column_int64(statement, 0))
                    : QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
            }
            sqlite3_finalize(statement);
        }
        // Both statements are finalized by now, as sqlite3_close refuses to close a connection
        // with open ones. It also runs after a failed open, which can still leave a handle to
        // free.
        sqlite3_close(db);
        return value;
    }

private:
    QString m_fixture;
};

// Checks clips by position, so the order has to match the listing as well as the values. Payloads
// are opened through the store and compared by digest, which shows that the old sealed files can
// still be read.
inline void expectListing(ClipStore& store, const QJsonArray& listing)
{
    // Stops here on a different count, since the loop indexes the store's clips by the listing's
    // positions.
    ASSERT_EQ(store.clips().size(), listing.size());
    for (qsizetype position = 0; position < listing.size(); ++position) {
        const QJsonObject landed = listing[position].toObject();
        const ClipItem& clip = *store.clips()[position];
        // Names the clip in each failure below; 40 characters are enough to find it without
        // printing a long text.
        SCOPED_TRACE(landed[QStringLiteral("title")].toString().left(40).toStdString());
        EXPECT_EQ(clip.id(), QUuid(landed[QStringLiteral("id")].toString()));
        EXPECT_EQ(clip.kindRaw(), landed[QStringLiteral("kind")].toString());
        EXPECT_EQ(clip.displayTitle(), landed[QStringLiteral("title")].toString());
        EXPECT_EQ(clip.categoryRaw(), landed[QStringLiteral("folder")].toString());
        EXPECT_EQ(clip.isFavorite(), landed[QStringLiteral("favorite")].toBool());
        // Compared exactly, without a tolerance: the sort key has to come through the database and
        // the JSON as the same double.
        EXPECT_EQ(clip.sortKey(), landed[QStringLiteral("sortKey")].toDouble());
        EXPECT_EQ(clip.fingerprintValue(), landed[QStringLiteral("fingerprint")].toString());
        EXPECT_EQ(store.payloadAccess().plainText(clip), landed[QStringLiteral("plainText")].toString());
        const QList<ClipRepresentation> representations = clip.representations();
        const QJsonArray payloads = landed[QStringLiteral("payloads")].toArray();
        ASSERT_EQ(representations.size(), payloads.size());
        for (qsizetype index = 0; index < payloads.size(); ++index) {
            const QJsonObject payload = payloads[index].toObject();
            EXPECT_EQ(representations[index].typeIdentifier, payload[QStringLiteral("type")].toString());
            EXPECT_EQ(representations[index].payload.fileName, payload[QStringLiteral("file")].toString());
            Expected<QByteArray> bytes = store.payloadAccess().payloadData(representations[index]);
            ASSERT_TRUE(bytes.has_value()) << payload[QStringLiteral("file")].toString().toStdString();
            EXPECT_EQ(hexSha256(*bytes), payload[QStringLiteral("sha256")].toString());
        }
    }
}

} // namespace vorlen::test::storecore
