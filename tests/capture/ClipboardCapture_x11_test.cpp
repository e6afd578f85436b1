// Capture and write-back against the real X server: other programs copy, the
// monitor (with the real parser and an in-memory store) makes clips, and what
// the writer puts back is read by other programs.

#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardParser.h"
#include "capture/ClipboardWriter.h"
#include "model/ClipItem.h"
#include "platform/linux/XdgDesktopEntryCatalog.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11Pasteboard.h"
#include "support/store/TestWorld.h"

#include "platform/X11PasteboardTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The macro is joined to the literal at compile time. The slash at the end lets a test append a
// fixture name directly.
const QString fixtures = QStringLiteral(VORLEN_FIXTURES_DIR "/clipboard/");

// Sets up the whole path from the X clipboard to an in-memory store, with a desktop entry for the
// program that copies. Members are built from top to bottom and destroyed in reverse, and later
// ones are made from earlier ones: the store and the vault come from world, the desktop catalogue
// needs the applications folder, and the monitor takes the pasteboard, parser, store and frontmost
// application. Keep that order when adding a member.
class ClipboardCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test waits for copies
        // without a working clipboard.
        ASSERT_TRUE(pasteboard.isValid());
        // The owner program's desktop entry, so that its copies have a named source.
        previousDataHome = qgetenv("XDG_DATA_HOME");
        QDir(applications.path()).mkpath(QStringLiteral("applications"));
        QFile entry(applications.filePath(QStringLiteral("applications/org.example.Owner.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // StartupWMClass links a window of that class to this entry. The file name without
        // .desktop is the identifier the tests expect as the clip's source, and Name is the source
        // name they expect.
        entry.write("[Desktop Entry]\nType=Application\nName=Clipboard Owner\nStartupWMClass=ClipboardOwner\n");
        // Closing writes the buffered text out, so the entry is complete before the monitor starts
        // and looks for sources.
        entry.close();
        qputenv("XDG_DATA_HOME", applications.path().toLocal8Bit());
        monitor.start();
        // The first look reads what the clipboard held before, off the main
        // thread: a test counts its own copies only once that look is over.
        ASSERT_TRUE(waitUntil([&] { return monitor.hasAttemptedClipboardCapture() && !monitor.isCapturing(); }, 20000));
    }
    // The variable belongs to the whole process; left as it is, later tests would be pointed at a
    // folder that is deleted with this fixture.
    void TearDown() override { qputenv("XDG_DATA_HOME", previousDataHome); }

    // Another application copies: its window becomes the active one, then it takes the clipboard.
    bool copyFromOwnerProgram(OwnerProcess& owner, QStringList arguments)
    {
        // The list was passed by value, so the caller's arguments stay as they are.
        arguments << QStringLiteral("--own-when-active");
        if (!owner.startOwnerProgram(arguments))
            return false;
        // The window exists only once the program has started. Because the program waits to become
        // active before it takes the clipboard, its window is already in front when the monitor is
        // told of the copy.
        setActiveWindow(owner.window());
        return true;
    }

    // Waits for exactly this count. A copy that made two clips would step past it and end in a
    // timeout.
    bool waitForClipCount(qsizetype count) { return waitUntil([&] { return store.clips().size() == count; }, 20000); }

    QByteArray payload(const ClipRepresentation& representation) { return vault->payloadData(representation.payload).value(); }

    // The store runs on the real clock, as a running program's does.
    TestWorld world { { .storeClock = &Clock::system() } };
    QTemporaryDir applications;
    QByteArray previousDataHome;
    std::shared_ptr<PayloadVault> vault = world.vault;
    UserPreferences& preferences = *world.preferences;
    ClipStore& store = world.openStore(true);
    ClipboardParser parser { vault };
    X11Pasteboard pasteboard;
    X11FrontmostApplication frontmost { std::make_shared<XdgDesktopEntryCatalog>(
        QStringList { applications.filePath(QStringLiteral("applications")) }) };
    // The real clock, as a running program's: copies the clipboard reports
    // are told apart from a flood by the time between them. With XFixes no
    // timed poll runs, so every capture here comes from the clipboard's own
    // notice of another program's copy.
    ClipboardMonitor monitor { pasteboard, parser, store.ingest(), preferences, frontmost, Clock::system() };
    ClipboardWriter writer { vault };
};

} // namespace

