// The whole program on KDE Plasma (headless KWin, the program's windows on
// its XWayland), run as the session's user so that KWin can tell which
// program it is: the desktop entry by which KWin grants it fake input and
// window management, auto-paste into a Wayland-native field through them,
// the source application of a copy, an ignored application, and a refused
// grant. One KWin and one program for the suite.
#include "RunningProgram.h"
#include "support/KdeWorld.h"
#include "support/X11Desktop.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include <gtest/gtest.h>

namespace vorlen {
namespace {

QString entryPath(const QString& home)
{
    return home + QStringLiteral("/data/applications/vorlen-kwin-interfaces.desktop");
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A program in a home of its own below the world's, started as the session's user.
struct KdeProgram {
    KdeProgram(test::KdeWorld& world, const QString& home, const QString& logFolder, const QString& executable = {})
    {
        EXPECT_TRUE(QDir().mkpath(home));
        test::writeSetUpPreferences(home, {
            { "autoPasteAfterRestore", QJsonObject { { "boolean", true } } },
            { "excludedAppBundleIDs", QJsonArray { QStringLiteral("org.example.Secret") } },
            { "toggleShelf", QJsonObject { { "string", QStringLiteral("Ctrl+Alt+K") } } },
        });
        EXPECT_TRUE(world.handOver(home));
        logPath = logFolder + QStringLiteral("/") + QFileInfo(home).fileName() + QStringLiteral(".log");
        program = std::make_unique<test::RunningProgram>(home,
            test::RunningProgramOptions {
                // Qt's X11 plugin makes a block under KWin's XWayland
                // that only a whole stack names.
                .launcher = world.userLauncher()
                    << QStringLiteral("ASAN_OPTIONS=%1:detect_leaks=1:fast_unwind_on_malloc=0")
                           .arg(qEnvironmentVariable("ASAN_OPTIONS")),
                .errorLog = logPath,
                .program = executable,
                .leakSuppressions = QStringLiteral(VORLEN_KDE_LEAK_SUPPRESSIONS),
                .answerSocket = world.relayTo(home + QStringLiteral("/control.sock")),
            });
        listening = program->waitUntilListening();
    }
    QString log() const { return readText(logPath); }

    std::unique_ptr<test::RunningProgram> program;
    QString logPath;
    bool listening = false;
};

class VorlenOnKde : public test::KdeWorldSuite {
protected:
    static void SetUpTestSuite()
    {
        KdeWorldSuite::SetUpTestSuite();
        if (!s_world)
            return;
        s_logs = new QTemporaryDir;
        s_main = new KdeProgram(*s_world, s_world->home(), s_logs->path());
    }
    static void TearDownTestSuite()
    {
        if (s_main && s_main->program)
            s_main->program->quitAndWait();
        delete s_main;
        delete s_logs;
        s_main = nullptr;
        s_logs = nullptr;
        KdeWorldSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        KdeWorldSuite::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(s_main->listening && s_main->program->process().state() == QProcess::Running)
            << "the program did not start under KWin:\n" << s_main->log().toStdString() << "\nKWin:\n" << s_world->log().toStdString();
        test::waitForCaptureToSettle(*s_main->program);
    }

    static test::RunningProgram& program() { return *s_main->program; }
    static int clipCount(test::RunningProgram& p) { return p.ask(QStringLiteral("clip-count")).toInt(); }
    static bool waitForClipCount(test::RunningProgram& p, int count)
    {
        return p.askUntil(QStringLiteral("clip-count"), QString::number(count)) == QString::number(count);
    }

    static inline QTemporaryDir* s_logs = nullptr;
    static inline KdeProgram* s_main = nullptr;
};

TEST_F(VorlenOnKde, TheDesktopEntryNamesTheRunningProgramAndWhatItNeeds)
{
    QSettings entry(entryPath(s_world->home()), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value(QStringLiteral("Exec")).toString(), QFileInfo(test::programPath()).canonicalFilePath());
    EXPECT_EQ(entry.value(QStringLiteral("X-KDE-Wayland-Interfaces")).toStringList(),
        (QStringList { QStringLiteral("org_kde_kwin_fake_input"), QStringLiteral("org_kde_plasma_window_management") }));
    EXPECT_EQ(entry.value(QStringLiteral("NoDisplay")).toString(), QStringLiteral("true"));
}

TEST_F(VorlenOnKde, ChoosingAClipPastesItIntoAWaylandNativeField)
{
    const int before = clipCount(program());
    ASSERT_TRUE(s_world->copy("pasted by Vorlen on KDE"));
    ASSERT_TRUE(waitForClipCount(program(), before + 1));
    auto field = s_world->openTextField(QStringLiteral("org.example.Editor"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isActive(); }, 10000));
    // Qt's Wayland clipboard gives the owner one second to start answering
    // a paste; a sanitized program on a busy machine can miss that, and the
    // field then pastes nothing. KWin also tells the program of the field's
    // activation a moment after the field learns of it, and a choice made in
    // that moment has no app to paste into. A second choice must then do it.
    QString text;
    QString status;
    for (int attempt = 0; attempt < 3 && text != u"pasted by Vorlen on KDE"; ++attempt) {
        field->clear();
        ASSERT_EQ(program().ask(QStringLiteral("paste 0")), QStringLiteral("ok"));
        text = field->waitForText(QStringLiteral("pasted by Vorlen on KDE"), 5000);
        status = program().askUntil(QStringLiteral("status"), QStringLiteral("Pasted Text into active app"));
    }
    EXPECT_EQ(text, QStringLiteral("pasted by Vorlen on KDE"));
    EXPECT_EQ(status, QStringLiteral("Pasted Text into active app"));
}

TEST_F(VorlenOnKde, ACopyIsCreditedToTheWaylandAppItCameFromAndAnIgnoredAppIsSkipped)
{
    {
        auto writer = s_world->openTextField(QStringLiteral("org.example.Writer"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return writer->isActive(); }, 10000));
        ASSERT_TRUE(test::copyInWaylandWindow(program(), [] { s_world->tapShift(); },
                        [&] { return writer->copy(QStringLiteral("typed in a Qt window on KDE")); }))
            << program().ask(QStringLiteral("status")).toStdString();
        EXPECT_EQ(program().ask(QStringLiteral("clip-texts")).section(u'|', 0, 0), QStringLiteral("typed in a Qt window on KDE"));
        EXPECT_EQ(program().ask(QStringLiteral("clip-source 0")), QStringLiteral("org.example.Writer"));
    }
    auto secret = s_world->openTextField(QStringLiteral("org.example.Secret"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return secret->isActive(); }, 10000));
    const int before = clipCount(program());
    ASSERT_TRUE(s_world->copy("from the ignored app"));
    EXPECT_EQ(program().askUntil(QStringLiteral("status"), QStringLiteral("Skipped ignored app org.example.Secret")),
        QStringLiteral("Skipped ignored app org.example.Secret"));
    EXPECT_EQ(clipCount(program()), before);
}

