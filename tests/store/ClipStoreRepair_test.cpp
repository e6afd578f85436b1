#include "store/StoreMachine.h"

#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/ModelSchema.h"
#include "platform/AppPaths.h"
#include "platform/persistence/ModelContext.h"
#include "platform/persistence/SqliteStatement.h"
#include "store/ClipEdits.h"
#include "store/ClipIngest.h"

#include <QSignalSpy>
#include <gmock/gmock.h>

namespace vorlen::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

const QString trips = QStringLiteral("trips");

class RepairTest : public ::testing::Test {
protected:
    RepairTest()
    {
        machine.skipSamples();
        machine.open();
    }

    ClipStore& store() { return *machine.store; }

    std::shared_ptr<ClipItem> addClip(const QString& folder, const QString& text, const QString& fingerprint,
        Date createdAt, std::optional<Date> updatedAt = std::nullopt)
    {
        ParsedClip parsed = machine.textCapture(text);
        parsed.fingerprint.value = fingerprint;
        std::shared_ptr<ClipItem> clip = ClipItem::initFromParsedClip(parsed, ClipCategory::fallback(folder), createdAt);
        clip->setUpdatedAt(updatedAt.value_or(createdAt));
        store().context().insert(clip);
        return clip;
    }

    void repairingReload()
    {
        store().reloadClips(false, true);
    }

    QMap<QString, Date> fingerprintTombstones()
    {
        QMap<QString, Date> result;
        for (const auto& row : store().context().fetch<DeletedClipFingerprint>().value_or(QList<std::shared_ptr<DeletedClipFingerprint>> {}))
            result.insert(row->fingerprintValue(), row->deletedAt());
        return result;
    }

    ManualClock clock { Date { 800000000.0 } };
    StoreMachine machine { clock };
    // A day before the clock: tombstones older than their lifetime are gone.
    const Date deletedAt { 800000000.0 - 24 * 60 * 60 };
};

// ---------------------------------------------------------------------------
// Tombstone coverage at its boundary

struct CoverageCase {
    const char* label;
    double createdOffset;
    double updatedOffset;
    bool survives;
};

class CoverageTest : public RepairTest, public ::testing::WithParamInterface<CoverageCase> { };