TEST_F(ClipboardCaptureTest, CopiesInOtherApplicationsBecomeOneClipEachWithTheirSource)
{
    // Clips may hold further roles besides the one named here; just the number of representations
    // in that role is compared. Two copied files must become one clip with two file URLs, not two
    // clips.
    struct Case {
        const char* what;
        QStringList arguments;
        ClipKind kind;
        ClipRepresentationRole role; // one role the clip must hold
        int representationsOfRole;
    };
    const std::vector<Case> cases {
        { "text", { QStringLiteral("--text"), QStringLiteral("Grüße aus der anderen Anwendung") }, ClipKind::text,
            ClipRepresentationRole::plainText, 1 },
        { "HTML", { QStringLiteral("--fixture"), fixtures + QStringLiteral("chromium-paragraph") }, ClipKind::richText,
            ClipRepresentationRole::html, 1 },
        { "an image", { QStringLiteral("--fixture"), fixtures + QStringLiteral("chromium-copy-image") }, ClipKind::image,
            ClipRepresentationRole::png, 1 },
        { "two files", { QStringLiteral("--fixture"), fixtures + QStringLiteral("pcmanfm-copy-two-files") }, ClipKind::file,
            ClipRepresentationRole::fileURL, 2 },
    };
    // The first look in SetUp() may already have made a clip from what the clipboard held, so
    // counting starts from the present size. Each case then adds one.
    qsizetype expected = store.clips().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnerProcess owner;
        ASSERT_TRUE(copyFromOwnerProgram(owner, c.arguments));
        ASSERT_TRUE(waitForClipCount(++expected)) << monitor.lastCaptureMessage().toStdString();
        // The newest clip stands at the front of the list.
        const ClipItemPtr clip = store.clips().first();
        EXPECT_EQ(clip->kind(), c.kind);
        EXPECT_EQ(clip->sourceBundleIdentifier(), QStringLiteral("org.example.Owner"));
        EXPECT_EQ(clip->sourceName(), QStringLiteral("Clipboard Owner"));
        int ofRole = 0;
        for (const auto& representation : clip->representations())
            ofRole += representation.role == c.role ? 1 : 0;
        EXPECT_EQ(ofRole, c.representationsOfRole);
        EXPECT_TRUE(monitor.lastCaptureMessage().startsWith(QStringLiteral("Saved "))) << monitor.lastCaptureMessage().toStdString();
    }
}

TEST_F(ClipboardCaptureTest, ARestoredClipIsOfferedExactlyAndIsNotCapturedAgain)
{
    OwnerProcess owner;
    ASSERT_TRUE(copyFromOwnerProgram(owner, { QStringLiteral("--fixture"), fixtures + QStringLiteral("chromium-paragraph") }));
    ASSERT_TRUE(waitForClipCount(store.clips().size() + 1));
    const ClipItemPtr clip = store.clips().first();
    // With the owner stopped, what xclip reads below can only come from the writer.
    owner.stop();

    const qsizetype clips = store.clips().size();
    ASSERT_TRUE(writer.write(*clip, pasteboard, false).has_value());
    // Our own write is no other program's copy: a look of its own finds it.
    ASSERT_TRUE(waitUntil([&] { return monitor.lastCaptureMessage() == QStringLiteral("Clip restored to clipboard"); }, 20000));
    // The message above shows that the monitor has looked at the write, so an unchanged count is
    // not merely a capture still to come.
    EXPECT_EQ(store.clips().size(), clips);

    bool ok = false;
    // TARGETS is the X11 request for the list of types on offer; xclip prints one per line.
    const QList<QByteArray> targets = xclipOutput(QStringLiteral("TARGETS"), &ok).split('\n');
    ASSERT_TRUE(ok);
    EXPECT_TRUE(targets.contains("com.kelmora.vorlen.internal-write"));
    int compared = 0;
    for (const ClipRepresentation& representation : ClipboardWriter::representationsToWrite(*clip)) {
        SCOPED_TRACE(representation.typeIdentifier.toStdString());
        // The call sets ok anew for each type, which is why ok is checked right after it.
        EXPECT_EQ(xclipOutput(representation.typeIdentifier, &ok), payload(representation));
        EXPECT_TRUE(ok);
        ++compared;
    }
    // A loop over an empty list would pass without comparing anything, so at least two forms must
    // have been read back.
    EXPECT_GE(compared, 2);
}

