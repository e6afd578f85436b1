/*
 * Checks when sample clips enter and leave the clip store over repeated starts. Each test drives
 * one machine, and calling open() again stands for the next start, with the clips, defaults and
 * preferences of the earlier one still in place. Between starts the tests change the stored seed
 * version, the sync preference or the clips themselves, then compare ids, fingerprints and payload
 * files. Ids and file names therefore have to be collected before the step that may remove them.
 */
#include "store/StoreMachine.h"
#include "store/demo/DemoClipSeeder.h"

#include "support/store/RecordingSyncCoordinator.h"
#include "store/ClipEdits.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSyncControls.h"

#include <QImageReader>
#include <QBuffer>
#include <gmock/gmock.h>

namespace vorlen::test {
namespace {

using ::testing::Each;
using ::testing::IsEmpty;

const QString seedVersionKey = QStringLiteral("demoClipSeedVersion");

class DemoClipTest : public ::testing::Test {
protected:
    // Looks the store up on each call, so it follows whatever machine.store points to after
    // another open().
    ClipStore& store() { return *machine.store; }

    // Takes the part between the first and second dot of the fingerprint, so "demo.packing-list.x"
    // gives "packing-list". Clips without the demo prefix are skipped.
    QStringList sampleIDs() const
    {
        QStringList ids;
        for (const ClipItemPtr& clip : machine.store->clips()) {
            if (clip->fingerprintValue().startsWith(QStringLiteral("demo.")))
                ids.append(clip->fingerprintValue().section(QLatin1Char('.'), 1, 1));
        }
        return ids;
    }

    // Must stay above machine, which is constructed with it: members are built in declaration
    // order and destroyed in reverse.
    ManualClock clock { Date { 800000000.0 } };
    StoreMachine machine { clock };
};

TEST_F(DemoClipTest, AFirstStartWithoutSyncSeedsTheSamplesOnce)
{
    const Date start = clock.now();
    machine.open();

    // Fatal on purpose, because the loop below indexes the clips by recipe position and a shorter
    // list would be read past its end.
    ASSERT_EQ(store().clips().size(), 20);
    EXPECT_EQ(machine.defaults.integer(seedVersionKey), 5);
    EXPECT_EQ(machine.defaults.boolean(QStringLiteral("hasSeededDemoClips")), true);
    EXPECT_EQ(machine.preferences->lastICloudSyncPreparedAt(), start);
    const QList<DemoClipRecipe>& recipes = DemoClipSeeder::demoClipRecipes();
    QSet<QString> folders;
    for (qsizetype i = 0; i < recipes.size(); ++i) {
        // Published newest first, so in list order.
        const ClipItemPtr& clip = store().clips()[i];
        SCOPED_TRACE(recipes[i].id.toStdString());
        // Each sample is 90 seconds older than the one before: the first has the start time
        // itself, the twentieth is 19 * 90 = 1710 seconds older.
        EXPECT_EQ(clip->createdAt(), start.addingSeconds(-90.0 * double(i)));
        EXPECT_EQ(clip->customTitle(), recipes[i].displayTitle);
        EXPECT_EQ(clip->categoryRaw(), recipes[i].category.id);
        EXPECT_TRUE(clip->fingerprintValue().startsWith(QStringLiteral("demo.") + recipes[i].id + QLatin1Char('.')));
        const QList<ClipRepresentation> representations = clip->representations();
        // One dot follows the demo prefix and the others match the number of representations, so
        // two representations mean three dots. A dot inside a recipe id would break this count.
        EXPECT_EQ(clip->fingerprintValue().count(QLatin1Char('.')), 1 + representations.size());
        for (const ClipRepresentation& representation : representations)
            EXPECT_TRUE(store().payloadAccess().payloadData(representation).has_value());
        folders.insert(clip->categoryRaw());
    }
    EXPECT_EQ(folders.size(), 5);
    EXPECT_FALSE(folders.contains(QStringLiteral("history")));

    // The pictures are real 1200 x 780 PNGs.
    const ClipItemPtr photo = store().clips()[9];
    QByteArray png = store().payloadAccess().payloadData(photo->representations().first()).value();
    // QBuffer works on the array it is given without copying it, so png has to be a local that
    // outlives the reader.
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "png");
    EXPECT_EQ(reader.size(), QSize(1200, 780));

