/*
 * Pins down what the sync status view says and shows, as tables of inputs and expected texts.
 * SyncStatusAppearance::of is checked first for each listed phase without dates, then for the
 * synced phase with export and import dates. After that come the rows that syncStatusRows builds
 * from counts, and the short relative dates at several spans. Current time is passed in as a fixed
 * Date, so the expected texts don't depend on when the tests run.
 */
#include "shelf/header/SyncStatusAppearance.h"

#include "shelf/core/RelativeDateFormatter.h"
#include "support/NamedCase.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

struct PhaseCase {
    const char* name;
    ICloudSyncPhase phase;
    const char* title;
    const char* message;
    const char* dot;
    SystemColor dotColor;
    const char* details;
    SystemColor detailsColor;
    // Stays last with its default: rows are filled by position, and those that leave it out expect
    // 7. The two synced rows give 8.
    double dotSize = 7;
};

const char* arrows = "arrow.triangle.2.circlepath";
const char* arrowsFilled = "arrow.triangle.2.circlepath.circle.fill";

// Both dot and details are listed because they differ: a failed phase turns the dot red while the
// details symbol keeps its blue arrows. Only the synced rows change the details symbol and colour
// too.
const PhaseCase phaseCases[] = {
    { "Unavailable", ICloudSyncPhase::unavailable("Choose a sync folder in Settings"), "Sync Folder Unavailable",
        "Choose a sync folder in Settings", "exclamationmark", SystemColor::orange, arrowsFilled, SystemColor::blue },
    { "Failed", ICloudSyncPhase::failed("The disk is full."), "Folder Sync Failed", "The disk is full.",
        "exclamationmark", SystemColor::red, arrowsFilled, SystemColor::blue },
    { "Off", ICloudSyncPhase::off(), "Folder Sync Off", "Sync is disabled.", arrows, SystemColor::blue, arrowsFilled,
        SystemColor::blue },
    { "WaitingForRestart", ICloudSyncPhase::waitingForRestart(), "Restart Needed",
        "Restart Vorlen to apply the latest setting.", arrows, SystemColor::blue, arrowsFilled, SystemColor::blue },
    { "WaitingForSystem", ICloudSyncPhase::waitingForSystem(), "Waiting for the Sync Folder",
        "Preparing your clips and folders for the sync folder.", arrows, SystemColor::blue, arrowsFilled,
        SystemColor::blue },
    { "Syncing", ICloudSyncPhase::syncing(), "Syncing with the Sync Folder",
        "Updating the Vorlen folder across your computers.", arrows, SystemColor::blue, arrowsFilled,
        SystemColor::blue },
    { "Synced", ICloudSyncPhase::synced(), "Sync Folder Ready", "Your clips and folders are up to date.",
        "checkmark", SystemColor::green, "checkmark.circle.fill", SystemColor::green, 8 },
    // What sync says while it goes on takes the place of the usual sentence.
    { "SyncingWhileContentIsOnItsWay", { ICloudSyncPhase::Case::syncing, "The content of 2 clips has not arrived yet." },
        "Syncing with the Sync Folder", "The content of 2 clips has not arrived yet.", arrows, SystemColor::blue, arrowsFilled,
        SystemColor::blue },
    { "SyncedWithAFileThatCannotBeRead", { ICloudSyncPhase::Case::synced, "A file in the sync folder cannot be read: x.json" },
        "Sync Folder Ready", "A file in the sync folder cannot be read: x.json", "checkmark", SystemColor::green,
        "checkmark.circle.fill", SystemColor::green, 8 },
};

class SyncPhaseTable : public testing::TestWithParam<PhaseCase> { };

TEST_P(SyncPhaseTable, ShowsThePhase)
{
    const PhaseCase& c = GetParam();
    // With neither date given, the synced phase falls back to its general sentence; the dated
    // sentences have their own test below.
    const SyncStatusAppearance look = SyncStatusAppearance::of(c.phase, std::nullopt, std::nullopt);
    EXPECT_EQ(look.title, QString::fromUtf8(c.title));
    EXPECT_EQ(look.message, QString::fromUtf8(c.message));
    EXPECT_EQ(look.dotSymbol, QString::fromUtf8(c.dot));
    EXPECT_EQ(look.dotColor, c.dotColor);
    EXPECT_EQ(look.detailsSymbol, QString::fromUtf8(c.details));
    EXPECT_EQ(look.detailsColor, c.detailsColor);
    EXPECT_EQ(look.dotPointSize, c.dotSize);
}

