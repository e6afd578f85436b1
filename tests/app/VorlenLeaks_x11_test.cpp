// The sanitized program quit at once, and after a user's day: the leak check
// that runs as it ends must find nothing that our own code lost. Leaks inside
// other libraries are named in tests/leak-suppressions.txt.
#include "RunningProgram.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace vorlen::test;

// The report names the first frames of each lost block: what a failure shows.
void expectNoLeakReported(RunningProgram& program)
{
    const int exitCode = program.quitAndWait();
    const std::optional<QString> leaks = program.leakReport();
    EXPECT_FALSE(leaks) << leaks.value_or(QString()).toStdString();
    EXPECT_EQ(exitCode, 0) << program.errorOutput().right(4000).toStdString();
}

// The shelf comes up with the keyboard, or goes.
bool toggleShelf(RunningProgram& program, bool shown)
{
    if (program.ask(QStringLiteral("trigger Show Shelf")) != u"ok")
        return false;
    return shown ? program.askUntil(QStringLiteral("shelf-ready"), QStringLiteral("true"), 10000) == u"true"
                 : program.askUntil(QStringLiteral("shelf-visible"), QStringLiteral("false"), 10000) == u"false";
}

} // namespace

TEST(VorlenLeaks, AQuitRightAfterTheStartAndOneAfterADayOfUseLeaveNothingBehind)
{
    ASSERT_TRUE(QFile::exists(programPath())) << "build the vorlen target first";
    QTemporaryDir home;
    ASSERT_NO_FATAL_FAILURE(writeSetUpPreferences(home.path()));
    {
        // Before the start's deferred work has run: what it waits with goes too.
        RunningProgram program(home.path());
        ASSERT_TRUE(program.waitUntilListening());
        expectNoLeakReported(program);
    }
    RunningProgram program(home.path());
    ASSERT_TRUE(program.waitUntilListening());
    ASSERT_NO_FATAL_FAILURE(waitForCaptureToSettle(program));

    int clips = program.ask(QStringLiteral("clip-count")).toInt();
    for (int showing = 0; showing < 30; ++showing) {
        // A copy between every few showings: the shelf then catches up with a
        // new head, and a hidden one leaves it to the next showing.
        if (showing % 3 == 0) {
            ASSERT_NO_FATAL_FAILURE(copyWithXclip(QStringLiteral("leak check copy %1").arg(showing).toUtf8()));
            ++clips;
            ASSERT_EQ(program.askUntil(QStringLiteral("clip-count"), QString::number(clips)), QString::number(clips));
        }
        ASSERT_TRUE(toggleShelf(program, true)) << "showing " << showing;
        // Now and then a hand on the keys: arrows along the cards and a search.
        if (showing % 10 == 4) {
            EXPECT_TRUE(pressKeys(QStringLiteral("Right")));
            EXPECT_TRUE(typeText(QStringLiteral("leak")));
            EXPECT_TRUE(pressKeys(QStringLiteral("BackSpace")));
        }
        ASSERT_TRUE(toggleShelf(program, false)) << "showing " << showing;
    }
    ASSERT_EQ(program.ask(QStringLiteral("trigger Settings")), QStringLiteral("ok"));
    ASSERT_EQ(program.askUntil(QStringLiteral("settings-visible"), QStringLiteral("true")), QStringLiteral("true"));

    expectNoLeakReported(program);
}
