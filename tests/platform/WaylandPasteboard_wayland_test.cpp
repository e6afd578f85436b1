// The clipboard of a real compositor through its clipboard-manager protocol:
// what other programs copy (wl-copy, a Wayland-native Qt window) and what
// Vorlen writes back, read by wl-paste.
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandDataControl.h"
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/wayland/WaylandToplevels.h"
#include "support/NamedCase.h"
#include "support/PastesOnAnotherThread.h"
#include "support/WaylandClipboardOwner.h"
#include "support/WaylandWorld.h"
#include "support/X11Desktop.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <wayland-client.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vorlen {
namespace {

class WaylandPasteboardTest : public test::WaylandWorldSuite<> {
protected:
    void SetUp() override
    {
        WaylandWorldSuite::SetUp();
        if (HasFatalFailure())
            return;
        connection = WaylandConnection::open(s_world->socketPath());
        ASSERT_TRUE(connection);
        pasteboard = std::make_unique<WaylandPasteboard>(connection);
        ASSERT_TRUE(pasteboard->isValid());
    }

    // Waits until another program's copy has been counted and announced.
    bool waitForChange(qint64 before)
    {
        const bool changed = QTest::qWaitFor([&] { return pasteboard->changeCount() > before; }, 10000);
        QCoreApplication::processEvents();
        return changed;
    }

    std::shared_ptr<PasteboardItem> onlyItem()
    {
        const auto items = pasteboard->items();
        return items.size() == 1 ? items.front() : nullptr;
    }

    std::shared_ptr<WaylandConnection> connection;
    std::unique_ptr<WaylandPasteboard> pasteboard;
};

struct CopyCase {
    const char* name;
    const char* mimeType;
    QByteArray bytes;
};

class WaylandCopies : public WaylandPasteboardTest, public ::testing::WithParamInterface<CopyCase> { };

// Each form arrives announced, whichever window has the focus (here none of ours).
TEST_P(WaylandCopies, AnotherProgramsCopyIsAnnouncedAndReadOnceInItsForm)
{
    const CopyCase& c = GetParam();
    QSignalSpy changed(pasteboard.get(), &Pasteboard::contentChanged);
    const qint64 before = pasteboard->changeCount();
    ASSERT_TRUE(s_world->copy(c.bytes, QString::fromLatin1(c.mimeType)));
    ASSERT_TRUE(waitForChange(before));
    EXPECT_EQ(pasteboard->changeCount(), before + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 5000));
    const auto item = onlyItem();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->types().contains(QString::fromLatin1(c.mimeType))) << item->types().join(u' ').toStdString();
    EXPECT_EQ(item->data(QString::fromLatin1(c.mimeType)), c.bytes);
    EXPECT_EQ(item->data(QStringLiteral("application/x-not-offered")), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Forms, WaylandCopies,
    ::testing::Values(CopyCase { "text", "text/plain;charset=utf-8", QByteArray("Grüße aus Wayland\nzweite Zeile") },
        CopyCase { "html", "text/html", QByteArray("<meta charset=\"utf-8\"><b>bold</b> and <i>italic</i>") },
        CopyCase { "png", "image/png", QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==") },
        CopyCase { "fileList", "text/uri-list", QByteArray("file:///tmp/one%20file.txt\r\nfile:///tmp/two.png\r\n") }),
    test::caseName);

// What this program writes is offered in every form, byte for byte, with the
// text aliases other programs ask for, until another program copies.
TEST_F(WaylandPasteboardTest, AWrittenItemIsServedByteIdenticalUntilAnotherProgramCopies)
{
    QByteArray large(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 131 % 251);
    const std::vector<PasteboardEntry> entries {
        { QStringLiteral("text/plain;charset=utf-8"), QByteArray("restored text ✓") },
        { QStringLiteral("text/html"), QByteArray("<p>restored</p>") },
        { QStringLiteral("image/png"), large },
        { QStringLiteral("com.kelmora.vorlen.internal-write"), QByteArray("1") },
    };
    QSignalSpy changed(pasteboard.get(), &Pasteboard::contentChanged);
    QSignalSpy ours(pasteboard.get(), &Pasteboard::changedByThisProgram);
    const qint64 before = pasteboard->changeCount();
    ASSERT_TRUE(pasteboard->writeItem(entries));
    EXPECT_EQ(pasteboard->changeCount(), before + 1);
    EXPECT_EQ(ours.count(), 1);

    const QStringList offered = s_world->offeredTypes();
    for (const char* type : { "text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT", "text/html", "image/png",
             "com.kelmora.vorlen.internal-write" })
        EXPECT_TRUE(offered.contains(QLatin1String(type))) << type;
    for (const auto& [type, bytes] : entries)
        EXPECT_EQ(s_world->paste(type), bytes) << type.toStdString();
    EXPECT_EQ(s_world->paste(QStringLiteral("UTF8_STRING")), QByteArray("restored text ✓"));
    // Our own content is ours: answered from memory, and not another's copy.
    QTest::qWait(100);
    EXPECT_EQ(pasteboard->changeCount(), before + 1);
    EXPECT_TRUE(changed.isEmpty());
    const auto item = onlyItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data(QStringLiteral("com.kelmora.vorlen.internal-write")), QByteArray("1"));

    ASSERT_TRUE(s_world->copy("someone else's"));
    ASSERT_TRUE(waitForChange(before + 1));
    EXPECT_EQ(s_world->paste(), QByteArray("someone else's"));
    EXPECT_EQ(onlyItem()->data(QStringLiteral("text/plain;charset=utf-8")), QByteArray("someone else's"));
}

