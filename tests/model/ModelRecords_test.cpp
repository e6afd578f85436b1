/*
 * Saves model records through a ModelContext, reads them back, and checks the rules the records
 * keep in memory: titles, cached lists, change reporting and delete times. The fixture opens one
 * store file in a temporary directory, so a second open() within a test reads what the first one
 * saved. Where a test reopens the store, the writing context sits in an inner block and is gone
 * before the next one starts. The plain TEST cases build records directly and need no database.
 */
#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/ModelSchema.h"
#include "model/SyncedCategoryItem.h"
#include "platform/persistence/ModelContext.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Builds the record's description of a payload. The file name and size are just a reference; no
// such file is created, so these tests must not try to load it.
ClipRepresentation representation(const char* type, ClipRepresentationRole role, const char* file, qint64 size)
{
    return ClipRepresentation { type, role, { file, size }, std::nullopt };
}

// Returns an equal value on each call, which lets tests compare a clip against a second
// parsedImage(). The total of 1020 bytes is the sum of the two representations, 1000 + 20.
ParsedClip parsedImage()
{
    ParsedClip parsed;
    parsed.kind = ClipKind::image;
    parsed.fingerprint = { "f00d" };
    parsed.previewTitle = "Screenshot 1";
    parsed.previewSubtitle = "1280 × 720";
    // The length is given because the icon is binary data: one byte 0x89 plus the eight characters
    // of "PNG icon" make 9.
    parsed.source = { QStringLiteral("org.gnome.Screenshot"), "Screenshot", QByteArray("\x89PNG icon", 9) };
    parsed.representations = { representation("image/png", ClipRepresentationRole::png, "A.png", 1000),
        representation("text/uri-list", ClipRepresentationRole::fileURL, "B.url", 20) };
    parsed.width = 1280;
    parsed.height = 720;
    parsed.payloadByteCount = 1020;
    return parsed;
}

