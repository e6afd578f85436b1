#pragma once

#include "platform/Date.h"
#include "store/ICloudSyncPhase.h"
#include "ui/look/SystemColors.h"

#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

// What the sync badge and the headline of its details show for one phase.
struct SyncStatusAppearance {
    QString title;
    QString message;
    // The small dot on the badge.
    QString dotSymbol;
    SystemColor dotColor = SystemColor::blue;
    double dotPointSize = 7;
    // The symbol beside the headline in the details.
    QString detailsSymbol;
    SystemColor detailsColor = SystemColor::blue;

    // The sentence of `synced` depends on which sync dates are recorded.
    static SyncStatusAppearance of(const ICloudSyncPhase& phase, std::optional<Date> lastExportedAt,
        std::optional<Date> lastImportedAt);

    static QString accessibilityLabel() { return QStringLiteral("Folder Sync status"); }
    static QString footnote();
};

// The figures behind the five rows of the details.
struct SyncStatusCounts {
    int readyClips = 0;
    int syncableClips = 0;
    int folderRecords = 0;
    int folders = 0;
    qint64 payloadBytes = 0;
    std::optional<Date> lastExportedAt;
    std::optional<Date> lastImportedAt;
};

struct SyncStatusRow {
    QString label;
    QString value;
    friend bool operator==(const SyncStatusRow&, const SyncStatusRow&) = default;
};

QList<SyncStatusRow> syncStatusRows(const SyncStatusCounts& counts, Date now);

// "Not yet" for a date never recorded, else how long ago it was.
QString relativeSyncDate(std::optional<Date> date, Date now);

} // namespace vorlen