TEST_P(CoverageTest, ATombstoneCoversClipsNotStrictlyNewerThanIt)
{
    const CoverageCase& c = GetParam();
    const Date created = deletedAt.addingSeconds(c.createdOffset);
    const Date updated = deletedAt.addingSeconds(c.updatedOffset);
    auto byFingerprint = addClip(QStringLiteral("history"), QStringLiteral("Gate code"), QStringLiteral("fp-gone"), created, updated);
    auto byFolder = addClip(trips, QStringLiteral("Boarding pass"), QStringLiteral("fp-trip"), created, updated);
    store().context().insert(DeletedClipFingerprint::make(QStringLiteral("fp-gone"), deletedAt));
    store().context().insert(DeletedCategoryItem::make(trips, deletedAt));

    repairingReload();

    EXPECT_EQ(machine.ids().contains(byFingerprint->id()), c.survives);
    EXPECT_EQ(machine.ids().contains(byFolder->id()), c.survives);
    // A clip of a deleted folder leaves the folder's date on its content.
    if (!c.survives)
        EXPECT_EQ(fingerprintTombstones().value(QStringLiteral("fp-trip")), deletedAt);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, CoverageTest,
    ::testing::Values(CoverageCase { "BothAtTheDate", 0, 0, false },
        CoverageCase { "CreatedAtTheDateUpdatedAfter", 0, 1, false },
        CoverageCase { "CreatedBeforeUpdatedAfter", -1, 1, false },
        CoverageCase { "CreatedAfterUpdatedAtTheDate", 1, 0, false },
        CoverageCase { "BothOneSecondBefore", -1, -1, false },
        CoverageCase { "BothOneSecondAfter", 1, 1, true }),
    [](const ::testing::TestParamInfo<CoverageCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Folder tombstones

TEST_F(RepairTest, AFolderDeletionKeepsCopiesThatStayInOtherFolders)
{
    const Date before = deletedAt.addingSeconds(-60);
    auto kept = addClip(trips, QStringLiteral("Gate code"), QStringLiteral("fp-kept"), before);
    auto historyCopy = addClip(QStringLiteral("history"), QStringLiteral("Gate code"), QStringLiteral("fp-kept"), before);
    auto alone = addClip(trips, QStringLiteral("Locker"), QStringLiteral("fp-alone"), before);
    auto changedLater = addClip(trips, QStringLiteral("Locker"), QStringLiteral("fp-alone"), deletedAt.addingSeconds(1));
    store().context().insert(DeletedCategoryItem::make(trips, deletedAt));

    repairingReload();

    // The history copy keeps that content: no tombstone may reach it, here or
    // on another machine. Content kept nowhere else is tombstoned with the
    // folder's date, which spares what was made after the deletion.
    EXPECT_THAT(machine.ids(), UnorderedElementsAre(historyCopy->id(), changedLater->id()));
    EXPECT_THAT(fingerprintTombstones().keys(), ElementsAre("fp-alone"));
    EXPECT_EQ(fingerprintTombstones().value(QStringLiteral("fp-alone")), deletedAt);
    EXPECT_FALSE(machine.payloadExists(kept->representations().first().payload.fileName));
    EXPECT_FALSE(machine.payloadExists(alone->representations().first().payload.fileName));
}

TEST_F(RepairTest, DoubledFolderTombstonesCollapseAndHistoryIsNeverDeleted)
{
    auto historyClip = addClip(QStringLiteral("history"), QStringLiteral("Gate code"), QStringLiteral("fp"), deletedAt);
    auto first = DeletedCategoryItem::make(trips, deletedAt);
    store().context().insert(first);
    store().context().insert(DeletedCategoryItem::make(trips, deletedAt));
    store().context().insert(DeletedCategoryItem::make(QStringLiteral("history"), deletedAt.addingSeconds(10)));
    store().context().insert(DeletedCategoryItem::make(QString(), deletedAt));

    repairingReload();
    auto rows = store().context().fetch<DeletedCategoryItem>().value();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first(), first);
    EXPECT_TRUE(machine.ids().contains(historyClip->id()));

    repairingReload();
    EXPECT_EQ(store().context().fetch<DeletedCategoryItem>().value(), rows);
    EXPECT_TRUE(machine.ids().contains(historyClip->id()));
}

// ---------------------------------------------------------------------------
// Dates, fingerprint tombstones and duplicates

TEST_F(RepairTest, AClipWithoutSortKeyGetsItsCreationDate)
{
    auto unsorted = addClip(QStringLiteral("history"), QStringLiteral("A"), QStringLiteral("fp-a"), Date { 86400 }, Date { 10 });
    unsorted->setSortKey(0);
    auto sorted = addClip(QStringLiteral("history"), QStringLiteral("B"), QStringLiteral("fp-b"), Date { 86400 }, Date { 10 });
    sorted->setSortKey(5);
    store().saveContext();

    repairingReload();

    EXPECT_EQ(unsorted->sortKey(), 86400);
    EXPECT_EQ(unsorted->updatedAt(), Date { 86400 });
    EXPECT_EQ(sorted->sortKey(), 5);
    EXPECT_EQ(sorted->updatedAt(), Date { 10 });
    EXPECT_FALSE(store().context().hasChanges());
}

TEST_F(RepairTest, DoubledFingerprintTombstonesKeepTheLatestDate)
{
    auto clip = addClip(QStringLiteral("history"), QStringLiteral("A"), QStringLiteral("fp"), deletedAt.addingSeconds(5));
    store().context().insert(DeletedClipFingerprint::make(QStringLiteral("fp"), deletedAt));
    store().context().insert(DeletedClipFingerprint::make(QStringLiteral("fp"), deletedAt.addingSeconds(10)));
    store().context().insert(DeletedClipFingerprint::make(QString(), deletedAt));

    repairingReload();

    EXPECT_FALSE(machine.ids().contains(clip->id()));
    EXPECT_EQ(store().context().fetch<DeletedClipFingerprint>().value().size(), 1);
    EXPECT_EQ(fingerprintTombstones().value(QStringLiteral("fp")), deletedAt.addingSeconds(10));
}

TEST_F(RepairTest, DuplicatesMergeIntoTheRicherClipWithoutTombstone)
{
    auto plain = addClip(QStringLiteral("history"), QStringLiteral("Gate code"), QStringLiteral("fp"), deletedAt);
    auto richer = addClip(QStringLiteral("history"), QStringLiteral("Gate code"), QStringLiteral("fp"), deletedAt.addingSeconds(-5));
    QList<ClipRepresentation> representations = richer->representations();
    representations.append(machine.textCapture(QStringLiteral("<b>Gate code</b>")).representations.first());
    representations.last().role = ClipRepresentationRole::html;
    richer->setRepresentations(representations);
    plain->setCustomTitle(QStringLiteral("Front door"));
    const QString plainFile = plain->representations().first().payload.fileName;

    repairingReload();

    EXPECT_THAT(machine.ids(), ElementsAre(richer->id()));
    EXPECT_EQ(richer->customTitle(), QStringLiteral("Front door"));
    EXPECT_FALSE(machine.payloadExists(plainFile));
    EXPECT_TRUE(fingerprintTombstones().isEmpty());
}

TEST_F(RepairTest, TextDuplicatesMergeWithinAFolderOnly)
{
    auto older = addClip(QStringLiteral("history"), QStringLiteral("Gate   Code"), QStringLiteral("fp-1"), deletedAt);
    auto newer = addClip(QStringLiteral("history"), QStringLiteral("gate code "), QStringLiteral("fp-2"), deletedAt.addingSeconds(5));
    auto inFolder = addClip(QStringLiteral("personal"), QStringLiteral("GATE CODE"), QStringLiteral("fp-3"), deletedAt);
    ParsedClip image = machine.textCapture(QStringLiteral("pixels"));
    image.kind = ClipKind::image;
    image.representations.first().role = ClipRepresentationRole::png;
    for (int i = 0; i < 2; ++i) {
        std::shared_ptr<ClipItem> clip = ClipItem::initFromParsedClip(image, ClipCategory::history(), deletedAt);
        clip->setFingerprintValue(QStringLiteral("image-%1").arg(i));
        store().context().insert(clip);
    }

    repairingReload();

    // The later updated one stays; the image clips take no part.
    EXPECT_TRUE(machine.ids().contains(newer->id()));
    EXPECT_FALSE(machine.ids().contains(older->id()));
    EXPECT_TRUE(machine.ids().contains(inFolder->id()));
    EXPECT_EQ(store().clips().size(), 4);
}

TEST_F(RepairTest, DuplicatesScatteredThroughALongListMergeAndTheResultIsSaved)
{
    // Copies far apart in the list, among clips that have no copy: three of
    // one fingerprint, two of one text under different fingerprints, and a
    // copy in another folder that stays.
    QList<std::shared_ptr<ClipItem>> unrelated;
    QList<std::shared_ptr<ClipItem>> byFingerprint;
    QList<std::shared_ptr<ClipItem>> byText;
    for (int i = 0; i < 30; ++i) {
        const Date at = deletedAt.addingSeconds(i);
        if (i == 3 || i == 14 || i == 25)
            byFingerprint.append(addClip(QStringLiteral("history"), QStringLiteral("Gate code"), QStringLiteral("fp"), at));
        else if (i == 7 || i == 21)
            byText.append(addClip(QStringLiteral("history"), i == 7 ? QStringLiteral("Parking  B2") : QStringLiteral("parking b2"),
                QStringLiteral("text-%1").arg(i), at));
        else
            unrelated.append(addClip(QStringLiteral("history"), QStringLiteral("note %1").arg(i), QStringLiteral("other-%1").arg(i), at));
    }
    auto elsewhere = addClip(trips, QStringLiteral("Gate code"), QStringLiteral("fp"), deletedAt);
    store().saveContext();

    repairingReload();

    QSet<QUuid> expected { byFingerprint.last()->id(), byText.last()->id(), elsewhere->id() };
    for (const auto& clip : unrelated)
        expected.insert(clip->id());
    EXPECT_EQ(machine.ids(), expected);
    EXPECT_EQ(store().clips().size(), expected.size());
    EXPECT_FALSE(store().context().hasChanges());

    machine.open();
    EXPECT_EQ(machine.ids(), expected);
}

// A launch finds copies and tombstoned clips through the file's indexes: the
// clips it does not merge or remove keep their titles sealed in their rows
// until they are used, and a change to one starts from what its row holds.
TEST_F(RepairTest, ALaunchOpensOnlyTheRowsItMergesOrRemoves)
{
    QList<std::shared_ptr<ClipItem>> unrelated;
    for (int i = 0; i < 12; ++i)
        unrelated.append(addClip(QStringLiteral("history"), QStringLiteral("note %1").arg(i), QStringLiteral("other-%1").arg(i),
            deletedAt.addingSeconds(i)));
    addClip(QStringLiteral("history"), QStringLiteral("Gate code"), QStringLiteral("fp"), deletedAt.addingSeconds(-30));
    auto keeper = addClip(QStringLiteral("history"), QStringLiteral("Gate code"), QStringLiteral("fp"), deletedAt.addingSeconds(30));
    auto covered = addClip(QStringLiteral("history"), QStringLiteral("Old"), QStringLiteral("gone"), deletedAt.addingSeconds(-60));
    store().context().insert(DeletedClipFingerprint::make(QStringLiteral("gone"), deletedAt));
    store().saveContext();

    // The first launch also learns the text keys these rows were stored
    // without (a capture stores its key): the second is every later one.
    machine.open();
    machine.open();

    QSet<QUuid> expected { keeper->id() };
    for (const auto& clip : unrelated)
        expected.insert(clip->id());
    EXPECT_EQ(machine.ids(), expected);
    EXPECT_TRUE(fingerprintTombstones().contains(QStringLiteral("gone")));
    for (const ClipItemPtr& clip : store().clips()) {
        if (clip->id() != keeper->id()) {
            EXPECT_TRUE(clip->hasSealedValuesPending()) << clip->id().toString().toStdString();
        }
    }

    ClipItemPtr renamed;
    for (const ClipItemPtr& clip : store().clips())
        renamed = clip->id() == unrelated[3]->id() ? clip : renamed;
    ASSERT_TRUE(renamed && renamed->hasSealedValuesPending());
    store().edits().renameClip(renamed, QStringLiteral("Locker"));
    store().saveContext();

    machine.open();
    const ClipItemPtr reread = machine.clipWithTitle(QStringLiteral("note 3"), QStringLiteral("history"));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->customTitle(), QStringLiteral("Locker"));
    EXPECT_EQ(reread->fingerprintValue(), QStringLiteral("other-3"));
    EXPECT_EQ(reread->sourceName(), QStringLiteral("Text Editor"));
    EXPECT_EQ(machine.ids(), expected);
}

