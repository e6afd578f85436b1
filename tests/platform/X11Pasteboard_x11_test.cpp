#include "platform/x11/X11Pasteboard.h"

#include "platform/X11PasteboardTestSupport.h"
#include "platform/x11/XcbDisplay.h"
#include "support/PastesOnAnotherThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>

using namespace vorlen;
using namespace vorlen::test;

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class X11PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pasteboard.isValid());
        // An owner that answers, but slowly on a loaded machine, is not what
        // these cases are about; the stopped-owner cases set the real limit.
        pasteboard.setReadTimeout(10);
    }

    // The program's own limit, for the cases about an owner that stopped.
    static constexpr double ownLimitSeconds = 1;

    // Waits until another program's copy has been noticed and announced.
    bool waitForForeignChange(qint64 from, QSignalSpy& announcements)
    {
        return waitUntil([&] { return pasteboard.changeCount() > from && announcements.count() > 0; });
    }

    // Another program copies `bytes` under `target`; true once we noticed.
    bool copyElsewhere(OwnerProcess& owner, const QString& target, const QByteArray& bytes)
    {
        QSignalSpy announcements(&pasteboard, &Pasteboard::contentChanged);
        const qint64 before = pasteboard.changeCount();
        return owner.startXclip(target, bytes) && waitForForeignChange(before, announcements);
    }

    X11Pasteboard pasteboard;
};

// The longest time the event loop went without running a 20 ms timer while `work` ran inside it.
qint64 longestEventLoopStall(const std::function<void()>& work)
{
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.restart());
    });
    bool done = false;
    sinceTick.start();
    ticker.start();
    QTimer::singleShot(50, [&] {
        work();
        done = true;
    });
    waitUntil([&] { return done; }, 15000);
    waitUntil([] { return false; }, 100); // let the ticker see the end of the stall
    return longest;
}

} // namespace

TEST_F(X11PasteboardTest, ReadsEveryTargetOfARecordedCopyByteForByte)
{
    // Real copies, offered again by another program; the string names Qt
    // derives from text/plain are left to Qt and not compared.
    for (const char* name : { "chromium-paragraph", "chromium-copy-image", "pcmanfm-copy-two-files",
             "keepassxc-copy-password", "libreoffice-writer-richtext" }) {
        SCOPED_TRACE(name);
        const QString directory = QStringLiteral(VORLEN_FIXTURES_DIR "/clipboard/") + QLatin1String(name);
        QSignalSpy announcements(&pasteboard, &Pasteboard::contentChanged);
        const qint64 before = pasteboard.changeCount();
        OwnerProcess owner;
        ASSERT_TRUE(owner.startOwnerProgram({ QStringLiteral("--fixture"), directory }));
        ASSERT_TRUE(waitForForeignChange(before, announcements));

        const auto items = pasteboard.items();
        ASSERT_EQ(items.size(), 1u);
        const QStringList types = items[0]->types();
        for (const char* protocol : { "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS" })
            EXPECT_FALSE(types.contains(QLatin1String(protocol))) << protocol;

        const QJsonObject manifest = QJsonDocument::fromJson(fileBytes(directory + QStringLiteral("/manifest.json"))).object();
        int compared = 0;
        for (const QJsonValue& value : manifest.value(QStringLiteral("targets")).toArray()) {
            const QJsonObject target = value.toObject();
            const QString type = target.value(QStringLiteral("target")).toString();
            // Qt rewrites URI lists on their way out (our owner program is a Qt
            // program); the exact pcmanfm bytes are the parser's concern.
            if (target.contains(QStringLiteral("xclip_error"))
                || QStringList { "UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT", "text/uri-list", "text/x-moz-url" }.contains(type))
                continue;
            SCOPED_TRACE(type.toStdString());
            EXPECT_TRUE(types.contains(type));
            const auto bytes = items[0]->data(type);
            ASSERT_TRUE(bytes.has_value());
            EXPECT_EQ(*bytes, fileBytes(directory + u'/' + target.value(QStringLiteral("file")).toString()));
            ++compared;
        }
        EXPECT_GT(compared, 0);
        EXPECT_FALSE(pasteboard.lastReadTimedOut());
    }
}