    // Seeding again would create clips with new ids, so an equal set shows that the second start
    // left the samples alone.
    const QSet<QUuid> firstIDs = machine.ids();
    machine.open();
    EXPECT_EQ(machine.ids(), firstIDs);
}

TEST_F(DemoClipTest, RealClipsAreNeverMixedWithSamples)
{
    machine.skipSamples();
    machine.open();
    machine.capture(QStringLiteral("My own clip"));
    // Without the key the next start looks like one that has never seeded, and the user's clip is
    // all that can hold the samples back.
    machine.defaults.remove(seedVersionKey);

    machine.open();
    EXPECT_EQ(store().clips().size(), 1);
    // The version is recorded even though no sample was added.
    EXPECT_EQ(machine.defaults.integer(seedVersionKey), 5);
}

TEST_F(DemoClipTest, AnOlderSeedVersionIsReplacedByTheCurrentSamples)
{
    machine.open();
    const QSet<QUuid> oldIDs = machine.ids();
    const QStringList oldFiles = machine.payloadFiles();
    // Any value below the current 5 counts as outdated here; the clips themselves are still those
    // of the first start.
    machine.defaults.setInteger(seedVersionKey, 3);

    machine.open();
    EXPECT_EQ(store().clips().size(), 20);
    // No id is shared, so the samples are created anew and not updated in place.
    EXPECT_FALSE(machine.ids().intersects(oldIDs));
    for (const QString& file : oldFiles)
        EXPECT_FALSE(machine.payloadExists(file)) << file.toStdString();
    EXPECT_EQ(machine.defaults.integer(seedVersionKey), 5);
}

TEST_F(DemoClipTest, SwitchingSyncOnRemovesTheSamplesAtTheNextStart)
{
    machine.open();
    machine.capture(QStringLiteral("My own clip"));
    // Set in the preferences, not through store().setICloudSyncEnabled() as in the next test, so
    // the removal is checked after another start.
    machine.preferences->setICloudSyncEnabled(true);

    RecordingSyncCoordinator* coordinator = nullptr;
    machine.open(recordingCoordinatorFactory(&coordinator));
    EXPECT_EQ(machine.contents(), QStringList { QStringLiteral("history/My own clip") });
    EXPECT_EQ(machine.payloadFiles().size(), 1);
    EXPECT_EQ(machine.defaults.integer(seedVersionKey), 5);

    // With sync on and no samples left, nothing is written.
    machine.defaults.setInteger(seedVersionKey, 2);
    machine.open(recordingCoordinatorFactory(&coordinator));
    // With sync off an outdated version brings new samples, so a value still at 2 shows that this
    // start did no seeding.
    EXPECT_EQ(machine.defaults.integer(seedVersionKey), 2);
}

// A sample renamed, moved or marked as a favorite is the user's clip now:
// switching sync on removes only the untouched ones, at once (they never
// reach the sync folder), and the adopted ones stay through later starts.
TEST_F(DemoClipTest, SwitchingSyncOnRemovesOnlyTheSamplesTheUserNeverTouched)
{
    machine.open();
    // Returns a null pointer if the sample is gone. The closing dot keeps an id from matching a
    // longer one that begins with it.
    const auto sample = [&](const QString& id) {
        for (const ClipItemPtr& clip : store().clips())
            if (clip->fingerprintValue().startsWith(QStringLiteral("demo.") + id + QLatin1Char('.')))
                return clip;
        return ClipItemPtr();
    };
    store().edits().renameClip(sample(QStringLiteral("packing-list")), QStringLiteral("My groceries"));
    store().edits().moveClipToFolder(sample(QStringLiteral("brand-accent")), ClipCategory::history());
    store().edits().toggleFavorite(sample(QStringLiteral("weekend-read")));
    // Used, not adopted: a paste only brings it to the top of its folder.
    store().edits().restoreClip(sample(QStringLiteral("theme-json")));
    machine.settle();
    // 20 samples less the three adopted ones; the restored one still counts as untouched.
    EXPECT_EQ(store().syncControls().untouchedDemoClips().size(), 17);
    QStringList removedFiles;
    for (const ClipItemPtr& clip : store().clips())
        if (DemoClipSeeder::isUntouchedSample(*clip))
            for (const ClipRepresentation& representation : clip->representations())
                removedFiles.append(representation.payload.fileName);

    store().setICloudSyncEnabled(true);
    const QStringList kept = sampleIDs();
    EXPECT_EQ(QSet<QString>(kept.cbegin(), kept.cend()),
        (QSet<QString> { u"packing-list"_qs, u"brand-accent"_qs, u"weekend-read"_qs }));
    EXPECT_EQ(store().syncControls().untouchedDemoClips().size(), 0);
    for (const QString& file : removedFiles)
        EXPECT_FALSE(machine.payloadExists(file)) << file.toStdString();
    // Removing the 17 samples must not take payloads that the adopted clips still need.
    for (const ClipItemPtr& clip : store().clips())
        for (const ClipRepresentation& representation : clip->representations())
            EXPECT_TRUE(store().payloadAccess().payloadData(representation).has_value());
    EXPECT_EQ(machine.defaults.integer(seedVersionKey), 5);

    // The start with sync on keeps them, and so does one with it off again.
    const QSet<QUuid> adopted = machine.ids();
    machine.open();
    EXPECT_EQ(machine.ids(), adopted);
    // The lookup goes by fingerprint, so this also shows that renaming a sample leaves its
    // fingerprint as it was.
    EXPECT_EQ(sample(QStringLiteral("packing-list"))->customTitle(), QStringLiteral("My groceries"));
    machine.preferences->setICloudSyncEnabled(false);
    machine.open();
    EXPECT_EQ(machine.ids(), adopted);
}

TEST_F(DemoClipTest, AMissingPictureLeavesNoSamplesAndNoFiles)
{
    // One null image among the samples is enough to fail the whole seeding. The lookup is shared
    // state outside the fixture, so the previous one is kept to be put back.
    DemoClipSeeder::AssetImageLookup previous = DemoClipSeeder::setAssetImageLookup([](const QString& name) {
        return name == QStringLiteral("DemoPoolPhoto") ? QImage() : DemoClipSeeder::bundledAssetImage(name);
    });
    machine.open();
    // Has to happen before the second open() below, which needs every picture.
    DemoClipSeeder::setAssetImageLookup(previous);

    EXPECT_THAT(store().clips(), IsEmpty());
    EXPECT_THAT(machine.payloadFiles(), IsEmpty());
    EXPECT_EQ(store().lastErrorMessage(), QStringLiteral("Demo image asset 'DemoPoolPhoto' is missing from the app bundle."));
    // A failed seeding records no version, which leaves the next start free to seed.
    EXPECT_FALSE(machine.defaults.contains(seedVersionKey));

    // The next start tries again.
    machine.open();
    EXPECT_EQ(store().clips().size(), 20);
}

} // namespace
} // namespace vorlen::test