// A launch learns of each row only that it has a box, and a box is read from
// its row when it is first opened: what it gives then equals what reading
// every box at once gives, held payloads too, and a box rewritten in the file
// since the launch is read as it is now.
TEST_F(RepairTest, ABoxOpenedAfterALaunchIsItsRowAsItIsThen)
{
    const QStringList texts { QStringLiteral("short note"), QString(900, QLatin1Char('h')), QString(3000, QLatin1Char('p')),
        QStringLiteral("Gate code"), QStringLiteral("another note") };
    for (qsizetype i = 0; i < texts.size(); ++i) {
        ParsedClip parsed = machine.textCapture(texts[i]);
        // Held in the row where short enough, as a capture holds it.
        Expected<ClipPayloadRef> ref = machine.vault->holdOrStorePayload(texts[i].toUtf8(), QStringLiteral("txt"));
        ASSERT_TRUE(ref.has_value());
        parsed.representations[0].payload = *ref;
        parsed.fingerprint.value = QStringLiteral("fp-%1").arg(i);
        std::shared_ptr<ClipItem> clip = ClipItem::initFromParsedClip(parsed, ClipCategory::fallback(QStringLiteral("history")),
            deletedAt.addingSeconds(double(i)));
        if (i == 1)
            clip->setCustomTitle(QStringLiteral("Named"));
        store().context().insert(clip);
    }
    store().saveContext();
    machine.open();
    machine.open();
    machine.world.store.reset();

    struct Sealed {
        std::optional<QString> customTitle;
        QString previewTitle, previewSubtitle, sourceName, fingerprint;
        std::optional<QString> sourceBundle;
        QHash<QString, QByteArray> held;
        bool operator==(const Sealed&) const = default;
    };
    const auto sealed = [](const ClipItem& clip) {
        return Sealed { clip.customTitle(), clip.previewTitle(), clip.previewSubtitle(), clip.sourceName(), clip.fingerprintValue(),
            clip.sourceBundleIdentifier(), clip.heldPayloadsByName() };
    };
    const auto boxOf = [](sqlite3* db, qint64 row) {
        Expected<SqliteStatement> select = SqliteStatement::prepare(db, QStringLiteral("SELECT sealedFields FROM ClipItem WHERE pk = ?"));
        EXPECT_TRUE(select && select->bind(1, row) && select->step().value_or(false));
        return select ? sqlvalue::toOptionalBytes(select->column(0)).value_or(QByteArray()) : QByteArray();
    };
    const auto setBox = [](sqlite3* db, qint64 row, const QByteArray& box) {
        Expected<SqliteStatement> update = SqliteStatement::prepare(db, QStringLiteral("UPDATE ClipItem SET sealedFields = ? WHERE pk = ?"));
        ASSERT_TRUE(update && update->bind(1, box) && update->bind(2, row) && update->run());
    };

    // Every box read at once, and the gate code's box as a rename seals it,
    // put back as it was.
    QHash<QUuid, Sealed> full;
    QUuid gateID;
    qint64 gateRow = 0;
    QByteArray renamedBox;
    {
        Expected<std::shared_ptr<ModelContainer>> container = openClipDatabase(AppPaths::mainDatabasePath(), machine.vault->rowSealing());
        ASSERT_TRUE(container.has_value()) << container.error().description().toStdString();
        ModelContext other(*container);
        const QList<std::shared_ptr<ClipItem>> clips = other.fetch<ClipItem>().value_or(QList<std::shared_ptr<ClipItem>> {});
        ASSERT_TRUE(other.openPendingBoxes(ClipItem::recordType()).has_value());
        ASSERT_EQ(clips.size(), texts.size());
        std::shared_ptr<ClipItem> gate;
        for (const std::shared_ptr<ClipItem>& clip : clips) {
            full.insert(clip->id(), sealed(*clip));
            gate = clip->previewTitle() == texts[3] ? clip : gate;
        }
        ASSERT_TRUE(gate);
        gateID = gate->id();
        Expected<SqliteStatement> row = SqliteStatement::prepare((*container)->handle(), QStringLiteral("SELECT pk FROM ClipItem WHERE id = ?"));
        ASSERT_TRUE(row && row->bind(1, gateID.toRfc4122()) && row->step().value_or(false));
        gateRow = sqlvalue::toInteger(row->column(0));
        row->reset();
        const QByteArray stored = boxOf((*container)->handle(), gateRow);
        gate->setCustomTitle(QStringLiteral("Locker"));
        ASSERT_TRUE(other.save().has_value());
        renamedBox = boxOf((*container)->handle(), gateRow);
        ASSERT_NE(renamedBox, stored);
        setBox((*container)->handle(), gateRow, stored);
    }

    machine.open();
    ClipItemPtr gate;
    for (const ClipItemPtr& clip : store().clips()) {
        EXPECT_TRUE(clip->hasSealedValuesPending());
        if (clip->id() == gateID)
            gate = clip;
    }
    ASSERT_TRUE(gate);
    setBox(store().context().container().handle(), gateRow, renamedBox);
    for (const ClipItemPtr& clip : store().clips()) {
        Sealed expected = full.value(clip->id());
        if (clip == gate)
            expected.customTitle = QStringLiteral("Locker");
        EXPECT_EQ(sealed(*clip), expected) << clip->previewTitle().left(20).toStdString();
    }
    // The short texts were held in their rows, the long one was not.
    for (const Sealed& clip : std::as_const(full))
        EXPECT_EQ(clip.held.size(), clip.previewTitle == texts[2] ? 0 : 1) << clip.previewTitle.left(20).toStdString();
}