TEST_F(X11PasteboardTest, AStoppedOwnerCostsAboutOneSecondOncePerChange)
{
    QSignalSpy announcements(&pasteboard, &Pasteboard::contentChanged);
    const qint64 before = pasteboard.changeCount();
    OwnerProcess owner;
    ASSERT_TRUE(owner.startXclip(QStringLiteral("UTF8_STRING"), "frozen"));
    ASSERT_TRUE(waitForForeignChange(before, announcements));
    owner.pause();
    pasteboard.setReadTimeout(ownLimitSeconds);

    std::vector<std::shared_ptr<PasteboardItem>> items { nullptr };
    const qint64 stall = longestEventLoopStall([&] { items = pasteboard.items(); });
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(pasteboard.lastReadTimedOut());
    EXPECT_LT(stall, 2500);

    // The same change is not waited for again.
    QElapsedTimer again;
    again.start();
    EXPECT_TRUE(pasteboard.items().empty());
    EXPECT_LT(again.elapsed(), 500);

    // A new copy is read as usual.
    owner.stop();
    pasteboard.setReadTimeout(10);
    const qint64 afterStop = pasteboard.changeCount();
    OwnerProcess next;
    announcements.clear();
    ASSERT_TRUE(next.startXclip(QStringLiteral("UTF8_STRING"), "thawed"));
    ASSERT_TRUE(waitForForeignChange(afterStop, announcements));
    ASSERT_TRUE(waitUntil([&] { return !pasteboard.items().empty(); }));
    const auto fresh = pasteboard.items();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->data(QStringLiteral("UTF8_STRING")), QByteArray("thawed"));
    EXPECT_FALSE(pasteboard.lastReadTimedOut());
}

TEST_F(X11PasteboardTest, AnOwnerStoppedBetweenTargetsGivesUpTheRestOfTheChange)
{
    QSignalSpy announcements(&pasteboard, &Pasteboard::contentChanged);
    const qint64 before = pasteboard.changeCount();
    OwnerProcess owner;
    ASSERT_TRUE(owner.startOwnerProgram({ QStringLiteral("--fixture"), QStringLiteral(VORLEN_FIXTURES_DIR "/clipboard/chromium-paragraph") }));
    ASSERT_TRUE(waitForForeignChange(before, announcements));
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    owner.pause();
    pasteboard.setReadTimeout(ownLimitSeconds);

    std::optional<QByteArray> html { QByteArray("unread") };
    const qint64 stall = longestEventLoopStall([&] { html = items[0]->data(QStringLiteral("text/html")); });
    EXPECT_FALSE(html.has_value());
    EXPECT_TRUE(pasteboard.lastReadTimedOut());
    EXPECT_LT(stall, 2500);

    QElapsedTimer next;
    next.start();
    EXPECT_FALSE(items[0]->data(QStringLiteral("text/plain")).has_value());
    EXPECT_LT(next.elapsed(), 500);
}

