// Starts the real program under the test's X server and keyring and drives it
// through its test-control socket, the way a user drives it through the tray.
#include "RunningProgram.h"

#include "platform/x11/X11Pasteboard.h"
#include "support/TestScale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using vorlen::test::copyWithXclip;
using vorlen::test::programPath;
using vorlen::test::RunningProgram;

} // namespace

TEST(VorlenProgram, FirstStartAsksForSetUpAndCapturesOnlyAfterIt)
{
    ASSERT_TRUE(QFile::exists(programPath())) << "build the vorlen target first";
    QTemporaryDir home;
    RunningProgram program(home.path());
    ASSERT_TRUE(program.waitUntilListening()) << "the program did not start";

    // The capture line stands under the capture item; nothing happened yet, so it carries no time.
    EXPECT_EQ(program.ask(QStringLiteral("menu-titles")),
        QStringLiteral("Set Up Vorlen|Pause Capture|Ready to save clips|Check for Updates…|Settings|Quit Vorlen"));
    // No feed address is configured, so there is nothing to check.
    EXPECT_EQ(program.ask(QStringLiteral("menu-enabled Check for Updates…")), QStringLiteral("false"));
    // The first-run window opens by itself shortly after start.
    EXPECT_EQ(program.askUntil(QStringLiteral("onboarding-visible"), QStringLiteral("true")), QStringLiteral("true"));

    // A first start may bring example clips; what matters is that nothing is captured.
    const QString clipsAtStart = program.ask(QStringLiteral("clip-count"));
    copyWithXclip("copied before set-up");
    QTest::qWait(1500); // several capture polls would have run by now
    EXPECT_EQ(program.ask(QStringLiteral("clip-count")), clipsAtStart);

    EXPECT_EQ(program.ask(QStringLiteral("complete-onboarding")), QStringLiteral("ok"));
    EXPECT_EQ(program.ask(QStringLiteral("onboarding-visible")), QStringLiteral("false"));
    EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("true"));
    EXPECT_EQ(program.askUntil(QStringLiteral("menu-first-title"), QStringLiteral("Show Shelf")), QStringLiteral("Show Shelf"));

    // "Settings" in the tray puts the shelf away and opens the settings window on General.
    EXPECT_EQ(program.ask(QStringLiteral("trigger Settings")), QStringLiteral("ok"));
    EXPECT_EQ(program.askUntil(QStringLiteral("settings-visible"), QStringLiteral("true")), QStringLiteral("true"));
    EXPECT_EQ(program.ask(QStringLiteral("settings-pane")), QStringLiteral("General"));
    EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("false"));
    EXPECT_EQ(program.quitAndWait(), 0);
}

TEST(VorlenProgram, CapturesPausesResumesQuitsAndFindsTheClipsAgain)
{
    QTemporaryDir home;
    {
        RunningProgram program(home.path());
        ASSERT_TRUE(program.waitUntilListening());
        ASSERT_EQ(program.ask(QStringLiteral("complete-onboarding")), QStringLiteral("ok"));
        // The first capture pass takes whatever an earlier test left on the clipboard; count after it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("status")) != QStringLiteral("Ready to save clips"); }, 20000));

        const int clipsAtStart = program.ask(QStringLiteral("clip-count")).toInt();
        auto expectedCount = [&](int added) { return QString::number(clipsAtStart + added); };
        copyWithXclip("first clip from another program");
        EXPECT_EQ(program.askUntil(QStringLiteral("clip-count"), expectedCount(1)), expectedCount(1));
        EXPECT_TRUE(program.ask(QStringLiteral("clip-texts")).split(u'|').contains(QStringLiteral("first clip from another program")));
        EXPECT_EQ(program.ask(QStringLiteral("tray-icon")), QStringLiteral("MenuBarActive"));

        EXPECT_EQ(program.ask(QStringLiteral("trigger Pause Capture")), QStringLiteral("ok"));
        // The tray follows the preference a moment later, image and menu together.
        EXPECT_EQ(program.askUntil(QStringLiteral("tray-icon"), QStringLiteral("MenuBarPaused")), QStringLiteral("MenuBarPaused"));
        EXPECT_EQ(program.ask(QStringLiteral("menu-titles")).section(u'|', 1, 1), QStringLiteral("Resume Capture"));
        copyWithXclip("copied while paused");
        EXPECT_EQ(program.askUntil(QStringLiteral("status"), QStringLiteral("Capture is paused")), QStringLiteral("Capture is paused"));

        EXPECT_EQ(program.ask(QStringLiteral("trigger Resume Capture")), QStringLiteral("ok"));
        EXPECT_EQ(program.askUntil(QStringLiteral("tray-icon"), QStringLiteral("MenuBarActive")), QStringLiteral("MenuBarActive"));
        EXPECT_EQ(program.ask(QStringLiteral("menu-titles")).section(u'|', 1, 1), QStringLiteral("Pause Capture"));
        copyWithXclip("second clip after resuming");
        EXPECT_EQ(program.askUntil(QStringLiteral("clip-count"), expectedCount(2)), expectedCount(2));
        // The last change before quitting must survive it.
        EXPECT_EQ(program.ask(QStringLiteral("trigger Pause Capture")), QStringLiteral("ok"));
        EXPECT_EQ(program.quitAndWait(), 0);
    }
    {
        RunningProgram again(home.path());
        ASSERT_TRUE(again.waitUntilListening());
        EXPECT_EQ(again.ask(QStringLiteral("menu-titles")).section(u'|', 0, 1), QStringLiteral("Show Shelf|Resume Capture"));
        EXPECT_EQ(again.ask(QStringLiteral("tray-icon")), QStringLiteral("MenuBarPaused"));
        const QStringList texts = again.ask(QStringLiteral("clip-texts")).split(u'|');
        const qsizetype second = texts.indexOf(QStringLiteral("second clip after resuming"));
        const qsizetype first = texts.indexOf(QStringLiteral("first clip from another program"));
        EXPECT_GE(second, 0);
        EXPECT_GT(first, second); // newest first, as before
        EXPECT_FALSE(texts.contains(QStringLiteral("copied while paused")));
        EXPECT_EQ(again.quitAndWait(), 0);
    }
}