// A paste asks for our copy while the pasteboard's thread is busy (here
// blocked until the paste ends, which a paste answered there would never
// do) and gets every byte; a reader that asked first and never reads
// holds up no other.
TEST_F(WaylandPasteboardTest, OurCopyIsPastedWhileTheMainThreadIsBusyAndBesideAReaderThatNeverReads)
{
    QByteArray image(2 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i * 89 % 253);
    const QByteArray text("pasted while busy ✓");
    ASSERT_TRUE(pasteboard->writeItem({ { QStringLiteral("text/plain;charset=utf-8"), text }, { QStringLiteral("image/png"), image } }));

    // The reader that never reads: its pipe fills with the first 64 KiB.
    struct NeverReads final : WaylandDataControl::Events {
        WaylandDataControl::Offer* current = nullptr;
        std::vector<WaylandDataControl::Offer*> offers;
        void offerAdded(WaylandDataControl::Offer* offer) override { offers.push_back(offer); }
        void offerType(WaylandDataControl::Offer*, const char*) override { }
        void selection(WaylandDataControl::Offer* offer) override { current = offer; }
        void primarySelection(WaylandDataControl::Offer*) override { }
        void finished() override { }
    } neverReads;
    auto readerConnection = WaylandConnection::open(s_world->socketPath());
    ASSERT_TRUE(readerConnection);
    auto readerControl = WaylandDataControl::open(*readerConnection, neverReads);
    ASSERT_TRUE(readerControl);
    ASSERT_TRUE(readerConnection->roundtrip());
    ASSERT_TRUE(neverReads.current);
    int unread[2];
    ASSERT_EQ(::pipe2(unread, O_CLOEXEC), 0);
    readerControl->receive(neverReads.current, "image/png", unread[1]);
    ::close(unread[1]);
    ASSERT_TRUE(readerConnection->roundtrip());

    const auto wlPaste = [](const char* type) {
        return test::PastesOnAnotherThread::Paste { QStringLiteral("wl-paste"), { QStringLiteral("--no-newline"), QStringLiteral("--type"), QString::fromLatin1(type) } };
    };
    test::PastesOnAnotherThread paste(s_world->environment(), { wlPaste("image/png"), wlPaste("text/plain") });
    EXPECT_TRUE(paste.waitBusy(60000));
    EXPECT_EQ(paste.pasted(0), image);
    EXPECT_EQ(paste.pasted(1), text);

    ::close(unread[0]);
    for (WaylandDataControl::Offer* offer : neverReads.offers)
        readerControl->destroyOffer(offer);
    readerControl.reset();
    readerConnection.reset();
    // Still ours, and still answered.
    EXPECT_EQ(s_world->paste(QStringLiteral("text/plain")), text);
}

