// The sample clips of a first start meet sync: the ones the user made theirs
// travel to the user's other computer and stay on both through restarts;
// the untouched ones go when sync is turned on and never reach the folder.
#include "model/ClipCategory.h"
#include "store/ClipEdits.h"
#include "store/demo/DemoClipSeeder.h"
#include "support/sync/SyncMachines.h"

#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

ClipItemPtr sample(const SyncMachine& machine, const QString& id)
{
    for (const ClipItemPtr& clip : machine.store->clips())
        if (clip->fingerprintValue().startsWith(DemoClipSeeder::fingerprintPrefix + id + QLatin1Char('.')))
            return clip;
    ADD_FAILURE() << "no sample " << id.toStdString();
    return nullptr;
}

TEST(SampleClipsInSync, AdoptedSamplesTravelAndStayAndUntouchedOnesNeverLeave)
{
    SimulatedSyncTool tool;
    SyncMachine a(u"a"_qs, tool.addReplica(u"a"_qs), userKey, wallClockNow());
    // A first start without sync: the samples are seeded.
    a.defaults.setInteger(u"demoClipSeedVersion"_qs, 0);
    a.defaults.setBool(u"iCloudSyncEnabled"_qs, false);
    a.preferences = std::make_unique<UserPreferences>(a.defaults);
    a.open();
    ASSERT_EQ(a.store->clips().size(), 20);

    a.rename(sample(a, u"packing-list"_qs), u"My groceries"_qs);
    a.moveTo(sample(a, u"brand-accent"_qs), a.addFolder(u"Mine"_qs));
    a.store->edits().toggleFavorite(sample(a, u"weekend-read"_qs));
    const QStringList adopted = a.contents();
    a.store->setICloudSyncEnabled(true);
    a.settle();
    QStringList kept = a.contents();
    ASSERT_EQ(kept.size(), 3) << kept.join(u'\n').toStdString();
    for (const QString& clip : kept)
        EXPECT_TRUE(adopted.contains(clip)) << clip.toStdString();
    EXPECT_TRUE(std::any_of(kept.cbegin(), kept.cend(), [](const QString& clip) { return clip.contains(u"/My groceries/"_qs); }));

    a.sync();
    tool.round();
    SyncMachine b(u"b"_qs, tool.addReplica(u"b"_qs), userKey, wallClockNow());
    b.open();
    for (int round = 0; round < 2; ++round) {
        a.sync();
        b.sync();
        tool.round();
    }
    b.sync();
    EXPECT_EQ(b.contents(), kept);
    EXPECT_EQ(b.payloads(), a.payloads());

    // Later starts of either computer, sync on, keep them.
    a.open();
    b.open();
    a.sync();
    b.sync();
    EXPECT_EQ(a.contents(), kept);
    EXPECT_EQ(b.contents(), kept);
    EXPECT_EQ(b.phase().kind, ICloudSyncPhase::Case::synced);
}

} // namespace
} // namespace vorlen::test