TEST(VorlenProgram, WithoutASecretServiceItSaysWhyAndEndsWithAFailure)
{
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORLEN_HOME"), home.path());
    // No session bus, so no keyring: the clips' key cannot be had.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/no-bus").arg(home.path()));
    // Offscreen, so the explanation goes to stderr only and no dialog waits for a click.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(programPath(), {});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("cannot open its encrypted clip storage"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Secret Service"))) << errors.toStdString();

    // On a display the reason waits in a dialog; the session ending (or a
    // Ctrl+C) still ends the program.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess shown;
    shown.setProcessEnvironment(environment);
    shown.start(programPath(), {});
    QString said;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        said += QString::fromUtf8(shown.readAllStandardError());
        return said.contains(QStringLiteral("vorlen: ")) || shown.state() == QProcess::NotRunning;
    }, 60000));
    ASSERT_EQ(shown.state(), QProcess::Running) << "no dialog was shown: " << said.toStdString();
    shown.terminate();
    ASSERT_TRUE(shown.waitForFinished(20000)) << "SIGTERM did not end the program while its error dialog was open";
    EXPECT_EQ(shown.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(shown.exitCode(), 1);
}

TEST(VorlenProgram, ASecondStartOverTheSameHomeLeavesTheFirstAlone)
{
    QTemporaryDir home;
    RunningProgram first(home.path());
    ASSERT_TRUE(first.waitUntilListening());
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORLEN_HOME"), home.path());
    second.setProcessEnvironment(environment);
    second.start(programPath(), {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("already running")));
    EXPECT_EQ(first.ask(QStringLiteral("status")), QStringLiteral("Ready to save clips"));
    EXPECT_EQ(first.quitAndWait(), 0);
}

// Another program changes the clipboard 200 times a second for 15 s (3 s in
// the quick course): the history gains the content it stops on, and no clip
// copied before it leaves.
TEST(VorlenProgram, AFloodOfChangesKeepsEveryEarlierClipAndSavesItsLast)
{
    QTemporaryDir home;
    RunningProgram program(home.path());
    ASSERT_TRUE(program.waitUntilListening());
    ASSERT_EQ(program.ask(QStringLiteral("complete-onboarding")), QStringLiteral("ok"));
    // The first look at the clipboard (empty or not) is done: the next copy is a new one.
    vorlen::test::waitForCaptureToSettle(program);
    copyWithXclip("copied by a person before the flood");
    EXPECT_EQ(program.askUntil(QStringLiteral("status"), QStringLiteral("Saved copied by a person before the flood")),
        QStringLiteral("Saved copied by a person before the flood"));
    const int before = program.ask(QStringLiteral("clip-count")).toInt();
    const QStringList earlier = program.ask(QStringLiteral("clip-texts")).split(u'|', Qt::SkipEmptyParts);

    // This test's own clipboard, taken again and again; it answers reads
    // while the test waits.
    vorlen::X11Pasteboard flood;
    ASSERT_TRUE(flood.isValid());
    int changes = 0;
    QByteArray last;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    // A busy machine can hold this test up between two changes; a pause
    // longer than a burst's quiet time (0.65 s) ends one burst for the
    // program and starts another.
    QElapsedTimer sinceLastChange;
    int pauses = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (sinceLastChange.isValid() && sinceLastChange.elapsed() > 500)
            ++pauses;
        sinceLastChange.start();
        last = "flood " + QByteArray::number(++changes);
        flood.writeItem({ { QStringLiteral("UTF8_STRING"), last } });
    });
    timer.start(5);
    QTest::qWait(vorlen::test::testScale(3000, 15000));
    timer.stop();
    EXPECT_EQ(program.askUntil(QStringLiteral("status"), QStringLiteral("Saved ") + QString::fromUtf8(last)),
        QStringLiteral("Saved ") + QString::fromUtf8(last)) << changes << " changes";
    // The burst's first change looked like a person's copy; its last is what
    // the user finds on the clipboard.
    EXPECT_LE(program.ask(QStringLiteral("clip-count")).toInt(), before + 2 + 2 * pauses) << pauses << " pauses";
    const QStringList after = program.ask(QStringLiteral("clip-texts")).split(u'|');
    EXPECT_EQ(after.value(0), QString::fromUtf8(last));
    for (const QString& clip : earlier)
        EXPECT_TRUE(after.contains(clip)) << clip.toStdString();
    EXPECT_EQ(program.quitAndWait(), 0);
}

