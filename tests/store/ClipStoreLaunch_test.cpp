#include "StoreCoreHarness.h"

#include "model/ClipCategory.h"
#include "platform/AppPaths.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipIngest.h"
#include "store/ClipSearch.h"
#include "store/ClipSyncControls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>

#include <chrono>

namespace vorlen::test::storecore {
namespace {

// A history past the launch's "read at once" (made small here): the newest
// clips are published before the rest of the rows are read, and every part
// of the store that looks at the whole history reads the rest first.
struct LargeHome {
    static constexpr qsizetype count = 300;
    static constexpr ClipStore::LaunchParts parts { .readAtOnce = 100, .newest = 20, .part = 50, .gap = 0.0 };
    StoreHarness h;

    // Note i was copied at i seconds; note 5 was copied again last (its key is
    // the newest, its row among the oldest); "twin" is two rows of one
    // content far down the history, which the launch's repairs merge.
    LargeHome()
    {
        ClipStore::setLaunchPartsForTests(parts);
        h.preferences->setMaxClips(10000);
        ClipStore& s = h.open();
        for (qsizetype i = 0; i < count; ++i) {
            auto clip = ClipItem::initFromParsedClip(note(i), ClipCategory::history(), h.clock.now().addingSeconds(double(i)));
            if (i == 5)
                clip->setSortKey(h.clock.now().addingSeconds(double(count) + 10).secondsSinceReferenceDate);
            s.context().insert(clip);
        }
        EXPECT_TRUE(s.context().save().has_value());
        // The user's own first launch over them: the rows are sealed again
        // to themselves, once.
        ClipStore& primed = h.open();
        primed.awaitWholeHistory();
        EXPECT_TRUE(primed.context().save().has_value());
        const Date twinDate = h.clock.now().addingSeconds(61.5);
        for (int copy = 0; copy < 2; ++copy) {
            ParsedClip twin = h.textCapture(QStringLiteral("twin"));
            twin.fingerprint.value = QStringLiteral("fp-twin");
            primed.context().insert(ClipItem::initFromParsedClip(twin, ClipCategory::history(), twinDate));
        }
        EXPECT_TRUE(primed.context().save().has_value());
    }
    ~LargeHome()
    {
        h.store.reset();
        ClipStore::setLaunchPartsForTests(std::nullopt);
    }

    static ParsedClip note(qsizetype i)
    {
        ParsedClip parsed;
        parsed.kind = ClipKind::text;
        parsed.previewTitle = QStringLiteral("note %1").arg(i);
        parsed.fingerprint.value = QStringLiteral("fp-%1").arg(i);
        return parsed;
    }

    // The titles a launch that read every row at once publishes, newest first.
    static QStringList wholeHistory(qsizetype newest = count + 1)
    {
        QStringList titles { QStringLiteral("note 5") };
        for (qsizetype i = count - 1; i >= 0 && titles.size() < newest; --i) {
            if (i == 61)
                titles.append(QStringLiteral("twin"));
            if (i != 5)
                titles.append(QStringLiteral("note %1").arg(i));
        }
        return titles.mid(0, newest);
    }

