// A first start of the real program under the test's X server: the first-run
// window opens by itself, Return walks its steps, the last one starts capture
// and shows the shelf, and the next start goes straight to work.
#include "RunningProgram.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using vorlen::test::clickAt;
using vorlen::test::copyWithXclip;
using vorlen::test::RunningProgram;

bool pressReturn()
{
    return QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Return") }) == 0;
}

// The title of the window the X server sends the keys to.
QString keyboardWindowTitle()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname") });
    xdotool.waitForFinished(10000);
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

// "<step> <x>,<y> <width>x<height>" of the open window.
struct OpenWindow {
    int step = -1;
    QPoint position;
    QSize size;
};
std::optional<OpenWindow> openWindow(RunningProgram& program)
{
    const QStringList parts = program.ask(QStringLiteral("onboarding-window")).split(u' ');
    if (parts.size() != 3)
        return std::nullopt;
    const QStringList position = parts[1].split(u',');
    const QStringList size = parts[2].split(u'x');
    return OpenWindow { parts[0].toInt(), QPoint(position.value(0).toInt(), position.value(1).toInt()),
        QSize(size.value(0).toInt(), size.value(1).toInt()) };
}

} // namespace

TEST(VorlenOnboarding, ReturnWalksTheStepsAndStartVorlenStartsCaptureOnce)
{
    QTemporaryDir home;
    {
        RunningProgram program(home.path());
        ASSERT_TRUE(program.waitUntilListening()) << "the program did not start";
        ASSERT_EQ(program.askUntil(QStringLiteral("onboarding-visible"), QStringLiteral("true")), QStringLiteral("true"));
        const std::optional<OpenWindow> shown = openWindow(program);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->step, 0);
        EXPECT_EQ(shown->size, QSize(780, 560));
        // Centred on the screen under the pointer (the window manager may add its frame).
        const QStringList target = program.ask(QStringLiteral("onboarding-target")).split(u',');
        EXPECT_LE(std::abs(shown->position.x() - target.value(0).toInt()), 40);
        EXPECT_LE(std::abs(shown->position.y() - target.value(1).toInt()), 40);

        const QString clipsAtStart = program.ask(QStringLiteral("clip-count"));
        for (int step = 1; step <= 6; ++step) {
            ASSERT_TRUE(pressReturn());
            ASSERT_TRUE(QTest::qWaitFor([&] { return openWindow(program).value_or(OpenWindow {}).step == step; }, 10000))
                << "Return did not reach step " << step;
            if (step == 1) {
                // The sync switch leads to choosing the sync folder, in home;
                // closing the chooser leaves sync off and the steps where they were.
                QStringList rect;
                ASSERT_TRUE(QTest::qWaitFor([&] {
                    rect = program.ask(QStringLiteral("widget-rect Secure folder sync")).split(u',');
                    return rect.size() == 4;
                }, 10000));
                ASSERT_TRUE(clickAt(QRect(rect[0].toInt(), rect[1].toInt(), rect[2].toInt(), rect[3].toInt()).center()));
                const QString chooser = QStringLiteral("QFileDialog|Choose Sync Folder");
                ASSERT_EQ(program.askUntil(QStringLiteral("front-window"), chooser), chooser);
                // On a busy machine the chooser is in front before the X server
                // hands it the keyboard; an Escape sent sooner goes to the
                // window behind it, which the chooser blocks.
                ASSERT_TRUE(QTest::qWaitFor([] { return keyboardWindowTitle() == u"Choose Sync Folder"; }, 10000))
                    << keyboardWindowTitle().toStdString();
                ASSERT_TRUE(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Escape") }) == 0);
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return !program.ask(QStringLiteral("front-window")).startsWith(QStringLiteral("QFileDialog")); }, 10000));
                EXPECT_EQ(program.ask(QStringLiteral("sync-phase")), QStringLiteral("off"));
                EXPECT_EQ(openWindow(program).value_or(OpenWindow {}).step, 1);
            }
        }
        EXPECT_EQ(program.ask(QStringLiteral("capture-settled")), QStringLiteral("false"));
        // On the clipboard while setting up: taken in once capture starts, it
        // comes to the first shelf, selected as on every later showing.
        const QString waiting = QStringLiteral("copied while setting up");
        copyWithXclip(waiting.toUtf8());
        ASSERT_TRUE(pressReturn()); // "Start Vorlen"
        EXPECT_EQ(program.askUntil(QStringLiteral("onboarding-visible"), QStringLiteral("false")), QStringLiteral("false"));
        EXPECT_EQ(program.ask(QStringLiteral("onboarding-version")), QStringLiteral("13"));
        EXPECT_EQ(program.askUntil(QStringLiteral("shelf-visible"), QStringLiteral("true")), QStringLiteral("true"));
        ASSERT_EQ(program.askUntil(QStringLiteral("capture-settled"), QStringLiteral("true")), QStringLiteral("true"));
        EXPECT_EQ(program.askUntil(QStringLiteral("shelf-selected"), waiting), waiting);

        const int before = program.ask(QStringLiteral("clip-count")).toInt();
        EXPECT_GE(before, clipsAtStart.toInt());
        copyWithXclip("copied after the first run");
        const QString expected = QString::number(before + 1);
        EXPECT_EQ(program.askUntil(QStringLiteral("clip-count"), expected), expected);
        EXPECT_EQ(program.quitAndWait(), 0);
    }
    {
        RunningProgram program(home.path());
        ASSERT_TRUE(program.waitUntilListening());
        QTest::qWait(1200); // well past the 0.3 s at which a first run opens the window
        EXPECT_EQ(program.ask(QStringLiteral("onboarding-visible")), QStringLiteral("false"));
        EXPECT_EQ(program.askUntil(QStringLiteral("capture-settled"), QStringLiteral("true")), QStringLiteral("true"));
        EXPECT_EQ(program.quitAndWait(), 0);
    }
}
