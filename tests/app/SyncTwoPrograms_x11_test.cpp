// Two running programs of one user, each with its own home, its own X display
// and its own keyring, and one shared sync folder. They are paired as a user
// pairs them, through the settings window's own controls with the real
// pointer and keys: sync turned on with the folder chosen and confirmed, the
// key exported on one and imported on the other. Then what is copied in one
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

void copyImageWithXclip(const QString& path)
{
    QProcess xclip;
    xclip.start("xclip", { "-selection", "clipboard", "-t", "image/png", "-i", path });
    ASSERT_TRUE(xclip.waitForFinished(10000));
}

// The user's hands at one computer: the pointer and the keys of its display.
class Hands {
public:
    explicit Hands(RunningProgram& program)
        : m_program(program)
        , m_display(program.ask("display"))
    {
    }

    bool run(const QStringList& arguments)
    {
        QProcess xdotool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_display);
        xdotool.setProcessEnvironment(environment);
        xdotool.start("xdotool", arguments);
        return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
    }

    // Clicks the control named so in the window in front, rolling its page
    // down to it first when it is scrolled out of sight.
    void press(const QString& name)
    {
        QString answer;
        QRect rect;
        const bool found = QTest::qWaitFor([&] {
            answer = m_program.ask("widget-rect " + name);
            if (answer == "hidden") {
                // The wheel over the page, right of the sidebar.
                const QRect window = rectOf(m_program.ask("front-window-rect"));
                if (!window.isEmpty())
                    run({ "mousemove", QString::number(window.x() + window.width() * 2 / 3), QString::number(window.center().y()),
                        "click", "5" });
                return false;
            }
            rect = rectOf(answer);
            return !rect.isEmpty();
        }, 15000);
        ASSERT_TRUE(found) << name.toStdString() << ": " << answer.toStdString();
        // The pointer rests a moment first, as a hand's does.
        ASSERT_TRUE(run({ "mousemove", QString::number(rect.center().x()), QString::number(rect.center().y()), "sleep", "0.15",
            "click", "1" }));
    }

    void type(const QString& text) { ASSERT_TRUE(run({ "type", "--delay", "25", text })); }
    void key(const QString& keys) { ASSERT_TRUE(run({ "key", keys })); }

    // Answers the file chooser in front with a path typed into its name
    // field. The typing may open the completion list, which the first Return
    // only closes: Return is pressed until the chooser is gone.
    void answerChooser(const QString& title, const QString& path)
    {
        const QString chooser = "QFileDialog|" + title;
        ASSERT_EQ(m_program.askUntil("front-window", chooser).toStdString(), chooser.toStdString());
        press("fileNameEdit");
        key("ctrl+a");
        type(path);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            if (m_program.ask("front-window") != chooser)
                return true;
            key("Return");
            QTest::qWait(500);
            return false;
        }, 15000)) << title.toStdString();
    }

    // Types the passphrase (twice for a new one) into the dialog in front and presses Return.
    void answerPassphrase(const QString& title, const QString& passphrase, bool twice)
    {
        const QString dialog = "QDialog|" + title;
        ASSERT_EQ(m_program.askUntil("front-window", dialog).toStdString(), dialog.toStdString());
        press("passphrase");
        type(passphrase);
        if (twice) {
            press("repeat");
            type(passphrase);
        }
        key("Return");
    }

    static QRect rectOf(const QString& answer)
    {
        const QStringList parts = answer.split(',');
        if (parts.size() != 4)
            return {};
        return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    }

private:
    RunningProgram& m_program;
    QString m_display;
};

// Opens the settings window on its Folder Sync page.
void openSyncPage(RunningProgram& program, Hands& hands)
{
    ASSERT_EQ(program.ask("trigger Settings"), "ok");
    ASSERT_EQ(program.askUntil("settings-visible", "true"), "true");
    hands.press("Folder Sync");
    ASSERT_EQ(program.askUntil("settings-pane", "Folder Sync"), "Folder Sync");
}

// Sync's switch on the page in front: the folder chosen in the chooser,
// which opens in home, and the question that follows confirmed.
void turnSyncOn(RunningProgram& program, Hands& hands, const QString& folder)
{
    hands.press("Enable Folder Sync");
    hands.answerChooser("Choose Sync Folder", folder);
    ASSERT_EQ(program.askUntil("front-window", "QMessageBox|Turn On Folder Sync?").toStdString(), "QMessageBox|Turn On Folder Sync?");
    hands.press("Turn On");
    EXPECT_EQ(program.askUntil("settings-sync-message", "Syncing local clips and folders to the sync folder.").toStdString(),
        "Syncing local clips and folders to the sync folder.");
}

} // namespace

TEST(SyncTwoPrograms, PairedThroughSettingsCopiesTravelAndEditsComeBack)
{
    ASSERT_TRUE(QFile::exists(programPath())) << "build the vorlen target first";
    QTemporaryDir shared, homeA, homeB, files;
    vorlen::test::writeSetUpPreferences(homeA.path());
    vorlen::test::writeSetUpPreferences(homeB.path());

    RunningProgram a(homeA.path());
    // The second program has an X server and a keyring of its own, as on another computer.
    RunningProgram b(homeB.path(), { VORLEN_SOURCE_DIR "/scripts/with-xvfb", VORLEN_SOURCE_DIR "/scripts/with-keyring" });
    ASSERT_TRUE(a.waitUntilListening());
    ASSERT_TRUE(b.waitUntilListening());
    Hands handsA(a);
    Hands handsB(b);
    ASSERT_NE(a.ask("display"), b.ask("display"));

    // The first computer: sync on through the chooser, then its key exported.
    ASSERT_NO_FATAL_FAILURE(openSyncPage(a, handsA));
    ASSERT_NO_FATAL_FAILURE(turnSyncOn(a, handsA, shared.path()));
    EXPECT_EQ(a.askUntil("sync-phase", "synced", 30000), "synced");
    const QString keyFile = files.filePath("carried.vorlenkey");
    handsA.press("Export Sync Key…");
    ASSERT_NO_FATAL_FAILURE(handsA.answerChooser("Export Sync Key", keyFile));
    ASSERT_NO_FATAL_FAILURE(handsA.answerPassphrase("Export Sync Key", "a long walk to the other desk", true));
    const QString exported = "Sync key exported to " + keyFile + ". Import it on your other computer with the same passphrase.";
    ASSERT_EQ(a.askUntil("settings-sync-message", exported, 60000).toStdString(), exported.toStdString());
    ASSERT_TRUE(QFile::exists(keyFile));

    // The second computer: the key imported, then sync on over the same folder.
    ASSERT_NO_FATAL_FAILURE(openSyncPage(b, handsB));
    handsB.press("Import Sync Key…");
    ASSERT_NO_FATAL_FAILURE(handsB.answerChooser("Import Sync Key", keyFile));
    ASSERT_NO_FATAL_FAILURE(handsB.answerPassphrase("Import Sync Key", "a long walk to the other desk", false));
    const QString imported = "Sync key imported. Syncing resumes with this key.";
    ASSERT_EQ(b.askUntil("settings-sync-message", imported, 60000).toStdString(), imported.toStdString());
    ASSERT_NO_FATAL_FAILURE(turnSyncOn(b, handsB, shared.path()));
    EXPECT_EQ(b.askUntil("sync-phase", "synced", 30000), "synced");

    ASSERT_TRUE(QTest::qWaitFor([&] { return a.ask("capture-settled") == "true"; }, 20000));
    // Whatever the first display's clipboard held when the first program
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
