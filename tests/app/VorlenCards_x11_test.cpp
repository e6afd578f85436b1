// Starts the real program under the test's X server and checks what its cards
// show for clips copied by another program.
#include "RunningProgram.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vorlen::test::copyWithXclip;
using vorlen::test::programPath;
using vorlen::test::RunningProgram;
using vorlen::test::writeSetUpPreferences;

// The program has taken its first look at the clipboard; copies from here on are new clips.
void waitForCaptureToSettle(RunningProgram& program)
{
    ASSERT_EQ(program.askUntil("capture-settled", "true"), "true");
}

} // namespace

TEST(VorlenCards, ALongTextsFooterCountsTheWholeText)
{
    ASSERT_TRUE(QFile::exists(programPath())) << "build the vorlen target first";
    QTemporaryDir home;
    writeSetUpPreferences(home.path());
    RunningProgram program(home.path());
    ASSERT_TRUE(program.waitUntilListening());
    waitForCaptureToSettle(program);

    // 30,244 characters of prose: far more than a card's text preview holds.
    const QByteArray text = QByteArray("Lorem ipsum dolor sit amet. ").repeated(1080) + "abcd";
    ASSERT_EQ(text.size(), 30244);
    copyWithXclip(text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask("clip-texts").startsWith("Lorem ipsum"); }, 20000));

    const QString expected = QLocale().toString(30244) + " characters";
    QString footer;
    // The count arrives with the card's text preview, made off the main thread.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        footer = program.ask("card-footer 0");
        return footer.startsWith(expected);
    }, 20000)) << footer.toStdString();
    EXPECT_EQ(program.quitAndWait(), 0);
}

TEST(VorlenCards, AnAIActionAgainstAStoppedServerSaysWhyOnItsCardUntilOneWorks)
{
    // A loopback address where nothing listens any more.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString server = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();

    QTemporaryDir home;
    writeSetUpPreferences(home.path(), { { "aiModelServerURL", QJsonObject { { "string", server } } } });
    RunningProgram program(home.path());
    ASSERT_TRUE(program.waitUntilListening());
    waitForCaptureToSettle(program);
    copyWithXclip("Notes from Tuesday's planning meeting");
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask("clip-texts").startsWith("Notes from Tuesday"); }, 20000));

    EXPECT_EQ(program.ask("ai summarize 0"), "ok");
    const QString why = QStringLiteral("Turn on the local model server at %1 to use this action.").arg(server);
    // On the card the action was asked on...
    EXPECT_EQ(program.askUntil("ai-result", "AI Error|" + why + "|0"), "AI Error|" + why + "|0");
    // ...and on the tray menu's error line.
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.ask("menu-titles").split(u'|').contains(why); }, 10000))
        << program.ask("menu-titles").toStdString();

    // Text recognition needs no model: it works, and the error line goes.
    EXPECT_EQ(program.ask("ai extractText 0"), "ok");
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.ask("ai-result").startsWith("Extracted Text|"); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !program.ask("menu-titles").split(u'|').contains(why); }, 10000))
        << program.ask("menu-titles").toStdString();
    EXPECT_EQ(program.quitAndWait(), 0);
}
