// What a clip record and a fingerprint tombstone keep in the file: a digest
// as its 32 bytes, a representation list in its compact form. Every value
// reads back as it was written, lookups find it, and a file written before
// the compact forms is converted once when it is opened.

#include "model/ClipItem.h"
#include "model/CloudSyncEntry.h"
#include "model/DeletedClipFingerprint.h"
#include "model/LocalRowSealing.h"
#include "model/ModelSchema.h"
#include "platform/persistence/ModelContext.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

using namespace vorlen;

namespace {

const QString digestA = QStringLiteral("8e0a6f05603745f603e78b41d281bb0a6c44caceffa799baecd5cbf60a7abb85");
const QString digestB = QStringLiteral("a4a1c15e0380afbd5f2b73aeeccb4cf1a9353d5023db6fc7eb6fbfeee2e120d3");

ClipRepresentation flavour(const QString& type, ClipRepresentationRole role, const QString& file, qint64 size,
    std::optional<QString> suggested = std::nullopt)
{
    return ClipRepresentation { type, role, { file, size }, std::move(suggested) };
}

QString vaultName(const char* extension)
{
    return newUuidString() + QLatin1String(extension);
}

struct StoredCase {
    const char* name;
    QString fingerprint;
    std::optional<QString> textKey;
    QList<ClipRepresentation> representations;
    QList<SyncedClipPayload> synced;
    // How the fingerprint sits in the file.
    const char* fingerprintStorage;
};

void PrintTo(const StoredCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<StoredCase> storedCases()
{
    using Role = ClipRepresentationRole;
    return {
        { "plainText", digestA, digestB, { flavour("UTF8_STRING", Role::plainText, vaultName(".txt"), 58) }, {}, "blob" },
        { "richTextWithHtml", digestB, digestA,
            { flavour("text/rtf", Role::richText, vaultName(".rtf"), 900), flavour("text/html", Role::html, vaultName(".html"), 677),
                flavour("text/plain;charset=utf-8", Role::plainText, vaultName(".txt"), 80) },
            {}, "blob" },
        { "imageWithPreview", digestA, QString(),
            { flavour("image/png", Role::png, vaultName(".png"), 681), flavour("image/tiff", Role::tiff, vaultName(".tiff"), 4096),
                flavour("com.tamrix.preview-image", Role::png, vaultName(".png"), 120) },
            {}, "blob" },
        { "fileList", digestB, QString(),
            { flavour("text/uri-list", Role::fileURL, vaultName(".txt"), 42, QStringLiteral("alpha.txt")),
                flavour("text/uri-list", Role::fileURL, vaultName(".txt"), 57, QStringLiteral("beta ü #1.txt")),
                flavour("text/uri-list", Role::fileURL, vaultName(""), 9, QString()) },
            {}, "blob" },
        // Values the compact codes do not cover are kept as they stand.
        { "unusualNamesAndTargets", digestA.toUpper(), std::nullopt,
            { flavour("application/x-vnd.custom", Role::raw, QStringLiteral("A.png"), 0),
                flavour("Text/Plain; charset=UTF-8", Role::plainText, newUuidString().toLower() + QStringLiteral(".txt"), 5'000'000'000),
                flavour("application/pdf", Role::pdf, QStringLiteral("ECE83510-97A0-4BF7-94D4"), -1),
                flavour("image/svg+xml", Role::svg, vaultName(".svg.gz"), 1) },
            {}, "text" },
        { "syncedFromAnotherComputer", digestB, digestA, { flavour("image/png", Role::png, vaultName(".png"), 3) },
            { { vaultName(".png"), QByteArray("\x00\x01sealed\xff", 9) } }, "blob" },
        { "demoClipWithoutRepresentations", QStringLiteral("demo.welcome"), std::nullopt, {}, {}, "text" },
        { "noFingerprint", QString(), std::nullopt, { flavour("application/x-color", Role::color, vaultName(".color"), 16) }, {}, "text" },
    };
}

class ClipStoredFormsTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("Vorlen.store")); }

    // Several connections on the file at once, as tools may have them.
    Expected<std::shared_ptr<ModelContainer>> openShared(std::shared_ptr<const RowSealing> sealing = nullptr) const
    {
        ModelContainer::Configuration configuration;
        configuration.path = path();
        configuration.sealing = std::move(sealing);
        configuration.heldAlone = false;
        return ModelContainer::open(configuration, clipSchema());
    }

    std::shared_ptr<ModelContainer> open()
    {
        auto container = openShared();
        EXPECT_TRUE(container.has_value()) << (container ? "" : qPrintable(container.error().message));
        return container ? *container : nullptr;
    }

