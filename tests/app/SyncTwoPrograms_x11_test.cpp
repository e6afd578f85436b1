// Two running programs of one user, each with its own home and its own X
// display, one keyring and one shared sync folder: what is copied in one
// reaches the other, and an edit made there comes back.
#include "RunningProgram.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using vorlen::test::copyWithXclip;
using vorlen::test::programPath;
using vorlen::test::RunningProgram;

// The preferences a user sets before the first start: set up, sync on, the folder chosen.
void writePreferences(const QString& home, const QString& syncFolder)
{
    vorlen::test::writeSetUpPreferences(home,
        { { "iCloudSyncEnabled", QJsonObject { { "boolean", true } } },
            { "syncFolder", QJsonObject { { "string", syncFolder } } } });
}

void copyImageWithXclip(const QString& path)
{
    QProcess xclip;
    xclip.start("xclip", { "-selection", "clipboard", "-t", "image/png", "-i", path });
    ASSERT_TRUE(xclip.waitForFinished(10000));
}

} // namespace

TEST(SyncTwoPrograms, CopiesTravelAndEditsComeBack)
{
    ASSERT_TRUE(QFile::exists(programPath())) << "build the vorlen target first";
    QTemporaryDir shared, homeA, homeB, files;
    writePreferences(homeA.path(), shared.path());
    writePreferences(homeB.path(), shared.path());

    RunningProgram a(homeA.path());
    // The second program has an X server of its own, as on another computer.
    RunningProgram b(homeB.path(), { VORLEN_SOURCE_DIR "/scripts/with-xvfb" });
    ASSERT_TRUE(a.waitUntilListening());
    ASSERT_TRUE(b.waitUntilListening());
    EXPECT_EQ(a.askUntil("sync-phase", "synced", 30000), "synced");
    EXPECT_EQ(b.askUntil("sync-phase", "synced", 30000), "synced");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.ask("capture-settled") == "true"; }, 20000));
    // Whatever the shared X server's clipboard held when the first program
    // started may have become a clip there: the second has it too before
    // anything is counted.
    const int startA = a.ask("clip-count").toInt();
    EXPECT_EQ(b.askUntil("clip-count", QString::number(startA), 60000), QString::number(startA));
    const int startB = b.ask("clip-count").toInt();

    copyWithXclip("travels to the other computer");
    EXPECT_EQ(a.askUntil("clip-count", QString::number(startA + 1)), QString::number(startA + 1));
    QImage image(48, 32, QImage::Format_RGB32);
    // A picture of its own each run: one left on the clipboard by an earlier
    // run would be taken as a copy of a clip the program already holds.
    image.fill(QColor::fromRgb(QRandomGenerator::global()->generate() | 0xff000000u));
    const QString imagePath = files.filePath("picture.png");
    ASSERT_TRUE(image.save(imagePath));
    copyImageWithXclip(imagePath);
    EXPECT_EQ(a.askUntil("clip-count", QString::number(startA + 2)), QString::number(startA + 2));

    EXPECT_EQ(b.askUntil("clip-count", QString::number(startB + 2), 60000), QString::number(startB + 2));
    EXPECT_TRUE(b.ask("clip-texts").split('|').contains("travels to the other computer"));
    EXPECT_TRUE(b.ask("clip-titles").split('|').contains("Image"));

    EXPECT_EQ(b.ask("rename travels to the other computer|Renamed over there"), "ok");
    EXPECT_TRUE(QTest::qWaitFor([&] { return a.ask("clip-titles").split('|').contains("Renamed over there"); }, 60000))
        << a.ask("clip-titles").toStdString();
    EXPECT_EQ(a.askUntil("sync-phase", "synced", 30000), "synced");
    EXPECT_EQ(b.askUntil("sync-phase", "synced", 30000), "synced");

    EXPECT_EQ(b.quitAndWait(), 0);
    EXPECT_EQ(a.quitAndWait(), 0);
}