TEST_F(ClipboardCaptureTest, ARestoredRealCopyOffersEveryFormItStoredByteForByte)
{
    struct Case {
        const char* fixture;
        ClipKind kind;
    };
    // An image viewer's copy is a file with its picture; a spreadsheet range
    // is a picture with its table as HTML, RTF and text.
    for (const Case& c : { Case { "eog-copy-image", ClipKind::file }, Case { "libreoffice-calc-3x3", ClipKind::image } }) {
        SCOPED_TRACE(c.fixture);
        OwnerProcess owner;
        // Taken before the owner starts, so even a very quick capture is counted as the new clip.
        const qsizetype before = store.clips().size();
        ASSERT_TRUE(copyFromOwnerProgram(owner, { QStringLiteral("--fixture"), fixtures + QString::fromLatin1(c.fixture) }));
        ASSERT_TRUE(waitForClipCount(before + 1)) << monitor.lastCaptureMessage().toStdString();
        const ClipItemPtr clip = store.clips().first();
        owner.stop();
        EXPECT_EQ(clip->kind(), c.kind);

        ASSERT_TRUE(writer.write(*clip, pasteboard, false).has_value());
        bool ok = false;
        const QList<QByteArray> targets = xclipOutput(QStringLiteral("TARGETS"), &ok).split('\n');
        ASSERT_TRUE(ok);
        // These two record whether a picture and a text form were met at all. A form lost during
        // capture would be missing from the loop as well, and the loop alone would not notice.
        bool image = false;
        bool text = false;
        for (const ClipRepresentation& representation : ClipboardWriter::representationsToWrite(*clip)) {
            SCOPED_TRACE(representation.typeIdentifier.toStdString());
            EXPECT_TRUE(targets.contains(representation.typeIdentifier.toUtf8()));
            const QByteArray offered = xclipOutput(representation.typeIdentifier, &ok);
            EXPECT_TRUE(ok);
            // Lines of a URI list end with CR and LF. Splitting at LF leaves the CR on each line,
            // so the payload is looked for with a CR added.
            if (representation.role == ClipRepresentationRole::fileURL) {
                // Files go back as one list with a line per file.
                EXPECT_TRUE(offered.split('\n').contains(payload(representation) + '\r'));
                // One file's payload can be just a part of the list, so comparing it with the
                // whole offer would fail. This also means that a file URL does not count as the
                // text form.
                continue;
            }
            EXPECT_EQ(offered, payload(representation));
            image = image || representation.role == ClipRepresentationRole::png;
            // Plain text and a web address both count as text here.
            text = text || representation.role == ClipRepresentationRole::plainText || representation.role == ClipRepresentationRole::url;
        }
        EXPECT_TRUE(image);
        EXPECT_TRUE(text);
    }
}

TEST_F(ClipboardCaptureTest, EachCopyIsCapturedOnTheClipboardsNoticeSoQuickCopiesAreBothKept)
{
    const qsizetype before = store.clips().size();
    OwnerProcess first;
    OwnerProcess second;
    ASSERT_TRUE(first.startXclip(QStringLiteral("UTF8_STRING"), "first quick copy"));
    // The clipboard has one owner at a time, and the first text can no longer be asked for once
    // the second program has taken over. The second copy must wait until the first has been read.
    ASSERT_TRUE(waitForClipCount(before + 1));
    ASSERT_TRUE(second.startXclip(QStringLiteral("UTF8_STRING"), "second quick copy"));
    ASSERT_TRUE(waitForClipCount(before + 2)) << monitor.lastCaptureMessage().toStdString();
    // The newest clip comes first, so the second copy is at index 0 and the first at index 1.
    EXPECT_EQ(store.clips()[0]->previewTitle(), QStringLiteral("second quick copy"));
    EXPECT_EQ(store.clips()[1]->previewTitle(), QStringLiteral("first quick copy"));
}

