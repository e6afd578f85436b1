/*
 * Pins down which clips a deletion takes along, which tombstones it leaves and how long those
 * last. The tests put clips into the store, either with chosen fingerprints, titles, kinds and
 * sizes through addClips or as real captures, then delete through the store's deletion object or
 * let the history limit trim. A deletion changes the live list and the tombstone rows at once,
 * while the payload files wait for the debounced save, so settling the machine separates the two
 * stages. Opening the machine again stands for a program start, which clears old tombstones too.
 */
#include "store/StoreMachine.h"
#include "store/ClipDeletion.h"
#include "store/ClipPayloadAccess.h"

#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/SyncedCategoryItem.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipFolderRecords.h"
#include "store/ClipSearch.h"

#include <gmock/gmock.h>

namespace vorlen::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

const QString history = QStringLiteral("history");
const QString notes = QStringLiteral("personal");
const QString links = QStringLiteral("usefulLinks");

// One clip to put into the store before a deletion.
struct ClipRecipe {
    QString name; // a name of the test's own, kept in the custom title
    QString folder;
    QString text; // the payload; also the preview title unless `title` is set
    QString fingerprint;
    // Left unset, the title is the text; an empty string gives a clip with no title, which can
    // match a titled clip of the same content where two different titles would not.
    std::optional<QString> title = std::nullopt;
    ClipKind kind = ClipKind::text;
    qint64 byteCount = -1; // the text's size unless set
};

class DeletionTest : public ::testing::Test {
protected:
    DeletionTest()
    {
        machine.skipSamples();
        machine.open();
    }

    ClipStore& store() { return *machine.store; }

    // Inserts the clips directly, oldest last, and publishes them.
    void addClips(const QList<ClipRecipe>& recipes)
    {
        // Each recipe is ten seconds older than the one before: the third of a list is created 20
        // seconds before the clock's time.
        double age = 0;
        for (const ClipRecipe& recipe : recipes) {
            // Starts from a text capture, so the payload is text whatever kind is set afterwards;
            // an image recipe differs from a text one in its kind, not in its bytes.
            ParsedClip parsed = machine.textCapture(recipe.text);
            parsed.kind = recipe.kind;
            // Set by hand, so that equal text can carry different fingerprints and matching by
            // text can be tested apart from matching by fingerprint.
            parsed.fingerprint.value = recipe.fingerprint;
            parsed.previewTitle = recipe.title.value_or(recipe.text);
            if (recipe.byteCount >= 0)
                parsed.payloadByteCount = recipe.byteCount;
            std::shared_ptr<ClipItem> clip
                = ClipItem::initFromParsedClip(parsed, ClipCategory::fallback(recipe.folder), clock.now().addingSeconds(-age));
            clip->setCustomTitle(recipe.name);
            store().context().insert(clip);
            age += 10;
        }
        // The rows went in past the store, so its own list shows them only after the save and the
        // reload.
        store().saveContext();
        store().reloadClips(false, false);
    }

    ClipItemPtr named(const QString& name) const
    {
        for (const ClipItemPtr& clip : machine.store->clips()) {
            if (clip->customTitle() == name)
                return clip;
        }
        return nullptr;
    }

    QStringList names() const
    {
        QStringList result;
        for (const ClipItemPtr& clip : machine.store->clips())
            result.append(clip->customTitle().value_or(QString()));
        return result;
    }

    // Keyed by fingerprint, so several rows for one fingerprint fold into one entry;
    // fingerprintTombstoneRows counts the rows themselves.
    QMap<QString, Date> fingerprintTombstones()
    {
        QMap<QString, Date> result;
        for (const auto& row : store().context().fetch<DeletedClipFingerprint>().value_or(QList<std::shared_ptr<DeletedClipFingerprint>> {}))
            result.insert(row->fingerprintValue(), row->deletedAt());
        return result;
    }

    qsizetype fingerprintTombstoneRows(const QString& fingerprint)
    {
        return store().context().fetch<DeletedClipFingerprint>({ [&](const DeletedClipFingerprint& row) {
            return row.fingerprintValue() == fingerprint;
        } }).value().size();
    }

    ManualClock clock { Date { 800000000.0 } };
    StoreMachine machine { clock };
};

// ---------------------------------------------------------------------------
// Deletion groups and the tombstones they leave