// Google Test needs the names returned by the generator to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Phases, SyncPhaseTable, testing::ValuesIn(phaseCases), test::caseName);

TEST(SyncStatusAppearance, SyncedSentenceFollowsTheRecordedDates)
{
    const Date day { 800000000 };
    auto message = [](std::optional<Date> exported, std::optional<Date> imported) {
        return SyncStatusAppearance::of(ICloudSyncPhase::synced(), exported, imported).message;
    };
    EXPECT_EQ(message(std::nullopt, std::nullopt), QStringLiteral("Your clips and folders are up to date."));
    EXPECT_EQ(message(std::nullopt, day), QStringLiteral("Your latest changes were downloaded."));
    const QString exported
        = QStringLiteral("Local changes saved. Your sync tool delivers them to your other computers.");
    EXPECT_EQ(message(day, std::nullopt), exported);
    // An export date decides the sentence even when an import is newer, here by 60 seconds. The
    // download sentence needs an import with no export.
    EXPECT_EQ(message(day, day.addingSeconds(60)), exported);
}

TEST(SyncStatusAppearance, RowsReadPlainCountsBytesAndDates)
{
    const Date now { 800000000 };
    SyncStatusCounts counts;
    QList<SyncStatusRow> rows = syncStatusRows(counts, now);
    // Comparing the whole list also fixes the order and number of rows. The outer parentheses keep
    // the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(rows,
        (QList<SyncStatusRow> { { "Clips", "0 of 0 included" }, { "Folders", "0 of 0 included" },
            { "Current clip content", "Zero KB" }, { "Last local export", "Not yet" },
            { "Last imported change", "Not yet" } }));
    // Counts go in pairs, included then total, first clips and then folders; bytes, last export
    // and last import follow. 12345 is expected without a thousands separator, 1,500,000 bytes
    // read 1.5 MB in decimal units, and 125 seconds drop their odd 5 to give 2 minutes.
    counts = { 12345, 12346, 3, 6, 1'500'000, now.addingSeconds(-125), now.addingSeconds(-3 * 86400) };
    rows = syncStatusRows(counts, now);
    EXPECT_EQ(rows[0].value, QStringLiteral("12345 of 12346 included"));
    EXPECT_EQ(rows[1].value, QStringLiteral("3 of 6 included"));
    EXPECT_EQ(rows[2].value, QStringLiteral("1.5 MB"));
    EXPECT_EQ(rows[3].value, QStringLiteral("2 min. ago"));
    EXPECT_EQ(rows[4].value, QStringLiteral("3 days ago"));
}

struct RelativeCase {
    const char* name;
    // Negative values lie in the future.
    double secondsAgo;
    const char* text;
};

// Units are cut off, not rounded: 3599 seconds stay 59 minutes, a day and a half is 1 day, 15 days
// are 2 weeks and 70 days are 2 months.
const RelativeCase relativeCases[] = {
    { "JustNow", 0.4, "now" },
    { "Seconds", 42, "42 sec. ago" },
    { "OneMinute", 60, "1 min. ago" },
    { "MinutesRoundDown", 59 * 60 + 59, "59 min. ago" },
    { "Hours", 3 * 3600 + 10, "3 hr. ago" },
    { "OneDay", 86400 * 1.5, "1 day ago" },
    { "Weeks", 86400 * 15, "2 wk. ago" },
    { "Months", 86400 * 70, "2 mo. ago" },
    { "Years", 86400 * 400, "1 yr. ago" },
    { "Ahead", -300, "in 5 min." },
};

class ShortRelativeDate : public testing::TestWithParam<RelativeCase> { };

TEST_P(ShortRelativeDate, PicksTheLargestWholeUnit)
{
    const Date now { 800000000 };
    // Negating turns an age into an offset from now, so -300 becomes a date 300 seconds ahead and
    // reads "in 5 min."
    EXPECT_EQ(shortRelativeDate(now.addingSeconds(-GetParam().secondsAgo), now), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Spans, ShortRelativeDate, testing::ValuesIn(relativeCases), test::caseName);

} // namespace
} // namespace vorlen