    // Runs the launch's parts one at a time; how many ran.
    int readTheRest(ClipStore& s)
    {
        int parts = 0;
        while (s.launchReadPending() && h.clock.runOneDueTask())
            ++parts;
        return parts;
    }
};

} // namespace

// The newest clips, in the clip order (a clip copied again comes first,
// whatever its row), are published before any part of the rest is read; the
// rest come a part at a time, and the whole list then is the one a launch
// reading every row at once gives, the launch's repairs following it.
TEST(ClipStoreLaunch, TheNewestClipsComeFirstAndTheRestFollowAPartAtATime)
{
    LargeHome home;
    ClipStore& s = home.h.open();
    ASSERT_TRUE(s.launchReadPending());
    EXPECT_EQ(home.h.titles(), LargeHome::wholeHistory(LargeHome::parts.newest));
    // The search's preparation starts with the newest clips and walks each
    // part's boxes as the part is read.
    EXPECT_TRUE(s.search().preparing());

    QSignalSpy replaced(&s, &PublishedClips::clipsReplaced);
    const int parts = home.readTheRest(s);
    EXPECT_FALSE(s.launchReadPending());
    EXPECT_GE(parts, int(LargeHome::count / LargeHome::parts.part));
    EXPECT_GE(replaced.count(), 1);
    // The twins were merged by the launch's repairs, once the rest had come.
    const QStringList whole = LargeHome::wholeHistory();
    EXPECT_EQ(home.h.titles(), whole);
    EXPECT_TRUE(s.search().preparing()) << "the search's preparation is finished after the whole history";

    // The same files read whole at once give the same list.
    ClipStore::setLaunchPartsForTests(ClipStore::LaunchParts {});
    ClipStore& atOnce = home.h.open();
    EXPECT_FALSE(atOnce.launchReadPending());
    EXPECT_EQ(home.h.titles(), whole);
}

// Capture at once after a launch: the copy of a clip that is not among the
// newest is found among the rest (no second row), and the history limit
// trims the whole history, not the part in hand; both read the rest first.
TEST(ClipStoreLaunch, ACaptureReadsTheRestFirstFindsItsOldCopyAndKeepsTheLimitOverTheWholeHistory)
{
    LargeHome home;
    home.h.preferences->setMaxClips(250);
    ClipStore& s = home.h.open();
    ASSERT_TRUE(s.launchReadPending());

    home.h.clock.advance(1000);
    ParsedClip copyAgain = home.h.textCapture(QStringLiteral("note 100"));
    copyAgain.fingerprint.value = QStringLiteral("fp-100");
    s.ingest().insertCapturedClip(copyAgain);
    EXPECT_FALSE(s.launchReadPending());
    QStringList titles = home.h.titles();
    EXPECT_EQ(titles.value(0), QStringLiteral("note 100"));
    EXPECT_EQ(titles.count(QStringLiteral("note 100")), 1);

    home.h.clock.advance(1);
    s.ingest().insertCapturedClip(home.h.textCapture(QStringLiteral("new")));
    titles = home.h.titles();
    EXPECT_EQ(titles.value(0), QStringLiteral("new"));
    qsizetype live = 0;
    for (const ClipItemPtr& clip : s.clips())
        live += clip->isDeleted() ? 0 : 1;
    EXPECT_EQ(live, 250);
    // The oldest went, not the ones the launch had not read yet.
    EXPECT_TRUE(titles.contains(QStringLiteral("note 299")));
    EXPECT_FALSE(titles.contains(QStringLiteral("note 0")));
    // Nothing is left for the parts to do.
    EXPECT_EQ(home.readTheRest(s), 0);
}

// A search typed at once after a launch waits neither for the rest nor for
// the search texts made beside the main thread: it answers over the newest
// clips, which the shelf shows, before the launch has read any part of the
// rest, and again over the newest once the whole list is published (and
// announced, which has the shelf search again) while the texts are still
// being made; once they are in, the store says so (which has the shelf
// search again), and the same search finds the whole history.
TEST(ClipStoreLaunch, ASearchTypedAtOnceAnswersOverTheNewestBeforeTheLaunchsWorkAndOverAllOnceItsTextsAreIn)
{
    LargeHome home;
    ClipStore& s = home.h.open();
    ASSERT_TRUE(s.launchReadPending());
    QStringList events;
    const auto search = [&] {
        QStringList found;
        for (const ClipItemPtr& clip : s.search().searchClips(ClipCategory::history(), QStringLiteral("note 29"), {}, true, {}))
            found.append(clip->previewTitle());
        events.append(s.launchReadPending() ? QStringLiteral("answered during the launch") : QStringLiteral("answered"));
        return found;
    };
    const auto hits = [](const QStringList& titles) {
        QStringList expected;
        for (const QString& title : titles) {
            if (title.startsWith(QStringLiteral("note ")) && title.contains(QStringLiteral("29")))
                expected.append(title);
        }
        return expected;
    };
    QObject::connect(&s, &PublishedClips::clipsReplaced, [&] {
        if (!s.launchReadPending() && !events.contains(QStringLiteral("whole list")))
            events.append(QStringLiteral("whole list"));
    });
    QObject::connect(&s, &PublishedClips::searchTextsPrepared, [&] { events.append(QStringLiteral("texts in")); });

    const QStringList newest = hits(LargeHome::wholeHistory(LargeHome::parts.newest));
    ASSERT_FALSE(newest.isEmpty());
    EXPECT_EQ(search(), newest);
    const qsizetype newestSources = s.search().sourceApps().size();

    home.readTheRest(s);
    ASSERT_FALSE(s.launchReadPending());
    ASSERT_TRUE(s.search().preparing());
    EXPECT_EQ(search(), newest) << "the search made the launch's texts on the main thread";
    EXPECT_TRUE(s.search().preparing());

    QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!events.contains(QStringLiteral("texts in")) && !deadline.hasExpired()) {
        home.h.clock.advance(ClipSearch::preparationWalkDelay);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const QStringList whole = search();
    EXPECT_EQ(whole, hits(LargeHome::wholeHistory()));
    EXPECT_TRUE(whole.contains(QStringLiteral("note 29")));
    EXPECT_EQ(events,
        (QStringList { QStringLiteral("answered during the launch"), QStringLiteral("whole list"),
            QStringLiteral("answered"), QStringLiteral("texts in"), QStringLiteral("answered") }));
    EXPECT_EQ(s.search().sourceApps().size(), newestSources + 1) << "the twins' editor comes with the rest";
}

// The file cut short under the program while the launch reads the rest:
// the parts read it through the page cache, not the launch's mapping, so
// the read fails with an error the user is shown rather than a fault.
TEST(ClipStoreLaunch, AFileCutShortWhileTheRestIsReadGivesAnErrorNotACrash)
{
    LargeHome home;
    ClipStore& s = home.h.open();
    ASSERT_TRUE(s.launchReadPending());
    ASSERT_FALSE(s.lastErrorMessage());
    ASSERT_TRUE(QFile::resize(AppPaths::mainDatabasePath(), 8192));
    home.readTheRest(s);
    EXPECT_FALSE(s.launchReadPending());
    EXPECT_TRUE(s.lastErrorMessage());
}

// What sync carries (the counts its status shows) and sync itself: the
// counts read the rest first; the coordinator is made, and its first pass
// asked for, only once the launch's repairs ran over the whole history.
TEST(ClipStoreLaunch, SyncStartsAfterTheRepairsOverTheWholeHistoryAndItsCountsReadTheRest)
{
    LargeHome home;
    home.h.preferences->setICloudSyncEnabled(true);
    ClipStore& s = home.h.open(true);
    ASSERT_TRUE(s.launchReadPending());
    EXPECT_EQ(home.h.coordinator, nullptr) << "no sync before the whole history is in hand";

    const int parts = home.readTheRest(s);
    EXPECT_GT(parts, 0);
    ASSERT_NE(home.h.coordinator, nullptr);
    EXPECT_EQ(home.h.titles().count(QStringLiteral("twin")), 1);

    ClipStore& again = home.h.open(true);
    ASSERT_TRUE(again.launchReadPending());
    const ClipSyncCounts counts = again.syncControls().syncCounts();
    EXPECT_FALSE(again.launchReadPending());
    EXPECT_EQ(counts.clips, int(LargeHome::count) + 1);
}

} // namespace vorlen::test::storecore
