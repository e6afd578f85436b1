// The whole program under GNOME Shell (headless, its windows on the shell's
// XWayland) with its shell extension: copies made by Wayland programs while
// the program has no focus, their source application as the shell names it,
// an ignored application, paste into a Wayland-native field through the
// extension's keyboard, a shortcut bound as the shell's keybinding, the bus
// closed to anyone but the shell, and the program carrying on without the
// extension. One shell and one program for the suite: each test leaves the
// history as the next expects it, and the extension is turned off last.
#include "RunningProgram.h"
#include "support/GnomeWorld.h"
#include "support/TempHome.h"
#include "support/X11Desktop.h"

#include <QBuffer>
#include <QDBusMessage>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>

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

// X keysyms of the keys the tests press.
constexpr quint32 keyControl = 0xffe3, keyAlt = 0xffe9, keySuper = 0xffeb, keyS = 0x73;

class VorlenOnGnome : public test::GnomeWorldSuite {
protected:
    static void SetUpTestSuite()
    {
        GnomeWorldSuite::SetUpTestSuite();
        if (!s_world)
            return;
        s_home = new test::TempHome;
        test::writeSetUpPreferences(s_home->path(), {
            { "autoPasteAfterRestore", QJsonObject { { "boolean", true } } },
            { "excludedAppBundleIDs", QJsonArray { QStringLiteral("org.example.Secret") } },
            { "toggleShelf", QJsonObject { { "string", "Ctrl+Alt+Meta+S" } } },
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
        GnomeWorldSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        GnomeWorldSuite::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(s_listening && s_program->process().state() == QProcess::Running)
            << "the program did not start under GNOME Shell:\n" << programLog().toStdString();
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
    // A field of a Wayland program that has the keyboard, as a click would leave it.
    static std::unique_ptr<test::PasteTargetProcess> focusedField(const QString& appId)
    {
        auto field = s_world->openTextField(appId);
        EXPECT_TRUE(field->isReady() && QTest::qWaitFor([&] { return field->isActive(); }, 20000)) << appId.toStdString();
        return field;
    }

    // Clip 0 chosen with `field` focused, `held` down meanwhile and
    // `whilePasting` done once the program has asked for the paste; the
    // field's text after it. Qt's Wayland clipboard gives the owner one
    // second to start answering a paste; a sanitized program on a busy
    // machine can miss that, and the field then pastes nothing. A second
    // choice of the clip must then do it.
    static QString pasteFirstClip(test::PasteTargetProcess& field, const std::function<void()>& whilePasting,
        const QList<quint32>& held = {})
    {
        QString text;
        for (int attempt = 0; attempt < 3 && text != u"pasted by Vorlen"; ++attempt) {
            field.clear();
            if (!held.isEmpty())
                EXPECT_TRUE(s_world->setKeys(held, true));
            EXPECT_EQ(s_program->ask(QStringLiteral("paste 0")), QStringLiteral("ok"));
            EXPECT_EQ(s_program->askUntil(QStringLiteral("status"), QStringLiteral("Pasted Text into active app")),
                QStringLiteral("Pasted Text into active app"));
            whilePasting();
            text = field.waitForText(QStringLiteral("pasted by Vorlen"), 5000);
        }
        return text;
    }

    static inline test::TempHome* s_home = nullptr;
    static inline test::RunningProgram* s_program = nullptr;
    static inline bool s_listening = false;
};

TEST_F(VorlenOnGnome, CopiesInAWaylandProgramAreCapturedWithTheirFormsAndApplication)
{
    auto writer = focusedField(QStringLiteral("org.example.Writer"));
    const QString file = s_home->path() + QStringLiteral("/report one.txt");
    QFile(file).open(QIODevice::WriteOnly);
    struct Copy {
        const char* name;
        QString type;
        QByteArray bytes;
        // The form the clip keeps: the type it was read from through XWayland.
        QString kept;
    };
    const Copy copies[] = {
        { "text", QStringLiteral("text/plain;charset=utf-8"), QByteArray("Copied under GNOME: ünïcødé"), QStringLiteral("UTF8_STRING") },
        { "html", QStringLiteral("text/html"), QByteArray("<meta charset=\"utf-8\"><p>Some <b>bold</b> words</p>"), QStringLiteral("text/html") },
        { "png", QStringLiteral("image/png"), samplePng(), QStringLiteral("image/png") },
        { "file list", QStringLiteral("text/uri-list"), QUrl::fromLocalFile(file).toEncoded() + "\r\n", QStringLiteral("text/uri-list") },
    };
    for (const Copy& copy : copies) {
        // Only a copy made in answer to an input event takes the clipboard.
        ASSERT_TRUE(test::copyInWaylandWindow(*s_program, [] { EXPECT_TRUE(s_world->tapShift()); },
            [&] { return writer->copyData(copy.type, copy.bytes); }))
            << copy.name << ": " << s_program->ask(QStringLiteral("status")).toStdString();
        EXPECT_TRUE(s_program->ask(QStringLiteral("clip-forms 0")).split(u' ').contains(copy.kept))
            << copy.name << ": " << s_program->ask(QStringLiteral("clip-forms 0")).toStdString();
        EXPECT_EQ(s_program->ask(QStringLiteral("clip-source 0")), QStringLiteral("org.example.Writer")) << copy.name;
    }
}

TEST_F(VorlenOnGnome, ACopyFromAnIgnoredApplicationIsSkipped)
{
    auto secret = focusedField(QStringLiteral("org.example.Secret"));
    const int before = clipCount();
    ASSERT_TRUE(s_world->tapShift());
    ASSERT_TRUE(secret->copy(QStringLiteral("from the ignored app")));
    EXPECT_EQ(s_program->askUntil(QStringLiteral("status"), QStringLiteral("Skipped ignored app org.example.Secret")),
        QStringLiteral("Skipped ignored app org.example.Secret"));
    EXPECT_EQ(clipCount(), before);

    // Once the application quits, the shell keeps its text and offers it as
    // its own, with another window in front: that is still the ignored copy.
    secret->quit();
    secret.reset();
    const auto offeredAgain = [] { return programLog().contains(QStringLiteral("skipped a copy from an ignored app offered again")); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return offeredAgain() || clipCount() != before; }, 20000))
        << "the shell offered nothing again: " << s_program->ask(QStringLiteral("status")).toStdString();
    EXPECT_TRUE(offeredAgain());
    EXPECT_EQ(clipCount(), before);
    EXPECT_FALSE(s_program->ask(QStringLiteral("clip-texts")).contains(QStringLiteral("from the ignored app")));
}

TEST_F(VorlenOnGnome, ChoosingAClipPastesItIntoAWaylandNativeField)
{
    {
        auto writer = focusedField(QStringLiteral("org.example.Writer"));
        const int before = clipCount();
        ASSERT_TRUE(s_world->tapShift());
        ASSERT_TRUE(writer->copy(QStringLiteral("pasted by Vorlen")));
        ASSERT_TRUE(waitForClipCount(before + 1));
    }
    auto field = focusedField(QStringLiteral("org.example.Editor"));
    EXPECT_EQ(pasteFirstClip(*field, [] {}), QStringLiteral("pasted by Vorlen"));
}

// The hand that pressed the paste shortcut may still be on its modifiers
// when the paste is asked for: the paste keys wait until they are let go,
// and arrive as Ctrl+V alone, not as Ctrl+Alt+V.
TEST_F(VorlenOnGnome, ThePasteKeysWaitForTheShortcutsModifiersToBeLetGo)
{
    auto field = focusedField(QStringLiteral("org.example.Editor"));
    const QString pasted = pasteFirstClip(*field, [&] {
        // A round trip through the shell: it has the paste request by now.
        EXPECT_EQ(s_world->extensionState(), 1);
        EXPECT_EQ(field->text(), QString()) << "typed while the modifiers were held";
        ASSERT_TRUE(s_world->setKeys({ keyAlt, keyControl }, false));
    }, { keyControl, keyAlt });
    EXPECT_EQ(pasted, QStringLiteral("pasted by Vorlen"));
}

TEST_F(VorlenOnGnome, TheShelfShortcutIsTheShellsKeybinding)
{
    auto field = focusedField(QStringLiteral("org.example.Writer"));
    for (const bool visible : { true, false }) {
        ASSERT_TRUE(s_world->typeKeys({ keyControl, keyAlt, keySuper, keyS }));
        const QString expected = visible ? QStringLiteral("true") : QStringLiteral("false");
        EXPECT_EQ(s_program->askUntil(QStringLiteral("shelf-visible"), expected), expected);
        // For a person to look at: the shelf over the desktop, and the
        // program's indicator in the top bar.
        if (visible) {
            QDir().mkpath(QStringLiteral(VORLEN_REVIEW_DIR));
            // Once the shelf's first frame is out, and its slide has had time
            // to end: a busy shell can put that frame on screen late.
            EXPECT_TRUE(QTest::qWaitFor([] { return s_program->ask(QStringLiteral("shelf-frame-ms")) != u"pending"; }, 20000));
            QTest::qWait(1000);
            EXPECT_TRUE(s_world->screenshot(QStringLiteral(VORLEN_REVIEW_DIR "/gnome-shelf.png")));
        }
    }
}

// Where the user works, and what the shortcuts do, is the shell's to say:
// another program on the session bus is turned away, whatever it claims.
TEST_F(VorlenOnGnome, TheProgramHearsOnlyTheShell)
{
    struct Call {
        const char* method;
        QVariantList arguments;
    };
    const Call calls[] = {
        { "WindowFocused", { QVariant::fromValue(uint(7)), QVariant::fromValue(qlonglong(1)), QStringLiteral("org.example.Fake"), QString() } },
        { "ShortcutPressed", { QStringLiteral("toggleShelf") } },
        { "Hello", {} },
    };
    for (const Call& call : calls) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("com.kelmora.Vorlen"), QStringLiteral("/com/kelmora/Vorlen/Shell"),
            QStringLiteral("com.kelmora.Vorlen.Shell"), QLatin1String(call.method));
        message.setArguments(call.arguments);
        const QDBusMessage reply = s_world->bus().call(message, QDBus::Block, 10000);
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")) << call.method;
    }
    EXPECT_EQ(s_program->ask(QStringLiteral("shelf-visible")), QStringLiteral("false"));
}