TEST_F(X11PasteboardTest, OurItemIsOfferedToOtherProgramsExactly)
{
    const QByteArray text = "h\xC3\xA9llo\nw\xC3\xB6rld";
    const QByteArray html = "<meta charset=\"utf-8\"><b>h\xC3\xA9llo</b>";
    const QByteArray png = fileBytes(QStringLiteral(VORLEN_FIXTURES_DIR "/clipboard/chromium-copy-image/image__png.bin"));
    const std::vector<PasteboardEntry> entries {
        { QStringLiteral("text/plain;charset=utf-8"), text },
        { QStringLiteral("text/html"), html },
        { QStringLiteral("image/png"), png },
        { QStringLiteral("com.kelmora.vorlen.internal-write"), "1" },
    };
    QSignalSpy announcements(&pasteboard, &Pasteboard::contentChanged);
    const qint64 before = pasteboard.changeCount();
    ASSERT_TRUE(pasteboard.writeItem(entries));
    EXPECT_EQ(pasteboard.changeCount(), before + 1); // at once, before any event

    bool ok = false;
    const QList<QByteArray> targets = xclipOutput(QStringLiteral("TARGETS"), &ok).split('\n');
    ASSERT_TRUE(ok);
    for (const auto& [type, bytes] : entries) {
        EXPECT_TRUE(targets.contains(type.toLatin1())) << type.toStdString();
        EXPECT_EQ(xclipOutput(type, &ok), bytes) << type.toStdString();
        EXPECT_TRUE(ok);
    }
    // Programs that ask for text by its older names get it too.
    EXPECT_EQ(xclipOutput(QStringLiteral("UTF8_STRING")), text);
    EXPECT_EQ(xclipOutput(QStringLiteral("STRING")), QString::fromUtf8(text).toLatin1());

    // Reading our own content needs no round trip to ourselves.
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->data(QStringLiteral("text/html")), html);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(announcements.count(), 0) << "our own write is not another program's copy";
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
}

// A paste asks for our copy while the pasteboard's thread is busy (here
// blocked until the paste ends, which a paste answered there would never
// do) and gets every byte, in increments too; a requestor that started a
// transfer in increments and never asks for the next piece holds up no other.
TEST_F(X11PasteboardTest, OurCopyIsPastedWhileTheMainThreadIsBusyAndBesideARequestorThatTakesNoPieces)
{
    const QByteArray large = randomBytes(2 * 1024 * 1024);
    const QByteArray text = "pasted while busy";
    pasteboard.setIncrementalThreshold(64 * 1024);
    ASSERT_TRUE(pasteboard.writeItem({ { QStringLiteral("text/plain;charset=utf-8"), text }, { QStringLiteral("application/octet-stream"), large } }));

    const auto display = openXcbDisplay();
    ASSERT_TRUE(display);
    xcb_connection_t* stuck = display->connection;
    const xcb_window_t window = xcb_generate_id(stuck);
    const uint32_t mask[] = { XCB_EVENT_MASK_PROPERTY_CHANGE };
    xcb_create_window(stuck, XCB_COPY_FROM_PARENT, window, display->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    xcb_convert_selection(stuck, window, internAtom(stuck, "CLIPBOARD"), internAtom(stuck, "application/octet-stream"),
        internAtom(stuck, "VORLEN_NEVER_TAKEN"), XCB_CURRENT_TIME);
    xcb_flush(stuck);
    // Answered with the announcement of a transfer in increments, which is left in place.
    bool announced = false;
    const QDeadlineTimer deadline(20000);
    while (!announced && !deadline.hasExpired()) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(stuck)) {
            announced = announced || (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            std::free(event);
        }
        pollfd descriptor { xcb_get_file_descriptor(stuck), POLLIN, 0 };
        if (!announced)
            ::poll(&descriptor, 1, 100);
    }
    ASSERT_TRUE(announced);

    const auto xclip = [](const char* target) {
        return PastesOnAnotherThread::Paste { QStringLiteral("xclip"),
            { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), QString::fromLatin1(target) } };
    };
    PastesOnAnotherThread paste(QProcessEnvironment::systemEnvironment(), { xclip("application/octet-stream"), xclip("UTF8_STRING") });
    EXPECT_TRUE(paste.waitBusy(60000));
    EXPECT_EQ(paste.pasted(0), large);
    EXPECT_EQ(paste.pasted(1), text);

    xcb_destroy_window(stuck, window);
    xcb_disconnect(stuck);
}

