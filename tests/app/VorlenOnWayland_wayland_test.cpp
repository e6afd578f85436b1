// The whole program in a Wayland session (headless sway, the program's
// windows on its XWayland): copies made by Wayland programs while another
// window has the focus, clips restored and read back by them, auto-paste
// into a Wayland-native field, an ignored application, and the command a
// compositor binds to a shortcut's key. One compositor and one program for
// the suite: each test leaves the history as the next expects it.
#include "RunningProgram.h"
#include "support/TempHome.h"
#include "support/TestScale.h"
#include "support/WaylandClipboardOwner.h"
#include "support/WaylandWorld.h"
#include "support/X11Desktop.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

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

    // The tests after this one copy with no window in front: the ignored
    // window goes, and sway has let it go (the program reads sway's word of
    // it before it names the source of a later copy).
    secret.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const std::optional<QByteArray> tree = s_world->run(QStringLiteral("swaymsg"), { QStringLiteral("-t"), QStringLiteral("get_tree") });
        return tree && !tree->contains("org.example.Secret");
    }, 20000));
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

// Programs that offer thousands of types or names of kilobytes, flood the
// clipboard with offers they never answer, answer a byte at a time or
// without end: the program answers its commands while such an owner holds
// a read, gives the copy up, holds no more memory than its read limit
// allows, and captures the next normal copy.
TEST_F(VorlenOnWayland, NoClipboardOwnerHoldsTheProgramOrEndsItsCapture)
{
    using Answer = test::WaylandClipboardOwner::Answer;
    const auto junk = &test::WaylandClipboardOwner::junkTypes;
    const QString unanswered = QStringLiteral("Skipped copy from an app that did not respond");
    struct Hostile {
        const char* name;
        QList<QByteArray> types;
        Answer answer;
        // What the program may say of the copy (beginnings); none to check.
        QStringList statuses;
        // The read lasts seconds, which the program must answer through.
        bool holdsARead = false;
        bool floods = false;
    };
    const Hostile owners[] = {
        // The compositor may drop a client these overflow; the program
        // makes its connection again, so only the next copy is checked.
        { "5,000 types", junk(5000, 30), Answer::text, {} },
        { "300 names of 3,900 bytes", junk(300, 3900), Answer::text, {} },
        { "a flood of offers never answered", {}, Answer::silent, {}, false, true },
        { "a drip of a byte every 0.9 s", {}, Answer::drip, { unanswered }, true },
        // Given up at the read limit, or at the copy's deadline where the
        // machine is too busy to reach the limit before it.
        { "an endless pipe", {}, Answer::endless, { QStringLiteral("Skipped large clipboard data over"), unanswered } },
    };
    // The read limit: the program's default largest copy (50 MB).
    constexpr qint64 readLimit = 50'000'000;
    int normal = 0;
    for (const Hostile& hostile : owners) {
        SCOPED_TRACE(hostile.name);
        const qint64 peakBefore = s_program->peakMemoryBytes();
        {
            test::WaylandClipboardOwner owner(s_world->socketPath());
            ASSERT_TRUE(owner.isValid());
            if (hostile.floods) {
                owner.startFlood(200, "never answered", hostile.answer);
                QTest::qWait(test::testScale(2000, 15000));
                EXPECT_NE(s_program->ask(QStringLiteral("clip-count")), QStringLiteral("<no answer>"));
                owner.stopFlood();
            } else {
                owner.offer(hostile.types, QByteArray("hostile ") + hostile.name, hostile.answer);
                EXPECT_NE(s_program->ask(QStringLiteral("clip-count")), QStringLiteral("<no answer>"));
            }
            if (hostile.holdsARead) {
                // The program is reading from the owner: a command sent now
                // is answered before that read has ended.
                ASSERT_TRUE(QTest::qWaitFor([&] { return owner.isAnswering(); }, 20000));
                EXPECT_NE(s_program->ask(QStringLiteral("clip-count")), QStringLiteral("<no answer>"));
                EXPECT_TRUE(owner.isAnswering()) << "the command waited for the read to end";
            }
            if (!hostile.statuses.isEmpty()) {
                QString status;
                EXPECT_TRUE(QTest::qWaitFor([&] {
                    status = s_program->ask(QStringLiteral("status"));
                    return std::any_of(hostile.statuses.begin(), hostile.statuses.end(), [&](const QString& s) { return status.startsWith(s); });
                }, 20000)) << status.toStdString() << "\n" << programLog().right(2000).toStdString();
            }
        }
        // A read stops at the read limit: memory grows by that, not by
        // whatever the owner sends.
        EXPECT_LT(s_program->peakMemoryBytes() - peakBefore, test::readMemoryBound(readLimit));
        test::waitForCaptureToSettle(*s_program);
        // A person's copy afterwards is saved.
        const QByteArray text = "a normal copy " + QByteArray::number(++normal);
        ASSERT_TRUE(s_world->copy(text));
        EXPECT_EQ(s_program->askUntil(QStringLiteral("status"), QStringLiteral("Saved ") + QString::fromUtf8(text)),
            QStringLiteral("Saved ") + QString::fromUtf8(text))
            << programLog().right(2000).toStdString();
    }
}

