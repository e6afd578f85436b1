// What a clip record and a fingerprint tombstone keep in the file: a digest
// as its 32 bytes, a representation list in its compact form. Every value
// reads back as it was written, lookups find it, and a file written before
// the compact forms is converted once when it is opened.

#include "model/ClipItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/ModelSchema.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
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

    std::shared_ptr<ModelContainer> open()
    {
        auto container = openClipDatabase(path());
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

    const QString row = QStringLiteral(" FROM ClipItem WHERE id = ?");
    EXPECT_EQ(query(QStringLiteral("SELECT typeof(fingerprintValue)") + row, uuidString(id)), QLatin1String(c.fingerprintStorage));
    EXPECT_EQ(query(QStringLiteral("SELECT typeof(fingerprintValue) FROM DeletedClipFingerprint")), QLatin1String(c.fingerprintStorage));
    if (c.textKey && !c.textKey->isEmpty())
        EXPECT_EQ(query(QStringLiteral("SELECT typeof(plainTextKey)") + row, uuidString(id)), QLatin1String("blob"));
    if (!c.representations.isEmpty()) {
        const qsizetype stored = query(QStringLiteral("SELECT length(representationsData)") + row, uuidString(id)).toLongLong();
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