TEST_F(X11PasteboardTest, LargeContentTravelsInIncrementsBothWays)
{
    const QByteArray large = randomBytes(3 * 1024 * 1024);

    // Ours to another program.
    pasteboard.setIncrementalThreshold(64 * 1024);
    ASSERT_TRUE(pasteboard.writeItem({ { QStringLiteral("application/octet-stream"), large } }));
    bool ok = false;
    EXPECT_EQ(xclipOutput(QStringLiteral("application/octet-stream"), &ok), large);
    EXPECT_TRUE(ok);

    // Another owner's to us: an owner on its own thread and connection.
    QThread thread;
    QObject context;
    context.moveToThread(&thread);
    thread.start();
    X11Pasteboard* owner = nullptr;
    QMetaObject::invokeMethod(&context, [&] {
        owner = new X11Pasteboard;
        owner->setIncrementalThreshold(48 * 1024);
        owner->writeItem({ { QStringLiteral("image/x-test"), large } });
    }, Qt::BlockingQueuedConnection);
    ASSERT_TRUE(waitUntil([&] {
        const auto current = pasteboard.items();
        return !current.empty() && current[0]->types().contains(QStringLiteral("image/x-test"));
    }));
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->data(QStringLiteral("image/x-test")), large);

    // Content beyond the read limit is left unread, not held.
    X11Pasteboard limited;
    limited.setMaximumReadBytes(1024 * 1024);
    const auto limitedItems = limited.items();
    ASSERT_EQ(limitedItems.size(), 1u);
    EXPECT_FALSE(limitedItems[0]->data(QStringLiteral("image/x-test")).has_value());
    EXPECT_TRUE(limitedItems[0]->exceededReadLimit(QStringLiteral("image/x-test")));
    EXPECT_FALSE(limited.lastReadTimedOut());
    QMetaObject::invokeMethod(&context, [owner] { delete owner; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

TEST_F(X11PasteboardTest, ContentOverTheReadLimitIsLeftWithItsOwnerAndWhatWasReadIsLetGo)
{
    OwnerProcess owner;
    ASSERT_TRUE(copyElsewhere(owner, QStringLiteral("text/x-note"), "read once, then let go"));

    // Over the limit in a single reply: nothing is read, and the item says why.
    pasteboard.setMaximumReadBytes(8);
    auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0]->data(QStringLiteral("text/x-note")).has_value());
    EXPECT_TRUE(items[0]->exceededReadLimit(QStringLiteral("text/x-note")));
    pasteboard.releaseReadBytes();

    pasteboard.setMaximumReadBytes(1024);
    EXPECT_EQ(items[0]->data(QStringLiteral("text/x-note")), QByteArray("read once, then let go"));
    EXPECT_FALSE(items[0]->exceededReadLimit(QStringLiteral("text/x-note")));
    // The owner goes; within the pass the bytes already read still answer.
    owner.stop();
    EXPECT_EQ(items[0]->data(QStringLiteral("text/x-note")), QByteArray("read once, then let go"));
    // Once the reader is done they are gone: a new read finds no owner to ask.
    pasteboard.releaseReadBytes();
    EXPECT_FALSE(pasteboard.items().at(0)->data(QStringLiteral("text/x-note")).has_value());
}

TEST_F(X11PasteboardTest, ClearingLeavesNoContentAndAnotherCopyIsAnnounced)
{
    ASSERT_TRUE(pasteboard.writeItem({ { QStringLiteral("text/plain;charset=utf-8"), "mine" } }));
    const qint64 written = pasteboard.changeCount();
    pasteboard.clearContents();
    EXPECT_GT(pasteboard.changeCount(), written);
    EXPECT_TRUE(pasteboard.items().empty());
    bool ok = true;
    xclipOutput(QStringLiteral("TARGETS"), &ok);
    EXPECT_FALSE(ok);

    ASSERT_TRUE(pasteboard.writeItem({ { QStringLiteral("text/plain;charset=utf-8"), "mine again" } }));
    OwnerProcess other;
    ASSERT_TRUE(copyElsewhere(other, QStringLiteral("UTF8_STRING"), "theirs"));
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->types(), QStringList { QStringLiteral("UTF8_STRING") });
    EXPECT_EQ(items[0]->data(QStringLiteral("UTF8_STRING")), QByteArray("theirs"));
}