struct DeletionCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* label;
    QList<ClipRecipe> clips;
    QString target;
    // Names of the clips that stay; the others of the case must go. A target with a fingerprint
    // takes clips of its own side, history or folder, that share it, or that have the same text
    // ignoring case and repeated spaces, a matching kind group and no differing title. In the
    // first case the target has no fingerprint and goes alone, although the text is equal.
    QStringList remaining;
    // Fingerprints expected to get a tombstone. A history group leaves none when a folder holds
    // the content, not even for a near-duplicate's own fingerprint. A folder group leaves out just
    // the fingerprints a remaining clip still has, so a surviving history copy with fp-a means
    // only fp-b is recorded.
    QStringList tombstones;
};

class DeletionGroupTest : public DeletionTest, public ::testing::WithParamInterface<DeletionCase> { };

TEST_P(DeletionGroupTest, RemovesTheGroupAndWritesTheTombstonesOfItsRule)
{
    const DeletionCase& c = GetParam();
    addClips(c.clips);
    ClipItemPtr target = named(c.target);
    ASSERT_TRUE(target);
    QSet<QString> payloadsOfRemoved;
    for (const ClipItemPtr& clip : store().clips()) {
        if (!c.remaining.contains(clip->customTitle().value_or(QString())))
            payloadsOfRemoved.insert(clip->representations().first().payload.fileName);
    }

    store().deletion().deleteClip(target);

    EXPECT_THAT(names(), UnorderedElementsAreArray(c.remaining));
    EXPECT_THAT(fingerprintTombstones().keys(), UnorderedElementsAreArray(c.tombstones));
    EXPECT_EQ(store().pendingInteractionSaveReason(), QStringLiteral("delete"));
    EXPECT_TRUE(store().hasPendingSave());
    // The files go with the save that removes their rows, not before it.
    for (const QString& fileName : payloadsOfRemoved)
        EXPECT_TRUE(machine.payloadExists(fileName)) << fileName.toStdString();
    machine.settle();
    for (const QString& fileName : payloadsOfRemoved)
        EXPECT_FALSE(machine.payloadExists(fileName)) << fileName.toStdString();
}

// At 256000 bytes a clip still matches the target by its text and goes, leaving fp-c; at 256001 it
// matches by fingerprint only, and as fp-b is not fp-a it stays. Images follow the same rule: the
// one with fp-a goes although the target is text, the one with fp-b stays although its text is
// equal. Titles are compared without their outer spaces, so a Door with a trailing space equals
// one with a leading space.
INSTANTIATE_TEST_SUITE_P(Cases, DeletionGroupTest,
    ::testing::Values(
        DeletionCase { "HistoryClipWithoutFingerprintGoesAlone",
            { { "target", history, "note", "" }, { "same text", history, "note", "" } }, "target", { "same text" }, {} },
        DeletionCase { "HistoryClipWithFolderCopyTakesHistoryNearDuplicatesWithoutTombstone",
            { { "target", history, "Gate code 4471", "fp-a" }, { "same fp", history, "Gate code 4471", "fp-a" },
                { "same text", history, "gate  CODE 4471", "fp-b", QString() },
                { "other title", history, "Gate code 4471", "fp-c", QStringLiteral("Door") },
                { "folder copy", notes, "Gate code 4471", "fp-a" } },
            "target", { "other title", "folder copy" }, {} },
        DeletionCase { "FolderCopyFoundByContentKeyCountsToo",
            { { "target", history, "Gate code", "fp-a" }, { "folder copy", notes, "gate code", "fp-z", QString() } }, "target",
            { "folder copy" }, {} },
        DeletionCase { "HistoryClipWithoutCopyLeavesOneTombstonePerFingerprint",
            { { "target", history, "Gate code", "fp-a" }, { "same fp", history, "Gate code", "fp-a" },
                { "same text", history, "gate code", "fp-b", QString() }, { "unrelated", history, "Other", "fp-c" } },
            "target", { "unrelated" }, { "fp-a", "fp-b" } },
        DeletionCase { "FolderClipWhoseFingerprintLivesElsewhereLeavesNoTombstoneForIt",
            { { "target", notes, "Gate code", "fp-a" }, { "same text", notes, "gate code", "fp-b", QString() },
                { "history copy", history, "Gate code", "fp-a" } },
            "target", { "history copy" }, { "fp-b" } },
        DeletionCase { "DifferentNonEmptyTitlesAreNotOneGroup",
            { { "target", notes, "Gate code", "fp-a", QStringLiteral("Front door") },
                { "same text", notes, "Gate code", "fp-b", QStringLiteral("Back door") } },
            "target", { "same text" }, { "fp-a" } },
        DeletionCase { "EqualTrimmedTitlesAreOneGroup",
            { { "target", notes, "Gate code", "fp-a", QStringLiteral("Door ") },
                { "same text", notes, "Gate code", "fp-b", QStringLiteral(" Door") } },
            "target", {}, { "fp-a", "fp-b" } },
        DeletionCase { "OtherKindGroupIsNotADuplicate",
            { { "target", notes, "https://example.com", "fp-a", QString() },
                { "link", notes, "https://example.com", "fp-b", QString(), ClipKind::link } },
            "target", { "link" }, { "fp-a" } },
        DeletionCase { "AClipOverTheSizeLimitMatchesByFingerprintOnly",
            { { "target", notes, "Gate code", "fp-a" }, { "large", notes, "Gate code", "fp-b", std::nullopt, ClipKind::text, 256001 },
                { "at limit", notes, "Gate code", "fp-c", std::nullopt, ClipKind::text, 256000 } },
            "target", { "large" }, { "fp-a", "fp-c" } },
        DeletionCase { "AnImageMatchesByFingerprintOnly",
            { { "target", notes, "Gate code", "fp-a", QString() },
                { "image", notes, "Gate code", "fp-b", QString(), ClipKind::image },
                { "image same fp", notes, "Gate code", "fp-a", QString(), ClipKind::image } },
            "target", { "image" }, { "fp-a" } }),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return std::string(info.param.label); });

