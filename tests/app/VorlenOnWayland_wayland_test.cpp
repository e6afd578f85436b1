// The whole program in a Wayland session (headless sway, the program's
// windows on its XWayland): copies made by Wayland programs while another
// window has the focus, clips restored and read back by them, auto-paste
// into a Wayland-native field, an ignored application, and the command a
// compositor binds to a shortcut's key. One compositor and one program for
// the suite: each test leaves the history as the next expects it.
#include "RunningProgram.h"
#include "support/TempHome.h"
#include "support/WaylandWorld.h"
#include "support/X11Desktop.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

namespace vorlen {
namespace {

QByteArray samplePng()
{
    QImage image(24, 16, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 10, y * 15, 200, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class VorlenOnWayland : public test::WaylandWorldSuite<true> {
protected:
    static void SetUpTestSuite()
    {
        WaylandWorldSuite::SetUpTestSuite();
        if (!s_world)
            return;
        s_home = new test::TempHome;
        test::writeSetUpPreferences(s_home->path(), {
            { "autoPasteAfterRestore", QJsonObject { { "boolean", true } } },
            { "excludedAppBundleIDs", QJsonArray { QStringLiteral("org.example.Secret") } },
        });
        s_program = new test::RunningProgram(s_home->path(),
            test::RunningProgramOptions { .launcher = s_world->launcher(), .errorLog = s_home->filePath(QStringLiteral("program.log")) });
        s_listening = s_program->waitUntilListening();
    }
    static void TearDownTestSuite()
    {
        if (s_program)
            s_program->quitAndWait();
        delete s_program;
        delete s_home;
        s_program = nullptr;
        s_home = nullptr;
        WaylandWorldSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        WaylandWorldSuite::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(s_listening && s_program->process().state() == QProcess::Running)
            << "the program did not start under sway:\n" << programLog().toStdString();
        test::waitForCaptureToSettle(*s_program);
    }

    static QString programLog()
    {
        QFile log(s_home->filePath(QStringLiteral("program.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    static int clipCount() { return s_program->ask(QStringLiteral("clip-count")).toInt(); }
    static bool waitForClipCount(int count)
    {
        return s_program->askUntil(QStringLiteral("clip-count"), QString::number(count)) == QString::number(count);
    }

    static inline test::TempHome* s_home = nullptr;
    static inline test::RunningProgram* s_program = nullptr;
    static inline bool s_listening = false;
};

TEST_F(VorlenOnWayland, EveryFormIsCapturedWithoutFocusAndRestoredByteForByte)
{
    auto writer = s_world->openTextField(QStringLiteral("org.example.Writer"));
    const QString file = s_home->path() + QStringLiteral("/report one.txt");
    QFile(file).open(QIODevice::WriteOnly);
    struct Copy {
        const char* name;
        QString type;
        QByteArray bytes;
        // The form the clip keeps it as: the type it was read from.
        QString kept;
    };
    const Copy copies[] = {
        // wl-copy offers text under X11's names too, of which the parser prefers UTF8_STRING.
        { "text", QStringLiteral("text/plain;charset=utf-8"), QByteArray("Copied in sway: ünïcødé"), QStringLiteral("UTF8_STRING") },
        { "html", QStringLiteral("text/html"), QByteArray("<meta charset=\"utf-8\"><p>Some <b>bold</b> words</p>"), QStringLiteral("text/html") },
        { "png", QStringLiteral("image/png"), samplePng(), QStringLiteral("image/png") },
        { "file list", QStringLiteral("text/uri-list"), QUrl::fromLocalFile(file).toEncoded() + "\r\n", QStringLiteral("text/uri-list") },
    };
    for (const Copy& copy : copies) {
        const int before = clipCount();
        ASSERT_TRUE(s_world->copy(copy.bytes, copy.type)) << copy.name;
        ASSERT_TRUE(waitForClipCount(before + 1)) << copy.name << ": " << s_program->ask(QStringLiteral("status")).toStdString();
        EXPECT_TRUE(s_program->ask(QStringLiteral("clip-forms 0")).split(u' ').contains(copy.kept))
            << copy.name << ": " << s_program->ask(QStringLiteral("clip-forms 0")).toStdString();
        // The window with the focus is the source.
        EXPECT_EQ(s_program->ask(QStringLiteral("clip-source 0")), QStringLiteral("org.example.Writer")) << copy.name;
    }

    // A copy from a real Wayland client, made in its own window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer->isActive(); }, 10000));
    ASSERT_TRUE(test::copyInWaylandWindow(*s_program, [] { s_world->tapShift(); },
                    [&] { return writer->copy(QStringLiteral("typed in a Qt window")); }))
        << s_program->ask(QStringLiteral("status")).toStdString();
    EXPECT_EQ(s_program->ask(QStringLiteral("clip-texts")).section(u'|', 0, 0), QStringLiteral("typed in a Qt window"));

    // Restored, each clip reads back as it was copied. A restored clip moves
    // to the top, so the oldest of them is always the fifth.
    const int count = clipCount();
    for (const Copy& copy : copies) {
        ASSERT_EQ(s_program->ask(QStringLiteral("restore %1").arg(std::size(copies))), QStringLiteral("ok")) << copy.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return s_world->paste(copy.type) == copy.bytes; }, 5000))
            << copy.name << ": " << s_world->paste(copy.type).value_or("<nothing>").toStdString();
        EXPECT_TRUE(s_world->offeredTypes().contains(QStringLiteral("com.kelmora.vorlen.internal-write"))) << copy.name;
    }
    // Restoring is no new copy.
    QTest::qWait(300);
    EXPECT_EQ(clipCount(), count);
    EXPECT_EQ(s_program->ask(QStringLiteral("status")), QStringLiteral("Clip restored to clipboard"));
}

TEST_F(VorlenOnWayland, ChoosingAClipPastesItIntoAWaylandNativeField)
{
    const int before = clipCount();
    ASSERT_TRUE(s_world->copy("pasted by Vorlen"));
    ASSERT_TRUE(waitForClipCount(before + 1));
    auto field = s_world->openTextField(QStringLiteral("org.example.Editor"));
    // The program learns of the field's window from the compositor.
    QTest::qWait(300);
    // Qt's Wayland clipboard gives the owner one second to start answering
    // a paste; a sanitized program on a machine busy with other tests can
    // miss that, and the field then pastes nothing. A second choice of the
    // clip must then do it.
    QString text;
    for (int attempt = 0; attempt < 3 && text != u"pasted by Vorlen"; ++attempt) {
        field->clear();
        ASSERT_EQ(s_program->ask(QStringLiteral("paste 0")), QStringLiteral("ok"));
        text = field->waitForText(QStringLiteral("pasted by Vorlen"), 5000);
        EXPECT_EQ(s_program->askUntil(QStringLiteral("status"), QStringLiteral("Pasted Text into active app")),
            QStringLiteral("Pasted Text into active app"));
    }
    EXPECT_EQ(text, QStringLiteral("pasted by Vorlen"));
}

TEST_F(VorlenOnWayland, ACopyFromAnIgnoredApplicationIsSkipped)
{
    auto secret = s_world->openTextField(QStringLiteral("org.example.Secret"));
    QTest::qWait(300);
    const int before = clipCount();
    ASSERT_TRUE(s_world->copy("from the ignored app"));
    EXPECT_EQ(s_program->askUntil(QStringLiteral("status"), QStringLiteral("Skipped ignored app org.example.Secret")),
        QStringLiteral("Skipped ignored app org.example.Secret"));
    EXPECT_EQ(clipCount(), before);
}

// The command a compositor runs on the shelf shortcut's key reaches the
// running program and returns at once.
TEST_F(VorlenOnWayland, TheShelfCommandReachesTheRunningProgram)
{
    for (const bool visible : { true, false }) {
        EXPECT_TRUE(s_program->runCommand(QStringLiteral("--show-shelf"), s_world->environment()));
        const QString expected = visible ? QStringLiteral("true") : QStringLiteral("false");
        EXPECT_EQ(s_program->askUntil(QStringLiteral("shelf-visible"), expected), expected);
    }
}

} // namespace
} // namespace vorlen