namespace {

// Another program takes the clipboard and is busy at once (stopped), so that
// our read of its targets gives up after the program's own time-out; true
// once it has. The test wakes the owner.
bool copyFromBusyOwner(X11Pasteboard& pasteboard, OwnerProcess& owner, const QByteArray& text)
{
    QSignalSpy announcements(&pasteboard, &Pasteboard::contentChanged);
    const qint64 before = pasteboard.changeCount();
    if (!owner.startOwnerProgram({ QStringLiteral("--text"), QString::fromUtf8(text), QStringLiteral("--own-after"), QStringLiteral("50"),
            QStringLiteral("--stop-after-owning") }))
        return false;
    if (!waitUntil([&] { return pasteboard.changeCount() > before && announcements.count() > 0; }))
        return false;
    pasteboard.setReadTimeout(1);
    const bool gaveUp = pasteboard.items().empty() && pasteboard.lastReadTimedOut() && !pasteboard.changeIsLateAnswer();
    pasteboard.setReadTimeout(10);
    return gaveUp;
}

} // namespace

TEST_F(X11PasteboardTest, AnOwnerThatAnswersLateHasItsCopyAnnouncedOnceMoreAndReadInFull)
{
    OwnerProcess owner;
    ASSERT_TRUE(copyFromBusyOwner(pasteboard, owner, "answered after two seconds"));
    const qint64 stalled = pasteboard.changeCount();
    QSignalSpy announcements(&pasteboard, &Pasteboard::contentChanged);
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(announcements.count(), 0);
    owner.resume();
    ASSERT_TRUE(waitForForeignChange(stalled, announcements));
    EXPECT_EQ(pasteboard.changeCount(), stalled + 1);
    EXPECT_TRUE(pasteboard.changeIsLateAnswer());

    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->data(QStringLiteral("UTF8_STRING")), QByteArray("answered after two seconds"));
    EXPECT_FALSE(pasteboard.lastReadTimedOut());

    // Once: the answers that follow are no news.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(announcements.count(), 1);
    EXPECT_EQ(pasteboard.changeCount(), stalled + 1);
}

TEST_F(X11PasteboardTest, AnOwnerThatAnswersLateButStallsAgainIsGivenUp)
{
    OwnerProcess owner;
    ASSERT_TRUE(copyFromBusyOwner(pasteboard, owner, "stalls twice"));
    const qint64 stalled = pasteboard.changeCount();
    QSignalSpy announcements(&pasteboard, &Pasteboard::contentChanged);
    owner.resume();
    ASSERT_TRUE(waitForForeignChange(stalled, announcements));
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);

    // Busy again before it sends the text.
    owner.pause();
    pasteboard.setReadTimeout(ownLimitSeconds);
    EXPECT_FALSE(items[0]->data(QStringLiteral("UTF8_STRING")).has_value());
    EXPECT_TRUE(pasteboard.lastReadTimedOut());
    owner.resume();
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(announcements.count(), 1);
    EXPECT_EQ(pasteboard.changeCount(), stalled + 1);
    EXPECT_FALSE(items[0]->data(QStringLiteral("UTF8_STRING")).has_value());
}

TEST_F(X11PasteboardTest, ALateAnswerForAnOlderCopyIsNotTakenForANewerOne)
{
    OwnerProcess busy;
    ASSERT_TRUE(copyFromBusyOwner(pasteboard, busy, "older copy"));
    OwnerProcess newer;
    ASSERT_TRUE(copyElsewhere(newer, QStringLiteral("UTF8_STRING"), "newer copy"));
    const qint64 newerChange = pasteboard.changeCount();
    // The busy owner wakes and answers while the newer copy is read.
    busy.resume();
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->types(), QStringList { QStringLiteral("UTF8_STRING") });
    EXPECT_EQ(items[0]->data(QStringLiteral("UTF8_STRING")), QByteArray("newer copy"));

    QSignalSpy announcements(&pasteboard, &Pasteboard::contentChanged);
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(announcements.count(), 0);
    EXPECT_EQ(pasteboard.changeCount(), newerChange);
    EXPECT_FALSE(pasteboard.changeIsLateAnswer());
}