// A copy made in a Wayland-native window of a real toolkit.
TEST_F(WaylandPasteboardTest, ACopyFromAWaylandNativeWindowIsSeen)
{
    auto window = s_world->openTextField(QStringLiteral("copying-window"));
    ASSERT_TRUE(window->isReady());
    // A program may set the clipboard only once the keyboard's focus reached it.
    WaylandToplevels toplevels(connection);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto front = toplevels.activated();
        return front && front->appId == u"copying-window";
    }, 10000));
    // The compositor activates the window before the window has read that
    // its keyboard arrived; a copy made before that carries no serial the
    // compositor takes, and is ignored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActive(); }, 10000));
    // The key's event and the copy command reach the window apart, so on a
    // busy machine the copy can still go out with an older serial, which the
    // compositor ignores; the window then copies again after another key, as
    // a user whose copy did not take would.
    const qint64 before = pasteboard->changeCount();
    bool changed = false;
    for (int attempt = 0; attempt < 4 && !changed; ++attempt) {
        s_world->tapShift();
        ASSERT_TRUE(window->copy(QStringLiteral("from a Qt window")));
        changed = waitForChange(before);
    }
    ASSERT_TRUE(changed);
    const auto item = onlyItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data(QStringLiteral("text/plain;charset=utf-8")), QByteArray("from a Qt window"));
}

TEST_F(WaylandPasteboardTest, ThePrimarySelectionIsNotAChangeOfTheClipboard)
{
    ASSERT_TRUE(s_world->copy("clipboard"));
    ASSERT_TRUE(waitForChange(0));
    const qint64 before = pasteboard->changeCount();
    QSignalSpy changed(pasteboard.get(), &Pasteboard::contentChanged);
    ASSERT_TRUE(s_world->run(QStringLiteral("wl-copy"), { QStringLiteral("--primary"), QStringLiteral("selected text") }));
    QTest::qWait(300);
    EXPECT_EQ(pasteboard->changeCount(), before);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(onlyItem()->data(QStringLiteral("text/plain;charset=utf-8")), QByteArray("clipboard"));

    // The primary selection's own pasteboard writes it, for terminals that paste from it.
    WaylandPasteboard primary(connection, WaylandPasteboard::Selection::primary);
    ASSERT_TRUE(primary.writeItem({ { QStringLiteral("text/plain;charset=utf-8"), QByteArray("for xterm") } }));
    EXPECT_EQ(s_world->run(QStringLiteral("wl-paste"), { QStringLiteral("--primary"), QStringLiteral("--no-newline") }), QByteArray("for xterm"));
    EXPECT_EQ(pasteboard->changeCount(), before);
}

// Names and sizes come from another program: bounded as on X11.
TEST_F(WaylandPasteboardTest, OfferedNamesAndContentAreBounded)
{
    const QString tooLong = QStringLiteral("application/") + QString(300, u'x');
    const QString control = QStringLiteral("text/plain\tinjected");
    for (const QString& type : { tooLong, control }) {
        const qint64 before = pasteboard->changeCount();
        ASSERT_TRUE(s_world->copy("payload", type));
        ASSERT_TRUE(waitForChange(before));
        const auto item = onlyItem();
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->types().contains(type));
    }

    pasteboard->setMaximumReadBytes(1000);
    const qint64 before = pasteboard->changeCount();
    ASSERT_TRUE(s_world->copy(QByteArray(5000, 'a'), QStringLiteral("text/plain")));
    ASSERT_TRUE(waitForChange(before));
    const auto item = onlyItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data(QStringLiteral("text/plain")), std::nullopt);
    EXPECT_TRUE(item->exceededReadLimit(QStringLiteral("text/plain")));
    EXPECT_FALSE(pasteboard->lastReadTimedOut());
}

// A connection the compositor ends (here for a protocol error of its own
// making) is made again after a short pause: meanwhile the pasteboard says
// copies are not being read, and afterwards it reads them again.
TEST_F(WaylandPasteboardTest, AConnectionTheCompositorEndsIsMadeAgain)
{
    const QString socket = s_world->socketPath();
    std::shared_ptr<WaylandConnection> made;
    WaylandPasteboard reading([&made, socket] { return made = WaylandConnection::open(socket); });
    ASSERT_TRUE(reading.isValid());
    QSignalSpy availability(&reading, &Pasteboard::availabilityChanged);

    const std::shared_ptr<WaylandConnection> ended = made;
    wl_registry* registry = wl_display_get_registry(ended->display());
    auto* seat = static_cast<wl_proxy*>(wl_registry_bind(registry, ended->global("wl_seat")->name, &wl_seat_interface, 999));
    EXPECT_FALSE(ended->roundtrip());
    wl_proxy_destroy(seat);
    wl_registry_destroy(registry);
    ASSERT_EQ(availability.size(), 1);
    EXPECT_FALSE(reading.isValid());
    EXPECT_TRUE(reading.unavailableReason().startsWith(QStringLiteral("Copies are not being saved")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return reading.isValid(); }, 20000));
    EXPECT_EQ(availability.size(), 2);
    EXPECT_TRUE(reading.unavailableReason().isEmpty());
    EXPECT_NE(made, ended);
    const qint64 before = reading.changeCount();
    ASSERT_TRUE(s_world->copy("copied after the connection was made again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading.changeCount() > before; }, 20000));
    const auto items = reading.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front()->data(QStringLiteral("text/plain;charset=utf-8")), QByteArray("copied after the connection was made again"));
}

