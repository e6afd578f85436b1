/*
 * Turns a sync phase, two dates and a set of counts into the texts, symbols and colours of the
 * badge and its details. The phase kind picks the title, and two small helpers supply the looks
 * that several phases share. The figures take a separate path, from the counts to labelled rows.
 * Nothing is kept between calls, so the same arguments give the same result.
 */
#include "shelf/header/SyncStatusAppearance.h"

#include "capture/ByteCountFormatter.h"
#include "shelf/core/RelativeDateFormatter.h"

namespace vorlen {

namespace {

const QString circularArrows = QStringLiteral("arrow.triangle.2.circlepath");
const QString circularArrowsFilled = QStringLiteral("arrow.triangle.2.circlepath.circle.fill");

SyncStatusAppearance pending(QString title, QString message)
{
    // The values fill the struct's fields by position, so reordering the fields in the header can
    // swap two strings without a compile error.
    return { std::move(title), std::move(message), circularArrows, SystemColor::blue, 7, circularArrowsFilled,
        SystemColor::blue };
}

// Only the dot takes the given colour; the details symbol keeps the blue arrows that pending()
// uses.
SyncStatusAppearance problem(QString title, QString message, SystemColor dot)
{
    return { std::move(title), std::move(message), QStringLiteral("exclamationmark"), dot, 7, circularArrowsFilled,
        SystemColor::blue };
}

QString syncedMessage(std::optional<Date> lastExportedAt, std::optional<Date> lastImportedAt)
{
    // An export outranks an import: with both dates recorded the sentence speaks of saved local
    // changes, even if the import is newer.
    if (lastExportedAt)
        return QStringLiteral("Local changes saved. Your sync tool delivers them to your other computers.");
    if (lastImportedAt)
        return QStringLiteral("Your latest changes were downloaded.");
    return QStringLiteral("Your clips and folders are up to date.");
}

QString includedCount(int part, int whole)
{
    // The numbers are shown as given, so 3 and 5 read "3 of 5 included" and an empty set reads "0
    // of 0 included".
    return QStringLiteral("%1 of %2 included").arg(part).arg(whole);
}

} // namespace

SyncStatusAppearance SyncStatusAppearance::of(const ICloudSyncPhase& phase, std::optional<Date> lastExportedAt,
    std::optional<Date> lastImportedAt)
{
    using Case = ICloudSyncPhase::Case;
    switch (phase.kind) {
    case Case::unavailable:
        return problem(QStringLiteral("Sync Folder Unavailable"), phase.message, SystemColor::orange);
    case Case::failed:
        return problem(QStringLiteral("Folder Sync Failed"), phase.message, SystemColor::red);
    case Case::off:
        return pending(QStringLiteral("Folder Sync Off"), QStringLiteral("Sync is disabled."));
    case Case::waitingForRestart:
        return pending(QStringLiteral("Restart Needed"), QStringLiteral("Restart Vorlen to apply the latest setting."));
    case Case::waitingForSystem:
        return pending(QStringLiteral("Waiting for the Sync Folder"),
            QStringLiteral("Preparing your clips and folders for the sync folder."));
    // What the phase says while sync goes on (contents still on their way, a
    // file that cannot be read) takes the place of the usual sentence.
    case Case::syncing:
        return pending(QStringLiteral("Syncing with the Sync Folder"),
            phase.message.isEmpty() ? QStringLiteral("Updating the Vorlen folder across your computers.") : phase.message);
    case Case::synced:
        return { QStringLiteral("Sync Folder Ready"), phase.message.isEmpty() ? syncedMessage(lastExportedAt, lastImportedAt) : phase.message,
            QStringLiteral("checkmark"), SystemColor::green, 8, QStringLiteral("checkmark.circle.fill"),
            SystemColor::green };
    }
    // Reached only when kind holds none of the listed values. The switch has no default, which
    // lets a compiler warn when a new phase is left out.
    return pending(QStringLiteral("Folder Sync Off"), QStringLiteral("Sync is disabled."));
}

QString SyncStatusAppearance::footnote()
{
    return QStringLiteral(
        "Vorlen keeps your saved clips and folders available across your computers when the sync folder is ready.");
}

QString relativeSyncDate(std::optional<Date> date, Date now)
{
    if (!date)
        return QStringLiteral("Not yet");
    return shortRelativeDate(*date, now);
}

QList<SyncStatusRow> syncStatusRows(const SyncStatusCounts& counts, Date now)
{
    // Both date rows are measured from the same now, so they agree with each other.
    return {
        { QStringLiteral("Clips"), includedCount(counts.readyClips, counts.syncableClips) },
        { QStringLiteral("Folders"), includedCount(counts.folderRecords, counts.folders) },
        { QStringLiteral("Current clip content"), formattedByteCount(counts.payloadBytes) },
        { QStringLiteral("Last local export"), relativeSyncDate(counts.lastExportedAt, now) },
        { QStringLiteral("Last imported change"), relativeSyncDate(counts.lastImportedAt, now) },
    };
}

} // namespace vorlen
