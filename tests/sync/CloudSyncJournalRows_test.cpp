// How the journal's rows are stored: compact for records that give their own
// body, whole for everything else, the same wire forms either way, and what a
// launch has to read.

#include "JournalHarness.h"

#include "platform/persistence/ModelContainer.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudWireValues.h"

#include <QMap>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vorlen;
using vorlen::test::JournalHarness;
using vorlen::test::JournalState;

namespace {

const QString rowsPeerWriter = QStringLiteral("00000000-0000-0000-0000-00000000000B");

// Runs statements on the closed database file, as another program would.
void onJournalDatabaseFile(JournalHarness& harness, const std::function<void(sqlite3*)>& work)
{
    harness.save();
    harness.journal.reset();
    harness.context.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(harness.databasePath().toUtf8().constData(), &db), SQLITE_OK);
    work(db);
    sqlite3_close(db);
}

void executeOnFile(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
}

// Rewrites the journal as the previous layout stored it: every entry with
// its whole wire form, and neither the compact columns nor the in-step mark.
void writePreviousLayout(JournalHarness& harness)
{
    QMap<QString, QByteArray> wires;
    for (const auto& entry : harness.journal->entries())
        wires.insert(entry->name(), entry->wireData());
    onJournalDatabaseFile(harness, [&](sqlite3* db) {
        sqlite3_stmt* update = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE CloudSyncEntry SET wireData = ? WHERE name = ?", -1, &update, nullptr), SQLITE_OK);
        for (auto it = wires.cbegin(); it != wires.cend(); ++it) {
            const QByteArray name = it.key().toUtf8();
            sqlite3_bind_blob(update, 1, it.value().constData(), int(it.value().size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
            sqlite3_reset(update);
        }
        sqlite3_finalize(update);
        for (const char* column : { "bodyDigest", "revisionCounter", "revisionWriter", "recordID" })
            executeOnFile(db, QByteArray("ALTER TABLE CloudSyncEntry DROP COLUMN ").append(column).constData());
        executeOnFile(db, "ALTER TABLE CloudSyncCheckpoint DROP COLUMN journalInStep");
    });
    harness.open();
}

// Per entry name: whether its stored row keeps the whole wire form.
QMap<QString, bool> storedWhole(JournalHarness& harness)
{
    QMap<QString, bool> whole;
    onJournalDatabaseFile(harness, [&](sqlite3* db) {
        sqlite3_stmt* select = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, length(wireData) > 0 FROM CloudSyncEntry", -1, &select, nullptr), SQLITE_OK);
        while (sqlite3_step(select) == SQLITE_ROW)
            whole.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0))),
                sqlite3_column_int(select, 1) != 0);
        sqlite3_finalize(select);
    });
    harness.open();
    return whole;
}

// A journal of every kind of entry: local clips (one with an icon), a folder
// and a clip tombstone, a deleted clip and a remote clip not yet applied.
struct MixedJournal {
    JournalHarness harness;
    QString iconClip, plainClip, folder, tombstone, deleted, remote;

    MixedJournal()
    {
        const auto withIcon = harness.addClip("with icon");
        withIcon->setSourceIcon(QByteArray("\x89PNG icon", 9));
        iconClip = harness.clipName(*withIcon);
        plainClip = harness.clipName(*harness.addClip("plain"));
        folder = harness.journal->recordName("folder", harness.addFolder("Work")->id());
        harness.context->insert(DeletedClipFingerprint::make("gone-fingerprint", Date { 700000100 }));
        tombstone = harness.journal->recordName("fingerprintDeletion", "gone-fingerprint");
        const auto doomed = harness.addClip("doomed");
        deleted = harness.clipName(*doomed);
        harness.capture();
        harness.context->remove(*doomed);
        harness.capture();

        CloudClip body = CloudClip::initFromClipItem(*withIcon, std::nullopt);
        body.id = QUuid::createUuid();
        body.previewTitle = "from the other computer";
        remote = harness.journal->clipRecordName(body.id);
        harness.journal->adoptRemote(remote, "clip",
            encodeSortedJSON(CloudEnvelope { 2, { 900, rowsPeerWriter }, false, encodeSortedJSONClip(body).value() }).value());
        harness.save();
    }
};

} // namespace

// Records that give their own body are stored without it; deletions and
// remote revisions keep theirs; every wire form reads back byte for byte.
TEST(CloudSyncJournalRows, OnlyWhatTheRecordCannotGiveIsStored)
{
    MixedJournal mixed;
    JournalHarness& harness = mixed.harness;
    const JournalState before = harness.state();

    const QMap<QString, bool> whole = storedWhole(harness);
    EXPECT_EQ(whole, (QMap<QString, bool> { { mixed.iconClip, false }, { mixed.plainClip, false }, { mixed.folder, false },
                         { mixed.tombstone, false }, { mixed.deleted, true }, { mixed.remote, true } }));
    EXPECT_EQ(harness.state(), before) << "a wire form made again from its record differs";
    harness.capture();
    EXPECT_EQ(harness.state(), before);
}