// Owners that list thousands of targets or names of kilobytes, take the
// clipboard again and again without answering, answer a byte at a time or
// without end: the program answers its commands while such an owner holds
// a read, gives the copy up, and saves the next normal copy.
TEST(VorlenProgram, NoClipboardOwnerHoldsTheProgramOrEndsItsCapture)
{
    QTemporaryDir home;
    RunningProgram program(home.path());
    ASSERT_TRUE(program.waitUntilListening());
    ASSERT_EQ(program.ask(QStringLiteral("complete-onboarding")), QStringLiteral("ok"));

    const QString unanswered = QStringLiteral("Skipped copy from an app that did not respond");
    struct Hostile {
        const char* name;
        QStringList arguments;
        // What the program may say of the copy (beginnings); none for the flood.
        QStringList statuses;
        // The read lasts seconds, which the program must answer through.
        bool holdsARead = false;
    };
    const Hostile owners[] = {
        { "5,000 targets", { "--types", "5000", "hostile many" }, { QStringLiteral("Saved hostile many") } },
        { "300 names of 3,900 bytes", { "--types", "300", "--name-length", "3900", "hostile long" }, { QStringLiteral("Saved hostile long") } },
        { "a flood never answered", { "--flood", "200" }, {} },
        { "a drip of a byte every 0.9 s", { "--drip", "hostile drip" }, { unanswered }, true },
        // Given up at the read limit, or at the copy's deadline where the
        // machine is too busy to reach the limit before it.
        { "an endless transfer", { "--endless" }, { QStringLiteral("Skipped large clipboard data over"), unanswered } },
    };
    // The read limit: the program's default largest copy (50 MB).
    constexpr qint64 readLimit = 50'000'000;
    int normal = 0;
    for (const Hostile& hostile : owners) {
        SCOPED_TRACE(hostile.name);
        const qint64 peakBefore = program.peakMemoryBytes();
        {
            QProcess owner;
            owner.start(QStringLiteral(VORLEN_TEST_PROGRAMS_DIR "/hostile_owner"), hostile.arguments);
            ASSERT_TRUE(owner.waitForStarted(5000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return owner.canReadLine(); }, 20000));
            EXPECT_EQ(owner.readLine().trimmed(), QByteArray("OWNER"));
            if (QString(hostile.name).startsWith(QLatin1String("a flood"))) {
                QTest::qWait(vorlen::test::testScale(2000, 15000));
                EXPECT_NE(program.ask(QStringLiteral("clip-count")), QStringLiteral("<no answer>"));
            }
            if (hostile.holdsARead) {
                // A command sent once the read has begun is answered, and
                // the read goes on after the answer.
                ASSERT_TRUE(QTest::qWaitFor([&] { return owner.canReadLine(); }, 20000));
                EXPECT_NE(program.ask(QStringLiteral("clip-count")), QStringLiteral("<no answer>"));
                owner.readAll();
                EXPECT_TRUE(QTest::qWaitFor([&] { return owner.canReadLine(); }, 3000)) << "the command waited for the read to end";
            }
            if (!hostile.statuses.isEmpty()) {
                QString status;
                EXPECT_TRUE(QTest::qWaitFor([&] {
                    status = program.ask(QStringLiteral("status"));
                    return std::any_of(hostile.statuses.begin(), hostile.statuses.end(), [&](const QString& s) { return status.startsWith(s); });
                }, 20000)) << status.toStdString();
            }
            owner.kill();
            owner.waitForFinished(5000);
        }
        // A read stops at the read limit: memory grows by that, not by
        // whatever the owner sends.
        EXPECT_LT(program.peakMemoryBytes() - peakBefore, vorlen::test::readMemoryBound(readLimit));
        const QByteArray text = "a normal copy " + QByteArray::number(++normal);
        QTest::qWait(1000);
        copyWithXclip(text);
        EXPECT_EQ(program.askUntil(QStringLiteral("status"), QStringLiteral("Saved ") + QString::fromUtf8(text)),
            QStringLiteral("Saved ") + QString::fromUtf8(text));
    }
    EXPECT_EQ(program.quitAndWait(), 0);
}
