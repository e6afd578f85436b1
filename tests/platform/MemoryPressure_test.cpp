/*
 * Checks how Linux memory figures become a pressure level and when a change of level is signalled.
 * Two text builders produce the contents of the pressure and meminfo files. The first tests hand
 * that text straight to parseSample and nextLevel, while the later ones write it to temporary
 * files that a source reads as a manual clock is advanced. A file has to be rewritten before the
 * clock moves, because a reading sees whatever it holds at that moment.
 */
#include "platform/linux/LinuxMemoryPressureSource.h"
#include "support/ManualClock.h"
#include "support/SampleDocuments.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

using Level = MemoryPressureLevel;

// Only the two avg10 figures vary. They are written with two decimals, so 3.25 survives exactly,
// while a figure with more decimals would be rounded and no longer compare equal after parsing.
QByteArray pressureText(double some, double full)
{
    return QStringLiteral("some avg10=%1 avg60=0.00 avg300=0.00 total=1\nfull avg10=%2 avg60=0.00 avg300=0.00 total=1\n")
        .arg(some, 0, 'f', 2)
        .arg(full, 0, 'f', 2)
        .toUtf8();
}

// The total is fixed at 1000000 kB, so one percent is 10000 kB and 40 gives 400000 kB available.
// MemFree stays at 0.1 percent of the total, so a level taken from free instead of available
// memory would fail the tests.
QByteArray meminfoText(qint64 availablePercent)
{
    return QStringLiteral("MemTotal:       1000000 kB\nMemFree:          1000 kB\nMemAvailable:   %1 kB\n")
        .arg(availablePercent * 10000)
        .toUtf8();
}

TEST(LinuxMemoryPressureSource, ReadsTheKernelsFigures)
{
    const MemoryPressureSample sample = LinuxMemoryPressureSource::parseSample(pressureText(12.5, 3.25), meminfoText(40));
    EXPECT_EQ(sample.someStallPercent, 12.5);
    EXPECT_EQ(sample.fullStallPercent, 3.25);
    EXPECT_EQ(sample.availableKilobytes, 400000);
    EXPECT_EQ(sample.totalKilobytes, 1000000);
    // A kernel without pressure stall information, or files that cannot be read.
    const MemoryPressureSample bare = LinuxMemoryPressureSource::parseSample(QByteArray(), QByteArray("garbage"));
    EXPECT_FALSE(bare.someStallPercent);
    EXPECT_FALSE(bare.availableKilobytes);
    // With no figures to go by, even a warning falls back to normal, so a source that can't read
    // its files does not stay at a raised level.
    EXPECT_EQ(LinuxMemoryPressureSource::nextLevel(Level::warning, bare), Level::normal);
}

TEST(LinuxMemoryPressureSource, LevelsAreEnteredAtOneThresholdAndLeftBelowAnother)
{
    struct Step {
        Level from;
        double some;
        double full;
        qint64 available;
        Level to;
    };
    // Each row is one step from a given level. For available memory, 9 percent enters warning, 12
    // keeps it and 16 leaves it; 4 enters critical, 7 keeps it and 9 drops to warning. Stalls work
    // the other way up: a "some" of 11 enters warning and 6 still keeps it. The last row shows
    // that critical can fall straight to normal.
    const Step steps[] = {
        { Level::normal, 0, 0, 50, Level::normal },
        { Level::normal, 0, 0, 9, Level::warning },
        { Level::normal, 11, 0, 50, Level::warning },
        { Level::normal, 0, 0, 4, Level::critical },
        { Level::normal, 40, 12, 50, Level::critical },
        // Between the thresholds a level holds.
        { Level::warning, 0, 0, 12, Level::warning },
        { Level::warning, 6, 0, 50, Level::warning },
        { Level::warning, 0, 0, 16, Level::normal },
        { Level::critical, 0, 0, 7, Level::critical },
        { Level::critical, 0, 6, 50, Level::critical },
        { Level::critical, 0, 0, 9, Level::warning },
        { Level::critical, 0, 0, 60, Level::normal },
    };
    for (const Step& step : steps) {
        const MemoryPressureSample sample = LinuxMemoryPressureSource::parseSample(pressureText(step.some, step.full),
            meminfoText(step.available));
        EXPECT_EQ(LinuxMemoryPressureSource::nextLevel(step.from, sample), step.to)
            << int(step.from) << " some " << step.some << " full " << step.full << " available " << step.available;
    }
}

