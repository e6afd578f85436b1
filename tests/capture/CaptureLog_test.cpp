// What the program logs of a copy reaches places the user never sees (a
// terminal, the session journal): it may say what happened, never what was
// copied.

#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardParser.h"
#include "model/ClipCategory.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/Sha256.h"
#include "store/ClipDeletion.h"
#include "store/ClipStore.h"
#include "support/FakeFrontmostApplication.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/MemoryPasteboard.h"
#include "support/TempHome.h"
#include "support/store/TestWorld.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

struct Copy {
    const char* what;
    PasteboardEntry entry;
    // Parts of the copy that no log line may hold.
    QStringList phrases;
};

QString millionCharacterText()
{
    QString text = QStringLiteral("mosaic-lantern ledger for the quarter, ");
    while (text.size() < 1'000'000)
        text += QStringLiteral("row %1 of the mosaic-lantern ledger; ").arg(text.size());
    return text;
}

} // namespace

TEST(CaptureLog, SaysWhatHappenedToACopyAndNothingOfWhatWasCopied)
{
    const QString longText = millionCharacterText();
    const std::vector<Copy> copies {
        { "a one-time code", { QStringLiteral("UTF8_STRING"), "482913" }, { QStringLiteral("482913") } },
        { "a password-like title", { QStringLiteral("UTF8_STRING"), "Winter2024!x" }, { QStringLiteral("Winter2024") } },
        { "a link with a token",
            { QStringLiteral("text/plain;charset=utf-8"), "https://bank.example.com/reset?token=q8ZtK2pLmW" },
            { QStringLiteral("bank.example"), QStringLiteral("q8ZtK2pLmW"), QStringLiteral("reset?") } },
        { "a file", { QStringLiteral("text/uri-list"), "file:///home/ada/Private/tax-return-2023.pdf\r\n" },
            { QStringLiteral("tax-return"), QStringLiteral("/home/ada"), QStringLiteral("Private") } },
        { "a megabyte of text", { QStringLiteral("UTF8_STRING"), longText.toUtf8() }, { QStringLiteral("mosaic-lantern") } },
    };

    TestWorld world;
    ClipStore& store = world.openStore();
    UserPreferences& preferences = *world.preferences;
    ManualClock& clock = world.clock;
    ClipboardParser parser(world.vault);
    MemoryPasteboard pasteboard;
    FakeFrontmostApplication frontmost;
    frontmost.setInfo(FrontmostApplicationInfo { QStringLiteral("org.example.Editor"), QStringLiteral("Editor"), std::nullopt });
    ClipboardMonitor monitor(pasteboard, parser, store.ingest(), preferences, frontmost, clock);

    LogCapture log;
    for (const Copy& copy : copies) {
        pasteboard.setContent(std::vector<PasteboardEntry> { copy.entry });
        monitor.pollPasteboard();
        // The megabyte is sealed on the worker.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.isCapturing(); }, 30000)) << copy.what;
        clock.advance(1);
    }
    // The same copy again moves its clip to the front.
    pasteboard.setContent(std::vector<PasteboardEntry> { copies.front().entry });
    monitor.pollPasteboard();
    ASSERT_EQ(store.clips().size(), copies.size());

    // What the user does with the clips is logged in the same words.
    const ClipItemPtr first = store.clips().front();
    monitor.reportCopied(*first);
    monitor.reportPasted(*first);
    monitor.reportCopiedNoTarget(*first);
    monitor.reportMoved(*first, ClipCategory::fallback(QStringLiteral("folder-x")));
    monitor.reportDeleted(*first);
    store.deletion().deleteClip(first);
    store.savePendingChanges();
    store.deletion().clearHistory();
    store.savePendingChanges();
    EXPECT_TRUE(store.clips().isEmpty());

    for (const char* outcome : { "saved a text clip", "saved a link clip", "saved a file clip", "moved a color clip to the front",
             "copied a clip to the clipboard", "deleted a clip" })
        EXPECT_TRUE(log.contains(QString::fromLatin1(outcome))) << outcome << "\n" << log.messages().join('\n').toStdString();
    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.what);
        // The digest a clip's duplicate key is made of gives a guess away as well as the text.
        const QString text = QString::fromUtf8(copy.entry.second);
        QStringList phrases = copy.phrases;
        phrases << sha256Hex(text.toUtf8()) << sha256Hex(text.trimmed().toUtf8());
        for (const QString& message : log.messages()) {
            for (const QString& phrase : std::as_const(phrases))
                EXPECT_FALSE(message.contains(phrase, Qt::CaseInsensitive)) << message.left(200).toStdString();
        }
    }
}
