// A home whose clips were sealed under a keyring that is gone (the login
// keyring reset, its keys made anew): the real program keeps the clips, shows
// them as locked cards with a line on the shelf that says how many and what
// opens them, and Return on one says why nothing is pasted.
#include "RunningProgram.h"

#include "shelf/core/SealedClipsNotice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

// A keyring of its own for each run: a new one has none of the keys before.
const QStringList ownKeyring { QStringLiteral(VORLEN_SOURCE_DIR "/scripts/with-keyring") };

TEST(VorlenSealedClips, LockedCardsALineThatSaysWhatToDoAndReturnSaysWhyNothingIsPasted)
{
    ASSERT_TRUE(QFile::exists(programPath())) << "build the vorlen target first";
    QTemporaryDir home;
    writeSetUpPreferences(home.path());
    {
        // What the shared clipboard holds is ours: the first look saves it.
        ASSERT_NO_FATAL_FAILURE(copyWithXclip("first words sealed under the old keyring"));
        RunningProgram program(home.path(), RunningProgramOptions { .launcher = ownKeyring });
        ASSERT_TRUE(program.waitUntilListening()) << "the program did not start";
        ASSERT_NO_FATAL_FAILURE(waitForCaptureToSettle(program));
        ASSERT_EQ(program.askUntil(QStringLiteral("clip-count"), QStringLiteral("1")), QStringLiteral("1"));
        ASSERT_NO_FATAL_FAILURE(copyWithXclip("second words sealed under the old keyring"));
        ASSERT_EQ(program.askUntil(QStringLiteral("clip-count"), QStringLiteral("2")), QStringLiteral("2"));
        EXPECT_EQ(program.quitAndWait(), 0);
    }
    ASSERT_NO_FATAL_FAILURE(copyWithXclip("copied while the program was away"));

    RunningProgram program(home.path(),
        RunningProgramOptions { .launcher = ownKeyring, .errorLog = home.filePath(QStringLiteral("errors.log")) });
    ASSERT_TRUE(program.waitUntilListening()) << "the program did not start";
    ASSERT_NO_FATAL_FAILURE(waitForCaptureToSettle(program));
    ASSERT_EQ(program.askUntil(QStringLiteral("clip-count"), QStringLiteral("3")), QStringLiteral("3"));
    // The check after the launch counts them in the log as what they are.
    const QString summary = QStringLiteral("(2 of 3 clips: 0 missing, 0 damaged, 2 not opened)");
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.errorOutput().contains(summary); }, 30000))
        << program.errorOutput().right(3000).toStdString();
    ASSERT_EQ(program.ask(QStringLiteral("trigger Show Shelf")), QStringLiteral("ok"));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-ready"), QStringLiteral("true")), QStringLiteral("true"));
    // The copy made since is a card like any other, its kind for a title.
    EXPECT_EQ(program.ask(QStringLiteral("card-titles")).toStdString(), "Text|Locked clip|Locked clip");
    EXPECT_EQ(program.ask(QStringLiteral("shelf-notice")).toStdString(), SealedClipsNotice::countText(2).toStdString());

    // The first locked card, chosen with the keys.
    ASSERT_TRUE(pressKeys(QStringLiteral("Right")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    const QString refusal = SealedClipsNotice::pasteRefusalText();
    EXPECT_EQ(program.askUntil(QStringLiteral("shelf-notice"), refusal).toStdString(), refusal.toStdString());
    EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("true")) << "nothing was pasted, so the shelf stays";
    EXPECT_TRUE(program.ask(QStringLiteral("menu-titles")).split(u'|').contains(refusal)) << "the tray's error line says it too";

    EXPECT_EQ(program.quitAndWait(), 0);
}

} // namespace
} // namespace vorlen::test