// An offer of 500 types with the text listed last is read by its text. Offers
// of thousands of types, or of hundreds of names near the longest a
// compositor passes on, can overflow what the compositor will buffer for a
// client, which it then drops: the pasteboard here re-makes its connection
// as the program's does, and a copy made after them is read.
TEST_F(WaylandPasteboardTest, OffersOfManyOrLongTypesAreReadByTheTypesCaptureWants)
{
    const QString socket = s_world->socketPath();
    WaylandPasteboard reading([socket] { return WaylandConnection::open(socket); });
    ASSERT_TRUE(reading.isValid());
    const auto junk = &test::WaylandClipboardOwner::junkTypes;
    {
        test::WaylandClipboardOwner owner(socket);
        ASSERT_TRUE(owner.isValid());
        const qint64 before = reading.changeCount();
        owner.offer(junk(499, 30), "the text of 500 types");
        ASSERT_TRUE(QTest::qWaitFor([&] { return reading.changeCount() > before; }, 20000));
        const auto items = reading.items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_TRUE(items.front()->leftTypesOut());
        EXPECT_LE(items.front()->types().size(), OfferedTypes::maximumOtherTypes + 1);
        EXPECT_EQ(items.front()->data(QString::fromLatin1(test::WaylandClipboardOwner::textType())), QByteArray("the text of 500 types"));
    }
    for (const auto& [name, types] : { std::pair { "5,000 types", junk(4999, 30) }, std::pair { "300 names of 3,900 bytes", junk(299, 3900) } }) {
        SCOPED_TRACE(name);
        {
            test::WaylandClipboardOwner owner(socket);
            ASSERT_TRUE(owner.isValid());
            owner.offer(types, "hostile");
            QTest::qWait(500);
            for (const auto& item : reading.items())
                EXPECT_LE(item->types().size(), OfferedTypes::maximumOtherTypes + 1);
        }
        const qint64 before = reading.changeCount();
        const QByteArray normal = QByteArray("a normal copy after ") + name;
        ASSERT_TRUE(s_world->copy(normal));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (reading.changeCount() <= before || !reading.isValid())
                return false;
            const auto items = reading.items();
            return items.size() == 1 && items.front()->data(QStringLiteral("text/plain;charset=utf-8")) == normal;
        }, 20000));
    }
}