class ModelRecordsTest : public ::testing::Test {
protected:
    // Opens the same path each time, so a later call sees earlier saves. It uses EXPECT because
    // ASSERT macros need a function that returns void.
    std::shared_ptr<ModelContainer> open()
    {
        auto container = openClipDatabase(m_dir.filePath("Vorlen.store"));
        EXPECT_TRUE(container.has_value()) << (container ? "" : qPrintable(container.error().message));
        return *container;
    }
    // GoogleTest makes a new fixture for each test, so each starts with an empty directory. As a
    // fixture member it outlives the contexts declared inside the test body.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ModelRecordsTest, EveryRecordTypeSurvivesCloseAndReopen)
{
    // The long fractions fill the precision of a double, so a store that rounded to milliseconds
    // would fail the comparisons below.
    const Date created { 787654321.123456789 };
    const Date updated { 787654399.987654321 };
    ClipItemSnapshot snapshot;
    snapshot.id = QUuid::createUuid();
    // Capitalised on purpose: this is not a known kind, so kind() answers unknown while the raw
    // text must still come back unchanged.
    snapshot.kindRaw = "Image";
    snapshot.createdAt = created;
    snapshot.updatedAt = updated;
    // One third has no exact binary or decimal form, so a lossy conversion on the way to disk
    // would show up when the snapshots are compared.
    snapshot.sortKey = 1.0 / 3.0;
    snapshot.fingerprintValue = "abc";
    snapshot.customTitle = QStringLiteral("Mine");
    snapshot.previewTitle = "title";
    snapshot.previewSubtitle = "subtitle";
    // Larger than 4,294,967,295, so a size squeezed through 32 bits would come back wrong.
    snapshot.payloadByteCount = 5'000'000'000;
    snapshot.width = 3;
    snapshot.height = 4;
    snapshot.categoryRaw = "f-1";
    snapshot.isFavorite = true;
    snapshot.sourceBundleIdentifier = QStringLiteral("org.example");
    snapshot.sourceName = "Example";
    // Starts with a zero byte. Without the explicit length of 5 the array would end there and the
    // test would lose its point.
    snapshot.sourceIconPNGData = QByteArray("\x00icon", 5);
    snapshot.representationsData = encodeRepresentations({ representation("text/plain", ClipRepresentationRole::plainText, "T.txt", 4) });
    snapshot.syncedPayloadsData = encodeSyncedPayloads({ SyncedClipPayload { "T.txt", QByteArray("sealed") } });

    const ClipCategory folder { "f-1", "Receipts", ClipFolderColor::teal, QStringLiteral("#102030") };
    {
        // This block ends before the store is opened again, so the checks below work on records
        // fetched by another context.
        ModelContext context(open());
        context.insert(ClipItem::initFromSnapshot(snapshot));
        // Inserted after the snapshot clip; the checks below expect to find it at index 1.
        context.insert(ClipItem::make());
        context.insert(SyncedCategoryItem::initFromCategory(folder, 3, 3072.0, updated));
        context.insert(DeletedClipFingerprint::make("abc", created));
        context.insert(DeletedCategoryItem::make("f-0", updated));
        auto entry = CloudSyncEntry::make();
        entry->setName("clip-00");
        entry->setKind("clip");
        entry->setWireData(QByteArray("{\"version\":2}"));
        entry->setSystemFields(QByteArray("\x01\x02", 2));
        // Pending is set here but applied is not, so the later check that applied is true tests
        // the default that make() gives.
        entry->setPending(false);
        context.insert(entry);
        auto checkpoint = CloudSyncCheckpoint::make();
        checkpoint->setClock(42);
        checkpoint->setImportedDriveOperations(QByteArray("[]"));
        checkpoint->setSuspended(true);
        context.insert(checkpoint);
        ASSERT_TRUE(context.save());
    }

    ModelContext context(open());
    const auto clips = context.fetch<ClipItem>().value();
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(clips.size(), 2);
    EXPECT_EQ(clips[0]->snapshotFields(), snapshot);
    EXPECT_EQ(clips[0]->kind(), ClipKind::unknown);
    EXPECT_EQ(clips[0]->representations().size(), 1);
    EXPECT_EQ(clips[0]->syncedPayloads().first().encryptedData, QByteArray("sealed"));

    // The clip saved without any field set. Optional fields must read as absent after a reload,
    // not as empty values, while the text fields carry their default words.
    const ClipItem& defaults = *clips[1];
    EXPECT_EQ(defaults.kindRaw(), "unknown");
    EXPECT_EQ(defaults.categoryRaw(), "history");
    EXPECT_EQ(defaults.sourceName(), "Unknown");
    EXPECT_EQ(defaults.representationsData(), QByteArray(""));
    EXPECT_FALSE(defaults.syncedPayloadsData());
    EXPECT_FALSE(defaults.sourceIconPNGData());
    EXPECT_FALSE(defaults.customTitle());
    EXPECT_FALSE(defaults.sourceBundleIdentifier());

    const auto folders = context.fetch<SyncedCategoryItem>().value();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0]->category(), folder);
    EXPECT_EQ(folders[0]->sortOrder(), 3);
    EXPECT_EQ(folders[0]->sortKey(), 3072.0);
    // Compares the 64 bits of the double, so the time must return exactly, whatever equality Date
    // itself defines.
    EXPECT_EQ(std::bit_cast<quint64>(folders[0]->updatedAt().secondsSinceReferenceDate), std::bit_cast<quint64>(updated.secondsSinceReferenceDate));

    const auto fingerprints = context.fetch<DeletedClipFingerprint>().value();
    ASSERT_EQ(fingerprints.size(), 1);
    EXPECT_EQ(fingerprints[0]->fingerprintValue(), "abc");
    EXPECT_EQ(std::bit_cast<quint64>(fingerprints[0]->deletedAt().secondsSinceReferenceDate), std::bit_cast<quint64>(created.secondsSinceReferenceDate));
    const auto folderTombstones = context.fetch<DeletedCategoryItem>().value();
    ASSERT_EQ(folderTombstones.size(), 1);
    EXPECT_EQ(folderTombstones[0]->id(), "f-0");
    EXPECT_EQ(folderTombstones[0]->deletedAt(), updated);

    const auto entries = context.fetch<CloudSyncEntry>().value();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->wireData(), QByteArray("{\"version\":2}"));
    EXPECT_EQ(entries[0]->systemFields(), QByteArray("\x01\x02", 2));
    EXPECT_FALSE(entries[0]->pending());
    EXPECT_TRUE(entries[0]->applied());
    const auto checkpoints = context.fetch<CloudSyncCheckpoint>().value();
    ASSERT_EQ(checkpoints.size(), 1);
    // The test set neither the id nor the device ID, so both come from make(). The engine state
    // was not set either and must stay absent.
    EXPECT_EQ(checkpoints[0]->id(), "v2");
    EXPECT_EQ(checkpoints[0]->deviceID().size(), 36);
    EXPECT_EQ(checkpoints[0]->clock(), 42);
    EXPECT_TRUE(checkpoints[0]->suspended());
    EXPECT_FALSE(checkpoints[0]->engineState());
}