// The shortcuts are KDE's: registered with its shortcut service under the
// program's component, and a key typed on the seat shows the shelf.
TEST_F(VorlenOnKde, TheShelfShortcutIsRegisteredWithKdeAndItsKeysShowTheShelf)
{
    const std::optional<QByteArray> keys = s_world->runAsUser({ QStringLiteral("dbus-send"), QStringLiteral("--session"),
        QStringLiteral("--print-reply"), QStringLiteral("--dest=org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
        QStringLiteral("org.kde.KGlobalAccel.shortcut"), QStringLiteral("array:string:vorlen,toggleShelf,Vorlen,Show or Hide the Shelf") });
    ASSERT_TRUE(keys);
    const int combined = (Qt::ControlModifier | Qt::AltModifier | Qt::Key_K).toCombined();
    EXPECT_TRUE(keys->contains("int32 " + QByteArray::number(combined))) << keys->toStdString();

    constexpr int control = 29, alt = 56, k = 37;
    for (const bool visible : { true, false }) {
        ASSERT_TRUE(s_world->typeKeys({ { control, true }, { alt, true }, { k, true }, { k, false }, { alt, false }, { control, false } }));
        const QString expected = visible ? QStringLiteral("true") : QStringLiteral("false");
        EXPECT_EQ(program().askUntil(QStringLiteral("shelf-visible"), expected), expected);
    }
}

// A program KWin grants nothing (no entry names its executable: here the
// build's program under another name, whose own entry goes to a data folder
// KWin does not read) copies the chosen clip and says so.
TEST_F(VorlenOnKde, WithoutTheDesktopEntryAChosenClipIsCopiedAndTheMessageSaysSo)
{
    const QString home = s_world->home() + QStringLiteral("/refused");
    const QString executable = s_world->home() + QStringLiteral("/unlisted/vorlen");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(executable).absolutePath()));
    // A second name for the same file: KWin knows a program by the name it was started by.
    ASSERT_TRUE(::link(QFile::encodeName(test::programPath()).constData(), QFile::encodeName(executable).constData()) == 0
        || QFile::copy(test::programPath(), executable));
    ASSERT_TRUE(s_world->handOver(QFileInfo(executable).absolutePath()));
    KdeProgram refused(*s_world, home, s_logs->path(), executable);
    ASSERT_TRUE(refused.listening) << refused.log().toStdString();
    test::RunningProgram& other = *refused.program;
    test::waitForCaptureToSettle(other);
    EXPECT_TRUE(QFile::exists(entryPath(home)));

    auto field = s_world->openTextField(QStringLiteral("org.example.Notes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isActive(); }, 10000));
    const int before = clipCount(other);
    ASSERT_TRUE(s_world->copy("copied, not pasted"));
    ASSERT_TRUE(waitForClipCount(other, before + 1));
    ASSERT_TRUE(s_world->copy("something else"));
    ASSERT_TRUE(waitForClipCount(other, before + 2));
    ASSERT_EQ(other.ask(QStringLiteral("paste 1")), QStringLiteral("ok"));
    // The copy-only message; the status line may already have moved on to
    // the clipboard's change that the copy made, so its record is read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return refused.log().contains(QStringLiteral("copied a clip to the clipboard")); }, 10000))
        << refused.log().toStdString();
    EXPECT_FALSE(refused.log().contains(QStringLiteral("pasted a clip into the active app")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s_world->paste() == "copied, not pasted"; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(other.quitAndWait(), 0);
}

} // namespace
} // namespace vorlen