// An owner that never writes: the read gives up after its time-out, and the
// rest of that change is skipped at once. An owner that quits took its
// content along, and that is no new copy.
TEST_F(WaylandPasteboardTest, ASilentOwnerCostsOneTimeOutAndAnOwnerThatQuitsIsNoCopy)
{
    struct SilentOwner final : WaylandDataControl::Events, WaylandDataControl::SourceEvents {
        std::vector<int> held;
        std::vector<WaylandDataControl::Offer*> offers;
        void offerAdded(WaylandDataControl::Offer* offer) override { offers.push_back(offer); }
        void offerType(WaylandDataControl::Offer*, const char*) override { }
        void selection(WaylandDataControl::Offer*) override { }
        void primarySelection(WaylandDataControl::Offer*) override { }
        void finished() override { }
        void sendRequested(WaylandDataControl::Source*, const char*, int fd) override { held.push_back(fd); }
        void cancelled(WaylandDataControl::Source*) override { }
        ~SilentOwner() override
        {
            for (int fd : held)
                ::close(fd);
        }
    };
    auto ownerConnection = WaylandConnection::open(s_world->socketPath());
    ASSERT_TRUE(ownerConnection);
    SilentOwner owner;
    auto control = WaylandDataControl::open(*ownerConnection, owner);
    ASSERT_TRUE(control);
    const qint64 before = pasteboard->changeCount();
    auto* source = control->createSource(owner);
    control->offer(source, "text/plain;charset=utf-8");
    control->offer(source, "text/html");
    control->setSelection(source);
    ownerConnection->flush();

    pasteboard->setReadTimeout(0.2);
    ASSERT_TRUE(waitForChange(before));
    const auto item = onlyItem();
    ASSERT_TRUE(item);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(item->data(QStringLiteral("text/plain;charset=utf-8")), std::nullopt);
    EXPECT_TRUE(pasteboard->lastReadTimedOut());
    EXPECT_EQ(item->data(QStringLiteral("text/html")), std::nullopt);
    EXPECT_LT(timer.elapsed(), 2000) << "the second read must not wait again";

    QSignalSpy changed(pasteboard.get(), &Pasteboard::contentChanged);
    const qint64 whileOwned = pasteboard->changeCount();
    control->destroySource(source);
    ownerConnection->roundtrip();
    for (WaylandDataControl::Offer* offer : owner.offers)
        control->destroyOffer(offer);
    control.reset();
    ownerConnection.reset();
    QTest::qWait(300);
    EXPECT_EQ(pasteboard->changeCount(), whileOwned);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(pasteboard->items().empty());
}

// A busy owner (here wl-copy, stopped for two seconds) answers the read
// that gave up later: the copy is announced once more and read in full.
// A late answer once a newer copy came, or to a second reading that stalled
// again, is no news.
TEST_F(WaylandPasteboardTest, AnOwnerThatAnswersLateHasItsCopyReadAgainUnlessANewerCopyCame)
{
    struct Case {
        const char* name;
        bool newerCopyMeanwhile;
    };
    for (const Case& c : { Case { "the late owner's copy", false }, Case { "a newer copy meanwhile", true } }) {
        SCOPED_TRACE(c.name);
        QProcess owner;
        owner.setProcessEnvironment(s_world->environment());
        const qint64 before = pasteboard->changeCount();
        owner.start(QStringLiteral("wl-copy"), { QStringLiteral("--foreground"), QStringLiteral("--type"), QStringLiteral("text/plain"),
                                                   QStringLiteral("answered late") });
        ASSERT_TRUE(owner.waitForStarted(5000));
        ASSERT_TRUE(waitForChange(before));
        ::kill(pid_t(owner.processId()), SIGSTOP);
        pasteboard->setReadTimeout(0.5);
        const auto stalled = onlyItem();
        ASSERT_TRUE(stalled);
        EXPECT_EQ(stalled->data(QStringLiteral("text/plain")), std::nullopt);
        EXPECT_TRUE(pasteboard->lastReadTimedOut());
        pasteboard->setReadTimeout(5);
        if (c.newerCopyMeanwhile) {
            const qint64 beforeNewer = pasteboard->changeCount();
            ASSERT_TRUE(s_world->copy("newer copy", QStringLiteral("text/plain")));
            ASSERT_TRUE(waitForChange(beforeNewer));
        }
        const qint64 stalledChange = pasteboard->changeCount();
        QSignalSpy announced(pasteboard.get(), &Pasteboard::contentChanged);
        QTest::qWait(1500);
        ::kill(pid_t(owner.processId()), SIGCONT);
        if (c.newerCopyMeanwhile) {
            QTest::qWait(1000);
            EXPECT_TRUE(announced.isEmpty());
            EXPECT_EQ(pasteboard->changeCount(), stalledChange);
            EXPECT_FALSE(pasteboard->changeIsLateAnswer());
            EXPECT_EQ(onlyItem()->data(QStringLiteral("text/plain")), QByteArray("newer copy"));
        } else {
            ASSERT_TRUE(waitForChange(stalledChange));
            EXPECT_EQ(pasteboard->changeCount(), stalledChange + 1);
            EXPECT_TRUE(pasteboard->changeIsLateAnswer());
            const auto again = onlyItem();
            ASSERT_TRUE(again);
            EXPECT_EQ(again->data(QStringLiteral("text/plain")), QByteArray("answered late"));
            EXPECT_FALSE(pasteboard->lastReadTimedOut());
        }
        owner.kill();
        owner.waitForFinished(3000);
    }
}

} // namespace
} // namespace vorlen