// The store enforces no uniqueness: two tombstones may share a fingerprint and two clips may share
// an id. Code that looks a record up by such a value must expect more than one match.
TEST_F(ModelRecordsTest, DuplicatesAreRepresentable)
{
    ModelContext context(open());
    context.insert(DeletedClipFingerprint::make("same", Date { 1 }));
    context.insert(DeletedClipFingerprint::make("same", Date { 2 }));
    auto clip = ClipItem::make();
    context.insert(clip);
    // The snapshot carries the id along, so this is a second record with the first one's identity.
    context.insert(ClipItem::initFromSnapshot(clip->snapshotFields()));
    ASSERT_TRUE(context.save());
    EXPECT_EQ(context.fetchCount<DeletedClipFingerprint>(), 2);
    EXPECT_EQ(context.fetchCount<ClipItem>(), 2);
}

// One date fills the created time, the updated time and the sort key, here 700000000.25 seconds.
// The fraction is exact in binary, so plain equality works.
TEST(ClipItemRecord, NewClipFromParsedClip)
{
    const Date date { 700000000.25 };
    auto clip = ClipItem::initFromParsedClip(parsedImage(), ClipCategory::history(), date);
    EXPECT_EQ(clip->kind(), ClipKind::image);
    EXPECT_EQ(clip->createdAt(), date);
    EXPECT_EQ(clip->updatedAt(), date);
    EXPECT_EQ(clip->sortKey(), 700000000.25);
    EXPECT_EQ(clip->categoryRaw(), "history");
    EXPECT_EQ(clip->fingerprintValue(), "f00d");
    EXPECT_EQ(clip->width(), 1280);
    EXPECT_EQ(clip->payloadByteCount(), 1020);
    EXPECT_FALSE(clip->isFavorite());
    EXPECT_FALSE(clip->customTitle());
    EXPECT_EQ(clip->sourceIconData(), QByteArray("\x89PNG icon", 9));
    EXPECT_EQ(clip->representations(), parsedImage().representations);
    // Decodes the stored bytes separately, so the check does not rest on a list the clip may hold
    // in memory.
    EXPECT_EQ(decodeRepresentations(clip->representationsData()), parsedImage().representations);
    EXPECT_FALSE(clip->syncedPayloadsData());
    EXPECT_FALSE(clip->isFromUniversalClipboard());
    // Equal input still gives a new id on each call.
    EXPECT_NE(clip->id(), ClipItem::initFromParsedClip(parsedImage(), ClipCategory::history(), date)->id());
}