TEST_F(DeletionTest, ClearingTheHistoryKeepsFolderClipsAndTheContentTheyHold)
{
    addClips({ { "kept in folder", history, "Gate code", "fp-a" }, { "alone", history, "Locker", "fp-b" },
        { "no fingerprint", history, "Scratch", "" }, { "folder copy", notes, "Gate code", "fp-a" } });

    store().deletion().clearHistory();

    EXPECT_THAT(names(), ElementsAre("folder copy"));
    // fp-a gets none because the folder copy still has it, and a clip with an empty fingerprint
    // has nothing to record, so one of three removed clips leaves a row.
    EXPECT_THAT(fingerprintTombstones().keys(), ElementsAre("fp-b"));
    EXPECT_EQ(store().pendingInteractionSaveReason(), QStringLiteral("clear_history"));
}

TEST_F(DeletionTest, DeletingAFolderCountsItsClipsAndLeavesOnlyTheFolderTombstone)
{
    addClips({ { "a", notes, "Gate code", "fp-a" }, { "a again", notes, "Gate code", "fp-a" },
        { "b", notes, "Locker", "fp-b" }, { "elsewhere", links, "Other", "fp-c" } });

    // Counts clips, not distinct contents: the two with fp-a and the one with fp-b make 3.
    EXPECT_EQ(store().deletion().deleteClipsInFolder(ClipCategory::personal()), 3);
    EXPECT_EQ(store().pendingInteractionSaveReason(), QStringLiteral("delete_batch"));
    EXPECT_EQ(store().deletion().deleteClipsInFolder(ClipCategory::personal()), 0);
    EXPECT_TRUE(store().hasPendingSave());

    const Date deletedAt = clock.now();
    // Gives the folders their records in the store first, so that the check for a missing record
    // below tests a removal.
    store().folderRecords().syncFolders(machine.preferences->categories(), true);
    // Unlike the batch delete, this saves at once, taking the pending clip deletions with it. The
    // clock has not moved, so the tombstone and the sync date must equal deletedAt exactly.
    store().deletion().deleteFolder(notes);
    EXPECT_FALSE(store().hasPendingSave());
    EXPECT_FALSE(machine.preferences->category(notes));
    EXPECT_EQ(machine.preferences->lastICloudSyncPreparedAt(), deletedAt);
    auto folderTombstones = store().context().fetch<DeletedCategoryItem>().value();
    ASSERT_EQ(folderTombstones.size(), 1);
    EXPECT_EQ(folderTombstones.first()->id(), notes);
    EXPECT_EQ(folderTombstones.first()->deletedAt(), deletedAt);
    EXPECT_TRUE(store().context().fetch<SyncedCategoryItem>({ [](const SyncedCategoryItem& r) {
        return r.id() == notes;
    } }).value().isEmpty());
    EXPECT_THAT(names(), ElementsAre("elsewhere"));
}

TEST_F(DeletionTest, TheHistoryFolderIsNeverDeletedNorTombstoned)
{
    addClips({ { "a", history, "Gate code", "fp-a" } });
    store().deletion().deleteFolder(history);
    // Called directly, so the guard is tested in the recording itself and not just in
    // deleteFolder; an empty id is turned away likewise.
    store().deletion().recordFolderTombstone(history, clock.now());
    store().deletion().recordFolderTombstone(QString(), clock.now());
    EXPECT_TRUE(store().context().fetch<DeletedCategoryItem>().value().isEmpty());
    EXPECT_TRUE(machine.preferences->category(history));
    EXPECT_THAT(names(), ElementsAre("a"));
}

