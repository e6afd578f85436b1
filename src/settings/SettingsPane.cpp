/*
 * Keeps the fixed data of the settings panes in one table and answers lookups on it. Going from a
 * pane to its texts or stored name uses the enum value as an index; going back from a stored name
 * searches the rows. The tables are built on first use and never change, so the references handed
 * out stay valid while the program runs.
 */
#include "settings/SettingsPane.h"


#include <array>

namespace vorlen {

namespace {

// `raw` is the name a pane is stored under. Changing one makes settingsPaneFromRaw miss values
// saved earlier.
struct PaneRow {
    SettingsPane pane;
    const char* raw;
    SettingsPaneInfo info;
};

// Rows must stand in the order of the SettingsPane cases, because lookups index by the case's
// number: `sync` is 4 and has to find the fifth row.
const std::array<PaneRow, 6>& paneRows()
{
    static const std::array<PaneRow, 6> rows { {
        { SettingsPane::general, "general",
            { QStringLiteral("General"), QStringLiteral("gear"),
                QStringLiteral("Capture, shortcut, startup, and shelf behavior."), QColor(93, 129, 255) } },
        { SettingsPane::aiActions, "aiActions",
            { QStringLiteral("AI Actions"), QStringLiteral("apple.intelligence"),
                QStringLiteral("Control the AI button, answer style, and local model behavior."), QColor(125, 103, 217) } },
        { SettingsPane::paste, "paste",
            { QStringLiteral("Access"), QStringLiteral("person.crop.circle.badge.checkmark"),
                QStringLiteral("Permissions Vorlen needs to capture and paste clips."), QColor(75, 172, 254) } },
        { SettingsPane::clipsData, "clipsData",
            { QStringLiteral("Clips Data"), QStringLiteral("externaldrive.fill"),
                QStringLiteral("History retention, local storage, and cleanup."), QColor(255, 158, 86) } },
        // The sync pane speaks of the sync folder the user's own tool replicates.
        { SettingsPane::sync, "sync",
            { QStringLiteral("Folder Sync"), QStringLiteral("cloud.fill"),
                QStringLiteral("Encrypted clipboard cards across your computers."), QColor(74, 193, 255) } },
        { SettingsPane::privacy, "privacy",
            { QStringLiteral("Privacy"), QStringLiteral("lock.rectangle.stack.fill"),
                QStringLiteral("Sensitive detection and ignored apps."), QColor(56, 210, 159) } },
    } };
    return rows;
}

} // namespace

const QList<SettingsPane>& allSettingsPanes()
{
    static const QList<SettingsPane> panes { SettingsPane::general, SettingsPane::aiActions, SettingsPane::paste,
        SettingsPane::clipsData, SettingsPane::sync, SettingsPane::privacy };
    return panes;
}

// The index is not checked, so `pane` must be one of the declared cases.
const SettingsPaneInfo& settingsPaneInfo(SettingsPane pane) { return paneRows()[size_t(pane)].info; }

QString rawValue(SettingsPane pane) { return QString::fromLatin1(paneRows()[size_t(pane)].raw); }

// The comparison is exact and case-sensitive: "paste" gives the paste pane, while "Paste", the
// title "Access" or an empty string gives nullopt, which the caller has to handle.
std::optional<SettingsPane> settingsPaneFromRaw(const QString& raw)
{
    for (const PaneRow& row : paneRows())
        if (raw == QLatin1String(row.raw))
            return row.pane;
    return std::nullopt;
}

} // namespace vorlen
