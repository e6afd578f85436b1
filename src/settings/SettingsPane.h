#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

// The six panes of the settings window, in the sidebar's order; stored by
// their case names.
enum class SettingsPane { general, aiActions, paste, clipsData, sync, privacy };

struct SettingsPaneInfo {
    QString title;
    QString symbolName;
    QString subtitle;
    QColor accentColor;
};

const QList<SettingsPane>& allSettingsPanes();
const SettingsPaneInfo& settingsPaneInfo(SettingsPane pane);
QString rawValue(SettingsPane pane);
std::optional<SettingsPane> settingsPaneFromRaw(const QString& raw);

} // namespace vorlen