TEST_F(DeletionTest, RecordingATombstoneKeepsOneRowWithTheLatestDate)
{
    const Date jan1 { 0 }, jan2 { 86400 }, jan3 { 2 * 86400 }, jan4 { 3 * 86400 };
    store().context().insert(DeletedClipFingerprint::make(QStringLiteral("fp"), jan1));
    store().context().insert(DeletedClipFingerprint::make(QStringLiteral("fp"), jan3));
    store().context().insert(DeletedClipFingerprint::make(QStringLiteral("other"), jan1));

    // A date between the two existing ones: the rows fold into one that keeps the latest of 0,
    // 86400 and 172800 seconds, so jan3 wins over the date passed in.
    store().deletion().recordFingerprintTombstone(QStringLiteral("fp"), jan2);
    EXPECT_EQ(fingerprintTombstoneRows(QStringLiteral("fp")), 1);
    EXPECT_EQ(fingerprintTombstones().value(QStringLiteral("fp")), jan3);

    store().deletion().recordFingerprintTombstone(QStringLiteral("fp"), jan4);
    EXPECT_EQ(fingerprintTombstoneRows(QStringLiteral("fp")), 1);
    EXPECT_EQ(fingerprintTombstones().value(QStringLiteral("fp")), jan4);
    EXPECT_EQ(fingerprintTombstones().value(QStringLiteral("other")), jan1);
}

TEST_F(DeletionTest, CachesForgetDeletedClipsAndAMissingPayloadIsNoError)
{
    addClips({ { "a", notes, "Gate code", "fp-a" }, { "b", notes, "Locker", "fp-b" } });
    ClipItemPtr a = named(QStringLiteral("a"));
    // Searches before the deletion, so that a result kept from here would show up in the search
    // for the longer word afterwards.
    EXPECT_EQ(store().search().searchClips(ClipCategory::personal(), QStringLiteral("ga"), {}, true, {}).size(), 1);
    // As a paste would.
    ASSERT_TRUE(store().payloadAccess().verifyPayloadFiles(*a).has_value());
    // Makes sure there is something to forget; only the clip named a has been verified, so the
    // list must end up empty, not just shorter.
    ASSERT_FALSE(store().payloadAccess().verifiedPayloadFileNames().isEmpty());
    ASSERT_TRUE(machine.vault->remove(a->representations().first().payload.fileName));

    store().deletion().deleteClip(a);

    EXPECT_THAT(names(), ElementsAre("b"));
    EXPECT_TRUE(store().search().searchClips(ClipCategory::personal(), QStringLiteral("gate"), {}, true, {}).isEmpty());
    EXPECT_TRUE(store().payloadAccess().verifiedPayloadFileNames().isEmpty());
    EXPECT_FALSE(store().lastErrorMessage());
}

TEST_F(DeletionTest, AnUnsafePayloadNameNeverLeavesThePayloadFolder)
{
    const QString outside = machine.home.filePath(QStringLiteral("outside.txt"));
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();

    addClips({ { "a", notes, "Gate code", "fp-a" } });
    ClipItemPtr a = named(QStringLiteral("a"));
    QList<ClipRepresentation> representations = a->representations();
    representations.first().payload.fileName = QStringLiteral("../outside.txt");
    a->setRepresentations(representations);

    const QList<ClipItemSnapshot> snapshots = store().deletion().makeSnapshots(a);
    ASSERT_EQ(snapshots.size(), 1);
    // The clip still gets a snapshot, but no bytes are taken for a name that points outside the
    // payload folder.
    EXPECT_TRUE(snapshots.first().encryptedPayloadsByFileName.isEmpty());
    store().deletion().deleteClip(a);
    EXPECT_TRUE(QFile::exists(outside));
}

// ---------------------------------------------------------------------------
// History trimming

TEST_F(DeletionTest, TrimmingDeletesByTheHistoryRules)
{
    // The limit counts history clips alone, so three clips can remain: two in the history and the
    // folder copy.
    machine.preferences->setMaxClips(2);
    // The made-up fp-old is not the fingerprint a capture of the same text gets, so the folder
    // copy has to be recognised by its text.
    addClips({ { "folder copy", notes, "Oldest", "fp-old" } });
    machine.capture(QStringLiteral("Oldest"));
    clock.advance(5);
    machine.capture(QStringLiteral("Middle"));
    clock.advance(5);
    machine.capture(QStringLiteral("Newest"));

    EXPECT_EQ(machine.contents(),
        QStringList({ QStringLiteral("history/Middle"), QStringLiteral("history/Newest"), QStringLiteral("personal/Oldest") }));
    // The trimmed clip's content lives on in the folder: no tombstone.
    EXPECT_TRUE(fingerprintTombstones().isEmpty());
}