    // One value straight from the file, as text.
    QString query(const QString& sql, const QString& parameter = QString()) const
    {
        sqlite3* db = nullptr;
        QString value;
        if (sqlite3_open_v2(qPrintable(path()), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, qPrintable(sql), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            const QByteArray bound = parameter.toUtf8();
            if (!parameter.isNull())
                sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }

    // Runs statements on the file as another program would, each with the
    // given bytes bound to its parameters in turn.
    void write(const QString& sql, const QList<QByteArray>& blobs = {})
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(qPrintable(path()), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, qPrintable(sql), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        for (int index = 0; index < blobs.size(); ++index)
            sqlite3_bind_blob(statement, index + 1, blobs[index].constData(), int(blobs[index].size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    static std::shared_ptr<ClipItem> clipOf(const StoredCase& c)
    {
        auto clip = ClipItem::make();
        clip->setFingerprintValue(c.fingerprint);
        clip->setRepresentations(c.representations);
        clip->setPlainTextKey(c.textKey);
        clip->setSyncedPayloads(c.synced);
        return clip;
    }

    static void expectReadsAsWritten(const ClipItem& clip, const StoredCase& c)
    {
        EXPECT_EQ(clip.fingerprintValue(), c.fingerprint);
        EXPECT_EQ(clip.plainTextKey(), c.textKey);
        EXPECT_EQ(clip.representations(), c.representations);
        // Whoever is handed the field gets the JSON list.
        EXPECT_EQ(clip.representationsData(), encodeRepresentations(c.representations));
        EXPECT_EQ(clip.syncedPayloads(), c.synced);
    }

    QTemporaryDir m_dir;
};

class ClipStoredFormsRoundTrip : public ClipStoredFormsTest, public ::testing::WithParamInterface<StoredCase> {};

} // namespace

TEST_P(ClipStoredFormsRoundTrip, ReadsBackAsWrittenAndIsFoundByItsKeys)
{
    const StoredCase& c = GetParam();
    QUuid id;
    {
        ModelContext context(open());
        auto clip = clipOf(c);
        id = clip->id();
        context.insert(clip);
        context.insert(DeletedClipFingerprint::make(c.fingerprint, Date { 1 }));
        ASSERT_TRUE(context.save());
    }

    // The id is kept as its 16 bytes.
    const QString row = QStringLiteral(" FROM ClipItem WHERE hex(id) = ?");
    const QString storedID = QString::fromLatin1(id.toRfc4122().toHex().toUpper());
    EXPECT_EQ(query(QStringLiteral("SELECT typeof(fingerprintValue)") + row, storedID), QLatin1String(c.fingerprintStorage));
    EXPECT_EQ(query(QStringLiteral("SELECT typeof(fingerprintValue) FROM DeletedClipFingerprint")), QLatin1String(c.fingerprintStorage));
    if (c.textKey && !c.textKey->isEmpty())
        EXPECT_EQ(query(QStringLiteral("SELECT typeof(plainTextKey)") + row, storedID), QLatin1String("blob"));
    if (!c.representations.isEmpty()) {
        const qsizetype stored = query(QStringLiteral("SELECT length(representationsData)") + row, storedID).toLongLong();
        EXPECT_LT(stored, encodeRepresentations(c.representations).size() / 2);
    }

    ModelContext context(open());
    const auto clips = context.fetch<ClipItem>().value();
    ASSERT_EQ(clips.size(), 1);
    expectReadsAsWritten(*clips.first(), c);

    // A new context finds the row by each key from the file.
    ModelContext fresh(open());
    const auto byFingerprint = fresh.fetchWhere<ClipItem>(QStringLiteral("fingerprintValue"), c.fingerprint,
        [&](const ClipItem& clip) { return clip.fingerprintValue() == c.fingerprint; });
    ASSERT_EQ(byFingerprint->size(), 1);
    EXPECT_EQ(byFingerprint->first()->id(), id);
    const auto byKey = fresh.fetchWhere<ClipItem>(QStringLiteral("plainTextKey"), c.textKey ? SqlValue(*c.textKey) : SqlValue(),
        [&](const ClipItem& clip) { return clip.plainTextKey() == c.textKey; });
    ASSERT_EQ(byKey->size(), 1);
    EXPECT_EQ(byKey->first()->id(), id);
    const auto tombstones = fresh.fetchWhere<DeletedClipFingerprint>(QStringLiteral("fingerprintValue"), c.fingerprint,
        [&](const DeletedClipFingerprint& row) { return row.fingerprintValue() == c.fingerprint; });
    ASSERT_EQ(tombstones->size(), 1);
    EXPECT_EQ(tombstones->first()->fingerprintValue(), c.fingerprint);
}

INSTANTIATE_TEST_SUITE_P(Fields, ClipStoredFormsRoundTrip, ::testing::ValuesIn(storedCases()),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

// The file as an earlier build left it: digests as hexadecimal text,
// representation lists as JSON, the earlier schema version.
TEST_F(ClipStoredFormsTest, AnEarlierFileIsConvertedOnceAndKeepsEveryValue)
{
    const std::vector<StoredCase> cases = storedCases();
    {
        ModelContext context(open());
        for (const StoredCase& c : cases) {
            context.insert(clipOf(c));
            context.insert(DeletedClipFingerprint::make(c.fingerprint, Date { 1 }));
        }
        ASSERT_TRUE(context.save());
    }
    for (qsizetype row = 0; row < qsizetype(cases.size()); ++row) {
        write(QStringLiteral("UPDATE ClipItem SET representationsData = ? WHERE pk = %1").arg(row + 1),
            { encodeRepresentations(cases[size_t(row)].representations) });
    }
    // Bytes no build could read stay as they are.
    const QByteArray unreadable(R"([{"role":"jpeg"}] and more)");
    write(QStringLiteral("UPDATE ClipItem SET representationsData = ? WHERE pk = 1"), { unreadable });
    for (const char* column : { "ClipItem\" SET \"fingerprintValue\" = lower(hex(fingerprintValue)) WHERE typeof(fingerprintValue)",
             "ClipItem\" SET \"plainTextKey\" = lower(hex(plainTextKey)) WHERE typeof(plainTextKey)",
             "DeletedClipFingerprint\" SET \"fingerprintValue\" = lower(hex(fingerprintValue)) WHERE typeof(fingerprintValue)" })
        write(QStringLiteral("UPDATE \"%1 = 'blob'").arg(QLatin1String(column)));
    write(QStringLiteral("DELETE FROM vorlen_metadata WHERE key = 'storedForms'"));
    write(QStringLiteral("UPDATE vorlen_metadata SET value = '%1' WHERE key = 'schemaVersion'").arg(ModelContainer::earlierSchemaVersions().first()));
    ASSERT_EQ(query(QStringLiteral("SELECT count(*) FROM ClipItem WHERE typeof(fingerprintValue) = 'blob'")), QLatin1String("0"));

    {
        std::shared_ptr<ModelContainer> container = open();
        // Five digest fingerprints, three digest text keys, their five
        // tombstones and seven lists (one empty, not the unreadable one).
        EXPECT_EQ(container->rowsConvertedOnOpen(), 5 + 3 + 5 + 7);
        ModelContext context(container);
        const auto clips = context.fetch<ClipItem>().value();
        ASSERT_EQ(clips.size(), qsizetype(cases.size()));
        EXPECT_TRUE(clips.first()->representations().isEmpty());
        EXPECT_EQ(clips.first()->representationsData(), unreadable);
        for (size_t index = 1; index < cases.size(); ++index) {
            SCOPED_TRACE(cases[index].name);
            expectReadsAsWritten(*clips[qsizetype(index)], cases[index]);
            const auto found = context.fetchWhere<ClipItem>(QStringLiteral("fingerprintValue"), cases[index].fingerprint,
                [](const ClipItem&) { return true; });
            EXPECT_TRUE(found->contains(clips[qsizetype(index)]));
        }
    }
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM ClipItem WHERE typeof(fingerprintValue) = 'blob'")), QLatin1String("5"));
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM DeletedClipFingerprint WHERE typeof(fingerprintValue) = 'blob'")),
        QLatin1String("5"));
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM ClipItem WHERE typeof(plainTextKey) = 'blob'")), QLatin1String("3"));
    // A build that reads only the earlier forms refuses the file from now on.
    EXPECT_EQ(query(QStringLiteral("SELECT value FROM vorlen_metadata WHERE key = 'schemaVersion'")), ModelContainer::schemaVersion());

    // Once converted, an opening converts nothing.
    EXPECT_EQ(open()->rowsConvertedOnOpen(), 0);
}

// ---------------------------------------------------------------------------
// Sealed fields
// Once the database seals, what a clip's row keeps of its content (titles,
// file names in its titles and representation list, the source application
// and its icon, the fingerprint) is unreadable in the file and its log,
// every value reads back, rows are still found by their fingerprint, a key
// that does not open them loses nothing, and a file written in the clear is
// sealed once when opened.

namespace {

QByteArray randomKey()
{
    QByteArray key(32, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    return key;
}

struct SealedCase {
    const char* name;
    QString title;
    QString subtitle;
    std::optional<QString> customTitle;
    QString sourceName;
    std::optional<QString> bundleIdentifier;
    QString fingerprint;
    // Phrases of the fields above that must not be found in the file.
    QStringList secrets;
};

void PrintTo(const SealedCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<SealedCase> sealedCases()
{
    return {
        { "passwordTitle", "Winter2024!x", "12 characters", std::nullopt, "KeePassXC", QStringLiteral("org.keepassxc.KeePassXC"),
            sha256Hex("Winter2024!x"), { "Winter2024!x", "KeePassXC" } },
        { "linkWithToken", "accounts.example.org", "https://accounts.example.org/reset?token=Q7x9Lm2PzR4t", std::nullopt, "Chromium",
            QStringLiteral("chromium"), sha256Hex("link"), { "accounts.example.org", "token=Q7x9Lm2PzR4t" } },
        { "fileNames", "quarterly-plan ü.odt", "/home/ingrid/Private/quarterly-plan ü.odt", QStringLiteral("Halvorsen merger"),
            "PCManFM", QStringLiteral("pcmanfm"), sha256Hex("files"), { "quarterly-plan", "/home/ingrid/Private", "Halvorsen merger" } },
        { "oneTimeCode", "482913", "6 characters", std::nullopt, "Unknown", std::nullopt, sha256Hex("482913"), { "482913" } },
    };
}

class ClipSealedFieldsTest : public ClipStoredFormsTest {
protected:
    std::shared_ptr<ModelContainer> open(std::shared_ptr<const RowSealing> sealing)
    {
        auto container = openShared(std::move(sealing));
        EXPECT_TRUE(container.has_value()) << (container ? "" : qPrintable(container.error().message));
        return container ? *container : nullptr;
    }

    // Everything the file and its log hold.
    QByteArray fileBytes() const
    {
        QByteArray bytes;
        for (const QString& suffix : { QString(), QStringLiteral("-wal") }) {
            QFile file(path() + suffix);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }

    static std::shared_ptr<ClipItem> clipOf(const SealedCase& c)
    {
        auto clip = ClipItem::make();
        clip->setPreviewTitle(c.title);
        clip->setPreviewSubtitle(c.subtitle);
        clip->setCustomTitle(c.customTitle);
        clip->setSourceName(c.sourceName);
        clip->setSourceBundleIdentifier(c.bundleIdentifier);
        clip->setFingerprintValue(c.fingerprint);
        clip->setSourceIcon(QByteArray("\x89PNG icon of ") + c.sourceName.toUtf8());
        clip->setRepresentations({ representationOf(c) });
        return clip;
    }

    // A file clip's list names its file.
    static ClipRepresentation representationOf(const SealedCase& c)
    {
        return ClipRepresentation { QStringLiteral("text/uri-list"), ClipRepresentationRole::fileURL,
            { QStringLiteral("9D4C2B1A-0000-4000-8000-000000000001.txt"), 40 }, c.title };
    }

    static void expectFields(const ClipItem& clip, const SealedCase& c)
    {
        EXPECT_EQ(clip.previewTitle(), c.title);
        EXPECT_EQ(clip.previewSubtitle(), c.subtitle);
        EXPECT_EQ(clip.customTitle(), c.customTitle);
        EXPECT_EQ(clip.sourceName(), c.sourceName);
        EXPECT_EQ(clip.sourceBundleIdentifier(), c.bundleIdentifier);
        EXPECT_EQ(clip.fingerprintValue(), c.fingerprint);
        EXPECT_EQ(clip.sourceIconData(), QByteArray("\x89PNG icon of ") + c.sourceName.toUtf8());
        EXPECT_EQ(clip.representations(), QList<ClipRepresentation> { representationOf(c) });
    }

    // What of the case can be read from the file: its phrases, its
    // fingerprint as text or as its 32 bytes, its source icon.
    QStringList readable(const SealedCase& c) const
    {
        const QByteArray bytes = fileBytes();
        QStringList found;
        for (const QString& secret : c.secrets) {
            if (bytes.contains(secret.toUtf8()))
                found.append(secret);
        }
        if (bytes.contains(c.fingerprint.toLatin1()) || bytes.contains(QByteArray::fromHex(c.fingerprint.toLatin1())))
            found.append(QStringLiteral("fingerprint"));
        if (bytes.contains("PNG icon of"))
            found.append(QStringLiteral("icon"));
        return found;
    }

    std::shared_ptr<const RowSealing> m_sealing = std::make_shared<LocalRowSealing>(randomKey());
};

class ClipSealedFieldsCases : public ClipSealedFieldsTest, public ::testing::WithParamInterface<SealedCase> {};

} // namespace

TEST_P(ClipSealedFieldsCases, NothingOfTheFieldsIsReadableAndEveryValueComesBack)
{
    const SealedCase& c = GetParam();
    QUuid id;
    {
        ModelContext context(open(m_sealing));
        auto clip = clipOf(c);
        id = clip->id();
        context.insert(clip);
        context.insert(DeletedClipFingerprint::make(c.fingerprint, Date { 1 }));
        ASSERT_TRUE(context.save());
        // A change writes the row again, sealed again.
        clip->setSortKey(2);
        ASSERT_TRUE(context.save());
        EXPECT_EQ(readable(c), QStringList());
    }
    EXPECT_EQ(readable(c), QStringList());

    ModelContext context(open(m_sealing));
    const auto clips = context.fetch<ClipItem>().value();
    ASSERT_EQ(clips.size(), 1);
    expectFields(*clips.first(), c);

    // Found by the keyed digest of the fingerprint, not by reading every row.
    ModelContext fresh(open(m_sealing));
    const auto found = fresh.fetchWhere<ClipItem>(QStringLiteral("fingerprintValue"), c.fingerprint, [](const ClipItem&) { return true; });
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->first()->id(), id);
    const auto tombstones = fresh.fetchWhere<DeletedClipFingerprint>(QStringLiteral("fingerprintValue"), c.fingerprint,
        [](const DeletedClipFingerprint&) { return true; });
    ASSERT_EQ(tombstones->size(), 1);
    EXPECT_EQ(tombstones->first()->fingerprintValue(), c.fingerprint);
}

INSTANTIATE_TEST_SUITE_P(Fields, ClipSealedFieldsCases, ::testing::ValuesIn(sealedCases()),
    [](const ::testing::TestParamInfo<SealedCase>& info) { return std::string(info.param.name); });

// Another machine's key (a keyring that was replaced) opens nothing; saving a
// change under it keeps the sealed values as they were, for the key that
// opens them.
TEST_F(ClipSealedFieldsTest, AKeyThatDoesNotOpenTheRowsLosesNothing)
{
    const SealedCase c = sealedCases().front();
    {
        ModelContext context(open(m_sealing));
        context.insert(clipOf(c));
        context.insert(DeletedClipFingerprint::make(c.fingerprint, Date { 1 }));
        ASSERT_TRUE(context.save());
    }
    {
        ModelContext context(open(std::make_shared<LocalRowSealing>(randomKey())));
        const auto clips = context.fetch<ClipItem>().value();
        ASSERT_EQ(clips.size(), 1);
        EXPECT_EQ(clips.first()->previewTitle(), QString());
        EXPECT_EQ(clips.first()->fingerprintValue(), QString());
        EXPECT_EQ(clips.first()->sourceIconData(), std::nullopt);
        clips.first()->setSortKey(42);
        clips.first()->setIsFavorite(true);
        ASSERT_TRUE(context.save());
    }
    ModelContext context(open(m_sealing));
    const auto clips = context.fetch<ClipItem>().value();
    ASSERT_EQ(clips.size(), 1);
    expectFields(*clips.first(), c);
    EXPECT_EQ(clips.first()->sortKey(), 42);
    EXPECT_TRUE(clips.first()->isFavorite());
}

// Someone who can write the file moves one row's sealed values into another
// row: they open in neither, and neither row reads as the other.
TEST_F(ClipSealedFieldsTest, SealedValuesMovedToAnotherRowOpenThereNot)
{
    const std::vector<SealedCase> cases = sealedCases();
    {
        ModelContext context(open(m_sealing));
        context.insert(clipOf(cases[0]));
        context.insert(clipOf(cases[1]));
        ASSERT_TRUE(context.save());
    }
    for (const char* column : { "sealedFields", "sourceIconPNGData", "representationsData" }) {
        const QString select = QStringLiteral("SELECT hex(\"%1\") FROM ClipItem WHERE pk = %2").arg(QLatin1String(column));
        const QByteArray first = QByteArray::fromHex(query(select.arg(1)).toLatin1());
        const QByteArray second = QByteArray::fromHex(query(select.arg(2)).toLatin1());
        ASSERT_FALSE(first.isEmpty());
        write(QStringLiteral("UPDATE ClipItem SET \"%1\" = CASE pk WHEN 1 THEN ? ELSE ? END").arg(QLatin1String(column)), { second, first });
    }
    ModelContext context(open(m_sealing));
    const auto clips = context.fetch<ClipItem>().value();
    ASSERT_EQ(clips.size(), 2);
    for (const auto& clip : clips) {
        EXPECT_TRUE(clip->holdsUnopenedSealedValues());
        EXPECT_EQ(clip->previewTitle(), QString());
        EXPECT_EQ(clip->sourceIconData(), std::nullopt);
        EXPECT_TRUE(clip->representations().isEmpty());
    }
}

// The file as the build before left it: ids as text, every box bound to its
// table alone, schema 1.2.0. Opening it binds every box to its row once, and
// every value comes back; a box that did not open (another key) stays as it
// was and is bound once a keyring that opens it reads it.
TEST_F(ClipSealedFieldsTest, BoxesBoundToTheTableAreBoundToTheirRowsOnOpening)
{
    const std::vector<SealedCase> cases = sealedCases();
    const auto otherKey = std::make_shared<LocalRowSealing>(randomKey());
    {
        ModelContext context(open(m_sealing));
        for (size_t index = 0; index + 1 < cases.size(); ++index)
            context.insert(clipOf(cases[index]));
        ASSERT_TRUE(context.save());
    }
    {
        ModelContext context(open(otherKey));
        context.insert(clipOf(cases.back()));
        ASSERT_TRUE(context.save());
    }
    // Each box sealed again as that build sealed it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(qPrintable(path()), &db), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT pk, id, sealedFields, sourceIconPNGData, representationsData FROM ClipItem", -1, &select, nullptr), SQLITE_OK);
    struct Row {
        qint64 pk;
        QByteArray id;
        QList<QByteArray> values;
    };
    QList<Row> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        Row row { sqlite3_column_int64(select, 0), {}, {} };
        for (int column = 1; column <= 4; ++column)
            (column == 1 ? row.id : row.values.emplace_back())
                = QByteArray(static_cast<const char*>(sqlite3_column_blob(select, column)), sqlite3_column_bytes(select, column));
        rows.append(row);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    ASSERT_EQ(rows.size(), qsizetype(cases.size()));
    const QList<QByteArray> contexts { "ClipItem", "ClipItem.sourceIconPNGData", "ClipItem.representationsData" };
    for (const Row& row : rows) {
        ASSERT_EQ(row.id.size(), 16);
        const bool foreign = row.pk == qint64(cases.size());
        const RowSealing& sealing = foreign ? *otherKey : *m_sealing;
        QList<QByteArray> earlier;
        for (qsizetype index = 0; index < row.values.size(); ++index) {
            const std::optional<QByteArray> plaintext = sealedvalue::opened(sealing, row.values[index], contexts[index], QByteArrayView(row.id));
            ASSERT_TRUE(plaintext.has_value());
            earlier.append(sealedvalue::sealed(sealing, *plaintext, contexts[index]));
        }
        write(QStringLiteral("UPDATE ClipItem SET sealedFields = ?, sourceIconPNGData = ?, representationsData = ?, id = '%1' WHERE pk = %2")
                  .arg(uuidString(QUuid::fromRfc4122(row.id)))
                  .arg(row.pk),
            earlier);
    }
    write(QStringLiteral("DELETE FROM vorlen_metadata WHERE key = 'rowBoundTables'"));
    write(QStringLiteral("UPDATE vorlen_metadata SET value = ' ' || replace(value, 'ClipItem.id', '') WHERE key = 'storedForms'"));
    write(QStringLiteral("UPDATE vorlen_metadata SET value = '1.2.0' WHERE key = 'schemaVersion'"));

    const QString boundToRow = QStringLiteral("SELECT count(*) FROM ClipItem WHERE substr(sealedFields, 1, 4) = x'00567332' "
                                              "AND substr(representationsData, 1, 4) = x'00567332' AND length(id) = 16 AND typeof(id) = 'blob'");
    {
        std::shared_ptr<ModelContainer> container = open(m_sealing);
        EXPECT_GE(container->rowsConvertedOnOpen(), qint64(cases.size() - 1));
        ModelContext context(container);
        const auto clips = context.fetch<ClipItem>().value();
        ASSERT_EQ(clips.size(), qsizetype(cases.size()));
        for (size_t index = 0; index + 1 < cases.size(); ++index) {
            SCOPED_TRACE(cases[index].name);
            expectFields(*clips[qsizetype(index)], cases[index]);
            EXPECT_EQ(clips[qsizetype(index)]->id(), QUuid::fromRfc4122(rows[qsizetype(index)].id));
        }
        EXPECT_TRUE(clips.last()->holdsUnopenedSealedValues());
    }
    EXPECT_EQ(query(boundToRow), QString::number(cases.size() - 1));
    EXPECT_EQ(query(QStringLiteral("SELECT value FROM vorlen_metadata WHERE key = 'schemaVersion'")), ModelContainer::schemaVersion());
    EXPECT_EQ(open(m_sealing)->rowsConvertedOnOpen(), 0);

    // The keyring that holds the other key reads that row and binds it at its next save.
    {
        ModelContext context(open(otherKey));
        const auto clips = context.fetch<ClipItem>().value();
        expectFields(*clips.last(), cases.back());
        EXPECT_TRUE(context.hasChanges());
        ASSERT_TRUE(context.save());
    }
    EXPECT_EQ(query(boundToRow), QString::number(cases.size()));
    ModelContext context(open(otherKey));
    expectFields(*context.fetch<ClipItem>().value().last(), cases.back());
}

// The file as the build before left it: keyed digests whole and every
// update date written out, schema 1.3.0. Opening it cuts the digests and the
// index of the text keys to their first bytes,
// leaves out the dates a clip takes from its creation, once; every clip and
// tombstone is still found by its fingerprint, and every date reads as before.
TEST_F(ClipSealedFieldsTest, WholeDigestsAndDatesOfTheBuildBeforeAreShortenedOnceOnOpening)
{
    const std::vector<SealedCase> cases = sealedCases();
    QList<std::pair<QUuid, Date>> updated;
    {
        ModelContext context(open(m_sealing));
        for (const SealedCase& c : cases) {
            auto clip = clipOf(c);
            clip->setPlainTextKey(sha256Hex(c.title.toUtf8()));
            context.insert(clip);
            context.insert(DeletedClipFingerprint::make(c.fingerprint, Date { 1 }));
            updated.append({ clip->id(), clip->createdAt() });
        }
        ASSERT_TRUE(context.save());
        // A clip changed after its capture keeps its own date.
        const auto clips = context.fetch<ClipItem>().value();
        clips.first()->setUpdatedAt(clips.first()->createdAt().addingSeconds(90));
        updated.first().second = clips.first()->updatedAt();
        ASSERT_TRUE(context.save());
    }
    const auto shortRows = [](const QString& table) {
        return QStringLiteral("SELECT count(*) FROM %1 WHERE typeof(fingerprintValue) = 'blob' AND length(fingerprintValue) = %2")
            .arg(table)
            .arg(sealedvalue::keyedDigestLength);
    };
    const QString textKeyIndexOfFirstBytes = QStringLiteral("SELECT count(*) FROM pragma_index_xinfo('ClipItem_plainTextKey') WHERE cid = -2");
    ASSERT_EQ(query(shortRows(QStringLiteral("ClipItem"))), QString::number(cases.size()));
    ASSERT_EQ(query(textKeyIndexOfFirstBytes), QStringLiteral("1"));
    ASSERT_EQ(query(QStringLiteral("SELECT count(*) FROM ClipItem WHERE updatedAt IS NULL")), QString::number(cases.size() - 1));

    // The whole digest of each fingerprint, of which the file keeps the first bytes.
    for (qsizetype index = 0; index < qsizetype(cases.size()); ++index) {
        const SqlValue stored = sqlvalue::digestStoredForm(SqlValue(cases[size_t(index)].fingerprint));
        const QByteArray* bytes = std::get_if<QByteArray>(&stored);
        const QByteArray whole = m_sealing->keyedDigest(bytes ? *bytes : std::get<QString>(stored).toUtf8());
        ASSERT_EQ(whole.size(), 32);
        for (const QString& table : { QStringLiteral("ClipItem"), QStringLiteral("DeletedClipFingerprint") }) {
            ASSERT_EQ(query(QStringLiteral("SELECT hex(fingerprintValue) FROM %1 WHERE pk = %2").arg(table).arg(index + 1)),
                QString::fromLatin1(whole.first(sealedvalue::keyedDigestLength).toHex().toUpper()));
            write(QStringLiteral("UPDATE %1 SET fingerprintValue = ? WHERE pk = %2").arg(table).arg(index + 1), { whole });
        }
    }
    write(QStringLiteral("UPDATE ClipItem SET updatedAt = createdAt WHERE updatedAt IS NULL"));
    write(QStringLiteral("DROP INDEX ClipItem_plainTextKey"));
    write(QStringLiteral("CREATE INDEX ClipItem_plainTextKey ON ClipItem (plainTextKey)"));
    write(QStringLiteral("DELETE FROM vorlen_metadata WHERE key IN ('shortKeyedDigests', 'rowRewrites')"));
    write(QStringLiteral("UPDATE vorlen_metadata SET value = '1.3.0' WHERE key = 'schemaVersion'"));

    {
        std::shared_ptr<ModelContainer> container = open(m_sealing);
        // Each clip's digest, date and text key's index entry, each tombstone's digest.
        EXPECT_EQ(container->rowsConvertedOnOpen(), qint64(4 * cases.size() - 1));
        ModelContext context(container);
        for (const SealedCase& c : cases) {
            SCOPED_TRACE(c.name);
            const auto found = context.fetchWhere<ClipItem>(QStringLiteral("fingerprintValue"), c.fingerprint, [](const ClipItem&) { return true; });
            ASSERT_EQ(found->size(), 1);
            expectFields(*found->first(), c);
            const auto sameText = context.fetchWhere<ClipItem>(QStringLiteral("plainTextKey"), sha256Hex(c.title.toUtf8()),
                [](const ClipItem&) { return true; });
            ASSERT_EQ(sameText->size(), 1);
            EXPECT_EQ(sameText->first()->id(), found->first()->id());
            const auto tombstones = context.fetchWhere<DeletedClipFingerprint>(QStringLiteral("fingerprintValue"), c.fingerprint,
                [](const DeletedClipFingerprint&) { return true; });
            ASSERT_EQ(tombstones->size(), 1);
        }
        QList<std::pair<QUuid, Date>> read;
        const auto clips = context.fetch<ClipItem>().value();
        for (const auto& clip : clips)
            read.append({ clip->id(), clip->updatedAt() });
        EXPECT_EQ(read, updated);
    }
    for (const QString& table : { QStringLiteral("ClipItem"), QStringLiteral("DeletedClipFingerprint") })
        EXPECT_EQ(query(shortRows(table)), QString::number(cases.size()));
    EXPECT_EQ(query(textKeyIndexOfFirstBytes), QStringLiteral("1"));
    EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM ClipItem WHERE updatedAt IS NULL")), QString::number(cases.size() - 1));
    EXPECT_EQ(query(QStringLiteral("SELECT value FROM vorlen_metadata WHERE key = 'schemaVersion'")), ModelContainer::schemaVersion());
    EXPECT_EQ(open(m_sealing)->rowsConvertedOnOpen(), 0);
}

// A large history opens its boxes on several threads: every row gets its
// own values wherever the parts are cut, and a row sealed under another key,
// among them, is kept for that key as a lone row is.
TEST_F(ClipSealedFieldsTest, ALargeHistoryOpensEveryRowAsItsOwn)
{
    const SealedCase c = sealedCases().front();
    const auto otherKey = std::make_shared<LocalRowSealing>(randomKey());
    const int count = 4099;
    const int foreign = 2050;
    auto numbered = [&](int i) {
        SealedCase numbered = c;
        numbered.title = QStringLiteral("title %1").arg(i);
        numbered.sourceName = QStringLiteral("source %1").arg(i % 7);
        numbered.fingerprint = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
        return numbered;
    };
    {
        ModelContext context(open(m_sealing));
        for (int i = 0; i < foreign; ++i)
            context.insert(clipOf(numbered(i)));
        ASSERT_TRUE(context.save());
    }
    {
        ModelContext context(open(otherKey));
        context.insert(clipOf(numbered(foreign)));
        ASSERT_TRUE(context.save());
    }
    {
        ModelContext context(open(m_sealing));
        for (int i = foreign + 1; i < count; ++i)
            context.insert(clipOf(numbered(i)));
        ASSERT_TRUE(context.save());
    }
    ModelContext context(open(m_sealing));
    const auto clips = context.fetch<ClipItem>().value();
    ASSERT_EQ(clips.size(), count);
    QSet<int> seen;
    int unopened = 0;
    for (const auto& clip : clips) {
        if (clip->holdsUnopenedSealedValues()) {
            ++unopened;
            EXPECT_EQ(clip->previewTitle(), QString());
            continue;
        }
        const int i = clip->previewTitle().section(u' ', 1).toInt();
        ASSERT_EQ(clip->previewTitle(), numbered(i).title);
        ASSERT_EQ(clip->sourceName(), numbered(i).sourceName) << i;
        ASSERT_EQ(clip->fingerprintValue(), numbered(i).fingerprint) << i;
        seen.insert(i);
    }
    EXPECT_EQ(unopened, 1);
    EXPECT_EQ(seen.size(), count - 1);
    EXPECT_FALSE(seen.contains(foreign));
    ModelContext other(open(otherKey));
    const auto found = other.fetchWhere<ClipItem>(QStringLiteral("fingerprintValue"), numbered(foreign).fingerprint,
        [](const ClipItem&) { return true; });
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->first()->previewTitle(), numbered(foreign).title);
}

// A read that fails part way (here the connection is interrupted in the
// middle of the rows) leaves the rows it read in the context: they hold
// their own values, so the next fetch, which trusts them, shows every title.
// Enough rows that the boxes read before the cut are being opened on
// another thread when it comes.
TEST_F(ClipSealedFieldsTest, AReadCutShortLeavesNoRowWithoutItsValues)
{
    const SealedCase c = sealedCases().front();
    const int count = 2600;
    {
        ModelContext context(open(m_sealing));
        for (int i = 0; i < count; ++i) {
            SealedCase numbered = c;
            numbered.title = QStringLiteral("title %1").arg(i);
            numbered.fingerprint = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
            context.insert(clipOf(numbered));
        }
        ASSERT_TRUE(context.save());
    }
    struct Ticks {
        int seen = 0;
        int interruptAt = -1;
    };
    const auto tick = [](void* into) {
        auto* ticks = static_cast<Ticks*>(into);
        return ++ticks->seen == ticks->interruptAt ? 1 : 0;
    };
    // The same read on a fresh connection takes the same steps: the first
    // counts them, the second is cut at half way.
    Ticks whole;
    {
        auto container = open(m_sealing);
        sqlite3_progress_handler(container->handle(), 50, tick, &whole);
        ModelContext context(container);
        ASSERT_EQ(context.fetch<ClipItem>().value().size(), count);
        sqlite3_progress_handler(container->handle(), 0, nullptr, nullptr);
    }
    ASSERT_GT(whole.seen, 4);
    auto container = open(m_sealing);
    Ticks cut { 0, whole.seen / 2 };
    sqlite3_progress_handler(container->handle(), 50, tick, &cut);
    ModelContext context(container);
    ASSERT_FALSE(context.fetch<ClipItem>().has_value());
    sqlite3_progress_handler(container->handle(), 0, nullptr, nullptr);

    const auto clips = context.fetch<ClipItem>().value();
    ASSERT_EQ(clips.size(), count);
    for (const auto& clip : clips)
        ASSERT_TRUE(clip->previewTitle().startsWith(QStringLiteral("title "))) << clip->previewTitle().toStdString();
}

// A file of the build before sealing (its rows in the clear, its table
// without the box column): the first opening seals every row in place,
// writes the table again in its declared order, records the version an
// earlier build refuses, and a later opening has nothing left to do.
TEST_F(ClipSealedFieldsTest, AFileWrittenInTheClearIsSealedOnceOnOpening)
{
    const std::vector<SealedCase> cases = sealedCases();
    {
        ModelContext context(open(nullptr));
        for (const SealedCase& c : cases) {
            context.insert(clipOf(c));
            context.insert(DeletedClipFingerprint::make(c.fingerprint, Date { 1 }));
        }
        auto entry = CloudSyncEntry::init(QStringLiteral("fingerprintDeletion-") + sha256Hex(cases.front().fingerprint.toUtf8()),
            QStringLiteral("fingerprintDeletion"), QByteArray());
        entry->setCompactWire(QByteArray("{}"), { 7, QStringLiteral("WRITER"), cases.front().fingerprint, QByteArray(16, 'd') });
        context.insert(entry);
        context.insert(CloudSyncEntry::init(QStringLiteral("clip-1"), QStringLiteral("clip"),
            QByteArray(R"({"body":"{\"previewTitle\":\"Winter2024!x\"}","deleted":true})")));
        ASSERT_TRUE(context.save());
    }
    write(QStringLiteral("ALTER TABLE ClipItem DROP COLUMN sealedFields"));
    write(QStringLiteral("DELETE FROM vorlen_metadata WHERE key = 'sealedColumns'"));
    write(QStringLiteral("UPDATE vorlen_metadata SET value = '1.1.0' WHERE key = 'schemaVersion'"));
    ASSERT_FALSE(readable(cases.front()).isEmpty());

    {
        std::shared_ptr<ModelContainer> container = open(m_sealing);
        // Four clips (their rows, and their icons), four tombstones, the
        // rewritten clip table and the two journal entries' sealed parts.
        EXPECT_GT(container->rowsConvertedOnOpen(), 0);
        ModelContext context(container);
        const auto clips = context.fetch<ClipItem>().value();
        ASSERT_EQ(clips.size(), qsizetype(cases.size()));
        for (size_t index = 0; index < cases.size(); ++index) {
            SCOPED_TRACE(cases[index].name);
            expectFields(*clips[qsizetype(index)], cases[index]);
        }
        const auto entries = context.fetch<CloudSyncEntry>().value();
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries.first()->compact()->recordID, cases.front().fingerprint);
        EXPECT_TRUE(entries.last()->wireData().contains("Winter2024!x"));
        // The rows' room goes back once the file is rebuilt.
        ASSERT_TRUE(container->rebuild());
    }
    for (const SealedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readable(c), QStringList());
        EXPECT_FALSE(fileBytes().contains(sha256Hex(c.fingerprint.toUtf8()).toLatin1()));
    }
    EXPECT_EQ(query(QStringLiteral("SELECT value FROM vorlen_metadata WHERE key = 'schemaVersion'")), ModelContainer::schemaVersion());
    // The box sits before the byte columns, as in a new file.
    EXPECT_LT(query(QStringLiteral("SELECT cid FROM pragma_table_info('ClipItem') WHERE name = 'sealedFields'")).toInt(),
        query(QStringLiteral("SELECT cid FROM pragma_table_info('ClipItem') WHERE name = 'sourceIconPNGData'")).toInt());
    EXPECT_EQ(open(m_sealing)->rowsConvertedOnOpen(), 0);
}