TEST_F(ClipboardCaptureTest, AStoppedClipboardOwnerDoesNotFreezeTheProgram)
{
    const qsizetype before = store.clips().size();
    QElapsedTimer sinceTick;
    // The ticker fires from this thread's event loop, so the longest gap between two ticks, in
    // milliseconds, is the longest time the thread was held up.
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(20);
    // restart() returns the time since the last tick and starts counting again. The two variables
    // are declared before the ticker, so they outlive the connection that refers to them.
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
    // Has to run before the first tick, because restart() needs a timer that is already running.
    sinceTick.start();
    ticker.start();

    OwnerProcess owner;
    // The owner takes the clipboard and then halts, so it still holds the clipboard but answers no
    // request for its text.
    ASSERT_TRUE(copyFromOwnerProgram(owner, { QStringLiteral("--text"), QStringLiteral("never answered"), QStringLiteral("--stop-after-owning") }));
    ASSERT_TRUE(waitUntil([&] { return monitor.lastCaptureMessage() == QStringLiteral("Skipped copy from an app that did not respond"); }, 20000))
        << monitor.lastCaptureMessage().toStdString();
    // A condition that stays false makes this a plain wait of 300 ms. It lets further ticks
    // arrive, so that a stall right at the end is measured too.
    waitUntil([] { return false; }, 300);
    // Ticks are due every 20 ms. The bound leaves room for a slow machine but fails if the thread
    // stands still for 2.5 seconds or longer.
    EXPECT_LT(longestStall, 2500);
    EXPECT_EQ(store.clips().size(), before);

    // The owner never answers; the program goes on capturing once someone else copies.
    ::kill(pid_t(owner.pid()), SIGKILL);
    // SIGKILL ends even a halted process, while SIGTERM would stay pending until the process was
    // resumed.
    owner.stop();
    OwnerProcess next;
    ASSERT_TRUE(next.startXclip(QStringLiteral("UTF8_STRING"), "after the stall"));
    ASSERT_TRUE(waitForClipCount(before + 1)) << monitor.lastCaptureMessage().toStdString();
    EXPECT_EQ(store.clips().first()->previewTitle(), QStringLiteral("after the stall"));
}

TEST_F(ClipboardCaptureTest, ACopyFromAnAppBusyForSecondsIsCapturedWhenItAnswersAsFromThatApp)
{
    const qsizetype before = store.clips().size();
    OwnerProcess owner;
    ASSERT_TRUE(copyFromOwnerProgram(owner, { QStringLiteral("--text"), QStringLiteral("typed while the app was busy"), QStringLiteral("--stop-after-owning") }));
    ASSERT_TRUE(waitUntil([&] { return monitor.lastCaptureMessage() == QStringLiteral("Skipped copy from an app that did not respond"); }, 20000))
        << monitor.lastCaptureMessage().toStdString();
    // The user is elsewhere by the time the app answers, two seconds after the copy.
    setActiveWindow(0);
    waitUntil([] { return false; }, 1000);
    // Resumed only after the skip message has been seen, so the capture that follows comes from a
    // late answer and not from the first attempt.
    owner.resume();
    ASSERT_TRUE(waitForClipCount(before + 1)) << monitor.lastCaptureMessage().toStdString();
    const ClipItemPtr clip = store.clips().first();
    EXPECT_EQ(clip->previewTitle(), QStringLiteral("typed while the app was busy"));
    // No window was active when the answer came, so this source has to be the one remembered from
    // the moment of the copy.
    EXPECT_EQ(clip->sourceBundleIdentifier(), QStringLiteral("org.example.Owner"));
    EXPECT_EQ(monitor.lastCaptureMessage(), QStringLiteral("Saved typed while the app was busy"));
    // Half a second more gives a second capture of the same copy time to show up; the count must
    // then still be one higher than at the start.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(store.clips().size(), before + 1);
}

TEST_F(ClipboardCaptureTest, ANewerCopyMadeWhileAnAppIsBusyIsCapturedAndTheBusyAppsLateAnswerAddsNothing)
{
    const qsizetype before = store.clips().size();
    OwnerProcess busy;
    ASSERT_TRUE(copyFromOwnerProgram(busy, { QStringLiteral("--text"), QStringLiteral("older copy"), QStringLiteral("--stop-after-owning") }));
    ASSERT_TRUE(waitUntil([&] { return monitor.lastCaptureMessage() == QStringLiteral("Skipped copy from an app that did not respond"); }, 20000))
        << monitor.lastCaptureMessage().toStdString();
    OwnerProcess newer;
    // Takes the clipboard away from the halted program, whose text is from then on out of date.
    ASSERT_TRUE(newer.startXclip(QStringLiteral("UTF8_STRING"), "newer copy"));
    ASSERT_TRUE(waitForClipCount(before + 1)) << monitor.lastCaptureMessage().toStdString();
    // Comes after the newer copy is stored, so the late answer meets a clipboard that already has
    // another owner and a clip already made from it.
    busy.resume();
    // Leaves the late answer time to do harm. If it were taken, the count would reach before + 2,
    // or the title or the message would speak of the older copy.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(store.clips().size(), before + 1);
    EXPECT_EQ(store.clips().first()->previewTitle(), QStringLiteral("newer copy"));
    EXPECT_EQ(monitor.lastCaptureMessage(), QStringLiteral("Saved newer copy"));
}