// ---------------------------------------------------------------------------
// A launch's result stands at the next launch

// Copies of one text that arrived under fingerprints of their own (as a
// peer's clips do) outlived a deletion of that text under its real
// fingerprint: they were in the list when it happened and it left them.
class OutlivedDeletionTest : public RepairTest {
protected:
    OutlivedDeletionTest()
    {
        const QByteArray bytes = text.toUtf8();
        realFingerprint = makeFingerprint({ fingerprintComponent(ClipRepresentationRole::plainText, bytes) });
        older = addClip(QStringLiteral("history"), text, QStringLiteral("peer-1"), deletedAt.addingSeconds(-20));
        newer = addClip(QStringLiteral("history"), text, QStringLiteral("peer-2"), deletedAt.addingSeconds(-10));
        store().context().insert(DeletedClipFingerprint::make(realFingerprint, deletedAt));
        store().saveContext();
    }

    const QString text = QStringLiteral("garden plan");
    QString realFingerprint;
    std::shared_ptr<ClipItem> older;
    std::shared_ptr<ClipItem> newer;
};

TEST_F(OutlivedDeletionTest, MergingThemKeepsTheKeeperAtEveryLaterLaunch)
{
    repairingReload();
    EXPECT_THAT(machine.ids(), ElementsAre(newer->id()));
    EXPECT_FALSE(store().context().hasChanges());

    for (int launch = 0; launch < 2; ++launch) {
        machine.open();
        EXPECT_THAT(machine.ids(), ElementsAre(newer->id())) << "launch " << launch;
        EXPECT_EQ(fingerprintTombstones().value(realFingerprint), deletedAt);
    }
}