// Last, as it turns the extension off for the rest of the suite.
TEST_F(VorlenOnGnome, WithoutTheExtensionTheProgramCarriesOnAndSettingsSaysSo)
{
    ASSERT_TRUE(s_world->setExtensionEnabled(false));

    // Copies still arrive through XWayland, and a chosen clip still goes to
    // the clipboard. (Before Settings opens: the shell gives a new window no
    // focus over one the user works in.)
    {
        auto writer = focusedField(QStringLiteral("org.example.Writer"));
        ASSERT_TRUE(s_world->tapShift());
        ASSERT_TRUE(writer->copy(QStringLiteral("copied without the extension")));
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return s_program->ask(QStringLiteral("clip-texts")).section(u'|', 0, 0) == u"copied without the extension"; }, 20000))
            << s_program->ask(QStringLiteral("status")).toStdString() << ": " << s_program->ask(QStringLiteral("clip-texts")).toStdString();
        ASSERT_EQ(s_program->ask(QStringLiteral("restore 1")), QStringLiteral("ok"));
    }

    ASSERT_EQ(s_program->ask(QStringLiteral("trigger Settings")), QStringLiteral("ok"));
    ASSERT_EQ(s_program->askUntil(QStringLiteral("settings-visible"), QStringLiteral("true")), QStringLiteral("true"));
    const QString said = s_program->askUntil(QStringLiteral("settings-shell-extension"),
        QStringLiteral("Without its GNOME Shell extension Vorlen only copies (paste with Ctrl+V), cards name no app, and "
                       "shortcuts and the top-bar menu are missing. GNOME loads the extension at your next login."));
    EXPECT_TRUE(said.contains(QStringLiteral("only copies"))) << said.toStdString();
    EXPECT_EQ(s_program->process().state(), QProcess::Running);
}

} // namespace
} // namespace vorlen