// ---------------------------------------------------------------------------
// Tombstones are not kept for good

// Each deletion and each trimmed clip leaves a tombstone; once one outlives
// its lifetime it goes from memory and from the file: while the program runs
// (at a save, an hour apart at most) and when it starts.
TEST_F(DeletionTest, TombstonesGoOnceTheyOutliveTheirLifetime)
{
    constexpr double day = 24 * 60 * 60;
    // With room for two, the third capture trims Gate code 4711 on day 0 and leaves the first
    // tombstone.
    machine.preferences->setMaxClips(2);
    for (const char* text : { "Gate code 4711", "Locker 12", "Wifi password" })
        machine.capture(QString::fromLatin1(text));
    // The first copy was trimmed; the second is deleted ten days on.
    ASSERT_EQ(fingerprintTombstones().size(), 1);
    clock.advance(10 * day);
    store().deletion().deleteClip(machine.clipWithTitle(QStringLiteral("Locker 12"), history));
    machine.settle();
    ASSERT_EQ(fingerprintTombstones().size(), 2);
    const QString lockerFingerprint = machine.textCapture(QStringLiteral("Locker 12")).fingerprint.value;

    // Thirty days after the trim only the deletion's tombstone is left.
    clock.advance(deletionLifetime - 10 * day + 60);
    // Capturing leads to the save that clears expired tombstones. By now the trimmed clip's row is
    // 60 seconds past its lifetime, while the Locker one is ten days younger and stays.
    machine.capture(QStringLiteral("Bus ticket"));
    EXPECT_EQ(fingerprintTombstones().keys(), QStringList { lockerFingerprint });

    // The next start, past the deletion's lifetime too, keeps none, of
    // clips or of folders, in memory or in the file.
    store().context().insert(DeletedCategoryItem::make(QStringLiteral("old folder"), clock.now().addingSeconds(-deletionLifetime - 1)));
    store().saveContext();
    // The Locker tombstone had ten days less 60 seconds left, so eleven days put it past its
    // lifetime.
    clock.advance(11 * day);
    machine.open();
    EXPECT_TRUE(fingerprintTombstones().isEmpty());
    EXPECT_TRUE(store().context().fetch<DeletedCategoryItem>().value().isEmpty());
    // A second start reads what the first one left in the file, so rows dropped only in memory
    // would come back here.
    machine.open();
    EXPECT_TRUE(fingerprintTombstones().isEmpty());
    EXPECT_THAT(machine.contents(), UnorderedElementsAre("history/Wifi password", "history/Bus ticket"));
}

// A history at its limit leaves a tombstone for every copy it trims: they
// are bounded by count too (twice the limit), the ones deleted longest ago
// going first, while the program runs and when it starts.
TEST_F(DeletionTest, TombstonesAreBoundedByTwiceTheHistoryLimit)
{
    machine.preferences->setMaxClips(4);
    const int copies = 60;
    for (int i = 0; i < copies; ++i) {
        machine.capture(QStringLiteral("copy %1").arg(i));
        clock.advance(1);
    }
    // Sixty copies with four kept mean 56 were trimmed, copy 0 to copy 55; without the bound there
    // would be 56 rows.
    const QMap<QString, Date> kept = fingerprintTombstones();
    // The pass runs once the bound is passed by a part of it (16 at least).
    EXPECT_LE(kept.size(), 8 + 17);
    EXPECT_GE(kept.size(), 8);
    EXPECT_TRUE(kept.contains(machine.textCapture(QStringLiteral("copy %1").arg(copies - 5)).fingerprint.value));
    EXPECT_FALSE(kept.contains(machine.textCapture(QStringLiteral("copy 0")).fingerprint.value));

    // Opening cuts down to the bound itself, 2 * 4 = 8, without the slack allowed while running.
    machine.open();
    const QMap<QString, Date> atStart = fingerprintTombstones();
    ASSERT_EQ(atStart.size(), 8);
    // Runs from 48 to 55, the eight trimmed last; 56 to 59 are the four clips still in the
    // history.
    for (int i = copies - 12; i < copies - 4; ++i)
        EXPECT_TRUE(atStart.contains(machine.textCapture(QStringLiteral("copy %1").arg(i)).fingerprint.value)) << i;
    EXPECT_EQ(machine.contents().size(), 4);
}

} // namespace
} // namespace vorlen::test