TEST_F(OutlivedDeletionTest, CapturingTheTextAgainKeepsTheClipItMovesToTheFront)
{
    older->setCategoryRaw(QStringLiteral("personal"));
    store().saveContext();
    store().reloadClips(false, false);

    EXPECT_EQ(store().ingest().insertCapturedClip(machine.textCapture(text)), ClipInsertOutcome::movedToFront());
    machine.settle();
    ASSERT_EQ(store().clips().first()->id(), newer->id());

    machine.open();
    EXPECT_THAT(machine.ids(), UnorderedElementsAre(older->id(), newer->id()));
}

// A launch that finds no two stored clips sharing a fingerprint or a text
// key in a folder notes so in the file, and later launches compare only the
// rows written since with the rest. A copy that comes about by any write
// after the note is still merged, as a comparison of every row would merge
// it, and a copy in another folder still stays.
class LaterCopyTest;

struct LaterCopyCase {
    const char* label;
    // Turns what the first launch read into a copy of "Gate code" in history
    // (by fingerprint alone: copies of one text are found without the file).
    std::function<void(LaterCopyTest& test)> write;
    // Then a new copy is captured into history.
    bool captureCopy;
    qsizetype clipsAfter;
    qsizetype inTripsAfter;
};

class LaterCopyTest : public RepairTest, public ::testing::WithParamInterface<LaterCopyCase> {
public:
    using RepairTest::addClip;
    using RepairTest::deletedAt;
    using RepairTest::machine;
    using RepairTest::store;