// An owner that changes the clipboard 200 times a second for 15 s (3 s in
// the quick course) adds the content it stops on, and takes no clip a person
// copied before it out of the history.
TEST_F(VorlenOnWayland, AFloodOfChangesKeepsEveryEarlierClipAndSavesItsLast)
{
    const int before = clipCount();
    const QString earlier = s_program->ask(QStringLiteral("clip-texts"));
    test::WaylandClipboardOwner owner(s_world->socketPath());
    ASSERT_TRUE(owner.isValid());
    owner.startFlood(200, "flood");
    QTest::qWait(test::testScale(3000, 15000));
    const QByteArray last = owner.stopFlood();
    EXPECT_EQ(s_program->askUntil(QStringLiteral("status"), QStringLiteral("Saved ") + QString::fromUtf8(last)),
        QStringLiteral("Saved ") + QString::fromUtf8(last));
    test::waitForCaptureToSettle(*s_program);
    // The first change of the flood looked like a person's copy; its last
    // is what the user finds on the clipboard. Where this machine held the
    // flood up for longer than a burst's quiet time (0.65 s), the flood was
    // two bursts to the program, and each pause may add its own two.
    const int pauses = owner.floodPausesOver(500);
    EXPECT_LE(clipCount(), before + 2 + 2 * pauses) << pauses << " pauses";
    const QString after = s_program->ask(QStringLiteral("clip-texts"));
    EXPECT_EQ(after.section(u'|', 0, 0), QString::fromUtf8(last));
    for (const QString& clip : earlier.split(u'|', Qt::SkipEmptyParts))
        EXPECT_TRUE(after.split(u'|').contains(clip)) << clip.toStdString();
}

// Offers of 500 types whose text is listed last, as some programs make:
// the text is stored, and two different such offers are two clips.
TEST_F(VorlenOnWayland, AnOfferOf500TypesIsStoredByItsTextListedLast)
{
    QList<QByteArray> types;
    for (int i = 0; i < 499; ++i)
        types.append("application/x-vnd.example-form-" + QByteArray::number(i));
    test::WaylandClipboardOwner owner(s_world->socketPath());
    ASSERT_TRUE(owner.isValid());
    const int before = clipCount();
    for (const QByteArray text : { QByteArray("first of the wide offers"), QByteArray("second of the wide offers") }) {
        QTest::qWait(1000);
        owner.offer(types, text);
        EXPECT_EQ(s_program->askUntil(QStringLiteral("status"), QStringLiteral("Saved ") + QString::fromUtf8(text)),
            QStringLiteral("Saved ") + QString::fromUtf8(text));
    }
    EXPECT_EQ(clipCount(), before + 2);
    const QStringList texts = s_program->ask(QStringLiteral("clip-texts")).split(u'|');
    EXPECT_EQ(texts.mid(0, 2), (QStringList { "second of the wide offers", "first of the wide offers" }));
}

} // namespace
} // namespace vorlen