// A database of the previous layout: opened, its rows made compact where the
// record gives the same bytes, nothing pending that was not, no revision
// stamped, and every entry exports the bytes it exported before.
TEST(CloudSyncJournalRows, RowsOfThePreviousLayoutAreMigratedInPlace)
{
    MixedJournal mixed;
    JournalHarness& harness = mixed.harness;
    const JournalState before = harness.state();

    writePreviousLayout(harness);
    EXPECT_EQ(harness.state(), before) << "the previous layout did not read";
    QMap<QString, bool> whole = storedWhole(harness);
    EXPECT_EQ(whole.values(), QList<bool>(whole.size(), true));

    harness.capture();
    EXPECT_EQ(harness.state(), before);
    whole = storedWhole(harness);
    EXPECT_FALSE(whole.value(mixed.iconClip) || whole.value(mixed.plainClip) || whole.value(mixed.folder) || whole.value(mixed.tombstone));
    EXPECT_TRUE(whole.value(mixed.deleted) && whole.value(mixed.remote));
    EXPECT_EQ(harness.state(), before) << "a migrated row does not give the bytes it held";
}

// A launch after a run that left the journal in step learns which record each
// entry stands for and reads no record's content; any write to the records
// since, made with the journal there or before it was, makes it compare them
// all, and only the changed record goes out again.
TEST(CloudSyncJournalRows, ALaunchComparesTheRecordsOnlyWhenTheyWereWrittenSince)
{
    struct Case {
        const char* name;
        // Changes "b" while sync is off (no capture), the way named.
        std::function<void(JournalHarness&)> change;
        bool noticed;
    };
    const auto retitle = [](JournalHarness& harness) {
        const QList<std::shared_ptr<ClipItem>> clips = harness.context->fetch<ClipItem>().value();
        for (const auto& clip : clips) {
            if (clip->previewTitle() == "b")
                clip->setPreviewTitle("b, retitled");
        }
    };
    const std::vector<Case> cases {
        { "edited with the journal there",
            [&](JournalHarness& harness) {
                retitle(harness);
                harness.reopen();
            },
            true },
        // As the store's repairs at launch do, before it sets up sync.
        { "edited before the journal was there",
            [&](JournalHarness& harness) {
                harness.journal.reset();
                harness.context.reset();
                harness.context = std::make_unique<ModelContext>(openClipDatabase(harness.databasePath()).value());
                retitle(harness);
                harness.save();
                harness.journal = CloudSyncJournal::load(*harness.context, *harness.vault).value();
            },
            true },
        // Nothing goes through the program: a launch in step does not look.
        { "changed behind the program's back",
            [](JournalHarness& harness) {
                onJournalDatabaseFile(harness, [](sqlite3* db) {
                    executeOnFile(db, "UPDATE ClipItem SET previewTitle = 'b, retitled' WHERE previewTitle = 'b'");
                });
                harness.open();
            },
            false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        JournalHarness harness;
        for (const char* text : { "a", "b", "c" })
            harness.addClip(text);
        harness.capture();
        for (const auto& entry : harness.journal->entries())
            harness.journal->markExported(entry->name(), entry->wireData());
        harness.reopen();
        ASSERT_TRUE(harness.journal->checkpoint().journalInStep());
        const JournalState before = harness.state();

        test.change(harness);
        harness.capture();
        QStringList pending;
        for (const auto& entry : harness.journal->entries()) {
            const CloudEnvelope held = CloudEnvelope::decode(before.entries.value(entry->name()).wireData).value();
            if (entry->pending()) {
                pending.append(CloudClip::decode(harness.envelope(entry->name()).body).value().previewTitle);
                EXPECT_EQ(harness.envelope(entry->name()).revision.counter, before.clock + 1);
            } else {
                EXPECT_EQ(entry->compact().value().revisionCounter, held.revision.counter);
            }
        }
        EXPECT_EQ(pending, test.noticed ? QStringList { "b, retitled" } : QStringList {});
        EXPECT_TRUE(harness.journal->checkpoint().journalInStep());
    }
}

// A record removed while sync is off goes out as a deletion once sync is
// back, naming the record and nothing else, whether the journal saw it go or
// not (an older version removed it).
TEST(CloudSyncJournalRows, ARecordRemovedWhileSyncIsOffGoesOutAsADeletion)
{
    for (const bool journalThere : { true, false }) {
        SCOPED_TRACE(journalThere ? "removed with the journal there" : "removed before the journal was there");
        JournalHarness harness;
        const auto clip = harness.addClip("short-lived");
        const QUuid id = clip->id();
        const QString name = harness.clipName(*clip);
        harness.capture();
        const CloudEnvelope live = harness.envelope(name);
        harness.reopen();

        // Without the journal, as an older version of the program removes it.
        if (!journalThere)
            harness.journal.reset();
        const QList<std::shared_ptr<ClipItem>> clips = harness.context->fetch<ClipItem>().value();
        for (const auto& stored : clips)
            harness.context->remove(*stored);
        harness.reopen();
        harness.capture();

        const CloudEnvelope deletion = harness.envelope(name);
        EXPECT_TRUE(deletion.deleted);
        EXPECT_EQ(deletion.revision.counter, live.revision.counter + 1);
        EXPECT_TRUE(harness.journal->entry(name)->pending());
        const Expected<CloudClip> named = CloudClip::decode(deletion.body);
        ASSERT_TRUE(named.has_value());
        EXPECT_EQ(named->id, id);
        EXPECT_EQ(prefixedSha256Name("clip", uuidString(named->id)), name);
        EXPECT_FALSE(deletion.body.contains("short-lived"));
    }
}