    // A clip of another's text under a fingerprint of its own (as a peer's
    // copies come), with the text key a capture stores or none.
    std::shared_ptr<ClipItem> addTextCopy(const QString& title, bool withKey)
    {
        std::shared_ptr<ClipItem> copy = addClip(QStringLiteral("history"), title, QStringLiteral("copy of ") + title,
            deletedAt.addingSeconds(30));
        if (withKey)
            copy->setPlainTextKey(machine.clipWithTitle(title, QStringLiteral("history"))->plainTextKey());
        return copy;
    }
};

TEST_P(LaterCopyTest, ACopyWrittenAfterALaunchNotedNoneIsMergedAtTheNext)
{
    const QStringList comparedBy { QStringLiteral("fingerprintValue"), QStringLiteral("plainTextKey"), QStringLiteral("categoryRaw") };
    for (int i = 0; i < 6; ++i)
        addClip(QStringLiteral("history"), QStringLiteral("note %1").arg(i), QStringLiteral("other-%1").arg(i), deletedAt.addingSeconds(i));
    addClip(QStringLiteral("history"), QStringLiteral("Gate code"), QStringLiteral("fp"), deletedAt.addingSeconds(10));
    addClip(trips, QStringLiteral("Gate code elsewhere"), QStringLiteral("fp"), deletedAt.addingSeconds(11));
    addClip(QStringLiteral("history"), QStringLiteral("newest"), QStringLiteral("newest"), deletedAt.addingSeconds(12));
    store().saveContext();

    // The launch learns the text keys these rows were stored without (a
    // capture stores its key), and saves them before its note.
    machine.open();
    ASSERT_EQ(store().clips().size(), 9) << "a copy in another folder stays";
    ASSERT_TRUE(store().context().container().rowsComparedUpTo(ClipItem::recordType(), comparedBy).value_or(std::nullopt))
        << "the launch notes that it found no copies";

    GetParam().write(*this);
    if (GetParam().captureCopy)
        addClip(QStringLiteral("history"), QStringLiteral("Gate code again"), QStringLiteral("fp"), deletedAt.addingSeconds(20));
    store().saveContext();
    machine.open();

    const auto inTrips = [&] {
        return std::count_if(store().clips().cbegin(), store().clips().cend(), [](const ClipItemPtr& clip) { return clip->categoryRaw() == trips; });
    };
    EXPECT_EQ(store().clips().size(), GetParam().clipsAfter);
    EXPECT_EQ(inTrips(), GetParam().inTripsAfter);
    machine.open();
    EXPECT_EQ(store().clips().size(), GetParam().clipsAfter) << "the merge was saved";
    EXPECT_EQ(inTrips(), GetParam().inTripsAfter);
}