TEST(ClipItemRecord, TitlesAndRenames)
{
    struct Case {
        const char* kindRaw;
        std::optional<QString> customTitle;
        const char* expectedTitle;
    };
    // A custom title wins once trimmed, unless nothing is left: "  Note \n" shows as "Note", but "
    // \n " falls back to the kind's "Text". Kinds match by case, so "Image" is unknown and shows
    // as "Clip".
    const Case titles[] = {
        { "image", std::nullopt, "Image" },
        { "Image", std::nullopt, "Clip" },
        { "richText", std::nullopt, "Formatted Text" },
        { "text", QStringLiteral(" \n "), "Text" },
        { "text", QStringLiteral("  Note \n"), "Note" },
        { "link", QStringLiteral("Docs"), "Docs" },
    };
    for (const Case& c : titles) {
        ClipItem clip;
        clip.setKindRaw(c.kindRaw);
        clip.setCustomTitle(c.customTitle);
        EXPECT_EQ(clip.displayTitle(), c.expectedTitle) << c.kindRaw;
    }

    struct Rename {
        const char* title;
        std::optional<QString> stored;
    };
    // rename trims first, then stores nothing if the result is blank or equals the kind's own
    // title. " Image " becomes "Image" and clears the custom title; "image" differs by case and is
    // kept.
    const Rename renames[] = {
        { " Image ", std::nullopt },
        { "image", QStringLiteral("image") },
        { "  ", std::nullopt },
        { " Holiday\n", QStringLiteral("Holiday") },
    };
    for (const Rename& r : renames) {
        ClipItem clip;
        clip.setKind(ClipKind::image);
        // Starts from a stored title, so an absent result proves that rename cleared it.
        clip.setCustomTitle(QStringLiteral("before"));
        clip.rename(r.title);
        EXPECT_EQ(clip.customTitle(), r.stored) << r.title;
    }
}

TEST_F(ModelRecordsTest, UnreadableListsReadEmptyAndStayCachedUntilReplaced)
{
    ClipItemSnapshot snapshot = ClipItem::make()->snapshotFields();
    // One entry the decoder does not accept makes the whole list read as empty, without an error
    // to the caller.
    snapshot.representationsData = R"([{"typeIdentifier":"image/jpeg","role":"jpeg","payload":{"fileName":"A","byteCount":1}}])";
    auto clip = ClipItem::initFromSnapshot(snapshot);
    EXPECT_TRUE(clip->representations().isEmpty());
    EXPECT_TRUE(clip->representations().isEmpty());

    const QList<ClipRepresentation> list { representation("image/png", ClipRepresentationRole::png, "A.png", 1) };
    // A new list must replace the cached empty answer as well as the stored bytes.
    clip->setRepresentations(list);
    EXPECT_EQ(clip->representations(), list);

    // Synced payloads: absent reads empty; storing equal lists writes nothing.
    EXPECT_TRUE(clip->syncedPayloads().isEmpty());
    // An empty list equals an absent one, so the field stays absent instead of turning into an
    // encoded empty list.
    EXPECT_FALSE(clip->setSyncedPayloads({}));
    EXPECT_FALSE(clip->syncedPayloadsData());
    const QList<SyncedClipPayload> payloads { { "A.png", QByteArray("box") } };
    EXPECT_TRUE(clip->setSyncedPayloads(payloads));
    EXPECT_FALSE(clip->setSyncedPayloads(payloads));
    EXPECT_EQ(clip->syncedPayloads(), payloads);

    // The same holds for a record loaded from the database.
    {
        ModelContext context(open());
        context.insert(clip);
        ASSERT_TRUE(context.save());
    }
    ModelContext reopened(open());
    auto loaded = reopened.fetch<ClipItem>().value().first();
    EXPECT_EQ(loaded->representations(), list);
    EXPECT_EQ(loaded->syncedPayloads(), payloads);
    EXPECT_FALSE(loaded->setSyncedPayloads(payloads));
    // Neither reading the lists nor setting an equal one may mark the context as changed.
    EXPECT_FALSE(reopened.hasChanges());
}

