/*
 * Tests the clocks and their task handles, then dates, UUIDs and the hash. ManualClock moves only
 * when advance() is called, so its tests can state exactly which work has run at which moment; the
 * system clock's test needs a running event loop and real waiting. A TaskHandle controls its
 * scheduled work: cancelling it or assigning a new task to it drops the old work.
 */
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>

using namespace vorlen;

TEST(ManualClock, RunsDueWorkInOrderAndSkipsCancelled)
{
    test::ManualClock clock;
    QStringList ran;
    // Scheduled in another order than they fall due, so running them as they were added would
    // show.
    TaskHandle first = clock.schedule(0.5, [&] { ran << "first"; });
    TaskHandle second = clock.schedule(0.2, [&] { ran << "second"; });
    TaskHandle third = clock.schedule(0.3, [&] { ran << "third"; });
    third.cancel();
    clock.advance(0.4);
    EXPECT_EQ(ran, QStringList({ "second" }));
    EXPECT_TRUE(first.isPending());
    EXPECT_FALSE(second.isPending());
    // Reaches 0.5, exactly when the first task is due: work due at the very moment reached must
    // run.
    clock.advance(0.1);
    EXPECT_EQ(ran, QStringList({ "second", "first" }));
}

TEST(TaskHandle, NewerRequestCancelsThePendingOne)
{
    test::ManualClock clock;
    int runs = 0;
    TaskHandle handle = clock.schedule(0.035, [&] { runs += 1; });
    clock.advance(0.02);
    // Now at 0.02, so the new task is due at 0.055. The next advance ends there, past the old
    // task's 0.035; had that one survived, the sum would be 11.
    handle = clock.schedule(0.035, [&] { runs += 10; });
    clock.advance(0.035);
    EXPECT_EQ(runs, 10);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(ManualClock, NowFollowsTheTaskThatRuns)
{
    test::ManualClock clock(Date { 100.0 });
    Date seen;
    // The clock stops at each task's due time on its way: the task sees 100 + 2 = 102, and only
    // afterwards does the clock stand at 105.
    TaskHandle handle = clock.schedule(2.0, [&] { seen = clock.now(); });
    clock.advance(5.0);
    EXPECT_EQ(seen, Date { 102.0 });
    EXPECT_EQ(clock.now(), Date { 105.0 });
}

TEST(SystemClock, RunsOnTheEventLoopAndHonoursCancel)
{
    int runs = 0;
    // The amounts differ so that the sum tells which tasks ran: 11 is kept and detached, 111 would
    // include the cancelled one.
    TaskHandle kept = Clock::system().schedule(0.01, [&] { runs += 1; });
    TaskHandle dropped = Clock::system().schedule(0.01, [&] { runs += 100; });
    dropped.cancel();
    TaskHandle detached = Clock::system().schedule(0.01, [&] { runs += 10; });
    detached.detach();
    QTRY_COMPARE_WITH_TIMEOUT(runs, 11, 2000);
    // Waits beyond the due time, so a cancelled task that ran late would still be noticed.
    QTest::qWait(30);
    EXPECT_EQ(runs, 11);
}

TEST(Date, RoundTripsThroughTheReferenceDate)
{
    const Date reference = Date::fromQDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(reference.secondsSinceReferenceDate, 0.0);
    const Date odd { 725846400.123456789 };
    // Copies the bits, and the comparison allows no tolerance.
    double copy = 0;
    std::memcpy(&copy, &odd.secondsSinceReferenceDate, sizeof copy);
    EXPECT_EQ(Date { copy }, odd);
    EXPECT_EQ(Date { 0 }.isoString(), QStringLiteral("2001-01-01T00:00:00.000Z"));
}

TEST(Uuid, IsUpperCaseAndParsesStrictly)
{
    const QString text = newUuidString();
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(text.size(), 36);
    EXPECT_TRUE(parseUuid(text).has_value());
    EXPECT_TRUE(parseUuid(text.toLower()).has_value());
    EXPECT_FALSE(parseUuid("{" + text + "}").has_value());
    EXPECT_FALSE(parseUuid("not-a-uuid").has_value());
}

TEST(Uuid, TextAndUtf8ParseToTheSameValueAndRefuseTheSameMistakes)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("{0F1e2D3c-4B5a-6978-8796-a5B4c3D2e1F0}"));
    const QString canonical = uuidString(uuid);
    for (const QString& text : { canonical, canonical.toLower(), QStringLiteral("00000000-0000-0000-0000-000000000000") }) {
        // The all-zero text matters here: it must give a value, the null UUID, and not the empty
        // optional that means refusal.
        EXPECT_EQ(parseUuid(text), QUuid::fromString(text)) << qPrintable(text);
        EXPECT_EQ(parseUuid(QByteArrayView(text.toUtf8())), QUuid::fromString(text)) << qPrintable(text);
    }

    // The first two have the wrong length. The single replacements by ASCII characters keep 36
    // characters, so only their content can give them away: index 8 is a dash's place, index 9 a
    // digit's.
    const QString wrong[] = {
        canonical.left(35),
        canonical + QLatin1Char('0'),
        QLatin1Char('{') + canonical.mid(1),
        QString(canonical).replace(8, 1, QLatin1Char('0')),
        QString(canonical).replace(9, 1, QLatin1Char('-')),
        QString(canonical).replace(0, 1, QLatin1Char('g')),
        QString(canonical).replace(35, 1, QLatin1Char(' ')),
        // One character that is two bytes in UTF-8: 36 characters, 37 bytes.
        QString(canonical).replace(0, 1, QChar(u'\u00e9')),
        // 36 bytes in UTF-8, 35 characters.
        QString(canonical).replace(0, 2, QChar(u'\u00e9')),
    };
    for (const QString& text : wrong) {
        EXPECT_FALSE(parseUuid(text).has_value()) << qPrintable(text);
        // The temporary byte array lives until the end of the statement, so the view stays valid
        // during the call.
        EXPECT_FALSE(parseUuid(QByteArrayView(text.toUtf8())).has_value()) << qPrintable(text);
    }
}

TEST(Sha256, MatchesKnownDigest)
{
    EXPECT_EQ(sha256Hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // Empty input still gives a full digest: 32 raw bytes, which are 64 characters in hex.
    EXPECT_EQ(sha256("").size(), 32);
}