INSTANTIATE_TEST_SUITE_P(ByEveryWrite, LaterCopyTest,
    ::testing::Values(LaterCopyCase { "captured anew", [](LaterCopyTest&) {}, true, 9, 1 },
        LaterCopyCase { "fingerprint changed",
            [](LaterCopyTest& test) {
                test.machine.clipWithTitle(QStringLiteral("note 2"), QStringLiteral("history"))->setFingerprintValue(QStringLiteral("fp"));
            },
            false, 8, 1 },
        LaterCopyCase { "moved into the folder",
            [](LaterCopyTest& test) {
                test.store().edits().moveClipToFolder(test.machine.clipWithTitle(QStringLiteral("Gate code elsewhere"), trips),
                    ClipCategory::fallback(ClipCategory::historyID()));
            },
            false, 8, 0 },
        // The newest row goes, and the file gives its key to the next row.
        LaterCopyCase { "stored under a key the note covers",
            [](LaterCopyTest& test) {
                test.store().context().remove(*test.machine.clipWithTitle(QStringLiteral("newest"), QStringLiteral("history")));
                test.store().saveContext();
            },
            true, 8, 1 },
        LaterCopyCase { "text copied anew", [](LaterCopyTest& test) { test.addTextCopy(QStringLiteral("note 2"), true); }, false, 9, 1 },
        LaterCopyCase { "text key changed",
            [](LaterCopyTest& test) {
                test.machine.clipWithTitle(QStringLiteral("note 3"), QStringLiteral("history"))
                    ->setPlainTextKey(test.machine.clipWithTitle(QStringLiteral("note 2"), QStringLiteral("history"))->plainTextKey());
            },
            false, 8, 1 },
        LaterCopyCase { "text key not yet stored", [](LaterCopyTest& test) { test.addTextCopy(QStringLiteral("note 2"), false); },
            false, 9, 1 }),
    [](const ::testing::TestParamInfo<LaterCopyCase>& info) {
        QString name = QString::fromLatin1(info.param.label);
        name.remove(QLatin1Char(' '));
        return name.toStdString();
    });

TEST_F(RepairTest, NothingToRepairChangesNothing)
{
    addClip(QStringLiteral("history"), QStringLiteral("Gate code"), QStringLiteral("fp"), deletedAt);
    store().context().insert(DeletedClipFingerprint::make(QStringLiteral("fp"), deletedAt.addingSeconds(-1)));
    store().saveContext();
    store().reloadClips(false, false);

    // A repair would save and publish the list a second time.
    QSignalSpy published(&store(), &ClipStore::clipsChanged);
    repairingReload();
    EXPECT_EQ(published.count(), 1);
    EXPECT_FALSE(store().context().hasChanges());
}

} // namespace
} // namespace vorlen::test