TEST_F(ModelRecordsTest, RemovedClipAnswersWithWhatItKnewAndIgnoresWrites)
{
    const QList<ClipRepresentation> list { representation("text/plain", ClipRepresentationRole::plainText, "A.txt", 2) };
    {
        ModelContext context(open());
        auto clip = ClipItem::initFromParsedClip(parsedImage(), ClipCategory::history(), Date { 1 });
        clip->setRepresentations(list);
        context.insert(clip);
        ASSERT_TRUE(context.save());
    }
    ModelContext context(open());
    const auto clips = context.fetch<ClipItem>().value();
    auto decoded = clips.first();
    // Reading the list before removal is what lets the clip still answer with it afterwards.
    EXPECT_EQ(decoded->representations(), list);
    auto neverRead = ClipItem::initFromSnapshot(decoded->snapshotFields());
    context.insert(neverRead);
    ASSERT_TRUE(context.save());
    // The copy inserted last. Its lists are deliberately not read before the removal.
    auto unread = context.fetch<ClipItem>().value().last();

    context.remove(*decoded);
    context.remove(*unread);
    ASSERT_TRUE(context.save());

    EXPECT_EQ(decoded->representations(), list);
    // A write to a removed clip is dropped: the old list remains.
    decoded->setRepresentations({});
    EXPECT_EQ(decoded->representations(), list);
    decoded->setSourceIcon(QByteArray("new"));
    EXPECT_FALSE(decoded->setSyncedPayloads({ { "x", "y" } }));

    // Never decoded before removal: empty lists, no database read.
    EXPECT_TRUE(unread->representations().isEmpty());
    EXPECT_TRUE(unread->syncedPayloads().isEmpty());
    // Also covers the setters called on the removed clip above: none of them may leave a change
    // waiting to be saved.
    EXPECT_FALSE(context.hasChanges());
}

TEST(SyncedCategoryItemRecord, ApplyWritesOnlyRealChanges)
{
    const ClipCategory folder { "f", "Work", ClipFolderColor::blue, std::nullopt };
    auto record = SyncedCategoryItem::initFromCategory(folder, 2, 2048.0, Date { 10 });
    // A later date alone is no change, so apply returns false and the old time stays.
    EXPECT_FALSE(record->apply(folder, 2, 2048.0, Date { 20 }));
    EXPECT_EQ(record->updatedAt(), Date { 10 });

    // Despite the variable's name, the field that changes is the custom colour.
    ClipCategory renamed = folder;
    renamed.customColorHex = QStringLiteral("#FFFFFF");
    EXPECT_TRUE(record->apply(renamed, 2, 2048.0, Date { 30 }));
    EXPECT_EQ(record->updatedAt(), Date { 30 });
    EXPECT_EQ(record->customColorHex(), QStringLiteral("#FFFFFF"));
    EXPECT_TRUE(record->apply(renamed, 2, 2048.5, Date { 31 }));

    // "grey" reads as gray, so the category looks equal, yet apply still reports a change and
    // rewrites the raw text as "gray". The comparison must therefore see the stored spelling, not
    // just the decoded colour.
    record->setColorNameRaw("grey");
    EXPECT_EQ(record->category().colorName, ClipFolderColor::gray);
    ClipCategory gray = record->category();
    EXPECT_TRUE(record->apply(gray, 2, 2048.5, Date { 40 }));
    EXPECT_EQ(record->colorNameRaw(), "gray");
}

// touch moves the time forward for a strictly later date alone: from 100, both 100 and 50 return
// false and 150 returns true. Applying the same dates in another order thus ends at the same
// latest time.
TEST(TombstoneRecords, TouchOnlyMovesLater)
{
    DeletedClipFingerprint fingerprint("abc", Date { 100 });
    EXPECT_FALSE(fingerprint.touch(Date { 100 }));
    EXPECT_FALSE(fingerprint.touch(Date { 50 }));
    EXPECT_EQ(fingerprint.deletedAt(), Date { 100 });
    EXPECT_TRUE(fingerprint.touch(Date { 150 }));
    EXPECT_EQ(fingerprint.deletedAt(), Date { 150 });

    DeletedCategoryItem folder("f", Date { 5 });
    EXPECT_FALSE(folder.touch(Date { 4 }));
    EXPECT_TRUE(folder.touch(Date { 6 }));
    EXPECT_EQ(folder.deletedAt(), Date { 6 });
}