// The kernel's two files, written by the test: no pressure, half the memory free.
struct KernelFigureFiles {
    // Must stay the first member: the two paths below are initialised from it. The directory is
    // removed with this struct, so a test declares the struct before the source that reads the
    // files.
    QTemporaryDir dir;
    QString pressure = dir.filePath(QStringLiteral("pressure"));
    QString meminfo = dir.filePath(QStringLiteral("meminfo"));
    KernelFigureFiles()
    {
        writeFileBytes(pressure, pressureText(0, 0));
        writeFileBytes(meminfo, meminfoText(50));
    }
};

TEST(LinuxMemoryPressureSource, PollsOnTheClockAndReportsOnlyRises)
{
    const KernelFigureFiles files;
    const QString& pressure = files.pressure;
    const QString& meminfo = files.meminfo;
    ManualClock clock;
    // No trigger: the figures are read on the clock.
    LinuxMemoryPressureSource source(clock, { pressure, meminfo, 5.0, QString() });
    EXPECT_FALSE(source.usesKernelTrigger());
    QSignalSpy raised(&source, &MemoryPressureSource::pressureRaised);

    // A failed ASSERT_TRUE in here returns from the lambda only; the test records the failure and
    // carries on with its next step.
    const auto advanceWith = [&](const QByteArray& info) {
        ASSERT_TRUE(writeFileBytes(meminfo, info));
        // The same 5 seconds the source was given as its interval, so each step brings a reading
        // of the file just written.
        clock.advance(5);
    };
    advanceWith(meminfoText(8));
    advanceWith(meminfoText(8)); // still a warning: no second report
    advanceWith(meminfoText(3));
    // The fall to normal is not reported, but it makes the next 8 percent a rise again. The five
    // steps therefore give three reports: warning, critical, warning.
    advanceWith(meminfoText(50));
    advanceWith(meminfoText(8));
    ASSERT_EQ(raised.count(), 3);
    EXPECT_EQ(raised[0][0].value<Level>(), Level::warning);
    EXPECT_EQ(raised[1][0].value<Level>(), Level::critical);
    EXPECT_EQ(raised[2][0].value<Level>(), Level::warning);
    EXPECT_EQ(source.level(), Level::warning);
}

TEST(LinuxMemoryPressureSource, WithTheKernelsTriggerNothingIsReadAtRestAndPressureIsFollowedUntilItPasses)
{
    const KernelFigureFiles files;
    const QString& pressure = files.pressure;
    const QString& meminfo = files.meminfo;
    ManualClock clock;
    // The real trigger file arms the real trigger; the figures come from the test's files.
    LinuxMemoryPressureSource source(clock, { pressure, meminfo, 5.0, QStringLiteral("/proc/pressure/memory") });
    if (!source.usesKernelTrigger())
        GTEST_SKIP() << "this kernel grants no memory pressure trigger";
    QSignalSpy raised(&source, &MemoryPressureSource::pressureRaised);
    EXPECT_EQ(clock.pendingCount(), 0) << "no timer at rest";

    // The trigger wakes the program: the figures are read and followed on the clock.
    ASSERT_TRUE(writeFileBytes(meminfo, meminfoText(8)));
    // Called by hand in place of the trigger's wake-up. No timer is pending at rest, so advancing
    // the clock would not bring about this first reading.
    source.poll();
    ASSERT_EQ(raised.count(), 1);
    // At 8 percent available the level is warning, so one timer now stands for the next reading.
    EXPECT_EQ(clock.pendingCount(), 1);
    ASSERT_TRUE(writeFileBytes(meminfo, meminfoText(3)));
    clock.advance(5);
    ASSERT_EQ(raised.count(), 2);
    EXPECT_EQ(raised[1][0].value<Level>(), Level::critical);
    ASSERT_TRUE(writeFileBytes(meminfo, meminfoText(50)));
    clock.advance(5);
    EXPECT_EQ(source.level(), Level::normal);
    EXPECT_EQ(clock.pendingCount(), 0) << "the pressure passed: back to rest";

    // Files that are not the kernel's arm nothing.
    LinuxMemoryPressureSource plain(clock, { pressure, meminfo, 5.0, pressure });
    EXPECT_FALSE(plain.usesKernelTrigger());
}

} // namespace
